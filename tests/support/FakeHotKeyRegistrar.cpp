#include "support/FakeHotKeyRegistrar.h"

int FakeHotKeyRegistrar::installPressHandler(PressHandler handler)
{
    if (m_handlerStatus != 0)
        return m_handlerStatus;
    ++m_handlerInstalls;
    m_handler = std::move(handler);
    return 0;
}

void FakeHotKeyRegistrar::removePressHandler()
{
    m_handler = nullptr;
}

int FakeHotKeyRegistrar::registerHotKey(quint32 id, quint32 keyCode, quint32 modifiers)
{
    m_requests.emplace_back(keyCode, modifiers);
    // As the X11 registrar: the id's earlier grab goes first.
    m_grabs.erase(id);
    const auto refused = m_refused.find({ keyCode, modifiers });
    if (refused != m_refused.end())
        return refused->second;
    // One combination is grabbed once: X delivers a key to one grab, and the
    // X11 registrar refuses a second id for it.
    for (const auto &[otherId, combination] : m_grabs) {
        if (combination == std::make_pair(keyCode, modifiers))
            return duplicateStatus;
    }
    m_grabs[id] = { keyCode, modifiers };
    return 0;
}

void FakeHotKeyRegistrar::unregisterHotKey(quint32 id)
{
    m_grabs.erase(id);
}

void FakeHotKeyRegistrar::press(quint32 id)
{
    if (m_handler)
        m_handler(id);
}

bool FakeHotKeyRegistrar::pressCombination(quint32 keyCode, quint32 modifiers)
{
    for (const auto &[id, combination] : m_grabs) {
        if (combination == std::make_pair(keyCode, modifiers)) {
            press(id);
            return true;
        }
    }
    return false;
}
