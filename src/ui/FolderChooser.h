#pragma once

#include <QString>

#include <functional>

class QWidget;

// Asks the user for a folder with the desktop's folder chooser, without
// blocking the event loop: `answer` gets the chosen folder, or an empty text
// when the user cancelled. Tests install their own chooser to answer in the
// user's place; without one the real dialog opens.
class FolderChooser final
{
public:
    using Answer = std::function<void(const QString &folder)>;
    using Chooser
        = std::function<void(QWidget *parent, const QString &title, const QString &startFolder, Answer answer)>;

    static void choose(QWidget *parent, const QString &title, const QString &startFolder, Answer answer);

    // Empty puts the desktop's dialog back.
    static void install(Chooser chooser);

private:
    static void openDialog(QWidget *parent, const QString &title, const QString &startFolder, Answer answer);
};
