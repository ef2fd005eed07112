/*
 * Benchmarks the history store's search and recent-list queries over a file holding 10,000
 * dictations. Each benchmark makes a temporary store: a first HistoryService is opened and closed
 * on the path, the rows are then written with raw SQLite in one transaction, and a fresh service
 * reopens the filled file. main installs the user defaults, clock and a silent log sink before any
 * benchmark runs.
 */
#include "history/HistoryService.h"
#include "platform/Platform.h"
#include "platform/SystemLog.h"
#include "platform/linux/JsonFileUserDefaults.h"
#include "platform/linux/QtClock.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace {

// 10,000 dictations of a dozen words each, written in one transaction so the
// set-up stays short; the store then opens the file as it would at launch.
void fillHistory(const QString &path, int rows)
{
    sqlite3 *db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db,
        "INSERT INTO transcriptions (id, timestamp, text, target_app, duration, word_count, status) "
        "VALUES (?, ?, ?, 'Editor', 4.0, 12, 'success')",
        -1, &insert, nullptr);
    // The INSERT writes into the transcriptions table but never creates it, so the file must
    // already hold it.
    for (int i = 0; i < rows; ++i) {
        const QByteArray id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toUtf8();
        const QByteArray text
            = QStringLiteral("Meeting note %1: please send the quarterly report to the design team by Friday")
                  .arg(i)
                  .toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, since id and text are destroyed at the end
        // of each pass.
        sqlite3_bind_text(insert, 1, id.constData(), -1, SQLITE_TRANSIENT);
        // Timestamps rise by one second per row, so row 0 is the oldest and each one is distinct.
        sqlite3_bind_double(insert, 2, 1.7e9 + i);
        sqlite3_bind_text(insert, 3, text.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        // The reset lets the one prepared statement run again; the next pass binds over every
        // parameter.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// A store over a filled history file in `dir`.
std::unique_ptr<HistoryService> filledStore(const QTemporaryDir &dir, int rows)
{
    const QString path = dir.path() + QStringLiteral("/transcriptions.db");
    {
        // Opened and dropped before the fill, so the fill and the reopened store see the same
        // file.
        HistoryService create(path);
    }
    fillHistory(path, rows);
    return std::make_unique<HistoryService>(path);
}

} // namespace

// The History page searches as the user types, over the whole table.
static void BM_HistorySearch(benchmark::State &state)
{
    QTemporaryDir dir;
    // state.range(0) is the Arg below: 10,000 rows.
    const auto service = filledStore(dir, static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(service->search(QStringLiteral("REPORT to the design"), 1000));
}
BENCHMARK(BM_HistorySearch)->Arg(10000)->Unit(benchmark::kMillisecond);

// The History page's list after every change.
static void BM_HistoryRecent(benchmark::State &state)
{
    QTemporaryDir dir;
    const auto service = filledStore(dir, static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(service->getRecent(1000));
}
BENCHMARK(BM_HistoryRecent)->Arg(10000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Lives until main returns, so the defaults file outlasts every benchmark.
    QTemporaryDir defaults;
    Platform::setUserDefaults(
        std::make_shared<JsonFileUserDefaults>(defaults.path() + QStringLiteral("/defaults.json")));
    Platform::setClock(std::make_shared<QtClock>());
    SystemLog::setSink([](const QString &) {});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
