#pragma once

#include <QtGlobal>

#include <functional>

// System-wide hot keys. A combination is given in the stored form (macOS virtual
// key code, Carbon modifier mask); the implementation translates it by physical
// key. Every member is called on the main thread, and the press handler runs there.
class HotKeyRegistrar
{
public:
    // The stored form's modifier bits (Carbon masks).
    static constexpr quint32 commandMask = 256;
    static constexpr quint32 shiftMask = 512;
    static constexpr quint32 optionMask = 2048;
    static constexpr quint32 controlMask = 4096;

    using PressHandler = std::function<void(quint32 id)>;

    virtual ~HotKeyRegistrar() = default;

    // Starts delivering presses to `handler`. Returns 0, or a non-zero status when
    // presses cannot be received at all (no display).
    virtual int installPressHandler(PressHandler handler) = 0;
    virtual void removePressHandler() = 0;

    // Grabs the combination under `id`. Returns 0 when the hot key is live, else a
    // non-zero status (the desktop refused it, or the key has no physical place).
    // Fires once per physical press: auto-repeat does not fire again.
    virtual int registerHotKey(quint32 id, quint32 keyCode, quint32 modifiers) = 0;
    // Releases the grab of `id`; an unknown id is ignored.
    virtual void unregisterHotKey(quint32 id) = 0;
};
