#pragma once

#include "file_transcription/FileTranscriptionRecord.h"
#include "file_transcription/TranscriptDocument.h"

#include <QList>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <optional>

class DropZoneSection;
class FileTranscriptionHistory;
class FileTranscriptionService;
class QFileDialog;
class QMessageBox;
class QStackedLayout;
class RecentTranscriptionsList;
class TranscriptResultViewer;
class TranscriptionFailureSection;
class TranscriptionProgressSection;

// The Transcribe File page: choose or drop a file, follow and cancel its
// transcription, read, copy and save the result, and reopen or delete recent
// results. It shows exactly one section, chosen afresh from the open recent
// result, the service's phase and whether recent results exist. Everything it
// shows comes from the shared service and history, which outlive the page; its
// own state (open result, pending delete, dialogs) lives and dies with it.
//
// The file chooser, the save dialog and the delete confirmation are
// window-modal children named "fileChooser", "saveDialog" and
// "deleteConfirmation"; tests answer them like a user would.
class FileTranscriptionView final : public QWidget
{
    Q_OBJECT

public:
    enum class Section { dropZone, recentList, progress, resultViewer, failure };

    static inline const QString navigationTitle = QStringLiteral("Transcribe File");

    // The page over the program's shared service and history.
    explicit FileTranscriptionView(QWidget *parent = nullptr);
    FileTranscriptionView(
        FileTranscriptionService &service, FileTranscriptionHistory &history, QWidget *parent = nullptr);
    ~FileTranscriptionView() override;

    Section section() const { return m_section; }
    const std::optional<FileTranscriptionRecord> &viewing() const { return m_viewing; }
    const std::optional<FileTranscriptionRecord> &pendingDelete() const { return m_pendingDelete; }
    bool isDropTargeted() const { return m_isDropTargeted; }
    const TranscriptDocument &exportDocument() const { return m_exportDoc; }
    QString exportName() const { return m_exportName; }

    // The chooser's file types: audio and video files.
    static QStringList acceptedNameFilters();
    // The file a drop of `urls` would start: the first URL when it names a regular
    // file on this machine, none otherwise (an empty list, a web address, a remote
    // share, a folder, a pipe or device, a file that is not there).
    static std::optional<QUrl> droppedFile(const QList<QUrl> &urls);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void refresh();
    void showSection(Section section);
    bool idleSectionShown() const;
    void setDropTargeted(bool targeted);

    void openImporter();
    void openChosenFile(const QUrl &url);
    void openExporter();
    void askToDelete(const FileTranscriptionRecord &record);
    void goBack();
    void copyShownText();

    FileTranscriptionService &m_service;
    FileTranscriptionHistory &m_history;

    QStackedLayout *m_stack = nullptr;
    DropZoneSection *m_dropZone = nullptr;
    RecentTranscriptionsList *m_recentList = nullptr;
    TranscriptionProgressSection *m_progress = nullptr;
    TranscriptResultViewer *m_resultViewer = nullptr;
    TranscriptionFailureSection *m_failure = nullptr;
    QPointer<QFileDialog> m_importer;
    QPointer<QFileDialog> m_exporter;
    QPointer<QMessageBox> m_deleteConfirmation;

    Section m_section = Section::dropZone;
    std::optional<FileTranscriptionRecord> m_viewing;
    std::optional<FileTranscriptionRecord> m_pendingDelete;
    bool m_isDropTargeted = false;
    TranscriptDocument m_exportDoc;
    QString m_exportName = QStringLiteral("Transcription");
};
