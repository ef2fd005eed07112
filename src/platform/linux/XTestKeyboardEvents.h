#pragma once

#include "platform/KeyboardEvents.h"
#include "platform/linux/X11Connection.h"

#include <optional>
#include <utility>

// The paste chord through the XTEST extension on a connection of our own.
class XTestKeyboardEvents final : public KeyboardEvents
{
public:
    XTestKeyboardEvents();
    // Releases a chord still down: the X server keeps XTEST keys pressed after
    // their client is gone, which would leave Control held for the whole desktop.
    ~XTestKeyboardEvents() override;

    bool postPasteKeyDown() override;
    bool postPasteKeyUp() override;

private:
    bool canPost() const;
    // (Control_L, v) on the current keyboard mapping.
    std::optional<std::pair<unsigned char, unsigned char>> pasteKeycodes() const;
    void releaseHeldKeys();

    X11Connection m_connection;
    bool m_hasXTest = false;
    bool m_chordDown = false;
};
