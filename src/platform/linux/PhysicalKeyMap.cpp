/*
 * Translates between stored key codes and Linux input-layer key codes using one fixed table of
 * (virtual key, evdev) pairs, searched in either direction. Both lookups scan the table in order
 * and return the partner of the first matching pair, or nothing when the code is absent. The X
 * keycode helpers in the header add or remove an offset of 8 on top of these lookups.
 */
#include "platform/linux/PhysicalKeyMap.h"

#include <array>
#include <utility>

namespace {

// (virtual key code, evdev code) for every key with a place on a PC keyboard.
// Help sits where PC keyboards have Insert.
// clang-format off
constexpr std::array<std::pair<quint32, quint32>, 113> keyTable { {
    { 0, 30 }, { 1, 31 }, { 2, 32 }, { 3, 33 }, { 4, 35 }, { 5, 34 }, { 6, 44 }, { 7, 45 },
    { 8, 46 }, { 9, 47 }, { 10, 86 }, { 11, 48 }, { 12, 16 }, { 13, 17 }, { 14, 18 }, { 15, 19 },
    { 16, 21 }, { 17, 20 }, { 18, 2 }, { 19, 3 }, { 20, 4 }, { 21, 5 }, { 22, 7 }, { 23, 6 },
    { 24, 13 }, { 25, 10 }, { 26, 8 }, { 27, 12 }, { 28, 9 }, { 29, 11 }, { 30, 27 }, { 31, 24 },
    { 32, 22 }, { 33, 26 }, { 34, 23 }, { 35, 25 }, { 36, 28 }, { 37, 38 }, { 38, 36 }, { 39, 40 },
    { 40, 37 }, { 41, 39 }, { 42, 43 }, { 43, 51 }, { 44, 53 }, { 45, 49 }, { 46, 50 }, { 47, 52 },
    { 48, 15 }, { 49, 57 }, { 50, 41 }, { 51, 14 }, { 53, 1 },
    // modifiers: right/left command, shift, caps lock, option, control
    { 54, 126 }, { 55, 125 }, { 56, 42 }, { 57, 58 }, { 58, 56 }, { 59, 29 }, { 60, 54 }, { 61, 100 },
    { 62, 97 },
    // keypad
    { 65, 83 }, { 67, 55 }, { 69, 78 }, { 71, 69 }, { 75, 98 }, { 76, 96 }, { 78, 74 }, { 81, 117 },
    { 82, 82 }, { 83, 79 }, { 84, 80 }, { 85, 81 }, { 86, 75 }, { 87, 76 }, { 88, 77 }, { 89, 71 },
    { 91, 72 }, { 92, 73 },
    // volume
    { 72, 115 }, { 73, 114 }, { 74, 113 },
    // function keys
    { 122, 59 }, { 120, 60 }, { 99, 61 }, { 118, 62 }, { 96, 63 }, { 97, 64 }, { 98, 65 }, { 100, 66 },
    { 101, 67 }, { 109, 68 }, { 103, 87 }, { 111, 88 }, { 105, 183 }, { 107, 184 }, { 113, 185 },
    { 106, 186 }, { 64, 187 }, { 79, 188 }, { 80, 189 }, { 90, 190 },
    // navigation
    { 114, 110 }, { 115, 102 }, { 116, 104 }, { 117, 111 }, { 119, 107 }, { 121, 109 }, { 123, 105 },
    { 124, 106 }, { 125, 108 }, { 126, 103 },
} };
// clang-format on

} // namespace

namespace PhysicalKeyMap {

// Linear scan of the pairs; a virtual key code missing from the table gives nullopt, which the X
// keycode helper passes on instead of adding the offset.
std::optional<quint32> evdevCodeForVirtualKey(quint32 virtualKeyCode)
{
    // The table has 113 entries, so a scan costs at most 113 comparisons per call.
    for (const auto &[virtualKey, evdev] : keyTable) {
        if (virtualKey == virtualKeyCode)
            return evdev;
    }
    // Unknown codes are not an error; callers decide whether to drop the key or report it.
    return std::nullopt;
}

// Same scan in reverse, matching on the second member of each pair, so if two pairs share an evdev
// code the earlier one in the table wins.
std::optional<quint32> virtualKeyForEvdevCode(quint32 evdevCode)
{
    for (const auto &[virtualKey, evdev] : keyTable) {
        if (evdev == evdevCode)
            return virtualKey;
    }
    // Reached for evdev codes with no place in the table, including those from X keycodes under 8
    // after the helper's offset check.
    return std::nullopt;
}

} // namespace PhysicalKeyMap
