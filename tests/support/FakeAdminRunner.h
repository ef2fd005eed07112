/*
 * Stands in for the admin runner: a test scripts an exit status and error output, or a launch
 * failure, and each restart records its call count and calling thread under one mutex. Tests can
 * then check how often restarts were asked for and from which thread.
 */
#pragma once

#include "platform/AdminRunner.h"

#include <QThread>

#include <atomic>
#include <mutex>
#include <optional>

// Answers every restart with a scripted outcome, from whichever thread asks.
class FakeAdminRunner final : public AdminRunner
{
public:
    AdminCommandResult restartAudioService() override
    {
        std::lock_guard lock(m_mutex);
        ++m_calls;
        m_lastThread = QThread::currentThread();
        // A scripted launch failure takes precedence over any answer, and every call throws it
        // again until answer() clears it.
        if (m_launchError)
            throw AdminRunnerError(m_launchError->toStdString());
        return m_result;
    }

    // Control surface.
    void answer(int exitStatus, QByteArray standardError)
    {
        std::lock_guard lock(m_mutex);
        m_result = { exitStatus, std::move(standardError) };
        m_launchError.reset();
    }
    void failToLaunch(const QString &message)
    {
        std::lock_guard lock(m_mutex);
        m_launchError = message;
    }
    int calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    QThread *lastThread() const
    {
        std::lock_guard lock(m_mutex);
        return m_lastThread;
    }

private:
    mutable std::mutex m_mutex;
    AdminCommandResult m_result;
    std::optional<QString> m_launchError;
    int m_calls = 0;
    QThread *m_lastThread = nullptr;
};
