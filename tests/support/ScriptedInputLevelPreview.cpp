#include "support/ScriptedInputLevelPreview.h"

#include <stdexcept>

QCoro::Task<void> ScriptedInputLevelPreview::startPreview(std::optional<QString> deviceUid)
{
    // The device is recorded before any failure, so a failed start still appears in startedDevices
    // and leaves m_previewing unchanged.
    m_startedDevices.push_back(deviceUid);
    if (m_failStarts)
        throw std::runtime_error("scripted preview failure");
    m_previewing = true;
    co_return;
}

void ScriptedInputLevelPreview::stopPreview()
{
    ++m_stopCount;
    m_previewing = false;
}
