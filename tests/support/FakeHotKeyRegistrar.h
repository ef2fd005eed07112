#pragma once

#include "platform/HotKeyRegistrar.h"

#include <map>
#include <set>
#include <utility>
#include <vector>

// Records grabs; the test presses hot keys and refuses combinations.
class FakeHotKeyRegistrar final : public HotKeyRegistrar
{
public:
    int installPressHandler(PressHandler handler) override;
    void removePressHandler() override;
    int registerHotKey(quint32 id, quint32 keyCode, quint32 modifiers) override;
    void unregisterHotKey(quint32 id) override;

    // Control surface.
    void refuse(quint32 keyCode, quint32 modifiers, int status = -9878) { m_refused[{ keyCode, modifiers }] = status; }
    void allow(quint32 keyCode, quint32 modifiers) { m_refused.erase({ keyCode, modifiers }); }
    // What a second id for a combination already grabbed gets (X's BadAccess).
    static constexpr int duplicateStatus = 10;
    void failHandlerInstall(int status) { m_handlerStatus = status; }
    // Delivers a press of `id` as the desktop would (whether or not it is grabbed).
    void press(quint32 id);
    // Presses whatever id holds this combination; false when nothing does.
    bool pressCombination(quint32 keyCode, quint32 modifiers);
    bool hasHandler() const { return static_cast<bool>(m_handler); }
    const std::map<quint32, std::pair<quint32, quint32>> &grabs() const { return m_grabs; }
    // Every combination ever asked for, granted or not, in order.
    const std::vector<std::pair<quint32, quint32>> &requests() const { return m_requests; }
    int handlerInstalls() const { return m_handlerInstalls; }

private:
    PressHandler m_handler;
    int m_handlerStatus = 0;
    int m_handlerInstalls = 0;
    std::map<std::pair<quint32, quint32>, int> m_refused;
    std::map<quint32, std::pair<quint32, quint32>> m_grabs;
    std::vector<std::pair<quint32, quint32>> m_requests;
};
