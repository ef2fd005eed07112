#include "platform/folder_cloud/FolderSyncEngine.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <iostream>

namespace {

// One computer: the program's dictionary core in its own process, with its own
// home and XDG folders.
class Peer
{
public:
    Peer(const QString &home, const QString &container)
        : m_home(home)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        for (const char *name : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME" }) {
            const QString folder = home + QLatin1Char('/') + QString::fromLatin1(name).toLower();
            QDir().mkpath(folder);
            environment.insert(QString::fromLatin1(name), folder);
        }
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.setStandardErrorFile(home + QStringLiteral("/peer.log"));
        m_process.start(QStringLiteral(SYNC_PEER_PATH), QStringList());
        m_started = m_process.waitForStarted(10000) && readLine() == "ready";
        if (m_started)
            m_started = command(QStringLiteral("container ") + container) == "ok";
    }

    ~Peer()
    {
        if (m_process.state() == QProcess::Running) {
            m_process.write("quit\n");
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    bool started() const { return m_started; }

    QByteArray command(const QString &line)
    {
        m_process.write(line.toUtf8() + '\n');
        return readLine(std::chrono::seconds(30));
    }

    QJsonObject dump() { return QJsonDocument::fromJson(command(QStringLiteral("dump"))).object(); }
    QStringList entries()
    {
        QStringList list;
        for (const QJsonValue &value : dump().value(QStringLiteral("entries")).toArray())
            list.append(value.toString());
        return list;
    }
    QString status() { return dump().value(QStringLiteral("status")).toString(); }
    // The expansions its settings file holds, sorted: what its next start shows.
    QStringList storedEntries() const
    {
        QFile file(m_home + QStringLiteral("/xdg_config_home/dev.elbrusk.zembra/defaults.json"));
        if (!file.open(QIODevice::ReadOnly))
            return { QStringLiteral("(no settings file)") };
        const QString dictionary = QJsonDocument::fromJson(file.readAll())
                                       .object()
                                       .value(QStringLiteral("dev.elbrusk.zembra.dictionary"))
                                       .toString();
        QStringList list;
        for (const QJsonValue &entry : QJsonDocument::fromJson(dictionary.toUtf8()).array())
            list.append(entry.toObject().value(QStringLiteral("expansion")).toString());
        list.sort();
        return list;
    }

private:
    QByteArray readLine(std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        QDeadlineTimer deadline(timeout);
        while (!m_process.canReadLine()) {
            if (deadline.hasExpired() || !m_process.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
                if (!m_process.canReadLine())
                    return QByteArray();
        }
        return m_process.readLine().trimmed();
    }

    QString m_home;
    QProcess m_process;
    bool m_started = false;
};

// Asks again until `done` holds or the deadline passes.
bool eventually(const std::function<bool()> &done, std::chrono::seconds timeout = std::chrono::seconds(40))
{
    QDeadlineTimer deadline(timeout);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(200);
    }
    return true;
}

class SyncTwoProcessTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The peers' logs and the folder tell what went wrong.
        if (HasFailure()) {
            root.setAutoRemove(false);
            std::cerr << "kept " << root.path().toStdString() << '\n';
        }
    }

    QTemporaryDir root;
    QString container = root.path() + QStringLiteral("/shared");
    // B reaches the shared folder through a link, so the test can take it away like an unmounted share.
    QString bLink = root.path() + QStringLiteral("/b-mount");
    bool made = QDir().mkpath(container) && QFile::link(container, bLink);
    Peer a { root.path() + QStringLiteral("/home-a"), container };
    Peer b { root.path() + QStringLiteral("/home-b"), bLink };

    // Both computers run, A holds `words`, both turn sync on, merging, and
    // both end with A's list and nothing left to send.
    void startBothSyncingWith(const QStringList &words)
    {
        ASSERT_TRUE(made);
        ASSERT_TRUE(a.started());
        ASSERT_TRUE(b.started());
        QStringList listed;
        for (const QString &word : words) {
            ASSERT_EQ(a.command(QStringLiteral("add ") + word), "ok");
            listed.append(word + QStringLiteral("|on|"));
        }
        listed.sort();
        a.command(QStringLiteral("enable merge"));
        b.command(QStringLiteral("enable merge"));
        ASSERT_TRUE(eventually([&]() {
            return a.entries() == listed && b.entries() == listed && b.status() == QStringLiteral("idle");
        })) << a.entries().join(' ').toStdString()
            << " / " << b.entries().join(' ').toStdString() << " " << b.status().toStdString();
    }
};

} // namespace

TEST_F(SyncTwoProcessTest, TwoComputersKeepOneDictionary)
{
    ASSERT_TRUE(made);
    ASSERT_TRUE(a.started());
    ASSERT_TRUE(b.started());
    for (const char *word : { "alpha", "beta", "gamma" })
        ASSERT_EQ(a.command(QStringLiteral("add ") + QLatin1String(word)), "ok");
    for (const char *word : { "delta", "epsilon" })
        ASSERT_EQ(b.command(QStringLiteral("add ") + QLatin1String(word)), "ok");
    a.command(QStringLiteral("enable merge"));
    b.command(QStringLiteral("enable merge"));
    const QStringList five { QStringLiteral("alpha|on|"), QStringLiteral("beta|on|"), QStringLiteral("delta|on|"),
        QStringLiteral("epsilon|on|"), QStringLiteral("gamma|on|") };
    ASSERT_TRUE(eventually([&]() { return a.entries() == five && b.entries() == five; }))
        << a.entries().join(' ').toStdString() << " / " << b.entries().join(' ').toStdString();

    // Edits on A reach B through the folder watcher alone: B is never asked to fetch.
    a.command(QStringLiteral("edit alpha alpha2"));
    a.command(QStringLiteral("toggle beta"));
    a.command(QStringLiteral("lang gamma de"));
    a.command(QStringLiteral("delete delta"));
    const QStringList edited { QStringLiteral("alpha2|on|"), QStringLiteral("beta|off|"), QStringLiteral("epsilon|on|"),
        QStringLiteral("gamma|on|de") };
    ASSERT_TRUE(eventually([&]() { return b.entries() == edited; })) << b.entries().join(' ').toStdString();
    EXPECT_EQ(a.entries(), edited);

    // Delete-all on A empties B, and nothing comes back on either side.
    a.command(QStringLiteral("deleteall"));
    ASSERT_TRUE(eventually([&]() { return b.entries().isEmpty(); })) << b.entries().join(' ').toStdString();
    EXPECT_EQ(a.command(QStringLiteral("fetch")), "ok");
    EXPECT_EQ(b.command(QStringLiteral("fetch")), "ok");
    EXPECT_TRUE(a.entries().isEmpty());
    EXPECT_TRUE(b.entries().isEmpty());

    // B's folder goes away: B says so, keeps its edits, and sends them once it is back.
    ASSERT_TRUE(QFile::remove(bLink));
    b.command(QStringLiteral("add offline"));
    ASSERT_TRUE(eventually([&]() { return b.status() == QStringLiteral("error: The shared folder is not reachable"); }))
        << b.status().toStdString();
    b.command(QStringLiteral("add offline2"));
    ASSERT_TRUE(QFile::link(container, bLink));
    const QStringList queued { QStringLiteral("offline2|on|"), QStringLiteral("offline|on|") };
    ASSERT_TRUE(eventually([&]() { return a.entries() == queued; })) << a.entries().join(' ').toStdString();
    EXPECT_TRUE(eventually([&]() { return b.status() == QStringLiteral("idle"); })) << b.status().toStdString();

    // Turned on again with "replace local", B takes what the cloud holds.
    b.command(QStringLiteral("disable"));
    b.command(QStringLiteral("add only-on-b"));
    a.command(QStringLiteral("add while-b-was-off"));
    b.command(QStringLiteral("enable replaceLocal"));
    const QStringList cloud { QStringLiteral("offline2|on|"), QStringLiteral("offline|on|"),
        QStringLiteral("while-b-was-off|on|") };
    ASSERT_TRUE(eventually([&]() { return b.entries() == cloud; })) << b.entries().join(' ').toStdString();
    EXPECT_EQ(a.entries(), cloud);
}

TEST_F(SyncTwoProcessTest, TwoQuickEditsOfOneEntryEndEqualOnBothSides)
{
    ASSERT_NO_FATAL_FAILURE(startBothSyncingWith({ QStringLiteral("alpha") }));

    // The second edit is made while the first is being written to the folder.
    ASSERT_EQ(a.command(QStringLiteral("editsending alpha alpha2 alpha3")), "ok");
    const QStringList edited { QStringLiteral("alpha3|on|") };
    EXPECT_TRUE(eventually([&]() { return a.entries() == edited && b.entries() == edited; }))
        << a.entries().join(' ').toStdString() << " / " << b.entries().join(' ').toStdString();
}

TEST_F(SyncTwoProcessTest, ADeleteAllMadeWhileTheFolderIsAwayIsSentOnceItIsBack)
{
    ASSERT_NO_FATAL_FAILURE(startBothSyncingWith({ QStringLiteral("alpha"), QStringLiteral("beta") }));
    const QStringList two { QStringLiteral("alpha|on|"), QStringLiteral("beta|on|") };

    // B empties its dictionary while its folder is away: B says the folder is
    // unreachable rather than "synced", and keeps what is edited meanwhile.
    ASSERT_TRUE(QFile::remove(bLink));
    b.command(QStringLiteral("deleteall"));
    ASSERT_TRUE(eventually([&]() { return b.status() == QStringLiteral("error: The shared folder is not reachable"); }))
        << b.status().toStdString();
    b.command(QStringLiteral("add later"));
    EXPECT_EQ(a.entries(), two);

    ASSERT_TRUE(QFile::link(container, bLink));
    const QStringList after { QStringLiteral("later|on|") };
    ASSERT_TRUE(eventually([&]() { return a.entries() == after && b.entries() == after; }))
        << a.entries().join(' ').toStdString() << " / " << b.entries().join(' ').toStdString();
    EXPECT_TRUE(eventually([&]() { return b.status() == QStringLiteral("idle"); })) << b.status().toStdString();
}

// B's disk fills up while A adds an entry: B shows nothing it has not stored,
// says why, and takes the entry once its settings file takes writes again,
// without being asked.
TEST_F(SyncTwoProcessTest, EntriesTheSettingsFileRefusesAreNotShownAndArriveOnceItTakesThem)
{
    ASSERT_NO_FATAL_FAILURE(startBothSyncingWith({ QStringLiteral("alpha") }));
    const QStringList one { QStringLiteral("alpha|on|") };

    // Room enough for B's sync state to note one more record, not for its
    // dictionary to hold one more entry.
    // "unreported": the settings file took a write the full disk cut short for a saved one.
    ASSERT_EQ(b.command(QStringLiteral("limit 120")), "ok");
    ASSERT_EQ(a.command(QStringLiteral("add beta")), "ok");
    const QString refused
        = QStringLiteral("error: The dictionary could not be saved — the settings file could not be written");
    ASSERT_TRUE(eventually([&]() { return b.status() == refused; })) << b.status().toStdString();
    EXPECT_EQ(b.entries(), one);
    EXPECT_EQ(b.storedEntries(), QStringList { QStringLiteral("alpha") });
    // Asked again while the disk is still full: still nothing new.
    EXPECT_EQ(b.command(QStringLiteral("fetch")), "ok");
    EXPECT_EQ(b.entries(), one);
    EXPECT_EQ(b.status(), refused);

    // B tries again less often the longer the refusals go on, but never
    // waits longer than the longest wait.
    ASSERT_EQ(b.command(QStringLiteral("unlimit")), "ok");
    const QStringList two { QStringLiteral("alpha|on|"), QStringLiteral("beta|on|") };
    const auto longest = std::chrono::seconds(int(FolderSyncEngine::longestRefusalRetrySeconds));
    EXPECT_TRUE(eventually([&]() { return b.entries() == two && b.status() == QStringLiteral("idle"); },
        longest + std::chrono::seconds(40)))
        << b.entries().join(' ').toStdString() << " " << b.status().toStdString();
    EXPECT_EQ(b.storedEntries(), (QStringList { QStringLiteral("alpha"), QStringLiteral("beta") }));
}
