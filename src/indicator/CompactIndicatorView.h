#pragma once

#include "indicator/AnimatedBarHeights.h"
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

    static constexpr double spinnerSize = 24;
};

// The compact styles that draw the shared level as a row of bars (the Dot and
// the Bar): the last n levels, newest last, each bar 2 + k × level high.
class LevelBarsIndicatorView : public CompactIndicatorView
{
    Q_OBJECT
public:
    LevelBarsIndicatorView(RecordingStateManager &recordingState, AudioLevelMonitor &monitor, std::size_t count,
        double k, QWidget *parent = nullptr);
    const std::vector<double> &levelHistory() const { return m_levelHistory; }
    double barHeight(int index) const { return 2.0 + m_k * m_levelHistory[static_cast<std::size_t>(index)]; }

protected:
    // The bars 3.5 wide and 2.5 apart, centred on `centre`, gliding to new heights.
    void paintLevelBars(QPainter &painter, QPointF centre) const;
    double barsWidth() const;

private:
    std::vector<double> m_levelHistory;
    double m_k;
    AnimatedBarHeights m_drawn;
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
class UnifiedIndicatorWaveformDot final : public LevelBarsIndicatorView
{
    Q_OBJECT
public:
    UnifiedIndicatorWaveformDot(
        RecordingStateManager &recordingState, AudioLevelMonitor &monitor, QWidget *parent = nullptr);
    QString displayedTimerText() const override { return {}; }

protected:
    void paintEvent(QPaintEvent *event) override;
};

// Style c ("Bar"): a rounded card with eight level bars and the elapsed time.
class UnifiedIndicatorWaveformBar final : public LevelBarsIndicatorView
{
    Q_OBJECT
public:
    UnifiedIndicatorWaveformBar(
        RecordingStateManager &recordingState, AudioLevelMonitor &monitor, QWidget *parent = nullptr);
    QRectF cardRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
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
