#include "platform/Platform.h"
#include "platform/SystemLog.h"
#include "platform/linux/JsonFileUserDefaults.h"
#include "platform/linux/QtClock.h"
#include "core/AppSettings.h"
#include "core/FileLogger.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

// Every component loads the settings afresh when it needs a value (there is no
// cache), so a load must stay cheap.
static void BM_AppSettingsLoad(benchmark::State &state)
{
    QTemporaryDir dir;
    Platform::setUserDefaults(std::make_shared<JsonFileUserDefaults>(dir.path() + QStringLiteral("/defaults.json")));
    AppSettings::defaults().save();
    for (auto _ : state)
        benchmark::DoNotOptimize(AppSettings::load());
}
BENCHMARK(BM_AppSettingsLoad);

// A save rewrites the whole store atomically.
static void BM_AppSettingsSave(benchmark::State &state)
{
    QTemporaryDir dir;
    Platform::setUserDefaults(std::make_shared<JsonFileUserDefaults>(dir.path() + QStringLiteral("/defaults.json")));
    const AppSettings settings = AppSettings::defaults();
    for (auto _ : state)
        settings.save();
}
BENCHMARK(BM_AppSettingsSave);

// The logger opens, appends and closes the file per line, from any thread.
static void BM_FileLoggerLog(benchmark::State &state)
{
    static QTemporaryDir dir;
    static FileLogger logger(dir.path());
    for (auto _ : state)
        logger.log(QStringLiteral("🔵 [Bench] A typical line of about sixty characters, give or take"));
}
BENCHMARK(BM_FileLoggerLog)->Threads(1)->Threads(4);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Platform::setClock(std::make_shared<QtClock>());
    SystemLog::setSink([](const QString &) {}); // keep the measured loop off the terminal
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
