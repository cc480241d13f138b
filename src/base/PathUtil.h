#pragma once
// Path and file-name helpers. Separators are "/" and "\" alike, so names that came from
// other systems (or from the settings file of one) split the same way.

#include <cstdint>
#include <string>

namespace quor {

// The full path of the running program file; empty when it cannot be found.
std::string programFilePath();
// The running program's folder: its path cut before the last separator; empty without one.
std::string programDirectory();
// The user's home folder ($HOME, else the password database); empty when neither knows.
std::string homeDirectory();

// The text after the last separator, or the whole text.
std::string fileNamePart(const std::string& path);
// The text after the last ".", or the whole text.
std::string extensionPart(const std::string& path);
// Removes one trailing separator and says whether it did. A lone "/" is the root folder and is
// left alone.
bool stripTrailingSeparator(std::string& path);
// Where the job finds a file listed by `name`: an absolute name as it is, any other taken from
// `workingDir`. Every side that opens, checks or names a listed file joins through this, since
// the proofs the check hands to the job are looked up by this exact text.
std::string pathInWorkingDir(const std::string& workingDir, const std::string& name);
// Size of a regular file, 0 when it cannot be opened. Beyond 32 bits it reads 0xFFFFFFFF rather
// than a wrapped (possibly zero) size.
std::uint32_t fileLength(const std::string& path);

} // namespace quor
