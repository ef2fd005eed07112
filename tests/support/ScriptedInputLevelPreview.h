#pragma once

#include "audio/InputLevelPreview.h"

#include <QStringList>

#include <optional>
#include <vector>

// An input recorder's metering view whose level the test sets. It records every
// preview start and stop, and can be told to fail the next starts.
class ScriptedInputLevelPreview final : public InputLevelPreview
{
public:
    QCoro::Task<void> startPreview(std::optional<QString> deviceUid) override;
    void stopPreview() override;
    float getCurrentLevel() const override { return m_level; }

    // Control surface.
    void setLevel(float decibels) { m_level = decibels; }
    void setFailStarts(bool fail) { m_failStarts = fail; }
    const std::vector<std::optional<QString>> &startedDevices() const { return m_startedDevices; }
    int stopCount() const { return m_stopCount; }
    bool isPreviewing() const { return m_previewing; }

private:
    float m_level = -160.0f;
    bool m_failStarts = false;
    bool m_previewing = false;
    std::vector<std::optional<QString>> m_startedDevices;
    int m_stopCount = 0;
};
