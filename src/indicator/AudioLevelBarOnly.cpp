/*
 * Runs a microphone level meter only while visible: showing it requests an input preview, watches
 * the sound server and starts a repeating poll; hiding it undoes all three and empties the bar.
 * The poll reads decibels from the shared level source, normalizes them through AudioLevelMonitor
 * and repaints on change; paintBar() draws the result for the plain bar and the captioned meter.
 * After the sound server reconnects, resumePreview() retries on device-list changes until a start
 * succeeds, with at most one start in flight.
 */
#include "indicator/AudioLevelBarOnly.h"

#include "audio/InputLevelPreview.h"
#include "indicator/AudioLevelMonitor.h"
#include "ui/PaintKit.h"
#include "ui/Theme.h"
#include "platform/Async.h"
#include "platform/AudioSystem.h"
#include "platform/Platform.h"
#include "core/AppSettings.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPointer>

#include <cmath>
#include <functional>

namespace {

// Starts (or restarts) the preview on a later turn; a failure leaves the bar empty.
// A bar that left the screen before that turn starts nothing, so no preview
// outlives the page. `done` learns whether the preview runs, while the bar lives.
void requestPreview(
    QPointer<QWidget> bar, std::optional<QString> deviceUid, bool restart, std::function<void(bool started)> done = {})
{
    // Without a shared level source nothing is spawned and done is never called.
    auto source = AudioLevelMonitor::levelSource();
    if (!source)
        return;
    Async::spawn(QStringLiteral("input level preview"),
        [bar, source, deviceUid, restart, done = std::move(done)]() -> QCoro::Task<> {
            bool started = false;
            if (bar && bar->isVisible()) {
                try {
                    // A restart stops the running preview first so the new device takes over.
                    if (restart)
                        source->stopPreview();
                    co_await source->startPreview(deviceUid);
                    started = true;
                } catch (...) {
                    // Ignored: the bar shows whatever the recorder reports.
                }
            }
            if (done && bar)
                done(started);
        });
}

} // namespace

AudioLevelBarOnly::AudioLevelBarOnly(std::optional<QString> selectedMicrophoneID, QWidget *parent)
    : QWidget(parent)
    , m_selectedMicrophoneID(std::move(selectedMicrophoneID))
{
    setMinimumHeight(22);
}

AudioLevelBarOnly::~AudioLevelBarOnly() = default;

QColor AudioLevelBarOnly::levelColour(double level)
{
    if (level < 0.5)
        return Theme::Colors::green();
    if (level < 0.8)
        return Theme::Colors::yellow();
    return Theme::Colors::red();
}

void AudioLevelBarOnly::setSelectedMicrophoneID(std::optional<QString> id)
{
    // An unchanged choice does nothing; a hidden bar only stores it, and the next show starts the
    // preview with previewDevice().
    if (id == m_selectedMicrophoneID)
        return;
    m_selectedMicrophoneID = std::move(id);
    if (isVisible())
        requestPreview(this, m_selectedMicrophoneID, true);
}

std::optional<QString> AudioLevelBarOnly::previewDevice() const
{
    return m_selectedMicrophoneID ? m_selectedMicrophoneID : AppSettings::load().selectedMicrophoneID();
}

void AudioLevelBarOnly::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    requestPreview(this, previewDevice(), false);
    watchSoundServer();
    startPolling();
}

void AudioLevelBarOnly::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    stopWatchingSoundServer();
    m_pollTimer.stop();
    // Emptied and repainted so the bar does not show a stale level on its next show.
    m_level = 0.0;
    update();
    if (auto source = AudioLevelMonitor::levelSource())
        source->stopPreview();
}

void AudioLevelBarOnly::watchSoundServer()
{
    // Dropping the old connections first keeps repeated shows from connecting twice.
    stopWatchingSoundServer();
    const auto audio = Platform::servicePtr<AudioSystem>();
    if (!audio)
        return;
    m_connectedWatch = connect(audio.get(), &AudioSystem::connectedChanged, this, [this](bool connected) {
        if (!connected)
            return;
        // Only a reconnect arms the retry; device-list changes try again only while it is armed,
        // because resumePreview() returns early otherwise.
        m_resumePreview = true;
        resumePreview();
    });
    m_devicesWatch = connect(audio.get(), &AudioSystem::devicesChanged, this, [this] { resumePreview(); });
}

void AudioLevelBarOnly::stopWatchingSoundServer()
{
    disconnect(m_connectedWatch);
    disconnect(m_devicesWatch);
    m_resumePreview = false;
    m_resumeAgain = false;
}

void AudioLevelBarOnly::resumePreview()
{
    if (!m_resumePreview || !isVisible() || !AudioLevelMonitor::levelSource())
        return;
    // Example: the server returns, the first start fails because the microphone is not listed yet,
    // and a device-list change during that start sets m_resumeAgain, so the failure triggers one
    // more try; a success disarms all further tries.
    if (m_resumeInFlight) {
        // Decided once the start in flight is known to have failed.
        m_resumeAgain = true;
        return;
    }
    m_resumeInFlight = true;
    m_resumeAgain = false;
    requestPreview(this, previewDevice(), false, [this](bool started) {
        m_resumeInFlight = false;
        if (started)
            m_resumePreview = false;
        else if (m_resumeAgain)
            resumePreview();
    });
}

void AudioLevelBarOnly::startPolling()
{
    m_level = 0.0;
    // No source reads as −160 dB, which normalizes to 0, so the bar stays empty.
    m_pollTimer.startRepeating(pollIntervalSeconds, [this]() {
        const auto source = AudioLevelMonitor::levelSource();
        const double decibels = source ? static_cast<double>(source->getCurrentLevel()) : -160.0;
        const double level = AudioLevelMonitor::normalizedLevel(decibels);
        if (level != m_level) {
            m_level = level;
            update();
        }
    });
}

void AudioLevelBarOnly::paintBar(QPainter &painter, const QRectF &area) const
{
    const QRectF track(area.left(), area.center().y() - 2, area.width(), 4);
    painter.setPen(Qt::NoPen);
    // The track needs a visible edge on a white page: the control background darkened slightly.
    painter.setBrush(Theme::Colors::controlBackground().darker(112));
    painter.drawPath(PaintKit::continuousRoundedRect(track, 2));
    // The fill spans the level's share of the track: with a 200-pixel track and level 0.5 it is
    // 100 pixels wide and yellow, since 0.5 is not below the green limit.
    if (m_level > 0.0) {
        painter.setBrush(levelColour());
        painter.drawPath(
            PaintKit::continuousRoundedRect(QRectF(track.left(), track.top(), track.width() * m_level, 4), 2));
    }
}

void AudioLevelBarOnly::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintBar(painter, QRectF(0, 0, width(), 22));
}

AudioLevelMeter::AudioLevelMeter(std::optional<QString> selectedMicrophoneID, QWidget *parent)
    : AudioLevelBarOnly(std::move(selectedMicrophoneID), parent)
{
    setMinimumHeight(40);
}

QString AudioLevelMeter::percentText() const
{
    // Truncates toward zero, so 0.999 shows as 99% and 100% appears only at 1.0.
    return QString::number(static_cast<int>(std::trunc(level() * 100.0))) + QStringLiteral("%");
}

void AudioLevelMeter::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont caption = Theme::Typography::systemFont(10);
    const double captionHeight = QFontMetricsF(caption).height();
    painter.setFont(caption);
    painter.setPen(Theme::Colors::secondaryLabel());
    painter.drawText(
        QRectF(0, 0, width(), captionHeight), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Input Level"));
    painter.setFont(Theme::Typography::systemFont(10));
    painter.setPen(Theme::Colors::primaryLabel());
    painter.drawText(QRectF(0, 0, width(), captionHeight), Qt::AlignRight | Qt::AlignVCenter, percentText());
    // The bar row starts below the caption row, whose height is that of the 10-point font.
    paintBar(painter, QRectF(0, captionHeight, width(), 22));
}
