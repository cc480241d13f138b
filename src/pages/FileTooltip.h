#pragma once
// The tip the file lists show for one entry: name, size, date, and for packed images their
// identifier, unpacked size and target.

#include <QString>

#include <string>

namespace quor {

// Empty when no file exists at folder + "/" + name. The name is the file's own bytes; the tip
// shows its readable rendering.
QString fileTooltipText(const std::string& folder, const std::string& name);

} // namespace quor
