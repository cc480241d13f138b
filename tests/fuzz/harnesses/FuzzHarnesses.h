#pragma once
// The fuzz harnesses. Each takes one input, drives one reader of outside input with it (a
// file the operator picked, or the handset's answers) and returns what went wrong: an empty
// text when the input was handled as it should be. A crash, a hang or an outsized allocation
// is a finding too. libFuzzer drives each harness in the fuzz build (-DQUOR_FUZZ=ON); every
// build replays the harnesses' corpora, and every input that once was a finding, through the
// same functions.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quor::fuzz {

using Input = std::span<const std::uint8_t>;
using Harness = std::string (*)(Input);

// A parameter file, compiled into packets.
std::string paramCompiler(Input input);
// A flash binary or NAND image file: header probe, then inflate when packed.
std::string packedImage(Input input);
// A customization file: typed by its first bytes, then converted into its flash record file.
std::string customizationFile(Input input);
// The settings file: read into the INI store, loaded as settings, saved and loaded again.
std::string settingsIni(Input input);
// The flash information text the handset sends.
std::string flashInfo(Input input);
// A whole job against the simulated handset, whose answers the input garbles.
std::string handsetJob(Input input);

struct NamedHarness {
    std::string_view name; // also the folder of its corpus and of its findings
    Harness run;
};

// Every harness, in a fixed order.
std::span<const NamedHarness> harnesses();
// The harness of that name, or nullptr.
const NamedHarness* findHarness(std::string_view name);

} // namespace quor::fuzz
