#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

// Finds the icon names a C++ source names, without compiling it: the string
// literals in the icon argument of every call whose parameter says it takes an
// icon, and the literals a function named `icon` or `…Icon` returns.
//
// Which argument is an icon comes from two places: the `Icons` API (its `name`
// parameter), and every declaration in the scanned sources of a function or
// lambda with a parameter named `icon` or `iconName` (ToastManager::show, the
// toast card, PageStyle::button, a page's local helper). So a new helper that
// takes an icon is picked up by its own declaration.
namespace IconNameScan {

struct IconParameter
{
    QString function; // unqualified name, as called
    int index;        // zero-based argument position
    bool operator==(const IconParameter &) const = default;
};

// Strips comments; string and character literals stay as they are.
QString withoutComments(const QString &source);

// The icon parameters declared in `source`.
QList<IconParameter> iconParameters(const QString &source);

// The icon names `source` uses, given the icon parameters of all sources.
QSet<QString> iconNames(const QString &source, const QList<IconParameter> &parameters);

// Every icon name used by the .h and .cpp files under `folder`.
QSet<QString> iconNamesUnder(const QString &folder, QStringList *scannedFiles = nullptr);

} // namespace IconNameScan
