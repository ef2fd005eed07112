/*
 * Writes the line as UTF-8 with a newline, flushing so it appears immediately.
 */
#include "hotkeys/RecorderOutput.h"

#include <cstdio>

void printRecorderLine(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}
