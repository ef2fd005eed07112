#pragma once

#include <QList>
#include <QWidget>

class AudioLevelMonitor;
class CompactIndicatorView;
class RecordingStateManager;

// The six compact styles side by side on a dark strip, each above its letter,
// for design previews. Each cell behaves exactly as in the small panel.
// Nothing in the application builds it.
class UnifiedIndicatorShowcase final : public QWidget
{
    Q_OBJECT
public:
    UnifiedIndicatorShowcase(
        RecordingStateManager &recordingState, AudioLevelMonitor &monitor, QWidget *parent = nullptr);

    // The compact views in the order A to F.
    const QList<CompactIndicatorView *> &cells() const { return m_cells; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<CompactIndicatorView *> m_cells;
};
