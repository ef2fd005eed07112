#include "dictionary/TranscriptReplacements.h"
#include "dictionary/WhisperPromptBuilder.h"
#include "platform/SystemLog.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

// A large personal dictionary: half custom words, half replacements, some in
// other languages, a few disabled.
QList<DictionaryEntry> dictionary(int size)
{
    QList<DictionaryEntry> entries;
    for (int i = 0; i < size; ++i) {
        DictionaryEntry entry;
        if (i % 2 == 0) {
            entry.expansion = QStringLiteral("Term%1").arg(i);
        } else {
            entry.type = DictionaryEntryType::replacement;
            entry.trigger = QStringLiteral("phrase number %1").arg(i);
            entry.expansion = QStringLiteral("Phrase-%1").arg(i);
        }
        if (i % 7 == 0)
            entry.language = QStringLiteral("de");
        entry.isEnabled = i % 11 != 0;
        entries.append(entry);
    }
    return entries;
}

// A dictation of about 120 words in which a few triggers occur.
QString transcript()
{
    QString text;
    for (int i = 0; i < 20; ++i)
        text += QStringLiteral("so I said phrase number %1 to the team and they agreed, ").arg(i * 50 + 1);
    return text;
}

} // namespace

// Built once per speech-to-text request, from the whole dictionary.
static void BM_BuildWhisperPrompt(benchmark::State &state)
{
    const QList<DictionaryEntry> entries = dictionary(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(WhisperPromptBuilder::build(entries, QStringLiteral("en")));
}
BENCHMARK(BM_BuildWhisperPrompt)->Arg(1000);

// Applied to every returned transcript; one expression per enabled replacement.
static void BM_ApplyReplacements(benchmark::State &state)
{
    const QList<DictionaryEntry> entries = dictionary(static_cast<int>(state.range(0)));
    const QString text = transcript();
    for (auto _ : state)
        benchmark::DoNotOptimize(TranscriptReplacements::apply(entries, text));
}
BENCHMARK(BM_ApplyReplacements)->Arg(1000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    SystemLog::setSink([](const QString &) {}); // keep the measured loop off the terminal
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
