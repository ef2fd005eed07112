#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// Runs a command-line tool of the test machine (pactl, paplay, espeak-ng, sox,
// ffprobe, ffmpeg) without a shell and returns what it printed.
struct ToolResult
{
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
    bool ok() const { return exitCode == 0; }
};

ToolResult runTool(const QString &program, const QStringList &arguments, int timeoutMs = 30000);

// "espeak-ng" speech of `text` as a 16-bit WAV at `rate` Hz with `channels`
// channels in `folder`; returns its path (empty on failure).
QString makeSpeech(const QString &folder, const QString &name, const QString &text, int rate, int channels);

// Plays a file into the virtual microphone and waits until it has played.
bool playIntoMicrophone(const QString &path);

// One stretch of a joined MP3: a tone of `seconds` at `rate` Hz with
// `channels` channels, encoded as an MP3 file of its own.
struct Mp3Stretch
{
    int frequency;
    double seconds;
    int rate;
    int channels;
};

// MP3 files made by the ffmpeg tool and joined end to end at `path`, as a
// user joins recordings with `cat`: each keeps its own tags and header
// frame, and the format can change at each join. Returns whether it succeeded.
bool makeJoinedMp3(const QString &path, const std::vector<Mp3Stretch> &stretches);

// "codec,rate,channels" of a file's audio stream, as ffprobe reports it.
QString probeAudioStream(const QString &path);

// The file decoded by the ffmpeg tool to 16 kHz mono float.
std::vector<float> decodeTo16kMono(const QString &path);

// Power of one frequency over [from, until) seconds of 16 kHz samples
// (Goertzel), normalised by the stretch's length; 0 for an empty stretch.
double tonePower(const std::vector<float> &samples, double from, double until, double frequency);

// A microphone added to the session's sound server for one test and removed
// with it: a null sink `<name>feed` whose monitor is remapped to source `<name>`.
class ExtraMicrophone
{
public:
    ExtraMicrophone(const QString &name, int channels, int rate);
    ~ExtraMicrophone();
    bool isLoaded() const { return m_sinkModule >= 0 && m_sourceModule >= 0; }
    // Unplugs the microphone (its source disappears).
    bool remove();

private:
    QString m_name;
    int m_sinkModule = -1;
    int m_sourceModule = -1;
};

// An echo canceller on the session's sound server for one test, as a user sets
// one up for calls: PulseAudio's module-echo-cancel over the virtual
// microphone and speaker, making source `<name>` (and a sink of its own).
// The "null" method passes the sound through unchanged; "webrtc", what users
// run, also suppresses the room noise, so between words its source gives
// digital silence.
class EchoCancelSource
{
public:
    explicit EchoCancelSource(const QString &name, const QString &method = QStringLiteral("null"));
    ~EchoCancelSource();
    bool isLoaded() const { return m_module >= 0; }

private:
    QString m_name;
    int m_module = -1;
};
