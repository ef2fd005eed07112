#pragma once

#include <QString>
#include <QWidget>

class OneLineLabel;
class QPlainTextEdit;

// A finished transcript: back, its title, "Copy", "Save…", "New File", and the
// text, which can be selected and scrolled but not changed.
class TranscriptResultViewer final : public QWidget
{
    Q_OBJECT

public:
    explicit TranscriptResultViewer(QWidget *parent = nullptr);

    void setContent(const QString &title, const QString &text);
    QString title() const { return m_titleText; }
    QString text() const { return m_text; }

Q_SIGNALS:
    void backRequested();
    void copyRequested();
    void saveRequested();
    void newFileRequested();

private:
    OneLineLabel *m_title = nullptr;
    QPlainTextEdit *m_editor = nullptr;
    QString m_titleText;
    QString m_text;
};
