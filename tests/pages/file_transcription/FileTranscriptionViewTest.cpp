/*
 * Drives the file transcription page through each section it shows: drop zone, recent list,
 * progress, result viewer and failure. It uses the fixture's service, history, fake relay and
 * controllable clock, plus a fake pasteboard. Helpers find children by object name, click buttons,
 * send drag events and answer the page's own file dialogs, so each test acts as a user would. Each
 * test then checks the section, the text shown, the history records and what reached the relay. A
 * last test, outside the fixture, checks a page built with no arguments against the shared service
 * and history.
 */
#include "pages/file_transcription/FileTranscriptionView.h"

#include "TranscriptionRunFixture.h"
#include "audio/AudioToolRunner.h"
#include "audio/MediaFileSource.h"
#include "ui/OneLineLabel.h"
#include "ui/RelativeDateText.h"
#include "file_transcription/TranscriptDocument.h"
#include "platform/Pasteboard.h"
#include "platform/Platform.h"
#include "support/FakePasteboard.h"

#include <QAbstractButton>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTest>
#include <QThreadPool>

#include <sys/stat.h>

namespace {

using Phase = FileTranscriptionService::Phase;
using Response = RelayStandIn::Response;
using Section = FileTranscriptionView::Section;

class FileTranscriptionViewTest : public TranscriptionRunFixture
{
protected:
    // Each test gets a fresh page shown at 760 by 520, so visibility checks, heights and grabs
    // work on a real layout. A test may replace page to build a second view on the same service
    // and history.
    FileTranscriptionViewTest()
    {
        page = std::make_unique<FileTranscriptionView>(service, history);
        page->resize(760, 520);
        page->show();
    }

    template<typename T>
    T *find(const QString &name) const
    {
        // A missing child records a non-fatal failure that names it, and the null comes back; only
        // click checks for null before using it.
        T *child = page->findChild<T *>(name);
        EXPECT_NE(child, nullptr) << name.toStdString();
        return child;
    }
    QAbstractButton *button(const QString &name) const { return find<QAbstractButton>(name); }
    void click(const QString &name) const
    {
        if (QAbstractButton *target = button(name))
            target->click();
    }
    // Every recent record is a button with this object name, listed newest first, as the tests
    // below rely on.
    QList<QAbstractButton *> rows() const { return page->findChildren<QAbstractButton *>(QStringLiteral("recentRow")); }
    QString progressLabel() const { return find<QLabel>(QStringLiteral("progressLabel"))->text(); }
    QString resultText() const { return find<QPlainTextEdit>(QStringLiteral("resultText"))->toPlainText(); }
    QString rowDate(int row) const
    {
        // The row must exist: past the end, value() gives a null pointer.
        return rows().value(row)->findChild<QLabel *>(QStringLiteral("recentRowDate"))->text();
    }
    // The gray level of the darkest pixel `widget` draws: its ink.
    static int darkestGray(QWidget *widget)
    {
        // The widget is grabbed as painted; starting from 255, the white level, a blank widget
        // reports 255, and lower numbers mean darker ink.
        const QImage image = widget->grab().toImage();
        int darkest = 255;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                darkest = std::min(darkest, qGray(image.pixel(x, y)));
        return darkest;
    }
    QString resultTitle() const { return find<OneLineLabel>(QStringLiteral("resultTitle"))->text(); }

    // Runs a file to its end with the relay answering `text`.
    void transcribe(const QString &path, const QString &text)
    {
        // The answer is queued on the direct route before the run starts, so the run's request
        // takes it.
        relay.enqueue(Route::direct, Response::transcript(text));
        ASSERT_TRUE(runToEnd(urlOf(path)));
        ASSERT_EQ(service.phase().kind(), Phase::Kind::done);
    }

    // Sends a drag of `urls` over the page and, when it was taken, drops it.
    bool dragAndDrop(const QList<QUrl> &urls, bool drop = true)
    {
        // The mime data lives on the stack for both events, which only point to it.
        QMimeData data;
        data.setUrls(urls);
        // Both events land at the page's centre, in page coordinates.
        const QPoint centre = page->rect().center();
        QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(page.get(), &enter);
        // A refused enter means the page rejects the drag, so no drop follows; with drop false
        // only the hover state is set, and ending it is left to the caller.
        if (!enter.isAccepted() || !drop)
            return enter.isAccepted();
        QDropEvent dropped(QPointF(centre), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(page.get(), &dropped);
        return dropped.isAccepted();
    }

    // Polls until the page has made and shown a dialog with this name. On a timeout it returns
    // null, or a dialog that is not yet visible.
    QFileDialog *openDialog(const QString &name)
    {
        QFileDialog *dialog = nullptr;
        waitUntil([&]() {
            dialog = page->findChild<QFileDialog *>(name);
            return dialog && dialog->isVisible();
        });
        return dialog;
    }

    // Chooses `path` in the open file dialog as a user would: types it and accepts.
    static void choose(QFileDialog *dialog, const QString &path)
    {
        dialog->selectFile(path);
        // Through the dialog's public face, which runs the file dialog's own accept.
        static_cast<QDialog *>(dialog)->accept();
        // Lets what the accept set off run, such as starting a run or writing the file, so the
        // caller sees the result of the choice.
        drainEvents();
    }

    std::shared_ptr<FakePasteboard> pasteboard = std::make_shared<FakePasteboard>();
    ScopedService<Pasteboard> installedPasteboard { pasteboard };
    std::unique_ptr<FileTranscriptionView> page;
};

TEST_F(FileTranscriptionViewTest, IdleShowsTheDropZoneUntilARecentResultExists)
{
    EXPECT_EQ(page->section(), Section::dropZone);
    EXPECT_EQ(page->windowTitle(), QStringLiteral("Transcribe File"));
    EXPECT_TRUE(find<QWidget>(QStringLiteral("dropZone"))->isVisible());
    click(QStringLiteral("chooseFileButton"));
    QFileDialog *chooser = openDialog(QStringLiteral("fileChooser"));
    ASSERT_NE(chooser, nullptr);
    // A rejection is the same as the user pressing Cancel.
    chooser->reject();
    drainEvents();
    EXPECT_EQ(service.phase(), Phase::idle()) << "a cancelled chooser starts nothing";

    // The first record moves the page to the recent list on its own.
    history.add(QStringLiteral("talk.mp3"), QStringLiteral("hello there"), 12);
    EXPECT_EQ(page->section(), Section::recentList);
    EXPECT_FALSE(find<QWidget>(QStringLiteral("dropZone"))->isVisible());
    ASSERT_EQ(rows().size(), 1);
    // With the drop zone hidden, the chooser is reached through this other button instead.
    click(QStringLiteral("transcribeAFileButton"));
    chooser = openDialog(QStringLiteral("fileChooser"));
    ASSERT_NE(chooser, nullptr);
    chooser->reject();
    EXPECT_EQ(rows().first()->findChild<OneLineLabel *>(QStringLiteral("recentRowFileName"))->text(),
        QStringLiteral("talk.mp3"));
    // Nothing moves the test clock between the add and the read, so the record is 0 seconds old.
    EXPECT_EQ(rowDate(0), QStringLiteral("0 sec. ago"));
    // After 150 seconds newer.mp3 is added and becomes row 0; row 1 is talk.mp3, 150 s old, which
    // rounds down to 2 min.
    platform.clock().setWallTime(platform.clock().wallNow().addSecs(150));
    history.add(QStringLiteral("newer.mp3"), QStringLiteral("more"), 1);
    ASSERT_EQ(rows().size(), 2);
    EXPECT_EQ(rowDate(1), QStringLiteral("2 min. ago"));
}

TEST_F(FileTranscriptionViewTest, RecentDatesKeepUpWhileTheListIsShown)
{
    // The stored text has a blank line and leading spaces between its two sentences.
    history.add(QStringLiteral("talk.mp3"), QStringLiteral("First part.\n\n  Second part."), 12);
    ASSERT_EQ(page->section(), Section::recentList);
    EXPECT_EQ(rows().first()->findChild<OneLineLabel *>(QStringLiteral("recentRowText"))->shownText(),
        QStringLiteral("First part. Second part."))
        << "a paragraph break reads as one space";
    EXPECT_EQ(rowDate(0), QStringLiteral("0 sec. ago"));
    // The preview and the date are secondary: lighter than the file name above them.
    drainEvents();
    const int nameInk = darkestGray(rows().first()->findChild<QWidget *>(QStringLiteral("recentRowFileName")));
    // A secondary label passes only if its darkest pixel is more than 40 gray levels lighter than
    // the name's: with name ink at 30, both must be above 70.
    for (const char *secondary : { "recentRowText", "recentRowDate" })
        EXPECT_GT(darkestGray(rows().first()->findChild<QWidget *>(QString::fromLatin1(secondary))), nameInk + 40)
            << secondary;

    // (seconds passed, what the row then reads): every second at first, every minute later.
    const std::pair<int, const char *> steps[]
        = { { 1, "1 sec. ago" }, { 58, "59 sec. ago" }, { 1, "1 min. ago" }, { 60, "2 min. ago" } };
    for (const auto &[seconds, expected] : steps) {
        // The row is read right after each advance with no other action, so the page itself
        // redates the shown row as the clock moves.
        platform.clock().advanceBySeconds(seconds);
        EXPECT_EQ(rowDate(0), QString::fromUtf8(expected));
    }

    // Out of sight nothing is redated; coming back shows the date of that moment.
    rows().first()->click();
    ASSERT_EQ(page->section(), Section::resultViewer);
    // While the list is hidden the page leaves no call scheduled on the clock.
    EXPECT_EQ(platform.clock().pendingCalls(), 0u);
    // Three hours, 10800 s, pass while the list is hidden; the date read after Back is the age at
    // that moment.
    platform.clock().setWallTime(platform.clock().wallNow().addSecs(3 * 3600));
    click(QStringLiteral("backButton"));
    EXPECT_EQ(rowDate(0), QStringLiteral("3 hr. ago"));
}

TEST(RelativeDateText, ShortEnglishUnits)
{
    // A fixed moment in UTC keeps the cases apart from the machine's time zone.
    const QDateTime now(QDate(2026, 12, 14), QTime(9, 0, 0), Qt::UTC);
    // Each case is seconds before now, shown in the largest whole unit, rounded down: 3599 s is 59
    // min, 40 days is 1 mo., 400 days is 1 yr. A negative age, -300, is in the future and reads
    // "in 5 min.".
    const std::pair<qint64, const char *> cases[] = {
        { 0, "0 sec. ago" },
        { 59, "59 sec. ago" },
        { 60, "1 min. ago" },
        { 3599, "59 min. ago" },
        { 3600, "1 hr. ago" },
        { 86400, "1 day ago" },
        { 2 * 86400, "2 days ago" },
        { 7 * 86400, "1 wk. ago" },
        { 40 * 86400, "1 mo. ago" },
        { 400 * 86400, "1 yr. ago" },
        { -300, "in 5 min." },
    };
    for (const auto &[secondsAgo, expected] : cases)
        EXPECT_EQ(RelativeDateText::abbreviated(now.addSecs(-secondsAgo), now), QString::fromUtf8(expected))
            << secondsAgo;
}

TEST_F(FileTranscriptionViewTest, TheChooserListsAudioAndVideoFilesOnly)
{
    // The offered names mix extensions and letter case, as in LOUD.MP3; notes.txt and picture.png
    // must be left out.
    QTemporaryDir folder;
    const QStringList offered
        = { "clip.mov", "LOUD.MP3", "memo.m4a", "movie.mp4", "song.flac", "take.wav", "tape.aiff", "voice.opus" };
    // The files stay empty, since the chooser lists them by name.
    for (const QString &name : offered + QStringList { "notes.txt", "picture.png" }) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    click(QStringLiteral("chooseFileButton"));
    QFileDialog *chooser = openDialog(QStringLiteral("fileChooser"));
    ASSERT_NE(chooser, nullptr);
    chooser->setDirectory(folder.path());
    // The test reads the listing from the file system model the dialog holds as a child.
    auto *model = chooser->findChild<QFileSystemModel *>();
    ASSERT_NE(model, nullptr);
    const QModelIndex root = model->index(folder.path());
    // Only files are collected, sorted ignoring case, so the list compares equal to offered, which
    // is already in that order.
    const auto listed = [&]() {
        QStringList names;
        for (int row = 0; row < model->rowCount(root); ++row)
            if (!model->isDir(model->index(row, 0, root)))
                names.append(model->fileName(model->index(row, 0, root)));
        names.sort(Qt::CaseInsensitive);
        return names;
    };
    // The folder is read in the background.
    EXPECT_TRUE(waitUntil([&]() { return listed() == offered; })) << listed().join(u' ').toStdString();
    chooser->reject();
}

TEST_F(FileTranscriptionViewTest, ProgressNamesThePartsOfALongFileThenShowsTheResult)
{
    // A 4000-second file is cut into three parts, as the labels below show.
    const QString path = makeSilence(QStringLiteral("long.flac"), 4000);
    QStringList labels;
    // Records the label at each phase change while the progress section shows, giving the full
    // sequence the user saw.
    QObject::connect(&service, &FileTranscriptionService::phaseChanged, page.get(), [&]() {
        if (page->section() == Section::progress)
            labels.append(progressLabel());
    });
    // One answer per part, in order; the empty middle answer leaves no gap, so the parts join as
    // "alpha beta" with one space.
    relay.enqueue(Route::direct, Response::transcript(QStringLiteral("alpha")));
    relay.enqueue(Route::direct, Response::transcript(QString()));
    relay.enqueue(Route::direct, Response::transcript(QStringLiteral("beta")));
    service.start(urlOf(path));
    ASSERT_TRUE(waitUntil([&]() { return page->section() == Section::progress; }));
    EXPECT_EQ(find<OneLineLabel>(QStringLiteral("progressFileName"))->text(), QStringLiteral("long.flac"));
    EXPECT_TRUE(find<OneLineLabel>(QStringLiteral("progressFileName"))->isVisible());
    ASSERT_TRUE(waitForPhase(Phase::Kind::done));

    EXPECT_EQ(labels,
        (QStringList { "Preparing…", "Transcribing… (part 1 of 3)", "Transcribing… (part 2 of 3)",
            "Transcribing… (part 3 of 3)" }));
    EXPECT_EQ(page->section(), Section::resultViewer);
    EXPECT_EQ(resultTitle(), QStringLiteral("long.flac"));
    EXPECT_EQ(resultText(), QStringLiteral("alpha beta"));

    // Back from a finished run resets the service to idle and forgets the file name; the run is
    // now a record, so the recent list shows one row.
    click(QStringLiteral("backButton"));
    EXPECT_EQ(service.phase(), Phase::idle());
    EXPECT_EQ(service.currentFileName(), std::nullopt);
    EXPECT_EQ(page->section(), Section::recentList);
    ASSERT_EQ(rows().size(), 1);
}

TEST_F(FileTranscriptionViewTest, OneChunkShowsNoPartNumbersAndCancelReturnsToIdle)
{
    // Five seconds make one part, and the long name checks that the progress file name stays on
    // one line.
    const QString path = makeSilence(QStringLiteral("a rather long file name for one line.flac"), 5);
    // A reply held back for 1.5 s keeps the run waiting in its request, long enough to cancel it
    // there.
    enqueueLateReply(QStringLiteral("late"), std::chrono::milliseconds(1500));
    service.start(urlOf(path));
    // Once the relay holds the request, the label is plain "Transcribing…", with no part numbers
    // for a single part.
    ASSERT_TRUE(relay.waitForRequests(1, std::chrono::seconds(30)));
    EXPECT_EQ(progressLabel(), QStringLiteral("Transcribing…"));
    const auto *name = find<OneLineLabel>(QStringLiteral("progressFileName"));
    EXPECT_EQ(name->height(), name->fontMetrics().height()) << "one line";

    click(QStringLiteral("cancelButton"));
    EXPECT_EQ(page->section(), Section::dropZone) << "at once";
    // The stopped request ends the run, which deletes its chunk file, and
    // closes its connection before the late reply goes out: nothing can
    // come over it any more. What the ending set off runs to its end.
    EXPECT_TRUE(waitUntil([this]() { return chunkFilesLeft().isEmpty(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(waitUntil([this]() { return relay.abandonedRequests() == 1; }, std::chrono::seconds(30)))
        << "the request goes on after the cancel";
    // Events left behind by the ending run must not move the page away from the drop zone.
    drainEvents();
    EXPECT_EQ(page->section(), Section::dropZone);
    // A cancelled run leaves no record.
    EXPECT_TRUE(history.records().isEmpty());
}

TEST_F(FileTranscriptionViewTest, ResultCopiesAndSavesTheShownTextOnly)
{
    // An AAC file of generated silence; the dots in its name test where the extension is cut.
    const QString path = makeMedia(QStringLiteral("Meeting notes.final.m4a"),
        { "-f", "lavfi", "-i", "anullsrc=r=8000:cl=mono", "-t", "3", "-c:a", "aac" });
    ASSERT_FALSE(path.isEmpty());
    // Non-ASCII letters, an arrow and an emoji check that the text reaches the pasteboard and the
    // files byte for byte as UTF-8.
    const QString words = QStringLiteral("Größe → café 🎙️ and more");
    transcribe(path, words);
    ASSERT_EQ(page->section(), Section::resultViewer);
    EXPECT_EQ(resultTitle(), QStringLiteral("Meeting notes.final.m4a"));

    // Typing into the text changes nothing.
    auto *editor = find<QPlainTextEdit>(QStringLiteral("resultText"));
    editor->setFocus();
    QTest::keyClicks(editor, QStringLiteral("typed"));
    QTest::keyClick(editor, Qt::Key_Backspace);
    EXPECT_EQ(resultText(), words);

    // The pasteboard first holds an image from another program; the copy must replace it with one
    // item that has only the plain text.
    pasteboard->copyFromOtherApp({ { { QStringLiteral("image/png"), QByteArray("png") } } });
    click(QStringLiteral("copyButton"));
    ASSERT_EQ(pasteboard->items().size(), 1);
    EXPECT_EQ(pasteboard->items().first(), (Pasteboard::Item { { Pasteboard::plainTextType, words.toUtf8() } }));

    QTemporaryDir target;
    for (const QString &fileName : { QStringLiteral("notes.txt"), QStringLiteral("notes.md") }) {
        SCOPED_TRACE(fileName.toStdString());
        click(QStringLiteral("saveButton"));
        // Only the last extension is dropped: "Meeting notes.final.m4a" becomes "Meeting
        // notes.final".
        EXPECT_EQ(page->exportName(), QStringLiteral("Meeting notes.final"));
        EXPECT_EQ(page->exportDocument().text, words);
        QFileDialog *dialog = openDialog(QStringLiteral("saveDialog"));
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->nameFilters(), TranscriptDocument::writableNameFilters());
        EXPECT_EQ(QFileInfo(dialog->selectedFiles().value(0)).fileName(), QStringLiteral("Meeting notes.final.txt"));
        // Picking the second filter, the Markdown one, changes the proposed extension from .txt to
        // .md.
        dialog->selectNameFilter(TranscriptDocument::writableNameFilters().at(1));
        EXPECT_EQ(QFileInfo(dialog->selectedFiles().value(0)).fileName(), QStringLiteral("Meeting notes.final.md"))
            << "the proposed name follows the chosen type";
        // Both rounds write the same UTF-8 bytes, whatever the extension.
        choose(dialog, target.filePath(fileName));
        QFile saved(target.filePath(fileName));
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        EXPECT_EQ(saved.readAll(), words.toUtf8());
    }
}

TEST_F(FileTranscriptionViewTest, RecentRowsOpenAndDeleteOnlyAfterConfirmation)
{
    history.add(QStringLiteral("talk.mp3"), QStringLiteral("talk text"), 10);
    history.add(QStringLiteral("lecture.final.wav"), QStringLiteral("lecture text"), 20);
    ASSERT_EQ(rows().size(), 2);
    // Rows are laid out before a click is placed inside one of them.
    drainEvents();

    // A click on the preview text, not on the row's own face, opens the row too.
    QWidget *preview = rows().last()->findChild<QWidget *>(QStringLiteral("recentRowText"));
    // The last row is talk.mp3, added first, since rows list newest first.
    QTest::mouseClick(preview, Qt::LeftButton, {}, preview->rect().center());
    ASSERT_TRUE(page->viewing().has_value());
    EXPECT_EQ(page->section(), Section::resultViewer);
    EXPECT_EQ(resultTitle(), QStringLiteral("talk.mp3"));
    EXPECT_EQ(resultText(), QStringLiteral("talk text"));
    EXPECT_EQ(button(QStringLiteral("backButton"))->toolTip(), QStringLiteral("Back"));
    click(QStringLiteral("saveButton"));
    // Only ".mp3" is cut from talk.mp3.
    EXPECT_EQ(page->exportName(), QStringLiteral("talk"));
    QFileDialog *saveDialog = openDialog(QStringLiteral("saveDialog"));
    ASSERT_NE(saveDialog, nullptr);
    saveDialog->reject();
    drainEvents();
    EXPECT_EQ(page->section(), Section::resultViewer) << "a cancelled save changes nothing";
    click(QStringLiteral("backButton"));
    EXPECT_FALSE(page->viewing().has_value());
    EXPECT_EQ(page->section(), Section::recentList);

    // From the keyboard: the row takes focus and the space bar opens it.
    rows().first()->setFocus(Qt::TabFocusReason);
    // The first row is lecture.final.wav, the newer record.
    QTest::keyClick(rows().first(), Qt::Key_Space);
    ASSERT_TRUE(page->viewing().has_value());
    EXPECT_EQ(resultTitle(), QStringLiteral("lecture.final.wav"));
    click(QStringLiteral("backButton"));

    // Cancel, a dismissal without a button, then "Delete": only the last removes, and only that record.
    const QUuid talkId = history.records().last().id;
    // Each answer with the record count expected after it: Cancel and the dismissal keep 2, and
    // only the confirm leaves 1.
    const std::pair<const char *, int> answers[]
        = { { "cancelDeleteButton", 2 }, { nullptr, 2 }, { "confirmDeleteButton", 1 } };
    for (const auto &[answer, left] : answers) {
        SCOPED_TRACE(answer ? answer : "dismissed");
        rows().last()->findChild<QAbstractButton *>(QStringLiteral("deleteRecordButton"))->click();
        EXPECT_FALSE(page->viewing().has_value()) << "the trash button does not open the row";
        ASSERT_TRUE(page->pendingDelete().has_value());
        EXPECT_EQ(page->pendingDelete()->id, talkId);
        auto *box = page->findChild<QMessageBox *>(QStringLiteral("deleteConfirmation"));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), QStringLiteral("Delete this transcription?"));
        EXPECT_EQ(box->informativeText(),
            QStringLiteral("\"talk.mp3\" will be removed from your recent transcriptions. This can't be undone."));
        if (answer)
            box->findChild<QAbstractButton *>(QString::fromLatin1(answer))->click();
        else
            box->reject();
        drainEvents();
        // Every answer, a dismissal too, clears the pending delete.
        EXPECT_FALSE(page->pendingDelete().has_value());
        EXPECT_EQ(history.records().size(), left);
    }
    // The record left is lecture.final.wav, not talk.mp3.
    EXPECT_NE(history.records().first().id, talkId);
    EXPECT_EQ(rows().size(), 1);
}

// A file name is the user's own text: the confirmation shows it as it is
// spelt, never read as markup.
TEST_F(FileTranscriptionViewTest, TheDeleteConfirmationShowsTheFileNameAsPlainText)
{
    // The angle brackets would read as bold markup if the label took the name as rich text.
    history.add(QStringLiteral("<b>x</b>.mp3"), QStringLiteral("text"), 10);
    ASSERT_EQ(rows().size(), 1);
    rows().first()->findChild<QAbstractButton *>(QStringLiteral("deleteRecordButton"))->click();
    auto *box = page->findChild<QMessageBox *>(QStringLiteral("deleteConfirmation"));
    ASSERT_NE(box, nullptr);
    // QMessageBox gives its informative text label this object name.
    auto *detail = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->textFormat(), Qt::PlainText);
    EXPECT_EQ(detail->text(),
        QStringLiteral("\"<b>x</b>.mp3\" will be removed from your recent transcriptions. This can't be undone."));
    // The folder is named at build time; mkpath makes it when missing and also succeeds when it
    // exists.
    QDir().mkpath(QStringLiteral(ZEMBRA_SCREENSHOT_DIR));
    drainEvents();
    EXPECT_TRUE(box->grab().save(QStringLiteral(ZEMBRA_SCREENSHOT_DIR "/file_transcription_delete_confirmation.png")));
    box->reject();
    drainEvents();
}

TEST_F(FileTranscriptionViewTest, DropsTakeOnlyTheFirstLocalFile)
{
    const QString first = makeSilence(QStringLiteral("first.flac"), 3);
    const QString second = makeSilence(QStringLiteral("second.flac"), 4);

    // Each refused case is a full drag: the enter is refused, so no drop is sent.
    EXPECT_FALSE(dragAndDrop({})) << "no URL";
    EXPECT_FALSE(dragAndDrop({ QUrl(relay.baseURL(Route::frontDoor) + QStringLiteral("/talk.mp3")) }))
        << "a web address";
    EXPECT_FALSE(dragAndDrop({ QUrl(QStringLiteral("file://fileserver/share/talk.mp3")) })) << "a remote share";
    // Only the first URL is judged: a web address first refuses the drag, even with a local file
    // after it.
    EXPECT_FALSE(dragAndDrop({ QUrl(QStringLiteral("https://example.com/a.mp3")), urlOf(first) }))
        << "the first item decides";
    EXPECT_FALSE(dragAndDrop({ urlOf(media.path()) })) << "a folder";
    EXPECT_FALSE(dragAndDrop({ urlOf(media.filePath(QStringLiteral("gone.flac"))) })) << "a file that is not there";
    const QString pipe = media.filePath(QStringLiteral("pipe.flac"));
    // A FIFO has a path on disk but is not a regular file; mkfifo fails if the name already
    // exists.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    EXPECT_FALSE(dragAndDrop({ urlOf(pipe) })) << "a pipe";
    // None of the refused drags leaves the page in its targeted state.
    EXPECT_FALSE(page->isDropTargeted());

    // Hover only: the enter is accepted and the page stays targeted until the leave event.
    EXPECT_TRUE(dragAndDrop({ urlOf(first) }, false));
    EXPECT_TRUE(page->isDropTargeted());
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(page.get(), &leave);
    EXPECT_FALSE(page->isDropTargeted());
    drainEvents();
    EXPECT_EQ(service.phase(), Phase::idle()) << "hovering starts nothing";

    // A default answer serves any number of requests, so extra runs set off by the drop would
    // still be answered and would show in the request count.
    relay.setDefaultResponse(Route::direct, Response::transcript(QStringLiteral("dropped")));
    // Three URLs, the later two duplicates, yet only first.flac runs.
    EXPECT_TRUE(dragAndDrop({ urlOf(first), urlOf(second), urlOf(second) }));
    EXPECT_FALSE(page->isDropTargeted());
    ASSERT_TRUE(waitForPhase(Phase::Kind::done));
    EXPECT_EQ(service.currentFileName(), QStringLiteral("first.flac"));
    ASSERT_EQ(relay.requests().size(), 1);
    // The duration header shows the upload came from first.flac, 3 s long, not second.flac, 4 s.
    EXPECT_EQ(relay.requests().first().header("X-Audio-Duration"), QByteArray("3.0"));

    EXPECT_EQ(page->section(), Section::resultViewer);
    // Once a result is shown, drops are refused.
    EXPECT_FALSE(dragAndDrop({ urlOf(second) })) << "only the idle section takes drops";
}

TEST_F(FileTranscriptionViewTest, NewFileReplacesAnOpenRecordOnlyWhenAFileIsChosen)
{
    history.add(QStringLiteral("talk.mp3"), QStringLiteral("talk text"), 10);
    rows().first()->click();
    ASSERT_TRUE(page->viewing().has_value());

    click(QStringLiteral("newFileButton"));
    QFileDialog *chooser = openDialog(QStringLiteral("fileChooser"));
    ASSERT_NE(chooser, nullptr);
    // The chooser takes one file that already exists.
    EXPECT_EQ(chooser->fileMode(), QFileDialog::ExistingFile);
    // Cancelling keeps the open record shown.
    chooser->reject();
    drainEvents();
    EXPECT_TRUE(page->viewing().has_value());
    EXPECT_EQ(page->section(), Section::resultViewer);

    const QString path = makeSilence(QStringLiteral("chosen.flac"), 3);
    // A 300 ms delay holds the run in progress long enough for the progress section to appear.
    enqueueLateReply(QStringLiteral("chosen words"), std::chrono::milliseconds(300));
    click(QStringLiteral("newFileButton"));
    chooser = openDialog(QStringLiteral("fileChooser"));
    ASSERT_NE(chooser, nullptr);
    choose(chooser, path);
    // Choosing a file closes the open record at once.
    EXPECT_FALSE(page->viewing().has_value());
    ASSERT_TRUE(waitUntil([&]() { return page->section() == Section::progress; }));
    ASSERT_TRUE(waitForPhase(Phase::Kind::done));
    EXPECT_EQ(resultTitle(), QStringLiteral("chosen.flac"));
    EXPECT_EQ(resultText(), QStringLiteral("chosen words"));
}

TEST_F(FileTranscriptionViewTest, AnEmptyResultIsShownButNotListed)
{
    // A transcript of only spaces is trimmed to empty text.
    transcribe(makeSilence(QStringLiteral("quiet.flac"), 3), QStringLiteral("  "));
    EXPECT_EQ(page->section(), Section::resultViewer);
    EXPECT_EQ(resultText(), QString());
    click(QStringLiteral("backButton"));
    // No record was added, so Back goes to the drop zone, not to the recent list.
    EXPECT_EQ(page->section(), Section::dropZone);
    EXPECT_TRUE(history.records().isEmpty());
}

TEST_F(FileTranscriptionViewTest, AFailureShowsTheServicesMessageAndTryAnotherFileGoesBackToIdle)
{
    // The error body says "boom", but the page shows a fixed message with the HTTP status only.
    relay.enqueue(Route::direct, Response::json(500, R"({"error":"boom"})"));
    service.start(urlOf(makeSilence(QStringLiteral("tone.flac"), 3)));
    ASSERT_TRUE(waitForPhase(Phase::Kind::failed));
    EXPECT_EQ(page->section(), Section::failure);
    EXPECT_EQ(find<QLabel>(QStringLiteral("failureMessage"))->text(),
        QStringLiteral("Transcription service error (HTTP 500). Please try again."));
    click(QStringLiteral("tryAnotherFileButton"));
    EXPECT_EQ(page->section(), Section::dropZone);
    EXPECT_EQ(service.phase(), Phase::idle());
    drainEvents();
    // Try another file only goes back to idle; it opens no chooser.
    EXPECT_EQ(page->findChild<QFileDialog *>(), nullptr) << "the chooser does not open";
}

// A file named like an MP3 that is in truth a live playlist of itself, as
// the chooser offers it: FFmpeg left to itself would reload it for good. It
// is refused at once, the page tells why, and nothing goes on reading it.
TEST_F(FileTranscriptionViewTest, APlaylistChosenAsAFileEndsOnTheFailureSectionWithTheReason)
{
    const QString list = media.filePath(QStringLiteral("one.mp3"));
    ASSERT_TRUE(MediaFixtures::makeSelfNamingLivePlaylist(list));
    click(QStringLiteral("chooseFileButton"));
    QFileDialog *chooser = openDialog(QStringLiteral("fileChooser"));
    ASSERT_NE(chooser, nullptr);
    choose(chooser, list);
    ASSERT_TRUE(waitForPhase(Phase::Kind::failed, std::chrono::seconds(30)));
    EXPECT_EQ(page->section(), Section::failure);
    EXPECT_EQ(find<QLabel>(QStringLiteral("failureMessage"))->text(), MediaFileSource::playlistText);
    // Exactly one line with this mark is logged, naming the file and giving the same reason as the
    // page.
    EXPECT_EQ(logLines(QStringLiteral("🔴 [FileXcr]")),
        QStringList { QStringLiteral("🔴 [FileXcr] Failed one.mp3: ") + MediaFileSource::playlistText });
    // Waits up to 10 s for the global pool's tasks to end: no reader of the playlist is left
    // running.
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(10000)) << "something still reads the file";
    // The file is refused before any upload: no request was sent and no part files are left.
    EXPECT_TRUE(relay.requests().isEmpty());
    EXPECT_TRUE(chunkFilesLeft().isEmpty());

    const QString folder = QStringLiteral(ZEMBRA_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    drainEvents();
    EXPECT_TRUE(page->grab().save(folder + QStringLiteral("/file_transcription_playlist_refused.png")));
}

// Two MP3s joined end to end, stereo speech then the same in mono, as a user
// joins recordings: the channel count changes mid-file. Chosen on the page,
// each run ends with the transcript, the whole of the audio uploaded.
TEST_F(FileTranscriptionViewTest, AFileWhoseChannelCountChangesMidwayEndsWithItsTranscriptEveryTime)
{
    const QString joined = media.filePath(QStringLiteral("Joined recordings.mp3"));
    ASSERT_TRUE(makeJoinedMp3(joined, { { 440, 3, 44100, 2 }, { 660, 2, 44100, 1 } }));
    const QString text = QStringLiteral("First in stereo, then the same again in mono.");
    for (int attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE(attempt);
        relay.enqueue(Route::direct, Response::transcript(text));
        // From the second attempt on a record exists, so the page shows the recent list and its
        // own button.
        click(attempt == 1 ? QStringLiteral("chooseFileButton") : QStringLiteral("transcribeAFileButton"));
        QFileDialog *chooser = openDialog(QStringLiteral("fileChooser"));
        ASSERT_NE(chooser, nullptr);
        // Only phases recorded from here on belong to this attempt, so the last attempt's done is
        // not mistaken for this one's end.
        const qsizetype from = phases.size();
        choose(chooser, joined);
        ASSERT_TRUE(waitUntil([&]() {
            return std::any_of(phases.cbegin() + from, phases.cend(), [](const Phase &phase) {
                return phase.kind() == Phase::Kind::done || phase.kind() == Phase::Kind::failed;
            });
        }));
        // A run that ends in failure stops the test here, before the page checks.
        ASSERT_EQ(service.phase(), Phase::done(text));
        EXPECT_EQ(page->section(), Section::resultViewer);
        EXPECT_EQ(resultTitle(), QStringLiteral("Joined recordings.mp3"));
        EXPECT_EQ(resultText(), text);

        // Both parts went up: five seconds of the upload format.
        const QString uploaded = media.filePath(QStringLiteral("uploaded.m4a"));
        QFile upload(uploaded);
        ASSERT_TRUE(upload.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The file part of the last request is written out so its format and length can be probed.
        upload.write(uploadedFileBytes(relay.requests().last()));
        upload.close();
        const MediaFixtures::Probe probed = MediaFixtures::probe(uploaded);
        // Whatever the source channels, the upload is AAC at 16000 Hz with one channel.
        EXPECT_EQ(probed.stream, QStringLiteral("aac,16000,1"));
        // Within 0.15 s of five seconds, so neither part of the joined file was dropped.
        EXPECT_NEAR(probed.duration, 5.0, 0.15);
        EXPECT_TRUE(chunkFilesLeft().isEmpty());

        if (attempt == 3) {
            const QString folder = QStringLiteral(ZEMBRA_SCREENSHOT_DIR);
            QDir().mkpath(folder);
            drainEvents();
            EXPECT_TRUE(page->grab().save(folder + QStringLiteral("/file_transcription_joined_channels_result.png")));
        }
        click(QStringLiteral("backButton"));
        ASSERT_EQ(page->section(), Section::recentList);
    }
    // Each attempt added a record: three rows.
    EXPECT_EQ(rows().size(), 3);
}

TEST_F(FileTranscriptionViewTest, ComingBackToThePageShowsTheSameRunButNoOpenRecord)
{
    history.add(QStringLiteral("talk.mp3"), QStringLiteral("talk text"), 10);
    rows().first()->click();
    ASSERT_TRUE(page->viewing().has_value());

    enqueueLateReply(QStringLiteral("late"), std::chrono::milliseconds(1500));
    // The run starts while a record is open, and its reply is held back for 1.5 s.
    service.start(urlOf(makeSilence(QStringLiteral("tone.flac"), 3)));
    ASSERT_TRUE(relay.waitForRequests(1, std::chrono::seconds(30)));
    EXPECT_EQ(page->section(), Section::resultViewer) << "an open record hides the run";

    // A new page on the same service and history, as when the user comes back: it shows the run in
    // progress, not the record the old page had open.
    page = std::make_unique<FileTranscriptionView>(service, history);
    EXPECT_FALSE(page->viewing().has_value());
    EXPECT_EQ(page->section(), Section::progress);
    EXPECT_EQ(progressLabel(), QStringLiteral("Transcribing…"));
    ASSERT_TRUE(waitForPhase(Phase::Kind::done));
    EXPECT_EQ(page->section(), Section::resultViewer);
}

// Pictures of the five sections for review, each checked for drawn ink.
TEST_F(FileTranscriptionViewTest, Screenshots)
{
    const QString folder = QStringLiteral(ZEMBRA_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    // Counts dark pixels, gray below 110, on every second row and column, a quarter of the pixels;
    // more than 50 means the section drew real content.
    const auto save = [&](const QString &name) {
        drainEvents();
        const QImage image = page->grab().toImage();
        int ink = 0;
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2)
                ink += qGray(image.pixel(x, y)) < 110 ? 1 : 0;
        EXPECT_GT(ink, 50) << name.toStdString();
        EXPECT_TRUE(image.save(folder + QStringLiteral("/file_transcription_") + name + QStringLiteral(".png")));
    };

    ASSERT_EQ(page->section(), Section::dropZone);
    save(QStringLiteral("drop_zone"));

    Response late = Response::transcript(QStringLiteral(
        "Welcome to the quarterly planning meeting. Today we look at the roadmap, the hiring plan and the budget.\n\n"
        "First, the roadmap: the file transcription feature ships next month."));
    // The 800 ms delay holds the run in progress while it is grabbed.
    late.delay = std::chrono::milliseconds(800);
    relay.enqueue(Route::direct, late);
    service.start(urlOf(makeSilence(QStringLiteral("Quarterly planning meeting.flac"), 3)));
    ASSERT_TRUE(relay.waitForRequests(1, std::chrono::seconds(30)));
    ASSERT_EQ(page->section(), Section::progress);
    save(QStringLiteral("progress"));

    ASSERT_TRUE(waitForPhase(Phase::Kind::done));
    save(QStringLiteral("result"));

    click(QStringLiteral("backButton"));
    // The first record is then five minutes old, so the two rows show different dates.
    platform.clock().setWallTime(platform.clock().wallNow().addSecs(5 * 60));
    history.add(QStringLiteral("Interview with the design team.mp3"), QStringLiteral("We started with sketches."), 600);
    ASSERT_EQ(page->section(), Section::recentList);
    save(QStringLiteral("recent_list"));

    relay.enqueue(Route::direct, Response::json(500, R"({"error":"boom"})"));
    service.start(urlOf(makeSilence(QStringLiteral("tone.flac"), 3)));
    ASSERT_TRUE(waitForPhase(Phase::Kind::failed));
    const auto *message = find<QLabel>(QStringLiteral("failureMessage"));
    // The failure message must be tall enough for all its wrapped lines at its current width.
    EXPECT_GE(message->height(), message->heightForWidth(message->width())) << "every wrapped line has room";
    save(QStringLiteral("failure"));
}

} // namespace

namespace {

// The page the main window makes, with no arguments, follows the program's
// shared service and recent list.
TEST(FileTranscriptionViewShared, ANewPageFollowsTheSharedServiceAndHistory)
{
    TestPlatform platform;
    FileTranscriptionHistory &shared = FileTranscriptionHistory::shared();
    // The shared history lives past this test, so it is cleared before and after.
    shared.clear();
    FileTranscriptionView page;
    EXPECT_EQ(page.section(), FileTranscriptionView::Section::dropZone);
    shared.add(QStringLiteral("talk.mp3"), QStringLiteral("words"), 1);
    EXPECT_EQ(page.section(), FileTranscriptionView::Section::recentList);
    // A web address makes the shared run fail, and the page follows with the failure section.
    FileTranscriptionService::shared().start(QUrl(QStringLiteral("https://example.com/talk.mp3")));
    EXPECT_TRUE(waitUntil([&]() { return page.section() == FileTranscriptionView::Section::failure; }));
    // The reset returns the service to idle; with a record in the history the page shows the
    // recent list.
    FileTranscriptionService::shared().reset();
    EXPECT_EQ(page.section(), FileTranscriptionView::Section::recentList);
    shared.clear();
}

} // namespace
