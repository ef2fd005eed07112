/*
 * Builds recording file paths from the recordings folder, a prefix, the wall-clock time and an
 * extension. It also offers small helpers the recorders share: a WAV header check, quiet removal,
 * and log text for durations and sizes.
 */
#include "audio/RecordingFiles.h"

#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/NumberText.h"
#include "platform/Platform.h"
#include "platform/PrivateFiles.h"
#include "platform/SystemLog.h"

#include <QDir>
#include <QFile>

#include <charconv>
#include <string>

namespace RecordingFiles {

QString recordingsDirectory()
{
    // Made private again at every use: the folder may have been made, or
    // copied in, under a looser umask.
    PrivateFiles::makeFolder(AppPaths::dataHome(), QStringLiteral("Zembra/Recordings"));
    return AppPaths::recordingsFolder();
}

QString timeText(double secondsSince1970)
{
    char buffer[64];
    // to_chars in fixed format with no precision writes the shortest digits that read back
    // exactly: 1765700000.25 gives "1765700000.25", while a whole 1765700000 gives "1765700000",
    // to which ".0" is then added.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, secondsSince1970, std::chars_format::fixed);
    std::string text(buffer, result.ptr);
    if (text.find('.') == std::string::npos)
        text += ".0";
    return QString::fromStdString(text);
}

QString newRecordingPath(const QString &prefix, const QString &extension)
{
    // Milliseconds become seconds with a fraction: 1765700000123 ms gives 1765700000.123.
    const double now = static_cast<double>(Platform::clock().wallNow().toMSecsSinceEpoch()) / 1000.0;
    return recordingsDirectory() + QLatin1Char('/') + prefix + timeText(now) + extension;
}

bool hasRecordingHeader(const QString &path)
{
    if (!path.endsWith(QLatin1String(".wav"), Qt::CaseInsensitive))
        return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray start = file.read(12);
    // Bytes 0–3 must be "RIFF" and bytes 8–11 "WAVE"; the size field between them is not checked,
    // and a .wav that cannot be opened or is shorter than 12 bytes fails.
    return start.size() == 12 && start.startsWith("RIFF") && start.mid(8, 4) == "WAVE";
}

void removeQuietly(const QString &path)
{
    QFile::remove(path);
}

QString millisecondsText(qint64 nanoseconds)
{
    return NumberText::fixed(static_cast<double>(nanoseconds) / 1e6, 0);
}

void logFileSize(const QString &path)
{
    const QFileInfo file(path);
    if (file.exists())
        SystemLog::write(
            QStringLiteral("📊 File size: %1 KB").arg(NumberText::fixed(static_cast<double>(file.size()) / 1024.0, 1)));
}

} // namespace RecordingFiles
