#pragma once
// How an address or size box will be read. The page stores whatever the settings' hexadecimal
// parse makes of the text ("zz12" is 0, "20h" is 0x20); the operator is told when that is not
// simply the number typed.

#include <QString>

#include <cstdint>
#include <string_view>

class QLineEdit;

namespace quor {

struct HexReading {
    std::uint32_t value = 0; // what storing the text saves
    bool plain = false;      // the text is one hexadecimal number of at most 32 bits, nothing else
};

HexReading readHexField(std::string_view text);

// The tip of a box: how its text will be read, and why when that is not the number typed.
QString hexReadingTip(const HexReading& reading);

// Frames the box in red when its text is not plain hexadecimal and sets its tip; the property
// "malformedHex" tells which.
void markHexField(QLineEdit& box);

} // namespace quor
