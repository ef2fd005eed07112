#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// Media files for the file transcription tests, made by the ffmpeg tool, and
// what ffprobe and ffmpeg say about a converted file.
namespace MediaFixtures {

// Runs ffmpeg quietly with `arguments` followed by `path`, replacing any file
// there. Returns whether it succeeded.
bool make(const QString &path, const QStringList &arguments);

// A FLAC of `seconds` whose tone steps every 1800 s: 300 Hz, then 700 Hz,
// then 1100 Hz; 44.1 kHz mono, so a conversion has to resample.
bool makeToneSteps(const QString &path, double seconds);

// A single tone, `seconds` long, in whatever container and codec the name
// and `codecArguments` choose.
bool makeTone(const QString &path, double seconds, int frequency, const QStringList &codecArguments = {});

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

} // namespace MediaFixtures
