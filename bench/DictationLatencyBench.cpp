#include "support/TestEnvironment.h"
#include "system/DictationRig.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <string>
#include <vector>

// The wait a user has after a dictation: from the second press of the
// dictation hot key to the text in the other application's field, for 10- and
// 60-second dictations with a relay that answers at once. The wait must not
// grow with the dictation. The built program runs
// in the test session (scripts/bench starts it), the hot key comes from
// xdotool, the speech from espeak-ng through the virtual microphone, over a
// room's noise, once the recording runs.
//
// The recorder keeps listening for 0.3 s after the stop so the last syllable is
// not cut off; "above_tail" is what the rest of the road (conversion, request,
// history, paste) adds to that. "keystroke" ends at the synthetic paste
// keystroke reaching the field, "text" at the pasted text showing in it.
//
// The breakdown gives, from the press, when each step after the stop was
// reached (medians): the program's log lines as they arrive on its stderr,
// and the relay's receipt of the whole upload. With ZEMBRA_BENCH_TRACE set,
// every log line after each press is printed with its arrival time.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

constexpr double recorderTailSeconds = 0.3;

// Presses Alt+backslash (the dictation hot key) through XTest from this
// process: the key reaches the X server at once, where an xdotool run would
// first spend its own start-up inside the measured wait.
class HotKeyPresser final
{
public:
    HotKeyPresser()
        : m_display(XOpenDisplay(nullptr))
    {
    }
    ~HotKeyPresser()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    HotKeyPresser(const HotKeyPresser &) = delete;
    HotKeyPresser &operator=(const HotKeyPresser &) = delete;

    bool press()
    {
        if (!m_display)
            return false;
        const KeyCode alt = XKeysymToKeycode(m_display, XK_Alt_L);
        const KeyCode backslash = XKeysymToKeycode(m_display, XK_backslash);
        if (!alt || !backslash)
            return false;
        XTestFakeKeyEvent(m_display, alt, True, CurrentTime);
        XTestFakeKeyEvent(m_display, backslash, True, CurrentTime);
        XTestFakeKeyEvent(m_display, backslash, False, CurrentTime);
        XTestFakeKeyEvent(m_display, alt, False, CurrentTime);
        XSync(m_display, False);
        return true;
    }

private:
    Display *m_display;
};

QString g_folder;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The steps after the stop, by the program's own log lines.
const std::vector<std::pair<std::string, QString>> milestones = {
    { "1_hot_key_in_program_s", QStringLiteral("Toggle requested at") },
    { "2_recorder_stopped_s", QStringLiteral("] Recording stopped: ") },
    { "3_upload_file_ready_s", QStringLiteral("[Audio] Converted in") },
    { "3b_transcribing_state_s", QStringLiteral("RecordingStateManager: Started transcribing") },
    { "4_silence_checked_s", QStringLiteral("[AudioValidation]") },
    { "5_request_sent_s", QStringLiteral("Request body prepared") },
    { "7_reply_received_s", QStringLiteral("Transcription received") },
    { "7b_insertion_started_s", QStringLiteral("Starting clipboard-based insertion") },
    { "7c_clipboard_written_s", QStringLiteral("Writing NEW text to clipboard") },
    { "7d_clipboard_verified_s", QStringLiteral("Clipboard verified") },
    { "8_paste_keystroke_s", QStringLiteral("Sending Cmd+V keystroke") },
    { "8b_keystroke_released_s", QStringLiteral("Cmd+V keystroke sent") },
};

// Why a run failed, for the benchmark's error line: which run, what went
// wrong, and the keys the text field got meanwhile (a hot key pressed while
// the paste's Control is still held reaches it as Ctrl+Alt+\ instead of
// starting a recording). The program's log lines since the run began go to
// stderr, which the benchmark keeps clear of them otherwise.
std::string whyTheRunFailed(
    const benchmark::State &state, int run, const QString &failure, ZembraRig &rig, TextTarget &target, qint64 runStart)
{
    QString why = QStringLiteral("run %1 of %2: ").arg(run).arg(state.max_iterations) + failure;
    QStringList keys;
    for (const TargetEvent &event : target.events()) {
        if (event.kind == "KEY" && event.at >= runStart)
            keys.append(event.value);
    }
    if (!keys.isEmpty())
        why += QStringLiteral("; keys that reached the text field: ") + keys.join(QStringLiteral(", "));
    std::fprintf(stderr, "%s\nthe program's log since the run began:\n", why.toUtf8().constData());
    for (const ZembraRig::TimedLine &line : rig.systemLogLines()) {
        if (line.at >= runStart)
            std::fprintf(stderr, "%8.1f ms  %s\n", static_cast<double>(line.at - runStart) / 1e6,
                line.text.toUtf8().constData());
    }
    return why.toStdString();
}

void BM_StopToPaste(benchmark::State &state)
{
    const double dictationSeconds = static_cast<double>(state.range(0));
    ZembraRig rig;
    if (!rig.isUsable()) {
        state.SkipWithError(rig.problem().toStdString().c_str());
        return;
    }
    rig.echoSystemLog = false;
    rig.relay.setDefaultResponse(
        RelayStandIn::Route::frontDoor, RelayStandIn::Response::transcript(QStringLiteral("hello world")));
    const QString speech = speechFile(g_folder,
        QStringLiteral("hello world this is a test of a longer dictation that keeps going for a while"),
        dictationSeconds);
    if (speech.isEmpty()) {
        state.SkipWithError("espeak-ng or sox failed");
        return;
    }
    if (!rig.start()) {
        state.SkipWithError("the program did not start");
        return;
    }
    TextTarget target(QStringLiteral("Latency target"), QStringLiteral("ZembraTextTarget"));
    if (!target.start()) {
        state.SkipWithError("the text target did not get the focus");
        return;
    }

    std::vector<double> toKeystroke;
    std::vector<double> toText;
    std::map<std::string, std::vector<double>> parts;
    HotKeyPresser presser;
    int run = 0;
    for (auto _ : state) {
        ++run;
        const qint64 runStart = monotonicNanoseconds();
        const auto fail = [&](const QString &failure) {
            state.SkipWithError(whyTheRunFailed(state, run, failure, rig, target, runStart).c_str());
        };
        // The text of the run before is in, but the program may not have let
        // go of its paste's Control yet: the hot key would then come as
        // Ctrl+Alt+\, which is not the hot key.
        if (!rig.waitForPasteKeystrokeReleased()) {
            fail(QStringLiteral("the paste's Ctrl+V of the run before was not released"));
            break;
        }
        const qsizetype requestsBefore = rig.relay.requests().size();
        const QString failure = rig.beginDictation(speech);
        if (!failure.isEmpty()) {
            fail(failure);
            break;
        }
        if (!rig.microphone.waitUntilSaid(std::chrono::seconds(static_cast<int>(dictationSeconds) + 30))) {
            fail(QStringLiteral("paplay failed"));
            break;
        }
        const qint64 pressed = monotonicNanoseconds();
        if (!presser.press()) {
            fail(QStringLiteral("XTest failed"));
            break;
        }
        const auto keystroke = target.waitFor("KEY", QStringLiteral("Ctrl+V"), pressed, std::chrono::seconds(30));
        const auto typed = target.waitFor("TEXT", {}, pressed, std::chrono::seconds(30));
        if (!keystroke || !typed) {
            fail(QStringLiteral("no paste reached the target"));
            break;
        }
        toKeystroke.push_back(static_cast<double>(keystroke->at - pressed) / 1e9);
        toText.push_back(static_cast<double>(typed->at - pressed) / 1e9);
        state.SetIterationTime(toText.back());
        // The run has ended once its text is in the history: the next stop is accepted.
        if (!waitUntil([&] { return rig.history().size() == static_cast<qsizetype>(toText.size()); },
                std::chrono::seconds(10))) {
            fail(QStringLiteral("the dictation did not reach the history"));
            break;
        }
        // Read once the run has ended: the last steps log after the text is in.
        if (rig.relay.requests().size() > requestsBefore)
            parts["6_relay_has_request_s"].push_back(
                static_cast<double>(rig.relay.requests().last().receivedAt - pressed) / 1e9);
        // When each step's log line reached this process, from the press.
        const QList<ZembraRig::TimedLine> lines = rig.systemLogLines();
        for (const auto &[name, text] : milestones) {
            const auto line = std::find_if(lines.begin(), lines.end(),
                [&](const ZembraRig::TimedLine &one) { return one.at >= pressed && one.text.contains(text); });
            if (line != lines.end())
                parts[name].push_back(static_cast<double>(line->at - pressed) / 1e9);
        }
        parts["9_text_in_field_s"].push_back(toText.back());
        if (qEnvironmentVariableIsSet("ZEMBRA_BENCH_TRACE")) {
            for (const auto &line : lines) {
                if (line.at >= pressed)
                    std::fprintf(stderr, "%8.1f ms  %s\n", static_cast<double>(line.at - pressed) / 1e6,
                        line.text.toUtf8().constData());
            }
        }
    }
    if (toText.empty())
        return;
    const double textMedian = median(toText);
    const double textWorst = *std::max_element(toText.begin(), toText.end());
    const double keystrokeMedian = median(toKeystroke);
    const double keystrokeWorst = *std::max_element(toKeystroke.begin(), toKeystroke.end());
    state.counters["keystroke_median_s"] = keystrokeMedian;
    state.counters["keystroke_worst_s"] = keystrokeWorst;
    state.counters["text_median_s"] = textMedian;
    state.counters["text_worst_s"] = textWorst;
    state.counters["above_tail_median_s"] = textMedian - recorderTailSeconds;
    state.counters["above_tail_worst_s"] = textWorst - recorderTailSeconds;
    std::string breakdown;
    for (const auto &[name, values] : parts) {
        std::vector<double> measured;
        std::copy_if(values.begin(), values.end(), std::back_inserter(measured), [](double v) { return v == v; });
        if (measured.empty())
            continue;
        state.counters[name] = median(measured);
        breakdown += "  " + name + ": median " + std::to_string(median(measured)) + "\n";
    }
    state.SetLabel(std::to_string(static_cast<int>(dictationSeconds)) + " s dictation, relay answers at once");
    std::printf("%.0f s dictation\n"
                "second hot-key press to paste keystroke: median %.3f s, worst %.3f s\n"
                "second hot-key press to text in the field: median %.3f s, worst %.3f s\n"
                "above the recorder's %.1f s tail: median %.3f s, worst %.3f s (%zu runs)\n"
                "breakdown (medians, seconds):\n%s",
        dictationSeconds, keystrokeMedian, keystrokeWorst, textMedian, textWorst, recorderTailSeconds,
        textMedian - recorderTailSeconds, textWorst - recorderTailSeconds, toText.size(), breakdown.c_str());
}

} // namespace

BENCHMARK(BM_StopToPaste)
    ->ArgName("dictation_s")
    ->Arg(10)
    ->Arg(60)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    if (!folder.isValid())
        return 2;
    g_folder = folder.path();

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
