#pragma once

// Synthetic keystrokes into whatever window has the keyboard focus. Main thread.
class KeyboardEvents
{
public:
    virtual ~KeyboardEvents() = default;

    // Presses the desktop's paste chord (Ctrl+V here), first releasing keys the
    // user still holds (modifiers, a hot key's key) so the chord is neither
    // another shortcut nor caught by a grab.
    // Returns false when no event could be made; nothing was sent then.
    virtual bool postPasteKeyDown() = 0;
    // Releases the paste chord. Returns false when no event could be made.
    virtual bool postPasteKeyUp() = 0;
};
