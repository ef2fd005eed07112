/*
 * Hosts indicator views in frameless floating windows placed near the bottom centre of the primary
 * screen. Each panel subclass passes its static Placement to the base constructor, which fixes the
 * window size and moves it to the corner computed by placementOrigin. A subclass's show() builds
 * one view for the chosen style and hands it to install(), which replaces any earlier view, shows
 * and raises the window and then applies the X11 hints with the view's input region. close() hides
 * the window and deletes the view; the panel object is freed by its owner.
 */
#include "indicator/FloatingPanel.h"

#include "indicator/AudioLevelMonitor.h"
#include "indicator/CompactIndicatorView.h"
#include "indicator/LargeModalMinimal.h"
#include "indicator/LargeModalSpectrum.h"
#include "indicator/MicErrorModal.h"
#include "indicator/UnifiedRecordingModal.h"
#include "indicator/X11PanelHints.h"
#include "core/SettingsEnums.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

const FloatingPanel::Placement FloatingRecordingWindow::placement { QSize(440, 120), -10, -5 };
const FloatingPanel::Placement FloatingSmallIndicatorWindow::placement { QSize(160, 100), 0, 5 };
const FloatingPanel::Placement FloatingErrorWindow::placement { QSize(360, 120), -10, -5 };

// Worked example: screen (0,0,1920×1080) and available area (0,0,1920×1040) give availableBottom
// 1040 < 1070, so a bottom panel counts as present; the large panel (440×120, offset −10) then
// gets x = 960 − 220 = 740 and y = 1040 + 10 − 120 = 930.
QPoint FloatingPanel::placementOrigin(
    const QRect &screenGeometry, const QRect &availableGeometry, const Placement &placement)
{
    // Qt's y axis points down: "bottom edge" is y + height, and going up subtracts.
    const int screenBottom = screenGeometry.y() + screenGeometry.height();
    const int availableBottom = availableGeometry.y() + availableGeometry.height();
    // The 10-pixel margin makes a gap of 10 or fewer pixels between the available area and the
    // screen edge count as no bottom panel.
    const bool bottomPanel = availableBottom < screenBottom - 10;
    const int offset = bottomPanel ? placement.offsetWithBottomPanel : placement.offsetOtherwise;
    const int centreX = availableGeometry.x() + availableGeometry.width() / 2;
    // The offset is subtracted, so a negative offset pushes the panel's bottom edge below the
    // available area.
    return QPoint(centreX - placement.size.width() / 2, availableBottom - offset - placement.size.height());
}

FloatingPanel::FloatingPanel(const Placement &placement)
    : QWidget(nullptr,
        Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
            | Qt::NoDropShadowWindowHint)
{
    // Together with Qt::WindowDoesNotAcceptFocus, this keeps the keyboard focus in the application
    // being dictated into when the panel appears.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    // The panel is owned and freed by its owner, so Qt must not delete it when the window closes.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(placement.size);
    QPoint origin(0, 0);
    // With no primary screen the panel stays at (0,0).
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        origin = placementOrigin(screen->geometry(), screen->availableGeometry(), placement);
    move(origin);
    // The layout is parented to the panel; install() and the subclasses reach it through layout()
    // and assume it exists.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void FloatingPanel::install(QWidget *view, const QRegion &inputRegion)
{
    // A second install replaces the earlier view: it is taken out of the layout before being
    // deleted.
    if (m_hostingView) {
        layout()->removeWidget(m_hostingView);
        delete m_hostingView;
    }
    m_hostingView = view;
    view->setParent(this);
    view->setFocusPolicy(Qt::NoFocus);
    layout()->addWidget(view);
    // The window is shown and raised before the hints are applied, so the hints act on a window
    // that already exists.
    QWidget::show();
    raise();
    X11PanelHints::apply(this, inputRegion);
}

void FloatingPanel::close()
{
    // Hiding comes first, so the window is gone from the screen before its content is deleted.
    hide();
    if (m_hostingView) {
        layout()->removeWidget(m_hostingView);
        delete m_hostingView;
    }
    // This also holds when no view was ever installed.
    m_hostingView = nullptr;
}

// ---- the three panels

FloatingRecordingWindow::FloatingRecordingWindow()
    : FloatingPanel(placement)
{
}

void FloatingRecordingWindow::show(LargeIndicatorStyle style, const std::optional<QString> &targetAppName,
    std::function<void()> onFinish, std::function<void()> onCancel, RecordingStateManager &recordingState)
{
    LargeIndicatorView *view = nullptr;
    switch (style) {
    case LargeIndicatorStyle::spectrum:
        view = new LargeModalSpectrum(
            recordingState, targetAppName, std::move(onFinish), std::move(onCancel), AudioLevelMonitor::shared());
        break;
    case LargeIndicatorStyle::minimal:
        view = new LargeModalMinimal(
            recordingState, targetAppName, std::move(onFinish), std::move(onCancel), AudioLevelMonitor::shared());
        break;
    case LargeIndicatorStyle::original:
        view = new UnifiedRecordingModal(recordingState, targetAppName, std::move(onFinish), std::move(onCancel));
        break;
    }
    // The view is centred in the panel; the pointer reaches only its frame.
    const QSize frame = view->frameSize();
    // The view's frame is centred in the panel, e.g. a 400×80 frame in the 440×120 panel gives the
    // input rectangle (20,20,400,80).
    const QRect input((width() - frame.width()) / 2, (height() - frame.height()) / 2, frame.width(), frame.height());
    install(view, QRegion(input));
}

FloatingSmallIndicatorWindow::FloatingSmallIndicatorWindow()
    : FloatingPanel(placement)
{
    // A 10-pixel inset on each side leaves 160 − 20 = 140 by 100 − 20 = 80 for the view, the same
    // as CompactIndicatorView::contentSize.
    layout()->setContentsMargins(10, 10, 10, 10);
}

void FloatingSmallIndicatorWindow::show(SmallIndicatorStyle style, RecordingStateManager &recordingState)
{
    CompactIndicatorView *view = nullptr;
    switch (style) {
    case SmallIndicatorStyle::a:
        view = new UnifiedIndicatorPill(recordingState);
        break;
    case SmallIndicatorStyle::b:
        view = new UnifiedIndicatorWaveformDot(recordingState, AudioLevelMonitor::shared());
        break;
    case SmallIndicatorStyle::c:
        view = new UnifiedIndicatorWaveformBar(recordingState, AudioLevelMonitor::shared());
        break;
    case SmallIndicatorStyle::d:
        view = new UnifiedIndicatorMicBadge(recordingState);
        break;
    case SmallIndicatorStyle::e:
        view = new UnifiedIndicatorRingTimer(recordingState);
        break;
    case SmallIndicatorStyle::f:
        view = new UnifiedIndicatorRadar(recordingState);
        break;
    }
    // The compact views take no input: clicks pass through to what lies below.
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The compact views get an empty input region, unlike the large panel, which passes the
    // rectangle of its view's frame.
    install(view, QRegion());
}

FloatingErrorWindow::FloatingErrorWindow()
    : FloatingPanel(placement)
{
}

void FloatingErrorWindow::show(RecordingStateManager &recordingState)
{
    // The error card, like the compact views, gets an empty input region.
    install(new MicErrorModal(recordingState), QRegion());
}
