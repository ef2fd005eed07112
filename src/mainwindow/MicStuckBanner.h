#pragma once

#include "mainwindow/BannerFrame.h"

#include <functional>

class QLabel;
class QPushButton;
class QTimer;

// Tells the user that a call or voice processing holds the microphone, so
// dictation may come out silent, and offers "Reset Audio". While a reset runs
// the button spins, reads "Resetting…" and takes no presses.
class MicStuckBanner final : public BannerFrame
{
    Q_OBJECT
public:
    static inline const QString messageText = QStringLiteral(
        "A call or recording app may have left your mic in a bad state, so dictation could come out silent. "
        "Everything actually fine? Just ignore this. If not, hit Reset Audio.");

    MicStuckBanner(bool isResetting, std::function<void()> onReset, QWidget *parent = nullptr);

    bool isResetting() const { return m_isResetting; }
    void setResetting(bool resetting);

    QPushButton *resetButton() const { return m_button; }
    // The button's caption: "Reset Audio" or "Resetting…".
    QString caption() const;
    bool isSpinning() const;

private:
    bool m_isResetting = false;
    std::function<void()> m_onReset;
    QPushButton *m_button = nullptr;
    QLabel *m_caption = nullptr;
    QWidget *m_spinner = nullptr;
};
