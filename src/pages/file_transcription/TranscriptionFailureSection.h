#pragma once

#include <QString>
#include <QWidget>

class QLabel;

// A run that failed: "Couldn't transcribe", the service's message unchanged,
// and "Try Another File".
class TranscriptionFailureSection final : public QWidget
{
    Q_OBJECT

public:
    explicit TranscriptionFailureSection(QWidget *parent = nullptr);

    void setMessage(const QString &message);

Q_SIGNALS:
    void tryAnotherFileRequested();

private:
    QLabel *m_message = nullptr;
};
