#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <vector>

// Media files for the file transcription tests, made by the ffmpeg tool, and
// what ffprobe and ffmpeg say about a converted file.
namespace MediaFixtures {

// Runs ffmpeg quietly with `arguments` followed by `path`, replacing any file
// there. Returns whether it succeeded.
bool make(const QString &path, const QStringList &arguments);

// A file of `seconds` whose tone steps every 1800 s: 300 Hz, then 700 Hz,
// then 1100 Hz, then 300 Hz again; 44.1 kHz mono, so a conversion has to
// resample. Any length: 1800.4 s is 1800 s of 300 Hz and 0.4 s of 700 Hz.
// FLAC unless `codecArguments` choose another codec.
bool makeToneSteps(const QString &path, double seconds, const QStringList &codecArguments = { "-c:a", "flac" });

// A single tone, `seconds` long, in whatever container and codec the name
// and `codecArguments` choose.
bool makeTone(const QString &path, double seconds, int frequency, const QStringList &codecArguments = {});

// An 80 KB file at `path` (named as the caller likes: "one.mp3") that is in
// truth a live HLS playlist, one without an end mark, whose only segment is
// five seconds of MP3 further inside the same file. FFmpeg left to choose
// its format plays it as a playlist and reloads it for good.
bool makeSelfNamingLivePlaylist(const QString &path);

struct Probe
{
    QString stream;              // "codec,rate,channels" of the first audio stream
    double duration = -1;        // the container's
    double startTime = -1;       // the container's
    double streamStartTime = -1; // the first audio stream's
    qint64 streamBitRate = -1;
    int audioStreams = 0;
};
Probe probe(const QString &path);

// The tone among `candidates` that is strongest over [from, until) seconds
// of 16 kHz samples (decodeTo16kMono of audio/AudioToolRunner.h).
int strongestTone(const std::vector<float> &samples, double from, double until, const std::vector<int> &candidates);

// "xcr_" files in the temporary folder.
QStringList chunkFilesLeft();

// Points the temporary folder (TMPDIR) at a fresh, empty folder while it
// lives, so a test sees only its own chunk files there and not those of
// tests running in parallel.
class PrivateTemporaryFolder final
{
public:
    PrivateTemporaryFolder();
    ~PrivateTemporaryFolder();
    PrivateTemporaryFolder(const PrivateTemporaryFolder &) = delete;
    PrivateTemporaryFolder &operator=(const PrivateTemporaryFolder &) = delete;

    QString path() const { return m_folder.path(); }

private:
    QTemporaryDir m_folder;
    bool m_hadPrevious;
    QByteArray m_previous;
};

} // namespace MediaFixtures
