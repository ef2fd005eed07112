#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class OneLineLabel;
class QLabel;

// A run under way: a busy indicator, what it is doing, the file's name and "Cancel".
class TranscriptionProgressSection final : public QWidget
{
    Q_OBJECT

public:
    explicit TranscriptionProgressSection(QWidget *parent = nullptr);

    // The name line is shown only when there is a name.
    void setContent(const QString &label, const std::optional<QString> &fileName);

Q_SIGNALS:
    void cancelRequested();

private:
    QLabel *m_label = nullptr;
    OneLineLabel *m_fileName = nullptr;
};
