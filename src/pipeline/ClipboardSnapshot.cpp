/*
 * Copies the clipboard so it can be put back later. capture walks each pasteboard item's types,
 * keeps the bytes of the types shouldBackUp accepts, and lists the rejected types in skippedTypes.
 * restore clears the pasteboard and writes the kept items. The remaining methods only walk the
 * kept items.
 */
#include "pipeline/ClipboardSnapshot.h"

#include <QStringDecoder>

bool ClipboardSnapshot::shouldBackUp(const QString &type)
{
    // "text/plain" is kept, "TARGETS" is skipped, and so is "x/Promised-File", because the
    // "promise" test ignores case.
    return type.contains(QLatin1Char('/')) && !type.toLower().contains(QLatin1String("promise"));
}

ClipboardSnapshot ClipboardSnapshot::capture(const Pasteboard &pasteboard)
{
    ClipboardSnapshot snapshot;
    const QList<QStringList> itemTypes = pasteboard.itemTypes();
    for (int index = 0; index < itemTypes.size(); ++index) {
        Pasteboard::Item item;
        for (const QString &type : itemTypes.at(index)) {
            if (!shouldBackUp(type)) {
                snapshot.skippedTypes.append(type);
                continue;
            }
            // A type whose data the pasteboard does not return is dropped: it lands neither in the
            // item nor in skippedTypes.
            if (const auto bytes = pasteboard.data(index, type))
                item.append({ type, *bytes });
        }
        // Items with nothing kept are left out, so snapshot indices need not match pasteboard
        // indices.
        if (!item.isEmpty())
            snapshot.items.append(item);
    }
    return snapshot;
}

void ClipboardSnapshot::restore(Pasteboard &pasteboard) const
{
    pasteboard.clearContents();
    pasteboard.writeItems(items);
}

bool ClipboardSnapshot::isEmpty() const
{
    // A snapshot holding only skipped types counts as empty.
    return typeCount() == 0;
}

int ClipboardSnapshot::typeCount() const
{
    int count = 0;
    for (const Pasteboard::Item &item : items)
        count += static_cast<int>(item.size());
    return count;
}

qint64 ClipboardSnapshot::byteCount() const
{
    qint64 bytes = 0;
    for (const Pasteboard::Item &item : items) {
        for (const auto &entry : item)
            bytes += entry.second.size();
    }
    return bytes;
}

std::optional<QString> ClipboardSnapshot::plainText() const
{
    for (const Pasteboard::Item &item : items) {
        for (const auto &[type, bytes] : item) {
            if (type != Pasteboard::plainTextType)
                continue;
            QStringDecoder decoder(QStringDecoder::Utf8);
            const QString text = decoder.decode(bytes);
            // Invalid UTF-8 in the first plain-text entry gives none; later plain-text entries are
            // not tried.
            if (decoder.hasError())
                return std::nullopt;
            return text;
        }
    }
    return std::nullopt;
}

bool ClipboardSnapshot::hasImage() const
{
    for (const Pasteboard::Item &item : items) {
        for (const auto &entry : item) {
            // Only these two exact type names count as an image.
            if (entry.first == QLatin1String("image/png") || entry.first == QLatin1String("image/tiff"))
                return true;
        }
    }
    return false;
}

QStringList ClipboardSnapshot::typeNames() const
{
    QStringList names;
    for (const Pasteboard::Item &item : items) {
        // Names repeat when several items hold the same type.
        for (const auto &entry : item)
            names.append(entry.first);
    }
    return names;
}
