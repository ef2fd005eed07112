#pragma once

#include <QWidget>

#include <optional>

class HotkeyRecorderView;
class OnboardingFlow;
class QToolButton;

// The clickable badge of the hot-key step: it shows the hot key chosen so far,
// records a new one on a click (or Space or Return while it has the focus),
// shows the held modifiers while recording and offers Cancel next to it.
// Escape alone ends a recording without a change. The key recorder behind it
// is invisible; it only takes the keyboard focus while recording.
class OnboardingHotkeyRecordingBadge final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int badgeHeight = 46;

    explicit OnboardingHotkeyRecordingBadge(OnboardingFlow &flow, QWidget *parent = nullptr);

    void refresh();
    // The text the badge shows now.
    QString badgeText() const;
    bool showsPlaceholder() const;
    HotkeyRecorderView *recorder() const { return m_recorder; }
    QWidget *pill() const { return m_pill; }
    QToolButton *cancelButton() const { return m_cancel; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    OnboardingFlow &m_flow;
    HotkeyRecorderView *m_recorder = nullptr;
    QWidget *m_pill = nullptr;
    QToolButton *m_cancel = nullptr;
    bool m_wasRecording = false;
};
