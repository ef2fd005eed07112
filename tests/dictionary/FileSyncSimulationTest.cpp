/*
 * Two Computer instances, each with its own folder store, sync through separate folders that only
 * a FolderCopier joins by copying files between them on a randomly timed single-shot timer. The
 * parameterized test runs once per seed. It adds entries on both sides and turns on merge sync,
 * then makes concurrent edits, races a delete-all against an edit, and adds one more entry. After
 * each step it waits until both stores list the same entries, no saves or deletes are pending, and
 * the two folders hold identical files. The copier tracks which side wrote each file and reports
 * any breach of the one-writer rule.
 */
#include "dictionary/DictionaryCloudSync.h"
#include "dictionary/DictionaryService.h"
#include "dictionary/EntryBuilders.h"
#include "platform/folder_cloud/FolderCloudDatabase.h"
#include "support/InMemoryUserDefaults.h"
#include "support/TestEnvironment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// A file-sync tool between two folders: on every tick it carries a random
// part of what differs, in random order, through a temporary file (as such
// tools do), and it propagates deletions. It also checks the rule the folder
// store promises: a file is only ever written on one side; the other side
// only ever holds the copies it made.
class FolderCopier
{
public:
    // The first tick is scheduled here; because the timer is single-shot, each tick reschedules
    // itself when it ends.
    FolderCopier(QString left, QString right, quint32 seed)
        : m_roots { std::move(left), std::move(right) }
        , m_random(seed)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this]() { tick(); });
        m_timer.setSingleShot(true);
        schedule();
    }

    // Filled by tick and never cleared, so the check after each convergence covers every earlier
    // step too.
    QStringList violations;

    // Nothing left to carry.
    bool settled()
    {
        // Compares relative paths and SHA-1 digests, so two sides with equal content count as
        // settled even if their files were written at different times.
        const QMap<QString, QByteArray> left = scan(0);
        const QMap<QString, QByteArray> right = scan(1);
        return left == right;
    }

private:
    // QRandomGenerator::bounded excludes the upper end, so each delay is 20 to 199 ms.
    void schedule() { m_timer.start(int(m_random.bounded(20, 200))); }

    QMap<QString, QByteArray> scan(int side) const
    {
        QMap<QString, QByteArray> files;
        QDirIterator it(m_roots[side], QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // Skips the copier's own temporary files, so a half-written copy is never scanned,
            // carried or compared.
            if (QFileInfo(path).fileName().startsWith(QStringLiteral(".copier")))
                continue;
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            // The key is the path minus the root. For example, root ".../left" and file
            // ".../left/zones/a.json" give "/zones/a.json", which appended to either root names
            // the same file on that side.
            files.insert(
                path.mid(m_roots[side].size()), QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1));
        }
        return files;
    }

    void copy(int from, const QString &relative)
    {
        const QString source = m_roots[from] + relative;
        const QString target = m_roots[1 - from] + relative;
        QFile file(source);
        if (!file.open(QIODevice::ReadOnly))
            return;
        const QByteArray bytes = file.readAll();
        QDir().mkpath(QFileInfo(target).path());
        // The copy is written beside the target under a ".copier." name and then renamed, so the
        // target name never holds partial content.
        const QString temporary = QFileInfo(target).path() + QStringLiteral("/.copier.") + QFileInfo(target).fileName();
        QFile out(temporary);
        if (!out.open(QIODevice::WriteOnly))
            return;
        out.write(bytes);
        out.close();
        // QFile::rename does not overwrite an existing file, so the old target is removed first.
        QFile::remove(target);
        QFile::rename(temporary, target);
        // The writer's side and the copied digest are what tick later compares against to tell a
        // writer's update from a rewritten copy.
        m_copies.insert(relative, { from, QCryptographicHash::hash(bytes, QCryptographicHash::Sha1) });
    }

    void tick()
    {
        // Both sides are scanned once, so all decisions in this tick rest on one snapshot.
        const QMap<QString, QByteArray> sides[2] = { scan(0), scan(1) };
        QStringList work;
        for (int side = 0; side < 2; ++side) {
            for (auto it = sides[side].cbegin(); it != sides[side].cend(); ++it) {
                const auto copied = m_copies.constFind(it.key());
                // A file with no copy record and present on both sides was created independently
                // on each.
                if (copied == m_copies.cend()) {
                    if (sides[1 - side].contains(it.key()))
                        violations.append(QStringLiteral("written on both sides: ") + it.key());
                    else
                        work.append(QString::number(side) + it.key());
                    continue;
                }
                const int origin = copied->first;
                // Only the writer's side may change a copied file; a changed copy on the other
                // side is a violation.
                if (side != origin && it.value() != copied->second)
                    violations.append(QStringLiteral("a copy was rewritten: ") + it.key());
                if (side == origin && it.value() != copied->second)
                    work.append(QString::number(side) + it.key()); // the writer updated it
            }
        }
        // Deletions: a copied file gone from its writer's side goes on the other side too.
        for (auto it = m_copies.cbegin(); it != m_copies.cend();) {
            const int origin = it->first;
            // A deletion is carried with one-in-two odds per tick, so deletions lag behind like
            // any other work.
            if (!sides[origin].contains(it.key()) && m_random.bounded(2) == 0) {
                QFile::remove(m_roots[1 - origin] + it.key());
                // erase returns the next element, so the loop must not also advance.
                it = m_copies.erase(it);
                continue;
            }
            ++it;
        }
        // Random part, random order.
        for (qsizetype i = work.size() - 1; i > 0; --i)
            work.swapItemsAt(i, qsizetype(m_random.bounded(quint32(i + 1))));
        // Carries between one item and all of them. For example, 4 items give bounded(4) = 0..3,
        // plus one = 1..4.
        const qsizetype carried = work.isEmpty() ? 0 : qsizetype(m_random.bounded(quint32(work.size()))) + 1;
        for (qsizetype i = 0; i < carried; ++i)
            copy(work.at(i).left(1).toInt(), work.at(i).mid(1));
        schedule();
    }

    QString m_roots[2];
    QRandomGenerator m_random;
    QTimer m_timer;
    QMap<QString, std::pair<int, QByteArray>> m_copies; // path → (writer's side, content at the last copy)
};

// One computer: its own defaults, its own view of the shared folder, the whole store.
struct Computer
{
    // The database reads site through a lambda capturing this. site and defaults are declared
    // before database, sync and store, so both exist before those members are built.
    Computer(const QString &container, const QString &id)
        : site { container, true, id }
        , database(std::make_shared<FolderCloudDatabase>([this]() { return site; }))
        , sync(database, defaults)
        , store(&sync, nullptr, defaults)
    {
    }

    FolderCloudSite site;
    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    std::shared_ptr<FolderCloudDatabase> database;
    DictionaryCloudSync sync;
    DictionaryService store;
};

// Each entry becomes "id expansion on|off language-or-dash". The lines are sorted so that entry
// order does not affect comparisons.
QStringList contents(const DictionaryService &store)
{
    QStringList lines;
    for (const DictionaryEntry &entry : store.entries())
        lines.append(QStringLiteral("%1 %2 %3 %4")
                         .arg(entry.id.toString(), entry.expansion,
                             entry.isEnabled ? QStringLiteral("on") : QStringLiteral("off"),
                             entry.language.value_or(QStringLiteral("-"))));
    lines.sort();
    return lines;
}

class FileSyncSimulationTest : public ::testing::TestWithParam<quint32>
{
protected:
    // Both computers hold the same dictionary, and nothing is left to send or to carry.
    bool converged()
    {
        return contents(a.store) == contents(b.store) && a.sync.pendingRecordSaves().isEmpty()
            && b.sync.pendingRecordSaves().isEmpty() && a.sync.pendingRecordDeletes().isEmpty()
            && b.sync.pendingRecordDeletes().isEmpty() && copier.settled();
    }

    void waitForConvergence()
    {
        // On timeout the assertion prints both dictionaries before the copier's violations are
        // checked.
        const bool done = waitUntil([&]() { return converged(); }, std::chrono::seconds(60));
        ASSERT_TRUE(done) << "A: " << contents(a.store).join(QStringLiteral(" | ")).toStdString()
                          << "\nB: " << contents(b.store).join(QStringLiteral(" | ")).toStdString();
        EXPECT_EQ(copier.violations, QStringList());
    }

    QTemporaryDir folder;
    // Members initialise in declaration order, so both folders are created before the computers
    // and the copier that use them.
    QString left = folder.path() + QStringLiteral("/left");
    QString right = folder.path() + QStringLiteral("/right");
    bool made = QDir().mkpath(left) && QDir().mkpath(right);
    Computer a { left, QStringLiteral("aaaaaaaaaaaaaaaa") };
    Computer b { right, QStringLiteral("bbbbbbbbbbbbbbbb") };
    // The copier gets the test's seed, so each seed gives a different but repeatable copy
    // schedule.
    FolderCopier copier { left, right, GetParam() };
};

} // namespace

TEST_P(FileSyncSimulationTest, BothSidesConvergeThroughACarelessCopier)
{
    // Three entries on a and two on b merge into five.
    for (const char *text : { "alpha", "beta", "gamma" })
        a.store.addEntry(word(QString::fromLatin1(text)));
    for (const char *text : { "delta", "epsilon" })
        b.store.addEntry(word(QString::fromLatin1(text)));
    a.store.enableICloudSync(DictionaryService::SyncEnableMode::merge);
    b.store.enableICloudSync(DictionaryService::SyncEnableMode::merge);
    waitForConvergence();
    ASSERT_EQ(a.store.entries().size(), 5);

    // Concurrent edits of one entry on both sides, and one more on each.
    const DictionaryEntry shared = a.store.entries().first();
    DictionaryEntry renamed = shared;
    renamed.expansion = shared.expansion + QStringLiteral(" (A)");
    renamed.language = QStringLiteral("de");
    a.store.updateEntry(renamed);
    // The other computer toggles the same entry that a renamed, making concurrent edits to one
    // record.
    b.store.toggleEntry(shared);
    a.store.toggleEntry(a.store.entries().last());
    b.store.addEntry(word(QStringLiteral("zeta")));
    waitForConvergence();
    // Five plus zeta.
    EXPECT_EQ(a.store.entries().size(), 6);

    // A delete-all on one side races an edit on the other.
    const QList<DictionaryEntry> all = a.store.entries();
    a.store.softDeleteEntries(all);
    DictionaryEntry edited = b.store.entries().first();
    edited.expansion += QStringLiteral(" (B)");
    b.store.updateEntry(edited);
    // The soft delete is committed at once, while b's edit of an entry is already waiting to go
    // out.
    a.store.commitPendingDeletes(all);
    waitForConvergence();

    // Both go on syncing afterwards.
    b.store.addEntry(word(QStringLiteral("after the reset")));
    waitForConvergence();
    // The contents are joined into one string, so the new entry is found whatever line it landed
    // on.
    EXPECT_TRUE(contents(a.store).join(QString()).contains(QStringLiteral("after the reset")));
}

// Each seed gives a different copy schedule.
INSTANTIATE_TEST_SUITE_P(Seeds, FileSyncSimulationTest, ::testing::Values(1u, 7u, 42u));
