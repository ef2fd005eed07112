/*
 * Builds the file transcription page on the run fixture's service and history and checks its
 * accessible tree in three states: empty, with one recent record, and with that record opened in
 * the result viewer. A fake pasteboard is installed for as long as the fixture lives.
 */
#include "TranscriptionRunFixture.h"
#include "pages/file_transcription/FileTranscriptionView.h"
#include "platform/Pasteboard.h"
#include "platform/Platform.h"
#include "support/AccessibleTree.h"
#include "support/FakePasteboard.h"

#include <QAbstractButton>

#include <gtest/gtest.h>

namespace {

class FileTranscriptionAccessibilityTest : public TranscriptionRunFixture
{
protected:
    void expectEveryControlNamedAndReachable()
    {
        // Queued events run first, so the section just switched to is shown and laid out before
        // its tree is walked.
        drainEvents();
        EXPECT_EQ(AccessibleTree::problems(page.get()), "");
    }

    std::shared_ptr<FakePasteboard> pasteboard = std::make_shared<FakePasteboard>();
    // Declared after pasteboard, so it is built from the pointer that already exists.
    ScopedService<Pasteboard> installedPasteboard { pasteboard };
    std::unique_ptr<FileTranscriptionView> page;
};

TEST_F(FileTranscriptionAccessibilityTest, EveryControlHasANameAndTakesTheKeyboardInEachSection)
{
    page = std::make_unique<FileTranscriptionView>(service, history);
    page->resize(760, 520);
    page->show();
    {
        SCOPED_TRACE("empty");
        expectEveryControlNamedAndReachable();
    }
    // Adding a record moves the page that is already shown from the drop zone to the recent list,
    // without any click.
    history.add(QStringLiteral("talk.mp3"), QStringLiteral("talk text"), 10);
    {
        SCOPED_TRACE("recent files");
        expectEveryControlNamedAndReachable();
    }
    auto *row = page->findChild<QAbstractButton *>(QStringLiteral("recentRow"));
    ASSERT_NE(row, nullptr);
    row->click();
    ASSERT_EQ(page->section(), FileTranscriptionView::Section::resultViewer);
    {
        SCOPED_TRACE("result");
        expectEveryControlNamedAndReachable();
    }
}

} // namespace
