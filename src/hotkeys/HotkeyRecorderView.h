#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class KeyCaptureView;

// Records one key combination. The host turns recording on with
// setRecording(true); the recorder turns it off after a valid combination,
// having set the captured key code and mask first. An invalid press leaves
// recording on with errorMessage set. Every change the keyboard causes lands on
// a later turn of the event loop, in the order the keys came. It registers
// nothing itself.
class HotkeyRecorderView final : public QWidget
{
    Q_OBJECT
public:
    explicit HotkeyRecorderView(QWidget *parent = nullptr);

    bool isRecording() const { return m_isRecording; }
    std::optional<quint32> capturedKeyCode() const { return m_capturedKeyCode; }
    std::optional<quint32> capturedModifiers() const { return m_capturedModifiers; }
    std::optional<quint32> currentModifiers() const { return m_currentModifiers; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }

    void setRecording(bool recording);
    void setCapturedKeyCode(std::optional<quint32> keyCode) { m_capturedKeyCode = keyCode; }
    void setCapturedModifiers(std::optional<quint32> modifiers) { m_capturedModifiers = modifiers; }
    void setErrorMessage(std::optional<QString> message);

    KeyCaptureView *captureView() const { return m_captureView; }

Q_SIGNALS:
    void recordingChanged(bool isRecording);
    // A valid combination; emitted after both values are set and before recording turns off.
    void combinationCaptured(quint32 keyCode, quint32 modifiers);
    void currentModifiersChanged();
    void errorMessageChanged();

private:
    void applyFocusRule();
    void cancelCapture();

    KeyCaptureView *m_captureView = nullptr;
    bool m_isRecording = false;
    std::optional<quint32> m_capturedKeyCode;
    std::optional<quint32> m_capturedModifiers;
    std::optional<quint32> m_currentModifiers;
    std::optional<QString> m_errorMessage;
};
