#include "pipeline/TranscriptPostProcessor.h"
#include "platform/SystemLog.h"

#include <QString>
#include <QStringList>

#include <benchmark/benchmark.h>

namespace {

// A long dictation as a model returns it: lower-case sentence starts, a few
// doubled words, abbreviations, an ellipsis, and a caption phrase plus a
// filler at the end, so every step of the post-processing has work to do.
QString longTranscript(int sentences)
{
    const QStringList pieces {
        QStringLiteral("so we met dr. smith at the the office and talked about the plan."),
        QStringLiteral("is it ready? yes it is, mostly, but the tests need work."),
        QStringLiteral("we moved the meeting to 5 p.m. because of the traffic etc."),
        QStringLiteral("wait... then the build broke again! nobody knew why."),
        QStringLiteral("the numbers look good good good for the second quarter."),
    };
    QString text;
    for (int i = 0; i < sentences; ++i)
        text += pieces.at(i % pieces.size()) + QLatin1Char(' ');
    return text + QStringLiteral("Thank you for watching. Um...");
}

void BM_PostProcessLongTranscript(benchmark::State &state)
{
    const QString transcript = longTranscript(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(TranscriptPostProcessor::postProcess(transcript));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * transcript.size() * 2);
    state.counters["characters"] = static_cast<double>(transcript.size());
}

} // namespace

// 20 sentences is a long dictation; 2000 is a transcript of about an hour.
BENCHMARK(BM_PostProcessLongTranscript)->Arg(20)->Arg(200)->Arg(2000)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    // The steps log every change; the benchmark measures the text work.
    SystemLog::setSink([](const QString &) {});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
