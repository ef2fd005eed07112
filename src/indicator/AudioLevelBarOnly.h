#pragma once

#include "platform/ClockTimer.h"

#include <QColor>
#include <QMetaObject>
#include <QWidget>

#include <optional>

// The Settings page's input level: a thin bar (green, yellow from half, red from
// 80 %) over a track. While on screen it runs the input recorder's preview on the
// chosen microphone (through AudioLevelMonitor::levelSource()) and reads the
// level about thirty times a second; leaving the screen stops both. The
// recorder ends the preview when the sound server goes away (a restart of it
// included); once the server is back the bar starts the preview again by
// itself while it is still on screen.
class AudioLevelBarOnly : public QWidget
{
    Q_OBJECT
public:
    static constexpr double pollIntervalSeconds = 0.033;

    explicit AudioLevelBarOnly(std::optional<QString> selectedMicrophoneID, QWidget *parent = nullptr);
    ~AudioLevelBarOnly() override;

    double level() const { return m_level; }
    QColor levelColour() const { return levelColour(m_level); }
    static QColor levelColour(double level);
    bool isPolling() const { return m_pollTimer.isActive(); }

    // A new microphone choice restarts the preview on it; polling goes on.
    void setSelectedMicrophoneID(std::optional<QString> id);
    QSize sizeHint() const override { return { 200, 22 }; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    // Paints the bar within `area` (the full height of the view row).
    void paintBar(QPainter &painter, const QRectF &area) const;

private:
    void startPolling();
    // The microphone the preview runs on: this bar's choice, else the stored one.
    std::optional<QString> previewDevice() const;
    void watchSoundServer();
    void stopWatchingSoundServer();
    void resumePreview();

    std::optional<QString> m_selectedMicrophoneID;
    double m_level = 0.0;
    ClockTimer m_pollTimer;
    QMetaObject::Connection m_connectedWatch;
    QMetaObject::Connection m_devicesWatch;
    // Set when the sound server came back, until a preview start succeeds:
    // the server may list the microphone only some time after it accepts
    // clients, so each change of its device list tries again.
    bool m_resumePreview = false;
    bool m_resumeInFlight = false;
    bool m_resumeAgain = false;
};

// The same meter with a caption row ("Input Level" and the percentage) above the bar.
class AudioLevelMeter final : public AudioLevelBarOnly
{
    Q_OBJECT
public:
    explicit AudioLevelMeter(std::optional<QString> selectedMicrophoneID, QWidget *parent = nullptr);
    QString percentText() const;
    QSize sizeHint() const override { return { 200, 40 }; }

protected:
    void paintEvent(QPaintEvent *event) override;
};
