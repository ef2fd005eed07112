#pragma once

#include <QString>

#include <functional>

// The system log: one line per message. By default each message goes to stderr
// as one write (journald keeps stderr of a user service). The message is data,
// never a format. Tests replace the sink to read what was logged.
class SystemLog final
{
public:
    using Sink = std::function<void(const QString &message)>;

    static void write(const QString &message);

    // Installs `sink` and returns the previous one; an empty sink restores stderr.
    static Sink setSink(Sink sink);

    SystemLog() = delete;
};
