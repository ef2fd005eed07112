// Whole-file saves: the file holds the old bytes or the new ones, and a save
// the disk refuses says so. The disk is a file-size limit that refuses every
// write past a few bytes, through the code's own write calls, as a full disk
// would.

#include "dictionary/DictionaryCloudSync.h"
#include "dictionary/DictionaryService.h"
#include "dictionary/PendingDictionaryDeletes.h"
#include "file_transcription/TranscriptDocument.h"
#include "pages/dictionary/DictionaryView.h"
#include "platform/DurableFiles.h"
#include "platform/linux/JsonFileUserDefaults.h"
#include "platform/linux/XdgAutostartLoginItem.h"
#include "support/FakeCloudDatabase.h"
#include "support/FileSizeLimit.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "ui/ToastManager.h"

#include <QAction>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QJsonDocument>
#include <QLineEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

mode_t modeOf(const QString &path)
{
    struct stat status
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// The names in `folder`, as one line.
std::string namesIn(const QString &folder)
{
    return QDir(folder)
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
        .join(QLatin1Char(' '))
        .toStdString();
}

// Everything under `folder`, as "name: what it is" lines: a link's text, a
// file's bytes, or a folder.
std::map<std::string, std::string> treeOf(const QString &folder)
{
    std::map<std::string, std::string> tree;
    QDirIterator it(
        folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        const std::string name = QDir(folder).relativeFilePath(entry.filePath()).toStdString();
        if (entry.isSymLink()) {
            char text[4096];
            const ssize_t length = ::readlink(QFile::encodeName(entry.filePath()).constData(), text, sizeof(text));
            tree[name] = "link to " + std::string(text, static_cast<size_t>(std::max<ssize_t>(length, 0)));
        } else if (entry.isDir())
            tree[name] = "folder";
        else
            tree[name] = readAll(entry.filePath()).toStdString();
    }
    return tree;
}

// A Dictionary page over a store with one word, whose export is chosen and
// written as a user would.
class DictionaryExport
{
public:
    DictionaryExport()
    {
        DictionaryEntry word;
        word.expansion = QStringLiteral("Kubernetes");
        EXPECT_EQ(store.addEntry(word).kind(), DictionaryService::AddEntryResult::Kind::success);
        page.show();
        drainEvents();
    }

    // True when the page wrote the file without a word of failure.
    bool exportTo(const QString &path)
    {
        page.findChild<QAction *>(QStringLiteral("exportAction"))->trigger();
        QFileDialog *dialog = nullptr;
        waitUntil([&]() {
            dialog = page.findChild<QFileDialog *>(QStringLiteral("exportDialog"));
            return dialog && dialog->isVisible();
        });
        if (!dialog)
            return false;
        // Typed into the name field, as a user would, who then agrees to
        // replace the file that is there.
        dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(path);
        dialog->setOption(QFileDialog::DontConfirmOverwrite);
        const qsizetype linesBefore = log.lines().size();
        static_cast<QDialog *>(dialog)->accept();
        drainEvents();
        return !log.lines()
                    .mid(linesBefore)
                    .join(QLatin1Char('\n'))
                    .contains(QStringLiteral("🔴 [Dictionary] Export failed: "));
    }

    QByteArray exported() const { return store.exportToJSON()->toUtf8(); }

private:
    TestPlatform platform;
    LogCapture log;
    DictionaryCloudSync sync { std::make_shared<FakeCloudDatabase>() };
    DictionaryService store { &sync, nullptr };
    PendingDictionaryDeletes pendingDeletes { store };
    ToastManager toasts;
    DictionaryView page { store, pendingDeletes, toasts };
};

} // namespace

TEST(WholeFileSaveTest, EverySaveTheDiskRefusesLeavesTheOldFileAndSaysSo)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    DictionaryExport dictionary;
    // Each writer as the program calls it: true when it says the file is saved.
    struct Writer
    {
        const char *name;
        QString path;
        QByteArray old; // what the file holds before
        std::function<bool()> save;
        std::function<bool(const QByteArray &)> holdsTheNewBytes;
    };
    const QString settingsPath = folder.filePath(QStringLiteral("config/dev.elbrusk.zembra/defaults.json"));
    const QString autostartFolder = folder.filePath(QStringLiteral("config"));
    const QString transcriptPath = folder.filePath(QStringLiteral("documents/Meeting notes.txt"));
    const QString exportPath = folder.filePath(QStringLiteral("exports/zembra-dictionary.json"));
    const TranscriptDocument transcript { QStringLiteral("A transcript long enough to pass the limit: ")
        + QString(200, 'x') };
    const Writer writers[] = {
        { "the settings file", settingsPath, R"({ "hotkey_f17_migration_done": true, "words": "the user's own" })",
            [&]() {
                JsonFileUserDefaults defaults(settingsPath);
                return defaults.setString(QStringLiteral("words"), QStringLiteral("a word added on the page"));
            },
            [](const QByteArray &bytes) {
                const QJsonObject saved = QJsonDocument::fromJson(bytes).object();
                return saved.value(QStringLiteral("words")).toString() == QStringLiteral("a word added on the page")
                    && saved.value(QStringLiteral("hotkey_f17_migration_done")).toBool();
            } },
        { "the start-at-login entry", autostartFolder + QStringLiteral("/autostart/zembra.desktop"),
            "[Desktop Entry]\nType=Application\nName=Zembra\nExec=/usr/bin/zembra\nX-GNOME-Autostart-enabled=true\n",
            [&]() {
                XdgAutostartLoginItem item(autostartFolder, QStringLiteral("/opt/Zembra Apps/bin/zembra"));
                try {
                    item.registerItem();
                    return true;
                } catch (const LoginItem::Error &) {
                    return false;
                }
            },
            [](const QByteArray &bytes) { return bytes.contains(R"(Exec="/opt/Zembra Apps/bin/zembra")"); } },
        { "the transcript document", transcriptPath, "An earlier transcript the user kept.\n",
            [&]() { return transcript.write(transcriptPath); },
            [&](const QByteArray &bytes) { return bytes == transcript.fileContents(); } },
        { "the dictionary export", exportPath, R"([{"expansion":"an earlier export"}])",
            [&]() { return dictionary.exportTo(exportPath); },
            [&](const QByteArray &bytes) { return bytes == dictionary.exported(); } },
    };
    for (const Writer &writer : writers) {
        SCOPED_TRACE(writer.name);
        ASSERT_TRUE(writeAll(writer.path, writer.old));
        const QString place = QFileInfo(writer.path).absolutePath();
        bool saved = true;
        {
            FileSizeLimit full(16);
            ASSERT_TRUE(full.isSet());
            saved = writer.save();
        }
        EXPECT_FALSE(saved) << "a refused save is reported";
        EXPECT_EQ(readAll(writer.path).toStdString(), writer.old.toStdString()) << "the old file stays as it was";
        EXPECT_EQ(namesIn(place), QFileInfo(writer.path).fileName().toStdString()) << "nothing left beside it";

        // The disk takes it again: the same save goes through whole.
        EXPECT_TRUE(writer.save());
        EXPECT_TRUE(writer.holdsTheNewBytes(readAll(writer.path))) << readAll(writer.path).toStdString();
        EXPECT_EQ(namesIn(place), QFileInfo(writer.path).fileName().toStdString());
    }
}

// What a save keeps of the file it replaces, and what it never does.
TEST(WholeFileSaveTest, ASaveKeepsTheFilesPlaceAndPermissions)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("notes.txt"));

    // A new file gets what the umask allows; the settings' way, the user's alone.
    const mode_t mask = ::umask(022);
    ASSERT_TRUE(DurableFiles::saveFile(path, "first"));
    EXPECT_EQ(modeOf(path), 0644u);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    ASSERT_TRUE(DurableFiles::saveFile(path, "second"));
    EXPECT_EQ(modeOf(path), 0640u) << "the replaced file's permissions stay";
    EXPECT_EQ(readAll(path), QByteArray("second"));
    ASSERT_TRUE(DurableFiles::saveFile(path, "third", DurableFiles::Access::ownerOnly));
    EXPECT_EQ(modeOf(path), 0600u);
    ::umask(mask);

    // A symbolic link is followed: the file it names is saved, the link stays.
    const QString target = folder.filePath(QStringLiteral("elsewhere/real.txt"));
    ASSERT_TRUE(writeAll(target, "before"));
    const QString link = folder.filePath(QStringLiteral("link.txt"));
    ASSERT_TRUE(QFile::link(target, link));
    ASSERT_TRUE(DurableFiles::saveFile(link, "through the link"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readAll(target), QByteArray("through the link"));

    // Nothing to save into: the reason is the system's.
    QString failure;
    EXPECT_FALSE(DurableFiles::saveFile(
        folder.filePath(QStringLiteral("missing/notes.txt")), "x", DurableFiles::Access::asBefore, &failure));
    EXPECT_EQ(failure, QStringLiteral("No such file or directory"));
    {
        FileSizeLimit full(4);
        ASSERT_TRUE(full.isSet());
        EXPECT_FALSE(DurableFiles::saveFile(path, "more than four bytes", DurableFiles::Access::asBefore, &failure));
    }
    EXPECT_EQ(failure, QStringLiteral("File too large"));
    EXPECT_EQ(readAll(path), QByteArray("third"));
}

// A save through symbolic links writes the file that a later read of the
// path opens, found as the kernel finds it, or is refused with the system's
// words where the kernel would refuse; it writes nothing anywhere else.
TEST(WholeFileSaveTest, ASaveThroughLinksWritesWhatAReadOfThePathOpens)
{
    struct Link
    {
        const char *at;
        const char *text;
    };
    struct Case
    {
        const char *what;
        QStringList folders; // made first, under the case's home
        std::map<QString, QByteArray> files;
        QList<Link> links;
        const char *saved;   // the path saved
        const char *written; // the file that takes the bytes; none when refused
        const char *failure; // the system's words when refused
    };
    const Case cases[] = {
        { "a link to the file", { "elsewhere" }, { { "elsewhere/real.txt", "before" } },
            { { "link.txt", "elsewhere/real.txt" } }, "link.txt", "elsewhere/real.txt", "" },
        // A dotfiles layout: the config folder is a link into the dotfiles,
        // and the settings file a link that climbs from its real place there.
        // Read against the path as written, its ".." would lead to a folder
        // "store" beside ".config".
        { "a linked folder and a relative link in it",
            { "dotfiles/config/dev.elbrusk.zembra", "dotfiles/store", "store" },
            { { "dotfiles/store/defaults.json", R"({ "words": "the user's own" })" } },
            { { ".config", "dotfiles/config" },
                { "dotfiles/config/dev.elbrusk.zembra/defaults.json", "../../store/defaults.json" } },
            ".config/dev.elbrusk.zembra/defaults.json", "dotfiles/store/defaults.json", "" },
        { "a link to a file not made yet", { "notes" }, {}, { { "notes.txt", "notes/new.txt" } }, "notes.txt",
            "notes/new.txt", "" },
        { "a link to a folder", { "folder" }, { { "folder/kept.txt", "kept" } }, { { "link", "folder" } }, "link",
            nullptr, "Is a directory" },
        { "links in a loop", {}, {}, { { "one", "two" }, { "two", "one" } }, "one", nullptr,
            "Too many levels of symbolic links" },
        { "a link into a folder that is not there", {}, {}, { { "link.txt", "missing/file.txt" } }, "link.txt", nullptr,
            "No such file or directory" },
    };
    const QByteArray bytes = R"({ "words": "a word added on the page" })";
    for (const Case &one : cases) {
        SCOPED_TRACE(one.what);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const QDir root(home.path());
        for (const QString &folder : one.folders)
            ASSERT_TRUE(root.mkpath(folder));
        for (const auto &[name, contents] : one.files)
            ASSERT_TRUE(writeAll(root.filePath(name), contents));
        for (const Link &link : one.links) {
            ASSERT_EQ(
                ::symlink(link.text, QFile::encodeName(root.filePath(QString::fromUtf8(link.at))).constData()), 0);
        }
        std::map<std::string, std::string> expected = treeOf(home.path());
        if (one.written)
            expected[one.written] = bytes.toStdString();

        const QString path = root.filePath(QString::fromUtf8(one.saved));
        QString failure;
        const bool saved = DurableFiles::saveFile(path, bytes, DurableFiles::Access::asBefore, &failure);
        EXPECT_EQ(saved, one.written != nullptr);
        EXPECT_EQ(failure.toStdString(), one.failure);
        if (one.written) {
            EXPECT_EQ(readAll(path).toStdString(), bytes.toStdString()) << "a read of the path opens the new bytes";
        }
        EXPECT_EQ(treeOf(home.path()), expected) << "nothing else is written, the links stay";
    }
}
