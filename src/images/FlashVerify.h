#pragma once
// The verify pass: every flash binary, customization file and FDI image of the job is compared
// sector by sector with the flash, as the bytes the download would write, and nothing is
// written. EEPROM parameters and NAND images cannot be read back; the pass says so.

namespace quor {

class JobRun;

// Posts a status text and a verdict per listed file, in the job's sending order, then a last
// line for the whole. True when every file that can be read back matches. Raises
// abort_exception on an abort.
bool verifyFlash(JobRun& job);

} // namespace quor
