#pragma once

#include <QtGlobal>

#include <optional>

// Stored key codes (macOS virtual key codes) to the Linux input layer's key
// codes of the same physical key, and back. X keycodes are these plus 8, so a
// combination keeps its place on the keyboard whatever the layout.
namespace PhysicalKeyMap {

std::optional<quint32> evdevCodeForVirtualKey(quint32 virtualKeyCode);
std::optional<quint32> virtualKeyForEvdevCode(quint32 evdevCode);

inline constexpr quint32 xKeycodeOffset = 8;

inline std::optional<quint32> xKeycodeForVirtualKey(quint32 virtualKeyCode)
{
    const auto evdev = evdevCodeForVirtualKey(virtualKeyCode);
    if (!evdev)
        return std::nullopt;
    return *evdev + xKeycodeOffset;
}

inline std::optional<quint32> virtualKeyForXKeycode(quint32 xKeycode)
{
    if (xKeycode < xKeycodeOffset)
        return std::nullopt;
    return virtualKeyForEvdevCode(xKeycode - xKeycodeOffset);
}

} // namespace PhysicalKeyMap
