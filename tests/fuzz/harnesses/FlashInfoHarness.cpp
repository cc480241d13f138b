/*
 * Stores the input twice as the flash information text in a FlashInfoStore. The entries must then
 * number no more than the input has bytes and hold no line end. The three flash values that were
 * filled in must equal the numbers the store gives for their keys.
 */
#include "FuzzHarnesses.h"
#include "engine/FlashInfoStore.h"

namespace quor::fuzz {

std::string flashInfo(Input input)
{
    const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
    FlashInfoStore store;
    FlashValues values;
    store.storeFlashInfo(text, values);
    // The repeat must still leave the entry count within the input's size.
    store.storeFlashInfo(text, values); // a second handset telling the same

    if (store.entries().size() > input.size())
        return "more entries than bytes";
    for (const auto& [key, value] : store.entries())
        if (key.find_first_of("\r\n") != std::string::npos || value.find_first_of("\r\n") != std::string::npos)
            return "a line end inside the entry " + key;
    const auto number = [&](std::string_view key) {
        // The number is narrowed to 32 bits to compare with the flash values' fields.
        return static_cast<std::uint32_t>(store.flashInfoNumber(std::string(key)));
    };
    if (values.flashRomSize != number(kFlashRomSizeKey) ||
        values.flashMaxSectorSize != number(kFlashMaxSectorSizeKey) ||
        values.flashMaxSectorCount != number(kFlashMaxSectorCountKey))
        return "the flash values are not the stored numbers";
    return {};
}

} // namespace quor::fuzz
