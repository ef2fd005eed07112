/*
 * Opens a folder chooser that does not block and reports the folder through a callback. choose()
 * uses the function stored by install() when there is one, and otherwise opens the desktop dialog.
 * That stored function lives in a static for the rest of the process.
 */
#include "ui/FolderChooser.h"

#include <QFileDialog>

namespace {

FolderChooser::Chooser &installed()
{
    static FolderChooser::Chooser chooser;
    return chooser;
}

} // namespace

void FolderChooser::choose(QWidget *parent, const QString &title, const QString &startFolder, Answer answer)
{
    // An empty std::function tests false, so installing an empty one restores the real dialog.
    if (installed())
        installed()(parent, title, startFolder, std::move(answer));
    else
        openDialog(parent, title, startFolder, std::move(answer));
}

void FolderChooser::install(Chooser chooser)
{
    installed() = std::move(chooser);
}

void FolderChooser::openDialog(QWidget *parent, const QString &title, const QString &startFolder, Answer answer)
{
    // No DontUseNativeDialog: the platform theme hands it to the desktop's own
    // chooser (GTK, KDE, the portal) where there is one.
    auto *dialog = new QFileDialog(parent, title, startFolder);
    dialog->setObjectName(QStringLiteral("folderChooser"));
    // The dialog frees itself once closed; the lambda below uses it as its context, so the
    // connection ends with it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, answer = std::move(answer)](int result) {
        const QStringList chosen = dialog->selectedFiles();
        // A cancel, or an accept with nothing selected, answers with an empty text.
        answer(result == QDialog::Accepted && !chosen.isEmpty() ? chosen.constFirst() : QString());
    });
    // open() shows the dialog window-modal and returns at once; the answer arrives later through
    // finished.
    dialog->open();
}
