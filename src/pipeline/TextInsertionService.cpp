/*
 * Pastes text into the frontmost application by writing it to the clipboard and posting a paste
 * keystroke, then can put back what the clipboard held before. insertText captures a
 * ClipboardSnapshot, keeps it in m_savedClipboard while preservation is on, writes and verifies
 * the text, sends the key down and up, and schedules a restoration whose CancelToken sits in
 * m_pendingRestoreTask. restoreClipboardBeforeRecording cancels that pending restoration and
 * restores at once. It runs at the start of each permitted insertion and at application quit. The
 * last inserted text also stays in m_fallbackClipboard for insertFromFallbackClipboard.
 */
#include "pipeline/TextInsertionService.h"

#include "platform/Async.h"
#include "platform/KeyboardEvents.h"
#include "platform/Pasteboard.h"
#include "platform/Permissions.h"
#include "platform/Platform.h"
#include "platform/Workspace.h"
#include "core/AppSettings.h"
#include "core/FileLogger.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>

#include <chrono>

using namespace std::chrono_literals;

namespace {

void log(const QString &message)
{
    FileLogger::shared().log(message);
}

QString quotedWithDots(const QString &text, int length)
{
    return QLatin1Char('"') + text.left(length) + QStringLiteral("...\"");
}

QString inQuotes(const QString &text, int length)
{
    return QLatin1Char('"') + text.left(length) + QLatin1Char('"');
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

const QString separator = QString(60, QChar(0x2501));

} // namespace

TextInsertionError::TextInsertionError(Kind kind)
    : std::runtime_error(kind == Kind::missingPermissions ? "Accessibility permissions required for keyboard simulation"
                                                          : "Failed to insert text")
    , m_kind(kind)
{
}

QString TextInsertionError::localizedDescription() const
{
    return QString::fromUtf8(what());
}

TextInsertionService::TextInsertionService(QObject *parent)
    : QObject(parent)
{
    log(QStringLiteral("✅ [TextInsertion] Service initialized (clipboard-based, timed restoration)"));
    // The clipboard's contents die with the process: a pending restoration
    // cannot wait for its delay then.
    if (QCoreApplication::instance()) {
        // Connected only when an application object exists; the destructor cancels a pending
        // restoration token either way.
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
            &TextInsertionService::restoreClipboardBeforeRecording);
    }
}

TextInsertionService::~TextInsertionService()
{
    // Cancelling makes the sleeping restoration task log and return instead of restoring.
    if (m_pendingRestoreTask)
        m_pendingRestoreTask->cancel();
}

bool TextInsertionService::checkAccessibilityPermission() const
{
    return Platform::service<Permissions>().isAccessibilityTrusted();
}

bool TextInsertionService::requestAccessibilityPermission()
{
    // The desktop has no prompt for this; the answer is the same as the check.
    return Platform::service<Permissions>().isAccessibilityTrusted();
}

void TextInsertionService::storeInFallback(const QString &text)
{
    m_fallbackClipboard = text;
    log(QStringLiteral("🔵 [TextInsertion] Stored in fallback (click-away): ") + quotedWithDots(text, 50));
}

bool TextInsertionService::isOwnAppFrontmost() const
{
    const Workspace &workspace = Platform::service<Workspace>();
    const auto frontmost = workspace.frontmostApplication();
    if (!frontmost)
        return false;
    return frontmost->bundleIdentifier == workspace.ownBundleIdentifier();
}

std::optional<RunningApplication> TextInsertionService::currentTargetApplication() const
{
    const Workspace &workspace = Platform::service<Workspace>();
    const QString own = workspace.ownBundleIdentifier();
    const QList<Workspace::Application> running = workspace.runningApplications();
    // The first application flagged active wins; if none is flagged, the workspace's frontmost
    // application is returned as is.
    const Workspace::Application *active = nullptr;
    for (const Workspace::Application &app : running) {
        if (app.isActive) {
            active = &app;
            break;
        }
    }
    if (!active)
        return workspace.frontmostApplication();
    if (active->application.bundleIdentifier != own)
        return active->application;
    // When our own application is the active one, the target is the first other regular
    // application in the listed order, or none at all.
    for (const Workspace::Application &app : running) {
        if (app.application.bundleIdentifier != own && app.isRegular)
            return app.application;
    }
    return std::nullopt;
}

void TextInsertionService::restoreSnapshot(const ClipboardSnapshot &snapshot)
{
    Pasteboard &pasteboard = Platform::service<Pasteboard>();
    QElapsedTimer timer;
    timer.start();
    snapshot.restore(pasteboard);
    const double elapsedMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    // Success is judged only by the clipboard listing some type after the restore, not by
    // comparing it with the snapshot; the time is logged in milliseconds, e.g. 1250000 ns as 1.25.
    if (!pasteboard.types().isEmpty()) {
        log(QStringLiteral("💾 [TextInsertion] Clipboard restored in %1ms (%2 types, %3 bytes)")
                .arg(QString::asprintf("%.2f", elapsedMs))
                .arg(snapshot.typeCount())
                .arg(snapshot.byteCount()));
    } else {
        log(QStringLiteral("🔴 [TextInsertion] Clipboard restore FAILED - verification found 0 types"));
    }
}

bool TextInsertionService::restoreIfStillOurs(const ClipboardSnapshot &snapshot)
{
    if (!Platform::service<Pasteboard>().ownsContents()) {
        log(QStringLiteral("🟡 [TextInsertion] Clipboard changed since the insertion - keeping the new contents"));
        // The clipboard is left untouched; both callers still drop their snapshot afterwards, so
        // it is not restored later over the newer contents.
        return false;
    }
    restoreSnapshot(snapshot);
    return true;
}

void TextInsertionService::restoreClipboardBeforeRecording()
{
    // With nothing pending, m_savedClipboard is left as it is.
    if (!m_pendingRestoreTask)
        return;
    // The token is cancelled before the immediate restore so the timed task cannot restore a
    // second time afterwards.
    m_pendingRestoreTask->cancel();
    m_pendingRestoreTask.reset();
    // An empty snapshot is not restored, but it is still dropped below, so the next insertion
    // captures afresh.
    if (m_savedClipboard && !m_savedClipboard->isEmpty() && restoreIfStillOurs(*m_savedClipboard))
        log(QStringLiteral("🟡 [TextInsertion] Restored clipboard before new recording"));
    m_savedClipboard.reset();
    log(QStringLiteral("🟡 [TextInsertion] Cancelled pending clipboard restore (new recording starting)"));
}

QCoro::Task<void> TextInsertionService::insertFromFallbackClipboard()
{
    // An absent and an empty fallback text both throw insertionFailed instead of pasting nothing.
    if (!m_fallbackClipboard || m_fallbackClipboard->isEmpty()) {
        log(QStringLiteral("🔴 [TextInsertion] insertFromFallbackClipboard failed - no fallback text available"));
        throw TextInsertionError(TextInsertionError::Kind::insertionFailed);
    }
    const QString text = *m_fallbackClipboard;
    log(QStringLiteral("📋 [TextInsertion] Inserting from fallback clipboard: ") + quotedWithDots(text, 50));
    co_await insertText(text);
}

QCoro::Task<void> TextInsertionService::insertText(QString text)
{
    // Checked before anything touches the clipboard, so a refused insertion leaves the clipboard
    // and any pending restoration alone.
    if (!checkAccessibilityPermission())
        throw TextInsertionError(TextInsertionError::Kind::missingPermissions);

    // A restoration left from an earlier insertion is finished now; otherwise its timer could fire
    // after this write and replace the new text with the old snapshot.
    restoreClipboardBeforeRecording();

    log(separator);
    log(QStringLiteral("⌨️  [TextInsertion] Starting clipboard-based insertion"));
    log(QStringLiteral("📝 [TextInsertion] Text: ") + quotedWithDots(text, 100) + QStringLiteral(" | Length: ")
        + QString::number(text.size()));

    // Stored before the paste, so insertFromFallbackClipboard can insert the text again even if
    // this paste lands nowhere.
    m_fallbackClipboard = text;
    log(QStringLiteral("🔵 [TextInsertion] Stored in fallback clipboard"));

    // Read on each insertion, so a settings change applies to the next paste.
    const AppSettings settings = AppSettings::load();
    QElapsedTimer insertionTimer;
    insertionTimer.start();
    const bool preserveClipboard = settings.preserveClipboard();

    Pasteboard &pasteboard = Platform::service<Pasteboard>();
    QElapsedTimer captureTimer;
    captureTimer.start();
    const ClipboardSnapshot capture = ClipboardSnapshot::capture(pasteboard);

    if (preserveClipboard) {
        // An overlapping insertion keeps the first snapshot: it holds the user's own contents.
        if (!m_savedClipboard && !capture.isEmpty())
            m_savedClipboard = capture;
    } else {
        // With preservation off, any earlier snapshot is dropped, so no restoration follows this
        // insertion.
        m_savedClipboard.reset();
    }

    log(QStringLiteral("📋 [TextInsertion] Saved clipboard (text: %1, image: %2, types: %3) in %4s")
            .arg(boolText(capture.plainText().has_value()), boolText(capture.hasImage()))
            .arg(capture.typeCount())
            .arg(QString::asprintf("%.3f", static_cast<double>(captureTimer.nsecsElapsed()) / 1e9)));
    if (!capture.skippedTypes.isEmpty()) {
        log(QStringLiteral("🟡 [TextInsertion] Not backing up %1 app-private/promised clipboard type(s): %2")
                .arg(capture.skippedTypes.size())
                .arg(capture.skippedTypes.mid(0, 5).join(QStringLiteral(", "))));
    }
    // The old contents may be a password: only their size and formats are logged.
    const std::optional<QString> oldText = capture.plainText();
    if (oldText && !oldText->isEmpty()) {
        log(QStringLiteral("🔵 [TextInsertion] Old clipboard text: %1 characters (%2)")
                .arg(oldText->size())
                .arg(capture.typeNames().join(QStringLiteral(", "))));
    }

    log(QStringLiteral("🔵 [TextInsertion] Writing NEW text to clipboard"));
    // Cleared first so no type from the old contents stays next to the new text; the single item
    // carries the text and the two marker types declared in the header.
    pasteboard.clearContents();
    pasteboard.writeItems({ { { Pasteboard::plainTextType, text.toUtf8() }, { transientType, QByteArray() },
        { passwordManagerHintType, QByteArrayLiteral("secret") } } });

    // The wait comes before the readback; a mismatch is only logged, and the paste is sent
    // regardless.
    co_await Async::sleepFor(50ms);

    const QString readBack = pasteboard.string().value_or(QString());
    if (readBack == text) {
        log(QStringLiteral("✅ [TextInsertion] Clipboard verified - contains correct text"));
    } else {
        log(QStringLiteral("🔴 [TextInsertion] CLIPBOARD MISMATCH! Expected: ") + inQuotes(text, 50)
            + QStringLiteral(" | Got: ") + inQuotes(readBack, 50));
    }

    log(QStringLiteral("⌨️  [TextInsertion] Sending Cmd+V keystroke..."));
    KeyboardEvents &keyboard = Platform::service<KeyboardEvents>();
    keyboard.postPasteKeyDown();
    co_await Async::sleepFor(10ms);
    keyboard.postPasteKeyUp();
    log(QStringLiteral("⌨️  [TextInsertion] Cmd+V keystroke sent"));
    log(QStringLiteral("✅ [TextInsertion] Clipboard insertion complete in %1s")
            .arg(QString::asprintf("%.3f", static_cast<double>(insertionTimer.nsecsElapsed()) / 1e9)));

    // With preservation on but no snapshot held (the clipboard was empty when captured), no
    // restoration is scheduled and the text stays on the clipboard.
    if (preserveClipboard && m_savedClipboard) {
        // A negative configured delay is clamped, e.g. -200 becomes 0.
        scheduleRestoration(std::max<qint64>(0, settings.clipboardRestorationDelayMs()));
    } else if (!preserveClipboard) {
        log(QStringLiteral(
            "ℹ️  [TextInsertion] Clipboard preservation disabled - transcription left in clipboard"));
    }
    log(separator);
}

void TextInsertionService::scheduleRestoration(qint64 delayMs)
{
    log(QStringLiteral("⏰ [TextInsertion] Scheduling clipboard restoration in %1ms...").arg(delayMs));
    // A newer schedule replaces the older one: the older token is cancelled, so only the latest
    // restoration runs.
    if (m_pendingRestoreTask)
        m_pendingRestoreTask->cancel();
    const CancelToken token;
    m_pendingRestoreTask = token;
    // The snapshot is copied into the task, so it survives any reset of m_savedClipboard before
    // the delay ends.
    const ClipboardSnapshot snapshot = *m_savedClipboard;
    const QPointer<TextInsertionService> self(this);
    Async::spawn(QStringLiteral("clipboard restoration"), [self, token, snapshot, delayMs]() -> QCoro::Task<> {
        co_await Async::sleepFor(std::chrono::milliseconds(delayMs), token);
        // A cancelled token means restoreClipboardBeforeRecording or a newer schedule has taken
        // over, so the members are left for them; the QPointer catches a destroyed service.
        if (token.isCancelled() || !self) {
            log(QStringLiteral("🟡 [TextInsertion] Timed restoration cancelled"));
            co_return;
        }
        // The members are reset even when the clipboard was no longer ours, so the snapshot is not
        // restored a second time by restoreClipboardBeforeRecording.
        self->restoreIfStillOurs(snapshot);
        self->m_savedClipboard.reset();
        self->m_pendingRestoreTask.reset();
    });
}
