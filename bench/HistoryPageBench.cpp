// The History page over 10,000 stored dictations (1,000 shown): the time to
// open it up to its first painted frame, and the time from one keystroke in
// its search field to the repainted list.

#include "history/HistoryService.h"
#include "history/PendingAudioDeletions.h"
#include "history/TranscriptionListModel.h"
#include "history/TranscriptionListView.h"
#include "pages/history/HistoryView.h"
#include "pipeline/RecordingOrchestrator.h"
#include "platform/Platform.h"
#include "platform/SystemLog.h"
#include "platform/linux/JsonFileUserDefaults.h"
#include "platform/linux/QtClock.h"
#include "ui/ToastManager.h"

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace {

constexpr int storedEntries = 10000;

// Dictations of one to three sentences, so rows wrap differently; one in
// fifty failed, with its panel.
void fillHistory(const QString &path, int rows)
{
    sqlite3 *db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db,
        "INSERT INTO transcriptions (id, timestamp, text, target_app, duration, word_count, audio_file_path, "
        "status, error_message) VALUES (?, ?, ?, 'Editor', 4.0, 12, ?, ?, ?)",
        -1, &insert, nullptr);
    const QString sentence = QStringLiteral("Meeting note %1: please send the quarterly report to the design team by "
                                            "Friday, and copy the people who asked for it last week. ");
    for (int i = 0; i < rows; ++i) {
        const QByteArray id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toUtf8();
        const QByteArray text = sentence.arg(i).repeated(1 + i % 3).trimmed().toUtf8();
        const bool failed = i % 50 == 0;
        sqlite3_bind_text(insert, 1, id.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(insert, 2, 1.7e9 + i);
        sqlite3_bind_text(insert, 3, failed ? "" : text.constData(), -1, SQLITE_TRANSIENT);
        if (failed) {
            sqlite3_bind_text(insert, 4, "/tmp/none.m4a", -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 5, "failed", -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 6, "The server did not answer in time", -1, SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_null(insert, 4);
            sqlite3_bind_text(insert, 5, "success", -1, SQLITE_TRANSIENT);
            sqlite3_bind_null(insert, 6);
        }
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

struct World
{
    QTemporaryDir dir;
    std::unique_ptr<HistoryService> history;
    std::unique_ptr<RecordingOrchestrator> orchestrator;
    std::unique_ptr<PendingAudioDeletions> deletions;
    ToastManager toasts;

    World()
    {
        const QString path = dir.path() + QStringLiteral("/transcriptions.db");
        {
            HistoryService create(path);
        }
        fillHistory(path, storedEntries);
        history = std::make_unique<HistoryService>(path);
        RecordingOrchestrator::Dependencies dependencies;
        dependencies.historyService = history.get();
        orchestrator = std::make_unique<RecordingOrchestrator>(dependencies);
        deletions = std::make_unique<PendingAudioDeletions>(*history);
    }

    std::unique_ptr<HistoryView> makePage()
    {
        auto page = std::make_unique<HistoryView>(*history, toasts, *orchestrator, *deletions);
        page->resize(900, 600);
        return page;
    }
};

World &world()
{
    static World instance;
    return instance;
}

} // namespace

// Made, shown and painted once: what the user waits for after choosing History.
static void BM_HistoryPageOpen(benchmark::State &state)
{
    World &w = world();
    for (auto _ : state) {
        auto page = w.makePage();
        page->show();
        page->list()->viewport()->repaint();
        benchmark::DoNotOptimize(page->list()->entries().rowCount());
        state.PauseTiming();
        page.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["shown"] = 1000;
}
BENCHMARK(BM_HistoryPageOpen)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// One keystroke in the search field up to the repainted list: typing a letter
// that every entry matches and erasing it again, so each step refills all
// 1,000 rows (the most a keystroke can cost).
static void BM_HistorySearchKeystroke(benchmark::State &state)
{
    World &w = world();
    auto page = w.makePage();
    page->show();
    page->list()->viewport()->repaint();
    // Idle-time layout of the first fill finishes before measuring.
    QCoreApplication::processEvents();
    QLineEdit *field = page->findChild<QLineEdit *>(QStringLiteral("searchField.text"));
    bool typed = false;
    for (auto _ : state) {
        if (typed)
            QTest::keyClick(field, Qt::Key_Backspace);
        else
            QTest::keyClick(field, Qt::Key_R);
        typed = !typed;
        page->list()->viewport()->repaint();
        benchmark::DoNotOptimize(page->list()->entries().rowCount());
    }
}
BENCHMARK(BM_HistorySearchKeystroke)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A keystroke that narrows the list to a handful of rows.
static void BM_HistorySearchNarrowing(benchmark::State &state)
{
    World &w = world();
    auto page = w.makePage();
    page->show();
    QCoreApplication::processEvents();
    QLineEdit *field = page->findChild<QLineEdit *>(QStringLiteral("searchField.text"));
    field->setText(QStringLiteral("note 999"));
    QCoreApplication::processEvents();
    bool typed = false;
    for (auto _ : state) {
        QTest::keyClick(field, typed ? Qt::Key_Backspace : Qt::Key_9);
        typed = !typed;
        page->list()->viewport()->repaint();
        benchmark::DoNotOptimize(page->list()->entries().rowCount());
    }
}
BENCHMARK(BM_HistorySearchNarrowing)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The store's share of the narrowing keystroke: its query alone, which reads
// every row when few match.
static void BM_HistoryStoreSearchNarrowing(benchmark::State &state)
{
    World &w = world();
    bool typed = false;
    for (auto _ : state) {
        benchmark::DoNotOptimize(w.history->search(typed ? QStringLiteral("note 9999") : QStringLiteral("note 999"), 1000));
        typed = !typed;
    }
}
BENCHMARK(BM_HistoryStoreSearchNarrowing)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    for (const char *name : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME" })
        qputenv(name, home.path().toUtf8());
    QApplication app(argc, argv);
    Platform::setUserDefaults(std::make_shared<JsonFileUserDefaults>(home.path() + QStringLiteral("/defaults.json")));
    Platform::setClock(std::make_shared<QtClock>());
    SystemLog::setSink([](const QString &) {});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
