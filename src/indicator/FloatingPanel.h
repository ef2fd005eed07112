#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <optional>

// A frameless, non-activating, always-on-top tool window at the bottom centre
// of the primary screen. It never takes the keyboard focus from the application
// the user dictates into, shows on every desktop and stays out of the taskbar.
// A panel is built for one show and discarded by close().
class FloatingPanel : public QWidget
{
    Q_OBJECT
public:
    // Offsets say how far the panel's bottom edge lies above (+) or below (−) the
    // bottom edge of the screen's available area, with a bottom panel (dock,
    // taskbar) and without one.
    struct Placement
    {
        QSize size;
        int offsetWithBottomPanel;
        int offsetOtherwise;
    };

    // The top-left corner of a panel on a screen: horizontally centred in the
    // available area. A bottom panel counts as present when the available area
    // ends more than 10 pixels above the screen's bottom edge.
    static QPoint placementOrigin(
        const QRect &screenGeometry, const QRect &availableGeometry, const Placement &placement);

    explicit FloatingPanel(const Placement &placement);

    // The view installed by the last show; null after construction and close().
    QWidget *hostingView() const { return m_hostingView; }
    // Orders the panel out and drops its view. The end of the panel's life.
    void close();

protected:
    // Installs `view` as the panel's content filling it, and brings the panel to
    // the front without activating it. `inputRegion` (panel coordinates) is where
    // the pointer reaches the panel; elsewhere clicks fall through.
    void install(QWidget *view, const QRegion &inputRegion);

private:
    QPointer<QWidget> m_hostingView;
};

class RecordingStateManager;
enum class LargeIndicatorStyle;
enum class SmallIndicatorStyle;

// The large panel (440 × 120) with one of the large styles.
class FloatingRecordingWindow final : public FloatingPanel
{
    Q_OBJECT
public:
    static const Placement placement;
    FloatingRecordingWindow();
    void show(LargeIndicatorStyle style, const std::optional<QString> &targetAppName, std::function<void()> onFinish,
        std::function<void()> onCancel, RecordingStateManager &recordingState);
};

// The compact panel (160 × 100) with one of the six compact styles, inset by 10.
class FloatingSmallIndicatorWindow final : public FloatingPanel
{
    Q_OBJECT
public:
    static const Placement placement;
    FloatingSmallIndicatorWindow();
    void show(SmallIndicatorStyle style, RecordingStateManager &recordingState);
};

// The error card panel (360 × 120).
class FloatingErrorWindow final : public FloatingPanel
{
    Q_OBJECT
public:
    static const Placement placement;
    FloatingErrorWindow();
    void show(RecordingStateManager &recordingState);
};
