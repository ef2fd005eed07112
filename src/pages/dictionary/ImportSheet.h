#pragma once

#include "dictionary/DictionaryEntry.h"
#include "dictionary/DictionaryService.h"

#include <QDialog>
#include <QPointer>
#include <QUrl>

#include <optional>

class ImportDropZone;
class QFileDialog;
class QLabel;
class QStackedLayout;

// The sheet that brings a dictionary export back: one JSON file, chosen in
// the file chooser (a child named "importFileChooser") or dropped on the drop
// zone, is decoded and counted, then merged into the dictionary or put in its
// place. It closes after a successful import or on Cancel/Escape.
class ImportSheet final : public QDialog
{
    Q_OBJECT

public:
    // Larger files are refused before they are read: a dictionary export of
    // even tens of thousands of entries stays far below this.
    static constexpr qint64 maximumFileBytes = 4 * 1024 * 1024;

    explicit ImportSheet(DictionaryService &service, QWidget *parent = nullptr);

    const std::optional<QList<DictionaryEntry>> &pendingEntries() const { return m_pendingEntries; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    bool isDropTargeted() const { return m_isDropTargeted; }

    // The file behind a chosen or dropped URL, read and decoded.
    void loadFile(const QUrl &url);
    void importPending(DictionaryService::ImportMode mode);
    // A drop of `urls`: the first one is taken, the others ignored.
    void handleDrop(const QList<QUrl> &urls);

    // "Found 1 entry", "Found 12 entries".
    static QString foundText(qsizetype count);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void openChooser();
    void setError(const std::optional<QString> &message);
    void setDropTargeted(bool targeted);
    void showState();

    DictionaryService &m_service;
    std::optional<QList<DictionaryEntry>> m_pendingEntries;
    std::optional<QString> m_errorMessage;
    bool m_isDropTargeted = false;

    QStackedLayout *m_body = nullptr;
    ImportDropZone *m_dropZone = nullptr;
    QLabel *m_found = nullptr;
    QLabel *m_error = nullptr;
    QPointer<QFileDialog> m_chooser;
};
