#pragma once

#include "platform/Pasteboard.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// A copy of the clipboard's real formats, kept so the user's contents can be put
// back after a paste. Format names without a "/" (the selection protocol's
// TARGETS, TIMESTAMP, MULTIPLE… and application-private markers) and promised
// data are not real contents and are only listed as skipped.
struct ClipboardSnapshot
{
    QList<Pasteboard::Item> items;
    QStringList skippedTypes;

    static bool shouldBackUp(const QString &type);
    static ClipboardSnapshot capture(const Pasteboard &pasteboard);
    // Clears the clipboard and writes the items back in one write.
    void restore(Pasteboard &pasteboard) const;

    bool isEmpty() const;
    int typeCount() const;
    qint64 byteCount() const;
    // The first plain-text entry decoded as UTF-8; none when missing or not UTF-8.
    std::optional<QString> plainText() const;
    bool hasImage() const;
    QStringList typeNames() const;
};
