// One computer's dictionary with sync, driven line by line on standard input:
// the sync integration test runs two of these with separate homes on one
// shared container folder. Every command answers with one line.
//
//   container <path>          use <path> as the container folder ("cloudContainerPath")
//   add <word> | delete <word> | toggle <word> | lang <word> <code> | edit <word> <new word>
//   editsending <word> <new> <newer>
//                             renames <word> to <new>, and <new> to <newer> while
//                             the first rename is being written to the folder:
//                             right after the batch that carries its merge onto
//                             the folder's copy was built (answers once both are made)
//   deleteall                 delete-all with undo, committed at once
//   enable merge|replaceLocal | disable | fetch
//   limit <bytes>             the disk fills up: from now on the settings file
//                             may grow by <bytes> at most (a file-size limit on
//                             this process, which holds for its log as well);
//                             answers "unreported" when a settings file written
//                             past the limit does not report it
//   unlimit                   the disk has room again
//   dump                      {"entries":["word|on|lang",...],"status":"idle|syncing|error: text","sync":true}
//   quit

#include "dictionary/DictionaryEntry.h"
#include "dictionary/DictionaryService.h"
#include "platform/AppPaths.h"
#include "platform/Async.h"
#include "platform/CloudDatabase.h"
#include "platform/Platform.h"
#include "platform/SystemLog.h"
#include "platform/UserDefaults.h"
#include "platform/folder_cloud/FolderCloudDatabase.h"
#include "platform/linux/JsonFileUserDefaults.h"
#include "platform/linux/QtClock.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <functional>

namespace {

// Runs on the turn after the next batch that sends a merged copy is built: the
// copy is then being written, and the result has not come back yet. (A record
// that exists in the folder is first sent as a new record, which conflicts;
// the merged copy is the write that goes through.)
std::function<void()> afterNextMergedCopy;

void reply(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::optional<DictionaryEntry> find(DictionaryService &store, const QString &text)
{
    for (const DictionaryEntry &entry : store.entries()) {
        if (entry.expansion == text)
            return entry;
    }
    return std::nullopt;
}

// Whether a settings file written past the file-size limit now in force
// reports that it was not written: a scratch one, not the store's.
bool refusalsReported()
{
    rlimit limit {};
    QTemporaryDir scratch;
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || !scratch.isValid())
        return false;
    JsonFileUserDefaults probe(scratch.filePath(QStringLiteral("defaults.json")));
    return !probe.setString(QStringLiteral("probe"), QString(qsizetype(limit.rlim_cur) + 1, QLatin1Char('x')));
}

QByteArray dump(DictionaryService &store)
{
    QStringList lines;
    for (const DictionaryEntry &entry : store.entries())
        lines.append(entry.expansion + (entry.isEnabled ? QStringLiteral("|on|") : QStringLiteral("|off|"))
            + entry.language.value_or(QString()));
    lines.sort();
    QString status;
    switch (store.syncStatus().kind()) {
    case DictionarySyncStatus::Kind::idle:
        status = QStringLiteral("idle");
        break;
    case DictionarySyncStatus::Kind::syncing:
        status = QStringLiteral("syncing");
        break;
    case DictionarySyncStatus::Kind::error:
        status = QStringLiteral("error: ") + store.syncStatus().message();
        break;
    }
    QJsonObject object;
    object.insert(QStringLiteral("entries"), QJsonArray::fromStringList(lines));
    object.insert(QStringLiteral("status"), status);
    object.insert(QStringLiteral("sync"), store.iCloudSyncEnabled());
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

void run(DictionaryService &store, const QString &line)
{
    const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString command = words.value(0);
    if (command == QLatin1String("container")) {
        Platform::userDefaults().setString(FolderCloudDatabase::containerPathKey, words.value(1));
    } else if (command == QLatin1String("add")) {
        DictionaryEntry entry;
        entry.expansion = words.value(1);
        store.addEntry(entry);
    } else if (command == QLatin1String("delete")) {
        if (auto entry = find(store, words.value(1)))
            store.deleteEntry(*entry);
    } else if (command == QLatin1String("toggle")) {
        if (auto entry = find(store, words.value(1)))
            store.toggleEntry(*entry);
    } else if (command == QLatin1String("lang") || command == QLatin1String("edit")) {
        if (auto entry = find(store, words.value(1))) {
            if (command == QLatin1String("lang"))
                entry->language = words.value(2);
            else
                entry->expansion = words.value(2);
            store.updateEntry(*entry);
        }
    } else if (command == QLatin1String("editsending")) {
        auto entry = find(store, words.value(1));
        if (!entry) {
            reply("no such entry");
            return;
        }
        const QString first = words.value(2);
        const QString second = words.value(3);
        afterNextMergedCopy = [&store, first, second]() {
            if (auto written = find(store, first)) {
                written->expansion = second;
                store.updateEntry(*written);
            }
            reply("ok");
        };
        entry->expansion = first;
        store.updateEntry(*entry);
        return;
    } else if (command == QLatin1String("deleteall")) {
        const QList<DictionaryEntry> all = store.entries();
        store.softDeleteEntries(all);
        store.commitPendingDeletes(all);
    } else if (command == QLatin1String("enable")) {
        store.enableICloudSync(words.value(1) == QLatin1String("replaceLocal")
                ? DictionaryService::SyncEnableMode::replaceLocal
                : DictionaryService::SyncEnableMode::merge);
    } else if (command == QLatin1String("disable")) {
        store.disableICloudSync();
    } else if (command == QLatin1String("fetch")) {
        Async::spawn(QStringLiteral("peer fetch"), [&store]() -> QCoro::Task<> {
            QCoro::Task<> fetching = store.fetchCloudChanges(QStringLiteral("test"));
            co_await std::move(fetching);
            reply("ok");
        });
        return;
    } else if (command == QLatin1String("limit") || command == QLatin1String("unlimit")) {
        rlimit limit {};
        bool set = ::getrlimit(RLIMIT_FSIZE, &limit) == 0;
        if (command == QLatin1String("limit")) {
            // A write past the limit fails (EFBIG) instead of ending the process.
            std::signal(SIGXFSZ, SIG_IGN);
            limit.rlim_cur = rlim_t(QFileInfo(AppPaths::defaultsFile()).size() + words.value(1).toLongLong());
        } else {
            limit.rlim_cur = limit.rlim_max;
        }
        set = set && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
        if (!set)
            reply("failed");
        else if (command == QLatin1String("limit") && !refusalsReported())
            reply("unreported");
        else
            reply("ok");
        return;
    } else if (command == QLatin1String("dump")) {
        reply(dump(store));
        return;
    } else if (command == QLatin1String("quit")) {
        reply("ok");
        QCoreApplication::quit();
        return;
    } else {
        reply("unknown command");
        return;
    }
    reply("ok");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    SystemLog::setSink([](const QString &message) {
        QByteArray line = message.toUtf8();
        line.append('\n');
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        std::fflush(stderr);
        // Batches are built on the main thread, the only one that touches afterNextMergedCopy.
        if (message.startsWith(QStringLiteral("🔵 [CloudSync] Using server record for ")) && afterNextMergedCopy)
            QMetaObject::invokeMethod(qApp, std::exchange(afterNextMergedCopy, {}), Qt::QueuedConnection);
    });
    Platform::setClock(std::make_shared<QtClock>());
    Platform::setUserDefaults(std::make_shared<JsonFileUserDefaults>(AppPaths::defaultsFile()));
    Platform::install<CloudDatabase>(std::make_shared<FolderCloudDatabase>());

    DictionaryService &store = DictionaryService::shared();
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&store, &input, &pending]() {
        char buffer[4096];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, qsizetype(count));
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            if (!line.isEmpty())
                run(store, line);
        }
    });
    reply("ready");
    return app.exec();
}
