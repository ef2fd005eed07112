#pragma once

#include "platform/KeyboardEvents.h"

#include <QStringList>

// Records the keystrokes as "paste-down" / "paste-up"; can be told to fail.
class FakeKeyboardEvents final : public KeyboardEvents
{
public:
    bool postPasteKeyDown() override;
    bool postPasteKeyUp() override;

    QStringList events;
    bool canCreateEvents = true;
    // Run at the key-down, to let a fake paste target read the clipboard.
    std::function<void()> onPaste;
};
