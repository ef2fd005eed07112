#pragma once

#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <stdexcept>

// Whether a restart of the sound service is under way, for views that come and
// go while one runs (it can take up to a minute). Main thread only.
class AudioResetActivity final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY runningChanged)
public:
    static AudioResetActivity &shared();

    bool isRunning() const { return m_running; }

Q_SIGNALS:
    void runningChanged(bool running);

private:
    friend class AudioSystemReset;
    void setRunning(bool running);

    bool m_running = false;
};

// Restarts the system's sound service for a microphone that another program
// left stuck, and reports the outcome once, on the main thread. The work
// runs on the worker pool. Only one restart runs at a time.
class AudioSystemReset final
{
public:
    class ResetError : public std::runtime_error
    {
    public:
        enum class Kind { failed, cancelled };

        static ResetError failed(const QString &message) { return ResetError(Kind::failed, message); }
        static ResetError cancelled() { return ResetError(Kind::cancelled, QStringLiteral("Cancelled")); }

        Kind kind() const { return m_kind; }
        // The message for `failed`, "Cancelled" for `cancelled`.
        QString errorDescription() const { return m_description; }
        QString localizedDescription() const { return m_description; }

    private:
        ResetError(Kind kind, const QString &description)
            : std::runtime_error(description.toStdString())
            , m_kind(kind)
            , m_description(description)
        {
        }

        Kind m_kind;
        QString m_description;
    };

    // Receives the outcome: no error is success; otherwise a ResetError, or
    // the AdminRunnerError of a restart that could not be started.
    using Completion = std::function<void(std::exception_ptr error)>;

    static inline const QString alreadyRunningMessage = QStringLiteral("An audio reset is already running.");

    // Starts the restart and returns at once; `completion` runs exactly once,
    // on the main thread. Called on the main thread. While a restart runs, a
    // second one is refused: its completion gets a `failed` error with
    // `alreadyRunningMessage` and the running one goes on.
    static void resetCoreAudio(Completion completion);
    // The blocking body: runs the restart and delivers its outcome. Worker pool only.
    static void runAdminRestart(const Completion &completion);

    AudioSystemReset() = delete;
};
