#include "DictionaryPageFixture.h"

#include "pages/dictionary/DictionaryEntryRow.h"
#include "pages/dictionary/ImportSheet.h"

#include <QDragEnterEvent>
#include <QFile>
#include <QFileDialog>
#include <QMimeData>
#include <QPushButton>

namespace {

class ImportExportPageTest : public DictionaryPageFixture
{
protected:
    // Chooses `path` in the file dialog `name` as a user would.
    void choose(QWidget *owner, const QString &name, const QString &path)
    {
        QFileDialog *dialog = nullptr;
        waitUntil([&]() {
            dialog = owner->findChild<QFileDialog *>(name);
            return dialog && dialog->isVisible();
        });
        ASSERT_NE(dialog, nullptr) << name.toStdString();
        // Typed into the name field, as a user would (selectFile leaves a focused field alone).
        auto *nameField = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(nameField, nullptr);
        nameField->setText(path);
        ASSERT_EQ(dialog->selectedFiles(), QStringList { path });
        static_cast<QDialog *>(dialog)->accept();
        drainEvents();
    }

    ImportSheet *openSheet()
    {
        action(QStringLiteral("importAction"))->trigger();
        return openDialog<ImportSheet>(QStringLiteral("importSheet"));
    }

    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Drops `urls` on the sheet like a file manager would.
    static bool drop(ImportSheet *sheet, const QList<QUrl> &urls)
    {
        QMimeData data;
        data.setUrls(urls);
        const QPoint centre = sheet->rect().center();
        QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(sheet, &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent dropped(QPointF(centre), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(sheet, &dropped);
        drainEvents();
        return dropped.isAccepted();
    }
};

TEST_F(ImportExportPageTest, AnExportedFileComesBackByReplaceAndByMerge)
{
    add(word(QStringLiteral("Kubernetes")));
    add(replacement(QStringLiteral("brb"), QStringLiteral("be right back")));
    const QList<DictionaryEntry> exported = store.entries();

    action(QStringLiteral("exportAction"))->trigger();
    auto *exporter = openDialog<QFileDialog>(QStringLiteral("exportDialog"));
    ASSERT_NE(exporter, nullptr);
    EXPECT_EQ(QFileInfo(exporter->selectedFiles().value(0)).fileName(), QStringLiteral("zembra-dictionary.json"));
    const QString path = folder.filePath(QStringLiteral("zembra-dictionary.json"));
    choose(page.get(), QStringLiteral("exportDialog"), path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), store.exportToJSON()->toUtf8());

    // Replace: exactly the file's entries, whatever was there.
    store.deleteEntry(exported.first());
    add(word(QStringLiteral("later")));
    ImportSheet *sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    click(QStringLiteral("browseButton"));
    choose(sheet, QStringLiteral("importFileChooser"), path);
    ASSERT_TRUE(sheet->pendingEntries().has_value()) << sheet->errorMessage().value_or(QString()).toStdString();
    EXPECT_EQ(sheet->findChild<QLabel *>(QStringLiteral("foundLabel"))->text(), QStringLiteral("Found 2 entries"));
    sheet->findChild<QPushButton *>(QStringLiteral("replaceAllButton"))->click();
    drainEvents();
    EXPECT_EQ(store.entries(), exported);
    EXPECT_TRUE(waitUntil([&]() { return page->findChild<ImportSheet *>() == nullptr; })) << "a successful import closes the sheet";

    // Merge: a replacement whose trigger differs only in case and blanks is skipped; words are added.
    store.setEntries({});
    DictionaryEntry other = replacement(QStringLiteral(" BRB "), QStringLiteral("bye"));
    add(other);
    sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(drop(sheet, { QUrl::fromLocalFile(path) }));
    ASSERT_TRUE(sheet->pendingEntries().has_value());
    sheet->findChild<QPushButton *>(QStringLiteral("mergeButton"))->click();
    drainEvents();
    QStringList texts;
    for (const DictionaryEntry &entry : store.entries())
        texts.append(entry.expansion);
    EXPECT_EQ(texts, (QStringList { QStringLiteral("bye"), QStringLiteral("Kubernetes") }));
}

// Every row on screen is one the page keeps: what it shows follows the filters,
// and redrawing never adds one.
QList<DictionaryEntryRow *> visibleRows(const DictionaryView &page)
{
    QList<DictionaryEntryRow *> shown;
    for (DictionaryEntryRow *row : page.findChildren<DictionaryEntryRow *>()) {
        if (row->isVisible())
            shown.append(row);
    }
    return shown;
}

TEST_F(ImportExportPageTest, ReplaceAllWithARepeatedIdShowsOneRowPerEntry)
{
    add(word(QStringLiteral("before")));
    const DictionaryEntry kept = word(QStringLiteral("Kubernetes"));
    DictionaryEntry again = replacement(QStringLiteral("k8s"), QStringLiteral("Kubernetes cluster"));
    again.id = kept.id;
    const DictionaryEntry other = replacement(QStringLiteral("brb"), QStringLiteral("be right back"));
    const QString path
        = write(QStringLiteral("repeated.json"), DictionaryEntry::listToJson({ kept, other, again, again }));

    ImportSheet *sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(drop(sheet, { QUrl::fromLocalFile(path) }));
    sheet->findChild<QPushButton *>(QStringLiteral("replaceAllButton"))->click();
    drainEvents();
    EXPECT_EQ(store.entries(), (QList<DictionaryEntry> { kept, other })) << "the first copy of an id is kept";

    struct Case
    {
        DictionaryFilter filter;
        QString search;
        QStringList shown;
    };
    const Case cases[] = {
        { DictionaryFilter::all, {}, { QStringLiteral("be right back"), QStringLiteral("Kubernetes") } },
        { DictionaryFilter::replacements, {}, { QStringLiteral("be right back") } },
        { DictionaryFilter::customWords, {}, { QStringLiteral("Kubernetes") } },
        { DictionaryFilter::all, QStringLiteral("kube"), { QStringLiteral("Kubernetes") } },
        { DictionaryFilter::all, QStringLiteral("nothing"), {} },
        { DictionaryFilter::all, {}, { QStringLiteral("be right back"), QStringLiteral("Kubernetes") } },
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(item.search.toStdString() + " / " + std::to_string(int(item.filter)));
        page->setSelectedFilter(item.filter);
        find<QLineEdit>(QStringLiteral("searchField"))->setText(item.search);
        drainEvents();
        EXPECT_EQ(shownExpansions(), item.shown);
        EXPECT_EQ(visibleRows(*page).size(), item.shown.size());
    }
}

TEST_F(ImportExportPageTest, TheSheetRefusesWhatIsNoDictionaryFile)
{
    ImportSheet *sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    const QString prefix = QStringLiteral("Invalid file format: ");
    struct Case
    {
        QString label;
        QUrl url;
        QString expectedStart;
    };
    QFile big(folder.filePath(QStringLiteral("film.mp4")));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize(ImportSheet::maximumFileBytes + 1)); // sparse: nothing is really written
    big.close();
    const QList<Case> cases {
        { QStringLiteral("empty array"), QUrl::fromLocalFile(write(QStringLiteral("empty.json"), "[]")),
            QStringLiteral("File contains no dictionary entries") },
        { QStringLiteral("object"), QUrl::fromLocalFile(write(QStringLiteral("object.json"), "{}")), prefix },
        { QStringLiteral("missing key"),
            QUrl::fromLocalFile(write(QStringLiteral("missing.json"),
                R"([{"id":"0E5B1C32-9F1A-4A8B-9D22-6A1D1F7E8C11","type":"customWord","expansion":"x","createdAt":1,"modifiedAt":1}])")),
            prefix },
        { QStringLiteral("too large"), QUrl::fromLocalFile(big.fileName()), prefix },
        { QStringLiteral("web link"), QUrl(QStringLiteral("https://example.com/dictionary.json")), prefix },
        { QStringLiteral("device"), QUrl::fromLocalFile(QStringLiteral("/dev/zero")), prefix },
        { QStringLiteral("folder"), QUrl::fromLocalFile(folder.path()), prefix },
    };
    for (const Case &c : cases) {
        drop(sheet, { c.url });
        ASSERT_TRUE(sheet->errorMessage().has_value()) << c.label.toStdString();
        EXPECT_TRUE(sheet->errorMessage()->startsWith(c.expectedStart)) << sheet->errorMessage()->toStdString();
        EXPECT_FALSE(sheet->pendingEntries().has_value()) << c.label.toStdString();
        EXPECT_TRUE(sheet->findChild<QLabel *>(QStringLiteral("importError"))->isVisible());
    }
    EXPECT_TRUE(store.entries().isEmpty());

    // A text file holding a valid export loads whatever its name; a good load clears the error.
    const QString one = write(QStringLiteral("notes.txt"),
        R"([{"id":"0E5B1C32-9F1A-4A8B-9D22-6A1D1F7E8C11","type":"customWord","expansion":"Zembra","isEnabled":true,"createdAt":1,"modifiedAt":1,"unknown":3}])");
    drop(sheet, { QUrl::fromLocalFile(one), QUrl::fromLocalFile(big.fileName()) });
    ASSERT_TRUE(sheet->pendingEntries().has_value());
    EXPECT_FALSE(sheet->errorMessage().has_value());
    EXPECT_EQ(sheet->findChild<QLabel *>(QStringLiteral("foundLabel"))->text(), QStringLiteral("Found 1 entry"));
    EXPECT_FALSE(drop(sheet, { QUrl::fromLocalFile(one) })) << "a loaded list stays until the sheet closes";

    // Cancel closes without touching the dictionary.
    sheet->findChild<QPushButton *>(QStringLiteral("importCancelButton"))->click();
    drainEvents();
    EXPECT_TRUE(store.entries().isEmpty());
}

} // namespace
