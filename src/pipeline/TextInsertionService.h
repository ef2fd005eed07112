#pragma once

#include "pipeline/ClipboardSnapshot.h"
#include "pipeline/PipelineContracts.h"
#include "platform/CancelToken.h"

#include <QObject>

#include <optional>
#include <stdexcept>

class TextInsertionError : public std::runtime_error
{
public:
    enum class Kind { missingPermissions, insertionFailed };

    explicit TextInsertionError(Kind kind);

    Kind kind() const { return m_kind; }
    QString localizedDescription() const;

    friend bool operator==(const TextInsertionError &a, const TextInsertionError &b) { return a.m_kind == b.m_kind; }

private:
    Kind m_kind;
};

// Types text into the focused application through the clipboard and a
// synthetic paste, then puts the user's clipboard back after the configured
// delay, provided nobody has put anything else on it meanwhile. Main thread only.
class TextInsertionService final : public QObject, public TextInsertionServiceProtocol
{
    Q_OBJECT
public:
    static inline const QString transientType = QStringLiteral("org.nspasteboard.TransientType");
    static inline const QString passwordManagerHintType = QStringLiteral("x-kde-passwordManagerHint");

    explicit TextInsertionService(QObject *parent = nullptr);
    ~TextInsertionService() override;

    QCoro::Task<void> insertText(QString text) override;
    QCoro::Task<void> insertFromFallbackClipboard() override;
    void storeInFallback(const QString &text) override;
    bool isOwnAppFrontmost() const override;
    bool checkAccessibilityPermission() const override;
    bool requestAccessibilityPermission() override;
    std::optional<RunningApplication> currentTargetApplication() const override;
    void restoreClipboardBeforeRecording() override;

    // For observers and tests.
    std::optional<QString> fallbackClipboard() const { return m_fallbackClipboard; }
    bool hasPendingRestore() const { return m_pendingRestoreTask.has_value(); }
    bool holdsSnapshot() const { return m_savedClipboard.has_value(); }

private:
    void restoreSnapshot(const ClipboardSnapshot &snapshot);
    // Restores unless someone else has written to the clipboard since our write.
    bool restoreIfStillOurs(const ClipboardSnapshot &snapshot);
    void scheduleRestoration(qint64 delayMs);

    std::optional<QString> m_fallbackClipboard;
    std::optional<CancelToken> m_pendingRestoreTask;
    std::optional<ClipboardSnapshot> m_savedClipboard;
};
