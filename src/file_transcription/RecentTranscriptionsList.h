#pragma once

#include "file_transcription/FileTranscriptionRecord.h"

#include <QDateTime>
#include <QList>
#include <QWidget>

class QVBoxLayout;

// The idle section once recent results exist: a header with "Transcribe a File"
// and one row per record, newest first. A row opens its record; its trash
// button asks for the record's deletion. Covered by the accent colour while a
// usable drag hovers over the page.
class RecentTranscriptionsList final : public QWidget
{
    Q_OBJECT

public:
    explicit RecentTranscriptionsList(QWidget *parent = nullptr);

    // Rebuilds the rows; `now` dates them.
    void setRecords(const QList<FileTranscriptionRecord> &records, const QDateTime &now);
    void setTargeted(bool targeted);
    bool isTargeted() const;

Q_SIGNALS:
    void transcribeFileRequested();
    void openRequested(const FileTranscriptionRecord &record);
    void deleteRequested(const FileTranscriptionRecord &record);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QVBoxLayout *m_rows = nullptr;
    QWidget *m_cover = nullptr;
};
