#pragma once

#include "ui/FolderChooser.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <utility>

// Stands in for the desktop's folder chooser while it lives: it keeps each
// question and answers only when the test answers, later, as a user does. A
// question whose window went away is never answered, as with the real dialog.
class ScriptedFolderChooser final
{
public:
    struct Question
    {
        QPointer<QWidget> parent;
        QString title;
        QString startFolder;
        FolderChooser::Answer answer;
    };

    ScriptedFolderChooser()
    {
        FolderChooser::install(
            [this](QWidget *parent, const QString &title, const QString &startFolder, FolderChooser::Answer answer) {
                m_questions.append({ parent, title, startFolder, std::move(answer) });
            });
    }
    ~ScriptedFolderChooser() { FolderChooser::install({}); }
    ScriptedFolderChooser(const ScriptedFolderChooser &) = delete;
    ScriptedFolderChooser &operator=(const ScriptedFolderChooser &) = delete;

    qsizetype asked() const { return m_questions.size(); }
    const Question &last() const { return m_questions.constLast(); }

    // Chooses `folder` in the last question; an empty text cancels it.
    void answer(const QString &folder)
    {
        Question &question = m_questions.last();
        FolderChooser::Answer answer = std::exchange(question.answer, {});
        if (answer && question.parent)
            answer(folder);
    }

private:
    QList<Question> m_questions;
};
