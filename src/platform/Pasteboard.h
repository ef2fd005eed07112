#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

// The general clipboard as a list of items, each holding data under type names.
// Main thread only; reading may spin the event loop while another process answers.
class Pasteboard
{
public:
    using Entry = QPair<QString, QByteArray>;
    using Item = QList<Entry>;

    static inline const QString plainTextType = QStringLiteral("text/plain");

    virtual ~Pasteboard() = default;

    // The type names of each item, in the item's own order; empty when the
    // clipboard holds nothing.
    virtual QList<QStringList> itemTypes() const = 0;
    // The data of item `index` for `type`; none when it cannot be had.
    virtual std::optional<QByteArray> data(int index, const QString &type) const = 0;
    // Every type over all items.
    virtual QStringList types() const = 0;
    // The UTF-8 text under the plain-text type; none when there is none.
    virtual std::optional<QString> string() const = 0;

    virtual void clearContents() = 0;
    // Replaces the contents with `items` in one write; an empty list writes nothing.
    virtual void writeItems(const QList<Item> &items) = 0;

    // Whether the clipboard still holds what the last writeItems put there
    // (nobody, in this process or another, has written since).
    virtual bool ownsContents() const = 0;
};
