/*
 * Sends each log line to an installed sink or, when none is set, to stderr, with a mutex guarding
 * the sink.
 */
#include "platform/SystemLog.h"

#include <QByteArray>

#include <cstdio>
#include <mutex>

namespace {

std::mutex &sinkMutex()
{
    static std::mutex mutex;
    return mutex;
}

SystemLog::Sink &currentSink()
{
    static SystemLog::Sink sink;
    return sink;
}

void writeToStderr(const QString &message)
{
    QByteArray line = message.toUtf8();
    line.append('\n');
    // One fwrite per line: concurrent writers never interleave within a line.
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    std::fflush(stderr);
}

} // namespace

void SystemLog::write(const QString &message)
{
    // The sink is copied under the lock and called after the lock is released, so a sink may call
    // setSink without waiting on itself.
    Sink sink;
    {
        std::lock_guard lock(sinkMutex());
        sink = currentSink();
    }
    if (sink)
        sink(message);
    else
        writeToStderr(message);
}

SystemLog::Sink SystemLog::setSink(Sink sink)
{
    std::lock_guard lock(sinkMutex());
    return std::exchange(currentSink(), std::move(sink));
}
