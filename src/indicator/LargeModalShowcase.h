#pragma once

#include <QWidget>

class AudioLevelMonitor;
class LargeModalWaveform;
class RecordingStateManager;

// The large styles side by side for design comparison: the three selectable
// ones and the waveform, each over the same recording state with a sample
// application name. Its buttons do nothing. Nothing in the application builds it.
class LargeModalShowcase final : public QWidget
{
    Q_OBJECT
public:
    static inline const QString sampleAppName = QStringLiteral("Notes");

    // Over the shared recording state and level monitor.
    explicit LargeModalShowcase(QWidget *parent = nullptr);
    LargeModalShowcase(RecordingStateManager &recordingState, AudioLevelMonitor &monitor, QWidget *parent = nullptr);

    LargeModalWaveform *waveform() const { return m_waveform; }

private:
    LargeModalWaveform *m_waveform = nullptr;
};
