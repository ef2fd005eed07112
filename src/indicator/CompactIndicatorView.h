#pragma once

#include "indicator/IndicatorView.h"

#include <vector>

class AudioLevelMonitor;

// What the six compact styles share: the state colour (blue once transcription
// was seen, else orange while the cancel is armed, else red), the elapsed time,
// the transcribing spinner that replaces the recording content, and the level
// bars of the Dot and the Bar.
class CompactIndicatorView : public IndicatorView
{
    Q_OBJECT
public:
    static constexpr QSize contentSize { 140, 80 };

    explicit CompactIndicatorView(RecordingStateManager &recordingState, QWidget *parent = nullptr);

    // The state colour as the rules give it (without the animation between colours).
    QColor compactStateColour() const;
    // Red while recording, orange while the cancel is armed; never blue.
    QColor recordingMarkColour() const;
    QString displayedTimerText() const override;

protected:
    // The state colour of this frame, following the 0.4 s and 0.3 s colour animations.
    QColor animatedStateColour() const;
    QColor animatedMarkColour() const;
    // Opacity of the recording content: it fades out as the spinner fades in.
    double recordingContentOpacity() const { return 1.0 - stickyProgress(); }
    void paintSpinner(QPainter &painter, QPointF centre) const;
    // A horizontal row of level bars 3.5 wide, 2.5 apart, 2 + k × level high, centred on `centre`.
    void paintLevelBars(QPainter &painter, QPointF centre, const std::vector<double> &levels, double k) const;

    static constexpr double spinnerSize = 24;
};

// Keeps the last n levels of the shared monitor, newest last.
class LevelHistory final
{
public:
    explicit LevelHistory(std::size_t count)
        : m_values(count, 0.0)
    {
    }
    void push(double level)
    {
        m_values.erase(m_values.begin());
        m_values.push_back(level);
    }
    const std::vector<double> &values() const { return m_values; }

private:
    std::vector<double> m_values;
};

// Style a ("Pill"): a capsule holding a small dot and the elapsed time.
class UnifiedIndicatorPill final : public CompactIndicatorView
{
    Q_OBJECT
public:
    explicit UnifiedIndicatorPill(RecordingStateManager &recordingState, QWidget *parent = nullptr);
    QRectF capsuleRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// Style b ("Dot"): a disk with a glowing ring and five level bars; no time.
class UnifiedIndicatorWaveformDot final : public CompactIndicatorView
{
    Q_OBJECT
public:
    UnifiedIndicatorWaveformDot(
        RecordingStateManager &recordingState, AudioLevelMonitor &monitor, QWidget *parent = nullptr);
    const std::vector<double> &levelHistory() const { return m_history.values(); }
    double barHeight(int index) const { return 2.0 + 22.0 * levelHistory()[static_cast<std::size_t>(index)]; }
    QString displayedTimerText() const override { return {}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    LevelHistory m_history { 5 };
};

// Style c ("Bar"): a rounded card with eight level bars and the elapsed time.
class UnifiedIndicatorWaveformBar final : public CompactIndicatorView
{
    Q_OBJECT
public:
    UnifiedIndicatorWaveformBar(
        RecordingStateManager &recordingState, AudioLevelMonitor &monitor, QWidget *parent = nullptr);
    const std::vector<double> &levelHistory() const { return m_history.values(); }
    double barHeight(int index) const { return 2.0 + 20.0 * levelHistory()[static_cast<std::size_t>(index)]; }
    QRectF cardRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    LevelHistory m_history { 8 };
};

// Style d ("Badge"): a capsule with a swelling microphone and the elapsed time.
class UnifiedIndicatorMicBadge final : public CompactIndicatorView
{
    Q_OBJECT
public:
    explicit UnifiedIndicatorMicBadge(RecordingStateManager &recordingState, QWidget *parent = nullptr);
    // The border colour: full red or orange, or blue at half opacity once transcribing.
    QColor borderColour() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// Style e ("Ring"): the elapsed time on a disk inside a turning gradient ring.
class UnifiedIndicatorRingTimer final : public CompactIndicatorView
{
    Q_OBJECT
public:
    explicit UnifiedIndicatorRingTimer(RecordingStateManager &recordingState, QWidget *parent = nullptr);
    // Degrees the arc has turned: once every 1.5 s, restarting from 0.
    double rotation() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// Style f ("Pulse"): a dot from which a ring keeps growing and fading out.
class UnifiedIndicatorRadar final : public CompactIndicatorView
{
    Q_OBJECT
public:
    explicit UnifiedIndicatorRadar(RecordingStateManager &recordingState, QWidget *parent = nullptr);
    QString displayedTimerText() const override { return {}; }
    double ringScale() const;
    double pulseOpacity() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};
