#include "dictionary/DictionaryCloudSync.h"
#include "dictionary/DictionaryService.h"
#include "dictionary/PendingDictionaryDeletes.h"
#include "dictionary/TranscriptReplacements.h"
#include "dictionary/WhisperPromptBuilder.h"
#include "pages/dictionary/DictionaryEntryRow.h"
#include "pages/dictionary/DictionaryView.h"
#include "platform/JsonCoding.h"
#include "platform/Platform.h"
#include "platform/SystemLog.h"
#include "platform/folder_cloud/FolderCloudDatabase.h"
#include "platform/linux/JsonFileUserDefaults.h"
#include "platform/linux/QtClock.h"
#include "ui/ToastManager.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <memory>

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

// The dictionary kept in the program's own settings file (JSON, rewritten and
// synced to disk on every write), with sync off as at every start, and, when
// asked for, the Dictionary page over it.
struct StoredDictionary
{
    QTemporaryDir home;
    std::shared_ptr<JsonFileUserDefaults> defaults
        = std::make_shared<JsonFileUserDefaults>(home.filePath(QStringLiteral("defaults.json")));
    DictionaryService store { nullptr, nullptr, defaults };
    PendingDictionaryDeletes pendingDeletes { store };
    ToastManager toasts;
    std::unique_ptr<DictionaryView> page;
    const QString json;

    StoredDictionary(int size, bool withPage)
        : json(QString::fromUtf8(DictionaryEntry::listToJson(dictionary(size))))
    {
        // The other settings the file holds beside the dictionary.
        defaults->setString(QStringLiteral("app_settings"), QString(4096, QLatin1Char('x')));
        if (withPage) {
            page = std::make_unique<DictionaryView>(store, pendingDeletes, toasts);
            page->resize(900, 600);
            page->show();
        }
        fill();
    }

    // "Delete All" confirmed, and "Undo" in its toast: on the page when there
    // is one, else on what the page calls.
    void deleteAll()
    {
        if (page)
            page->deleteAllEntries();
        else
            pendingDeletes.deleteAll();
        settle();
    }
    void undo()
    {
        if (page)
            page->undoDeleteAll();
        else
            pendingDeletes.undo();
        settle();
    }

    // Whatever the last step left, the whole dictionary is stored (and shown) again.
    void fill()
    {
        if (pendingDeletes.isPending())
            undo();
        if (store.entries().isEmpty())
            store.importFromJSON(json, DictionaryService::ImportMode::replace);
        settle();
    }

    // Until the page has laid out, painted and dropped the rows it no longer shows.
    void settle()
    {
        if (!page)
            return;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        page->repaint();
    }
};

void deleteAll(benchmark::State &state, bool withPage)
{
    StoredDictionary world(static_cast<int>(state.range(0)), withPage);
    for (auto _ : state) {
        world.deleteAll();
        state.PauseTiming();
        if (!world.store.entries().isEmpty() || !world.pendingDeletes.isPending())
            state.SkipWithError("Delete All left entries or offered no undo");
        world.fill();
        state.ResumeTiming();
    }
}

void undoDeleteAll(benchmark::State &state, bool withPage)
{
    const int size = static_cast<int>(state.range(0));
    StoredDictionary world(size, withPage);
    for (auto _ : state) {
        state.PauseTiming();
        world.deleteAll();
        state.ResumeTiming();
        world.undo();
        state.PauseTiming();
        if (world.store.entries().size() != size)
            state.SkipWithError("Undo did not bring every entry back");
        state.ResumeTiming();
    }
}

// The dictionary kept in the program's own settings file, with a shared
// folder chosen (empty until the first start makes its zone) and sync off.
struct SharedFolderDictionary
{
    QTemporaryDir home;
    std::shared_ptr<JsonFileUserDefaults> defaults
        = std::make_shared<JsonFileUserDefaults>(home.filePath(QStringLiteral("defaults.json")));
    std::shared_ptr<FolderCloudDatabase> database;
    DictionaryCloudSync sync;
    DictionaryService store;
    const QString json;

    explicit SharedFolderDictionary(int size)
        : database(makeDatabase())
        , sync(database, defaults)
        , store(&sync, nullptr, defaults)
        , json(QString::fromUtf8(DictionaryEntry::listToJson(dictionary(size))))
    {
        defaults->setString(QStringLiteral("app_settings"), QString(4096, QLatin1Char('x')));
        fill();
    }

    std::shared_ptr<FolderCloudDatabase> makeDatabase()
    {
        const QString folder = home.filePath(QStringLiteral("Shared"));
        QDir().mkpath(folder);
        defaults->setString(FolderCloudDatabase::containerPathKey, folder);
        return std::make_shared<FolderCloudDatabase>(
            [defaults = defaults]() { return FolderCloudDatabase::siteFrom(*defaults); });
    }

    // Sync off again, and the whole dictionary stored and shown.
    void fill()
    {
        if (store.iCloudSyncEnabled())
            store.disableICloudSync();
        store.importFromJSON(json, DictionaryService::ImportMode::replace);
    }

    // Runs the event loop until `done` holds; false when it does not within a minute.
    static bool runUntil(const std::function<bool()> &done)
    {
        const QDeadlineTimer deadline(60'000);
        QTimer wake; // so that the wait looks at the deadline now and then
        wake.start(100);
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        return true;
    }
};

} // namespace

// Turning sync on and choosing "Delete Local, Use Shared Folder": sync starts
// on the folder, and every local entry leaves the list and the settings file.
// The main thread waits for the clearing, and the dictation with it.
static void BM_DictionaryDeleteLocal(benchmark::State &state)
{
    SharedFolderDictionary world(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        world.store.enableICloudSync(DictionaryService::SyncEnableMode::replaceLocal);
        if (!SharedFolderDictionary::runUntil([&]() { return world.store.entries().isEmpty(); }))
            state.SkipWithError("the local entries were not cleared within a minute");
        state.PauseTiming();
        world.fill();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DictionaryDeleteLocal)->Arg(1000)->Unit(benchmark::kMillisecond);

// "Delete All" confirmed: every entry leaves the list and the settings file,
// and the undo toast comes up. The main thread, which the dictation shares,
// waits for all of it: the store's share, then the page's as well.
static void BM_DictionaryDeleteAll(benchmark::State &state)
{
    deleteAll(state, false);
}
BENCHMARK(BM_DictionaryDeleteAll)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond);

static void BM_DictionaryPageDeleteAll(benchmark::State &state)
{
    deleteAll(state, true);
}
BENCHMARK(BM_DictionaryPageDeleteAll)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond);

// "Undo" in the toast of that Delete All: every entry comes back, in the
// settings file and then on the page.
static void BM_DictionaryUndoDeleteAll(benchmark::State &state)
{
    undoDeleteAll(state, false);
}
BENCHMARK(BM_DictionaryUndoDeleteAll)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond);

static void BM_DictionaryPageUndoDeleteAll(benchmark::State &state)
{
    undoDeleteAll(state, true);
}
BENCHMARK(BM_DictionaryPageUndoDeleteAll)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond);

// The Dictionary page opened over a long dictionary: made, laid out and
// painted, as at every visit of the page.
static void BM_DictionaryPageOpen(benchmark::State &state)
{
    StoredDictionary world(static_cast<int>(state.range(0)), false);
    for (auto _ : state) {
        world.page = std::make_unique<DictionaryView>(world.store, world.pendingDeletes, world.toasts);
        world.page->resize(900, 600);
        world.page->show();
        world.settle();
        state.PauseTiming();
        world.page.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DictionaryPageOpen)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond);

// A search that matched a few entries cleared: every entry is listed again.
static void BM_DictionaryPageClearSearch(benchmark::State &state)
{
    StoredDictionary world(static_cast<int>(state.range(0)), true);
    auto *search = world.page->findChild<QLineEdit *>(QStringLiteral("searchField"));
    for (auto _ : state) {
        state.PauseTiming();
        search->setText(QStringLiteral("Term10"));
        world.settle();
        state.ResumeTiming();
        search->clear();
        world.settle();
    }
}
BENCHMARK(BM_DictionaryPageClearSearch)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond);

// A key typed in a row's field, the list as long as the argument: from the
// key press until the page, brought up to date, is painted again. What the
// main thread spends here the next key waits for. A letter and a backspace in
// turn, so that the text stays the same length.
static void BM_DictionaryPageKeystroke(benchmark::State &state)
{
    StoredDictionary world(static_cast<int>(state.range(0)), true);
    QApplication::setActiveWindow(world.page.get());
    DictionaryEntryRow *row = world.page->rows().value(0);
    QLineEdit *field = row ? row->findChild<QLineEdit *>(QStringLiteral("expansionField")) : nullptr;
    if (!field && row)
        field = row->findChild<QLineEdit *>(QStringLiteral("wordField"));
    if (!field) {
        state.SkipWithError("the page shows no row to type in");
        return;
    }
    field->setFocus(Qt::MouseFocusReason);
    world.settle();
    if (!field->hasFocus()) {
        state.SkipWithError("the row's field did not take the focus");
        return;
    }
    field->end(false);
    const QUuid id = row->entry().id;
    bool letter = true;
    for (auto _ : state) {
        QTest::keyClick(field, letter ? Qt::Key_X : Qt::Key_Backspace);
        world.settle();
        letter = !letter;
    }
    // One key more, untimed: the timed keys may end on the text the field
    // began with, which the settings file held before any of them.
    QTest::keyClick(field, Qt::Key_Y);
    world.settle();
    // What the next start reads: the settings file, once the writes of what
    // was typed have ended.
    const QDeadlineTimer deadline(30000);
    while (world.store.isStoringTypedEdits() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (world.store.isStoringTypedEdits()) {
        state.SkipWithError("what was typed was still being written after 30 s");
        return;
    }
    const std::optional<QByteArray> bytes
        = JsonFileUserDefaults(world.defaults->filePath()).data(DictionaryService::storageKey);
    QList<DictionaryEntry> stored;
    try {
        stored = bytes ? DictionaryEntry::listFromJson(*bytes) : QList<DictionaryEntry>();
    } catch (const JsonDecodeError &) {
        state.SkipWithError("the settings file holds no readable dictionary");
        return;
    }
    const auto typedIn
        = std::find_if(stored.cbegin(), stored.cend(), [&id](const DictionaryEntry &entry) { return entry.id == id; });
    if (typedIn == stored.cend() || typedIn->expansion != field->text())
        state.SkipWithError("the settings file does not hold what the field shows");
}
BENCHMARK(BM_DictionaryPageKeystroke)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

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

// Replacements that feed each other, imported or synced: each of 24 entries
// doubles the text ("w00" -> "w01 w01", "w01" -> "w02 w02", ...), the worst
// a dictionary can do to one transcript. The replacements stop once the next
// entry would take the text past its bound; the transcript "w00" is done
// within it, on the main thread. Short expansions make the most matches and
// log lines; expansions of some 3 KB in all the longest text per match.
static void BM_ApplyChainedReplacements(benchmark::State &state)
{
    const QString filler = state.range(0) == 0
        ? QStringLiteral(" ")
        : QStringLiteral(" and then a long sentence of words that none of the entries looks for, "
                         "said once and then said all over again ");
    QList<DictionaryEntry> entries;
    for (int i = 0; i < 24; ++i) {
        const QString next = QStringLiteral("w%1").arg(i + 1, 2, 10, QLatin1Char('0'));
        DictionaryEntry entry;
        entry.type = DictionaryEntryType::replacement;
        entry.trigger = QStringLiteral("w%1").arg(i, 2, 10, QLatin1Char('0'));
        entry.expansion = next + filler + next;
        entries.append(entry);
    }
    qsizetype length = 0;
    for (auto _ : state)
        length = TranscriptReplacements::apply(entries, QStringLiteral("w00")).size();
    if (length > TranscriptReplacements::maximumLength)
        state.SkipWithError("the text grew past the bound");
    state.counters["characters"] = static_cast<double>(length);
}
BENCHMARK(BM_ApplyChainedReplacements)->ArgName("longExpansions")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The store's log file and anything else the program keeps stay out of the user's folders.
    QTemporaryDir home;
    for (const char *name : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME" })
        qputenv(name, home.path().toUtf8());
    QApplication app(argc, argv);
    Platform::setClock(std::make_shared<QtClock>());
    SystemLog::setSink([](const QString &) {}); // keep the measured loop off the terminal
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
