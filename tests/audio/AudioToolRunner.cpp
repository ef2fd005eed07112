/*
 * Wraps the command-line tools the audio tests drive. runTool starts one under the C locale and
 * collects its exit code and output. The other functions build on it to make speech and MP3
 * fixtures, play audio into the virtual microphone, decode files to 16 kHz mono and measure a
 * tone's power. ExtraMicrophone and EchoCancelSource load PulseAudio modules through pactl when
 * built and unload them when destroyed, first clearing any module that already makes a device of
 * the same name.
 */
#include "AudioToolRunner.h"

#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

// The timeout applies separately to starting and to finishing, so a run may take up to twice
// timeoutMs.
ToolResult runTool(const QString &program, const QStringList &arguments, int timeoutMs)
{
    QProcess process;
    // What the tools print is parsed ("yes", "Volume:"): under a translated
    // locale pactl answers "ja", so they speak untranslated whatever the
    // test's own locale.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    ToolResult result;
    // On a timeout the process is killed and waited for, and the result keeps exitCode -1, so ok()
    // is false.
    if (!process.waitForStarted(timeoutMs) || !process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.standardOutput = process.readAllStandardOutput();
    result.standardError = process.readAllStandardError();
    return result;
}

QString makeSpeech(const QString &folder, const QString &name, const QString &text, int rate, int channels)
{
    const QString raw = folder + QStringLiteral("/") + name + QStringLiteral(".raw.wav");
    const QString path = folder + QStringLiteral("/") + name + QStringLiteral(".wav");
    // espeak-ng writes its own WAV first; sox then converts it to the asked rate, channel count
    // and 16-bit samples, and the raw file stays in the folder.
    if (!runTool(QStringLiteral("espeak-ng"), { "-v", "en-us", "-s", "150", "-w", raw, text }).ok())
        return {};
    if (!runTool(QStringLiteral("sox"),
            { raw, "-r", QString::number(rate), "-c", QString::number(channels), "-b", "16", path })
             .ok())
        return {};
    return path;
}

bool playIntoMicrophone(const QString &path)
{
    return runTool(QStringLiteral("paplay"), { "--latency-msec=30", "-d", "micfeed", path }).ok();
}

namespace {

// pactl prints the new module's index on success; any other output, or a failed run, gives -1.
int loadModule(const QStringList &arguments)
{
    const ToolResult result = runTool(QStringLiteral("pactl"), QStringList { "load-module" } + arguments);
    bool ok = false;
    const int index = QString::fromUtf8(result.standardOutput).trimmed().toInt(&ok);
    return result.ok() && ok ? index : -1;
}

bool unloadModule(int index)
{
    return runTool(QStringLiteral("pactl"), { "unload-module", QString::number(index) }).ok();
}

// Unloads every module that makes a device called `device`. A module whose
// load timed out may still have been loaded, without its index ever reaching
// us; and one a crashed run left behind would make the next load of the same
// name fail. Device names are fixed per test, so the name finds both.
void unloadModulesMaking(const QString &device)
{
    const QString lines
        = QString::fromUtf8(runTool(QStringLiteral("pactl"), { "list", "short", "modules" }).standardOutput);
    for (const QString &line : lines.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Each line is tab-separated: the index first, then the module name, then its
        // space-separated arguments from the third field on.
        const QStringList arguments = line.section(QLatin1Char('\t'), 2).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (arguments.contains(QStringLiteral("sink_name=") + device)
            || arguments.contains(QStringLiteral("source_name=") + device))
            unloadModule(line.section(QLatin1Char('\t'), 0, 0).toInt());
    }
}

} // namespace

// Every stretch is encoded to the same .part.mp3 file, which is read whole, appended and removed
// before the next; any failed step returns false and leaves path unwritten.
bool makeJoinedMp3(const QString &path, const std::vector<Mp3Stretch> &stretches)
{
    QByteArray joined;
    for (const Mp3Stretch &stretch : stretches) {
        const QString part = path + QStringLiteral(".part.mp3");
        const bool made = runTool(QStringLiteral("ffmpeg"),
            { "-v", "error", "-y", "-f", "lavfi", "-i",
                QStringLiteral("sine=frequency=%1:duration=%2:sample_rate=%3")
                    .arg(stretch.frequency)
                    .arg(stretch.seconds, 0, 'f', 3)
                    .arg(stretch.rate),
                "-ac", QString::number(stretch.channels), "-c:a", "libmp3lame", "-b:a", "128k", part })
                              .ok();
        QFile file(part);
        if (!made || !file.open(QIODevice::ReadOnly))
            return false;
        joined += file.readAll();
        file.close();
        file.remove();
    }
    QFile out(path);
    return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(joined) == joined.size();
}

QString probeAudioStream(const QString &path)
{
    return QString::fromUtf8(runTool("ffprobe",
                                 { "-v", "error", "-select_streams", "a", "-show_entries",
                                     "stream=codec_name,sample_rate,channels", "-of", "csv=p=0", path })
                                 .standardOutput)
        .trimmed();
}

std::vector<float> decodeTo16kMono(const QString &path)
{
    const QByteArray raw = runTool(
        QStringLiteral("ffmpeg"), { "-v", "error", "-i", path, "-f", "f32le", "-ac", "1", "-ar", "16000", "-" }, 120000)
                               .standardOutput;
    // Bytes past the last whole float are dropped; a failed decode prints nothing and so gives an
    // empty vector.
    std::vector<float> samples(static_cast<size_t>(raw.size()) / sizeof(float));
    std::memcpy(samples.data(), raw.constData(), samples.size() * sizeof(float));
    return samples;
}

double tonePower(const std::vector<float> &samples, double from, double until, double frequency)
{
    // Seconds become sample indices at 16 kHz, clamped to the data: 0.5 to 1.0 covers indices 8000
    // to 15999, and negative times count as 0.
    const size_t begin = std::min(samples.size(), static_cast<size_t>(std::max(0.0, from) * 16000));
    const size_t end = std::min(samples.size(), static_cast<size_t>(std::max(0.0, until) * 16000));
    if (end <= begin)
        return 0;
    // Goertzel's recurrence s[i] = x[i] + 2cos(ω)s[i-1] - s[i-2], with ω the tone's angular step
    // at 16 kHz.
    const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / 16000);
    double previous = 0;
    double beforePrevious = 0;
    for (size_t i = begin; i < end; ++i) {
        const double current = samples[i] + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    const double n = static_cast<double>(end - begin);
    // The squared magnitude at the tone, taken from the last two states and divided by n squared
    // so that stretches of different lengths compare.
    return (previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious) / (n * n);
}

ExtraMicrophone::ExtraMicrophone(const QString &name, int channels, int rate)
    : m_name(name)
{
    // Leftovers of both the source and its feed sink are unloaded first, so the loads below do not
    // fail on a name already taken.
    unloadModulesMaking(name);
    unloadModulesMaking(name + "feed");
    // norewinds: a stream on an idle null sink's monitor otherwise waits ~1.5 s for its first samples.
    m_sinkModule = loadModule({ "module-null-sink", "sink_name=" + name + "feed", "rate=" + QString::number(rate),
        "channels=" + QString::number(channels), "norewinds=1" });
    // The source remaps the sink's monitor, so what is played into <name>feed is what the
    // microphone captures; either index stays -1 if its load failed.
    m_sourceModule = loadModule({ "module-remap-source", "master=" + name + "feed.monitor", "source_name=" + name,
        "channels=" + QString::number(channels) });
}

ExtraMicrophone::~ExtraMicrophone()
{
    remove();
    // If the sink's index is unknown or its unload fails, the sink is found by name instead.
    if (m_sinkModule < 0 || !unloadModule(m_sinkModule))
        unloadModulesMaking(m_name + "feed");
}

bool ExtraMicrophone::remove()
{
    // Without a known index, or if unloading fails, the source is removed by name; the index is
    // cleared either way, so a later call, such as the destructor's, goes by name.
    const bool removed = m_sourceModule >= 0 && unloadModule(m_sourceModule);
    if (!removed)
        unloadModulesMaking(m_name);
    m_sourceModule = -1;
    return removed;
}

EchoCancelSource::EchoCancelSource(const QString &name, const QString &method)
    : m_name(name)
{
    unloadModulesMaking(name);
    m_module = loadModule({ "module-echo-cancel", "source_master=vmic", "sink_master=spk", "source_name=" + name,
        "sink_name=" + name + "_out", "aec_method=" + method });
}

EchoCancelSource::~EchoCancelSource()
{
    if (m_module < 0 || !unloadModule(m_module))
        unloadModulesMaking(m_name);
    // The webrtc canceller's gain control turns its master down while it
    // runs (to about half), and the shared microphone stays there for every
    // later test unless it is put back.
    runTool("pactl", { "set-source-volume", "vmic", "100%" });
}
