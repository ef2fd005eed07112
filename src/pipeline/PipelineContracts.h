#pragma once

#include "pipeline/SendGate.h"
#include "platform/CancelToken.h"
#include "platform/RunningApplication.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// The dictation pipeline reaches speech-to-text and text insertion only through
// these two contracts, so the launch sequence can build the real services and
// hand them in, and the pipeline can be exercised with fakes.
//
// Every member is called on the main thread. Coroutine parameters are taken by
// value: a suspended task must not refer to its caller's temporaries.

class TranscriptionServiceProtocol
{
public:
    virtual ~TranscriptionServiceProtocol() = default;

    // Returns the finished transcript of the upload file at `audioFilePath`.
    // Throws TranscriptionError, or passes other errors through. `token` is the
    // caller's: once it is cancelled the call ends as soon as it can. Every
    // request goes out through `gate`: once the caller has closed it, nothing
    // more is sent, and the call ends as cancelled (see SendGate).
    virtual QCoro::Task<QString> transcribe(QString audioFilePath, CancelToken token, SendGate gate) = 0;
};

class TextInsertionServiceProtocol
{
public:
    virtual ~TextInsertionServiceProtocol() = default;

    // Types `text` into the application that has the focus. Throws TextInsertionError.
    virtual QCoro::Task<void> insertText(QString text) = 0;
    // Types again the text kept by the last insertion or click-away (paste last).
    // Throws TextInsertionError.
    virtual QCoro::Task<void> insertFromFallbackClipboard() = 0;
    // Keeps `text` for paste last without typing it.
    virtual void storeInFallback(const QString &text) = 0;
    virtual bool isOwnAppFrontmost() const = 0;
    // Whether synthetic keystrokes can be sent, without asking the user.
    virtual bool checkAccessibilityPermission() const = 0;
    // The same question, letting the desktop ask the user where it can.
    virtual bool requestAccessibilityPermission() = 0;
    // The application that a paste would reach now.
    virtual std::optional<RunningApplication> currentTargetApplication() const = 0;
    // Carries out at once a clipboard restoration that is still pending.
    virtual void restoreClipboardBeforeRecording() = 0;
};
