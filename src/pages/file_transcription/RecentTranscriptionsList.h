#pragma once

#include "file_transcription/FileTranscriptionRecord.h"
#include "platform/Clock.h"

#include <QDateTime>
#include <QList>
#include <QWidget>

#include <optional>

class QLabel;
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
    ~RecentTranscriptionsList() override;

    // Rebuilds the rows, dated by the program's wall clock. While the list is
    // shown the dates are brought up to date as time passes.
    void setRecords(const QList<FileTranscriptionRecord> &records);
    void setTargeted(bool targeted);
    bool isTargeted() const;

Q_SIGNALS:
    void transcribeFileRequested();
    void openRequested(const FileTranscriptionRecord &record);
    void deleteRequested(const FileTranscriptionRecord &record);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    struct DatedLabel
    {
        QLabel *label;
        QDateTime createdAt;
    };

    void refreshDates();
    void stopDateRefresh();

    QVBoxLayout *m_rows = nullptr;
    QWidget *m_cover = nullptr;
    QList<DatedLabel> m_dates;
    std::optional<Clock::CallId> m_refreshCall;
};
