/*
 * Drives the Transcribe File page by showing one stacked section at a time. refresh chooses it
 * from an open recent record first, then the service's phase, then whether history is empty, and
 * reruns on every phase, file-name and history change. Drops are accepted only while the drop zone
 * or recent list shows and droppedFile approves the first URL; drops and the file chooser both end
 * in the service's start. The file chooser and the save dialog are not reopened while one is open,
 * and the delete confirmation passes its record through m_pendingDelete until it finishes.
 */
#include "pages/file_transcription/FileTranscriptionView.h"

#include "pages/file_transcription/DropZoneSection.h"
#include "file_transcription/FileTranscriptionHistory.h"
#include "file_transcription/FileTranscriptionService.h"
#include "pages/file_transcription/RecentTranscriptionsList.h"
#include "pages/file_transcription/TranscriptResultViewer.h"
#include "pages/file_transcription/TranscriptionFailureSection.h"
#include "pages/file_transcription/TranscriptionProgressSection.h"
#include "platform/Pasteboard.h"
#include "platform/Platform.h"
#include "ui/PageStyle.h"

#include <QAbstractButton>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

// Part numbers appear only when the work is split into two or more chunks; chunk 2 of 5 reads
// "Transcribing… (part 2 of 5)".
QString progressLabel(const FileTranscriptionService::Phase &phase)
{
    if (phase.kind() == FileTranscriptionService::Phase::Kind::preparing)
        return QStringLiteral("Preparing…");
    if (phase.of() < 2)
        return QStringLiteral("Transcribing…");
    return QStringLiteral("Transcribing… (part %1 of %2)").arg(phase.chunk()).arg(phase.of());
}

} // namespace

FileTranscriptionView::FileTranscriptionView(QWidget *parent)
    : FileTranscriptionView(FileTranscriptionService::shared(), FileTranscriptionHistory::shared(), parent)
{
}

FileTranscriptionView::FileTranscriptionView(
    FileTranscriptionService &service, FileTranscriptionHistory &history, QWidget *parent)
    : QWidget(parent)
    , m_service(service)
    , m_history(history)
{
    setObjectName(QStringLiteral("fileTranscriptionView"));
    setWindowTitle(navigationTitle);
    // Lets this page's own drag handlers decide what is accepted.
    setAcceptDrops(true);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_stack = new QStackedLayout;
    outer->addLayout(m_stack);

    m_dropZone = new DropZoneSection(this);
    m_recentList = new RecentTranscriptionsList(this);
    m_progress = new TranscriptionProgressSection(this);
    m_resultViewer = new TranscriptResultViewer(this);
    m_failure = new TranscriptionFailureSection(this);
    // In the order of Section.
    for (QWidget *section :
        { static_cast<QWidget *>(m_dropZone), static_cast<QWidget *>(m_recentList), static_cast<QWidget *>(m_progress),
            static_cast<QWidget *>(m_resultViewer), static_cast<QWidget *>(m_failure) })
        m_stack->addWidget(section);

    connect(m_dropZone, &DropZoneSection::chooseFileRequested, this, &FileTranscriptionView::openImporter);
    connect(
        m_recentList, &RecentTranscriptionsList::transcribeFileRequested, this, &FileTranscriptionView::openImporter);
    connect(
        m_recentList, &RecentTranscriptionsList::openRequested, this, [this](const FileTranscriptionRecord &record) {
            // An opened record overrides the phase display until goBack clears m_viewing.
            m_viewing = record;
            refresh();
        });
    connect(m_recentList, &RecentTranscriptionsList::deleteRequested, this, &FileTranscriptionView::askToDelete);
    // Cancel goes straight to the service; the page changes only when the resulting phaseChanged
    // arrives.
    connect(m_progress, &TranscriptionProgressSection::cancelRequested, &m_service, &FileTranscriptionService::cancel);
    connect(m_resultViewer, &TranscriptResultViewer::backRequested, this, &FileTranscriptionView::goBack);
    connect(m_resultViewer, &TranscriptResultViewer::copyRequested, this, &FileTranscriptionView::copyShownText);
    connect(m_resultViewer, &TranscriptResultViewer::saveRequested, this, &FileTranscriptionView::openExporter);
    connect(m_resultViewer, &TranscriptResultViewer::newFileRequested, this, &FileTranscriptionView::openImporter);
    connect(
        m_failure, &TranscriptionFailureSection::tryAnotherFileRequested, &m_service, &FileTranscriptionService::reset);

    connect(&m_service, &FileTranscriptionService::phaseChanged, this, &FileTranscriptionView::refresh);
    connect(&m_service, &FileTranscriptionService::currentFileNameChanged, this, &FileTranscriptionView::refresh);
    connect(&m_history, &FileTranscriptionHistory::recordsChanged, this, [this]() {
        // Rows are rebuilt before refresh, so the idle choice between list and drop zone matches
        // the rows shown.
        m_recentList->setRecords(m_history.records());
        refresh();
    });
    // Initial fill; the connections above cover only later changes.
    m_recentList->setRecords(m_history.records());
    refresh();
}

FileTranscriptionView::~FileTranscriptionView() = default;

QStringList FileTranscriptionView::acceptedNameFilters()
{
    // The audio and video containers the decoder reads; the names match in any letter case.
    return { QStringLiteral("Audio and Video Files (*.mp3 *.m4a *.m4b *.aac *.wav *.wave *.aif *.aiff *.aifc *.caf "
                            "*.flac *.ogg *.oga *.opus *.wma *.amr *.mka *.ac3 *.mp2 *.mp4 *.m4v *.mov *.qt *.mkv "
                            "*.webm *.avi *.mpg *.mpeg *.3gp *.3g2 *.wmv *.flv *.ogv *.mts *.m2ts)") };
}

std::optional<QUrl> FileTranscriptionView::droppedFile(const QList<QUrl> &urls)
{
    if (urls.isEmpty())
        return std::nullopt;
    // Only a file on this machine: a web address or a share on another host
    // would have the decoder fetch it. And only a regular file: a folder holds
    // nothing to decode, and a pipe or a device would keep the decoder waiting.
    const QUrl &first = urls.first();
    // A non-empty host rejects file URLs that name another machine, such as a share on a server.
    if (!first.isLocalFile() || !first.host().isEmpty() || first.toLocalFile().isEmpty())
        return std::nullopt;
    // isFile is false for folders, missing paths and special files such as pipes and devices.
    if (!QFileInfo(first.toLocalFile()).isFile())
        return std::nullopt;
    return first;
}

void FileTranscriptionView::refresh()
{
    using Kind = FileTranscriptionService::Phase::Kind;
    // An open record wins over whatever the service is doing, even a transcription still running.
    if (m_viewing) {
        m_resultViewer->setContent(m_viewing->fileName, m_viewing->text);
        showSection(Section::resultViewer);
        return;
    }
    const FileTranscriptionService::Phase phase = m_service.phase();
    switch (phase.kind()) {
    case Kind::idle:
        // Idle with no history shows the drop zone; with any records the list.
        showSection(m_history.records().isEmpty() ? Section::dropZone : Section::recentList);
        break;
    case Kind::preparing:
    case Kind::transcribing:
        m_progress->setContent(progressLabel(phase), m_service.currentFileName());
        showSection(Section::progress);
        break;
    case Kind::done:
        // Falls back to "Transcription" as the title when the service has no file name.
        m_resultViewer->setContent(m_service.currentFileName().value_or(QStringLiteral("Transcription")), phase.text());
        showSection(Section::resultViewer);
        break;
    case Kind::failed:
        m_failure->setMessage(phase.message());
        showSection(Section::failure);
        break;
    }
}

void FileTranscriptionView::showSection(Section section)
{
    m_section = section;
    // The index cast depends on the widgets having been added in Section order; reordering either
    // one shows the wrong widget.
    m_stack->setCurrentIndex(static_cast<int>(section));
    // A hover that began over the idle section ends with it.
    if (!idleSectionShown())
        setDropTargeted(false);
}

bool FileTranscriptionView::idleSectionShown() const
{
    return m_section == Section::dropZone || m_section == Section::recentList;
}

void FileTranscriptionView::setDropTargeted(bool targeted)
{
    m_isDropTargeted = targeted;
    m_dropZone->setTargeted(targeted);
    m_recentList->setTargeted(targeted);
}

void FileTranscriptionView::dragEnterEvent(QDragEnterEvent *event)
{
    // Refused drags are ignored, so the pointer shows no drop and no highlight appears.
    if (!idleSectionShown() || !droppedFile(event->mimeData()->urls())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    setDropTargeted(true);
}

void FileTranscriptionView::dragMoveEvent(QDragMoveEvent *event)
{
    // Rechecked on each move: if a section change cleared the highlight mid-drag, the drop stops
    // being offered.
    if (idleSectionShown() && m_isDropTargeted)
        event->acceptProposedAction();
    else
        event->ignore();
}

void FileTranscriptionView::dragLeaveEvent(QDragLeaveEvent *event)
{
    setDropTargeted(false);
    QWidget::dragLeaveEvent(event);
}

void FileTranscriptionView::dropEvent(QDropEvent *event)
{
    // The highlight is cleared first, whatever the outcome, and the URLs are checked again in case
    // the file changed since the drag entered.
    setDropTargeted(false);
    const std::optional<QUrl> file = idleSectionShown() ? droppedFile(event->mimeData()->urls()) : std::nullopt;
    if (!file) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // No m_viewing reset is needed here: an idle section shows only while no record is open.
    m_service.start(*file);
}

void FileTranscriptionView::openImporter()
{
    // One chooser at a time; the QPointer becomes null once WA_DeleteOnClose deletes the dialog.
    if (m_importer)
        return;
    auto *dialog = new QFileDialog(this);
    dialog->setObjectName(QStringLiteral("fileChooser"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilters(acceptedNameFilters());
    // The type list names the kinds of file; its long pattern list would only crowd it.
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    // Only a local path comes back; cancelling leaves everything as it was.
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString &path) {
        if (!path.isEmpty())
            openChosenFile(QUrl::fromLocalFile(path));
    });
    m_importer = dialog;
    // open() is window-modal and returns at once; the choice arrives later through fileSelected.
    dialog->open();
}

void FileTranscriptionView::openChosenFile(const QUrl &url)
{
    // Clears any open record so refresh shows the new run's phase rather than the old result.
    m_viewing.reset();
    m_service.start(url);
    refresh();
}

void FileTranscriptionView::openExporter()
{
    if (m_exporter)
        return;
    // Snapshot of the shown text and title, taken when the dialog opens.
    m_exportDoc = TranscriptDocument { m_resultViewer->text() };
    m_exportName = TranscriptDocument::proposedName(m_resultViewer->title());
    auto *dialog = new QFileDialog(this);
    dialog->setObjectName(QStringLiteral("saveDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    const QStringList filters = TranscriptDocument::writableNameFilters();
    dialog->setNameFilters(filters);
    // The first writable filter is the default type, and its suffix is appended to names typed
    // without one.
    dialog->selectNameFilter(filters.first());
    dialog->setDefaultSuffix(TranscriptDocument::defaultSuffix(filters.first()));
    connect(dialog, &QFileDialog::filterSelected, dialog, [dialog](const QString &filter) {
        // The old suffix is read before it is replaced, so the typed name can be matched against
        // it.
        const QString previous = QLatin1Char('.') + dialog->defaultSuffix();
        dialog->setDefaultSuffix(TranscriptDocument::defaultSuffix(filter));
        // The proposed name follows the chosen type, so "Markdown" does not save "notes.txt".
        const QString typed = QFileInfo(dialog->selectedFiles().value(0)).fileName();
        // Typing "notes.txt" and then switching type swaps only the trailing ".txt" for the new
        // suffix; names without the old suffix are left as typed.
        if (typed.endsWith(previous))
            dialog->selectFile(typed.chopped(previous.size()) + QLatin1Char('.') + dialog->defaultSuffix());
    });
    dialog->selectFile(m_exportName + QLatin1Char('.') + TranscriptDocument::defaultSuffix(filters.first()));
    // The document is copied: a later change of the shown result does not change what is saved.
    // A failed write reports nothing, like a cancelled dialog.
    connect(dialog, &QFileDialog::fileSelected, this,
        [document = m_exportDoc](const QString &path) { document.write(path); });
    m_exporter = dialog;
    dialog->open();
}

void FileTranscriptionView::askToDelete(const FileTranscriptionRecord &record)
{
    // At most one confirmation is open: a second request closes the first before taking its place.
    if (m_deleteConfirmation)
        m_deleteConfirmation->close();
    m_pendingDelete = record;
    auto *box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("deleteConfirmation"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("Delete this transcription?"));
    // Plain text, so a file name holding markup characters is shown literally.
    box->setTextFormat(Qt::PlainText);
    box->setText(QStringLiteral("Delete this transcription?"));
    PageStyle::setPlainInformativeText(box,
        QLatin1Char('"') + record.fileName
            + QStringLiteral("\" will be removed from your recent transcriptions. This can't be undone."));
    QPushButton *remove = box->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("confirmDeleteButton"));
    QPushButton *cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelDeleteButton"));
    // Cancel is both the default and the escape button, so Return or Escape never deletes.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // However the dialog ends, nothing waits for confirmation afterwards.
    connect(box, &QMessageBox::finished, this, [this, box, remove]() {
        // Deletes only when the captured Delete button ended the dialog and a record is still
        // pending.
        if (box->clickedButton() == remove && m_pendingDelete)
            m_history.deleteRecord(m_pendingDelete->id);
        m_pendingDelete.reset();
    });
    m_deleteConfirmation = box;
    box->open();
}

void FileTranscriptionView::goBack()
{
    // Back from a reopened record returns to the idle section; back from a finished run resets the
    // service, and its phaseChanged redraws the page.
    if (m_viewing) {
        m_viewing.reset();
        refresh();
        return;
    }
    m_service.reset();
}

void FileTranscriptionView::copyShownText()
{
    Pasteboard &pasteboard = Platform::service<Pasteboard>();
    pasteboard.clearContents();
    // One pasteboard item with a single plain-text representation holding the shown text as UTF-8.
    pasteboard.writeItems({ { { Pasteboard::plainTextType, m_resultViewer->text().toUtf8() } } });
}
