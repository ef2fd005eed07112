/*
 * Hosts a key capture view and turns its callbacks into this widget's state and signals. A
 * captured combination is stored, announced, and ends recording. A rejected one sets the error
 * message, held modifiers are published as they change, and a cancel clears them together with the
 * error. Each callback is queued to this widget through a guarded pointer, so one delivered after
 * the widget is destroyed does nothing. Focus follows the recording flag, also on a later turn.
 */
#include "hotkeys/HotkeyRecorderView.h"

#include "hotkeys/KeyCaptureView.h"
#include "hotkeys/RecorderOutput.h"

#include <QPointer>
#include <QVBoxLayout>

HotkeyRecorderView::HotkeyRecorderView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("hotkeyRecorderView"));
    printRecorderLine(QStringLiteral("🔵 [HotkeyRecorder] Creating KeyCaptureView"));
    m_captureView = new KeyCaptureView(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_captureView);

    const QPointer<HotkeyRecorderView> self(this);
    // The key code, modifiers and error are copied into the queued call, and the callback itself
    // returns at once.
    m_captureView->onKeyCapture = [self](quint32 keyCode, quint32 modifiers, const std::optional<QString> &error) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, keyCode, modifiers, error]() {
                if (!self)
                    return;
                if (error) {
                    printRecorderLine(QStringLiteral("🔴 [HotkeyRecorder] Validation error: ") + *error);
                    self->setErrorMessage(error);
                    return;
                }
                printRecorderLine(QStringLiteral("🟢 [HotkeyRecorder] Key captured: keyCode=%1, modifiers=%2")
                                      .arg(keyCode)
                                      .arg(modifiers));
                // The combination and a cleared error are in place before combinationCaptured
                // fires.
                self->m_capturedKeyCode = keyCode;
                self->m_capturedModifiers = modifiers;
                self->setErrorMessage(std::nullopt);
                Q_EMIT self->combinationCaptured(keyCode, modifiers);
                self->setRecording(false);
            },
            Qt::QueuedConnection);
    };
    m_captureView->onModifiersChanged = [self](quint32 modifiers) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, modifiers]() {
                if (!self)
                    return;
                printRecorderLine(QStringLiteral("🟣 [HotkeyRecorder] Modifiers changed: %1").arg(modifiers));
                // Holding no modifier is stored as none rather than 0; for example, releasing
                // Shift after pressing it gives none.
                self->m_currentModifiers = modifiers == 0 ? std::nullopt : std::optional<quint32>(modifiers);
                Q_EMIT self->currentModifiersChanged();
            },
            Qt::QueuedConnection);
    };
    m_captureView->onCancel = [self]() {
        QMetaObject::invokeMethod(
            self.data(),
            [self]() {
                if (self)
                    self->cancelCapture();
            },
            Qt::QueuedConnection);
    };
}

void HotkeyRecorderView::setRecording(bool recording)
{
    // The flag is compared before it changes, so recordingChanged fires only on a real change,
    // while the focus rule runs on every call.
    const bool changed = recording != m_isRecording;
    m_isRecording = recording;
    printRecorderLine(QStringLiteral("🔵 [HotkeyRecorder] updateNSView - isRecording: ")
        + (recording ? QStringLiteral("true") : QStringLiteral("false")));
    applyFocusRule();
    if (changed)
        Q_EMIT recordingChanged(recording);
}

void HotkeyRecorderView::setErrorMessage(std::optional<QString> message)
{
    // An unchanged message emits nothing, which keeps repeated clears quiet.
    if (m_errorMessage == message)
        return;
    m_errorMessage = std::move(message);
    Q_EMIT errorMessageChanged();
}

void HotkeyRecorderView::cancelCapture()
{
    printRecorderLine(QStringLiteral("🔵 [HotkeyRecorder] Capture cancelled"));
    // The held modifiers are cleared and announced even when none were held.
    m_currentModifiers.reset();
    Q_EMIT currentModifiersChanged();
    setErrorMessage(std::nullopt);
    setRecording(false);
}

void HotkeyRecorderView::applyFocusRule()
{
    // Focus is compared with the window's focus widget, so a view without a window counts as
    // unfocused.
    const bool focused = window() && window()->focusWidget() == m_captureView;
    // Each change checks the state again when it runs: a host that turns
    // recording off and straight back on (to refuse a combination) keeps the focus.
    if (m_isRecording && !focused) {
        QMetaObject::invokeMethod(
            this,
            [this]() {
                if (!m_isRecording)
                    return;
                m_captureView->setFocus(Qt::OtherFocusReason);
                printRecorderLine(QStringLiteral("🟢 [HotkeyRecorder] Made first responder"));
            },
            Qt::QueuedConnection);
    } else if (!m_isRecording && focused) {
        QMetaObject::invokeMethod(
            this,
            [this]() {
                if (m_isRecording)
                    return;
                // Reached only if recording is still off when this runs.
                m_captureView->clearFocus();
                printRecorderLine(QStringLiteral("🔵 [HotkeyRecorder] Resigned first responder"));
            },
            Qt::QueuedConnection);
    }
}
