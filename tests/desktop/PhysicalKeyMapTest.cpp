#include "platform/linux/PhysicalKeyMap.h"

#include <QList>

#include <gtest/gtest.h>

namespace {

TEST(PhysicalKeyMapTest, StoredKeysMapToTheXKeycodesOfTheSamePhysicalKey)
{
    // X keycodes of a PC keyboard (evdev + 8).
    const QList<std::pair<quint32, quint32>> cases {
        { 42, 51 },   // backslash
        { 2, 40 },    // D
        { 9, 55 },    // V
        { 53, 9 },    // Escape
        { 48, 23 },   // Tab
        { 49, 65 },   // Space
        { 122, 67 },  // F1
        { 111, 96 },  // F12
        { 123, 113 }, // left arrow
        { 55, 133 },  // left command = Super_L
    };
    for (const auto &[virtualKey, xKeycode] : cases) {
        EXPECT_EQ(PhysicalKeyMap::xKeycodeForVirtualKey(virtualKey), std::optional<quint32>(xKeycode)) << virtualKey;
        EXPECT_EQ(PhysicalKeyMap::virtualKeyForXKeycode(xKeycode), std::optional<quint32>(virtualKey)) << xKeycode;
    }
    EXPECT_FALSE(PhysicalKeyMap::xKeycodeForVirtualKey(52).has_value());
    EXPECT_FALSE(PhysicalKeyMap::virtualKeyForXKeycode(3).has_value());
}

} // namespace
