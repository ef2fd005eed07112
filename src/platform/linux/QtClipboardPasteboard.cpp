/*
 * Maps the Pasteboard interface onto the CLIPBOARD selection through QClipboard, showing its
 * contents as one item whose types are the MIME formats on offer. Reads query the clipboard afresh
 * on each call; writeItems merges all items into one QMimeData and remembers it for ownsContents.
 */
#include "platform/linux/QtClipboardPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace {

const QMimeData *currentMimeData()
{
    return QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
}

} // namespace

QList<QStringList> QtClipboardPasteboard::itemTypes() const
{
    const QMimeData *mime = currentMimeData();
    if (!mime || mime->formats().isEmpty())
        return {};
    return { mime->formats() };
}

std::optional<QByteArray> QtClipboardPasteboard::data(int index, const QString &type) const
{
    const QMimeData *mime = currentMimeData();
    // Only index 0 exists, as itemTypes never reports more than one item.
    if (index != 0 || !mime || !mime->hasFormat(type))
        return std::nullopt;
    return mime->data(type);
}

QStringList QtClipboardPasteboard::types() const
{
    const QMimeData *mime = currentMimeData();
    return mime ? mime->formats() : QStringList();
}

std::optional<QString> QtClipboardPasteboard::string() const
{
    const QMimeData *mime = currentMimeData();
    if (!mime || !mime->hasFormat(plainTextType))
        return std::nullopt;
    return QString::fromUtf8(mime->data(plainTextType));
}

void QtClipboardPasteboard::clearContents()
{
    QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
}

void QtClipboardPasteboard::writeItems(const QList<Item> &items)
{
    if (items.isEmpty())
        return;
    // The X clipboard holds one item: later items' formats join the first.
    auto *mime = new QMimeData;
    for (const Item &item : items) {
        for (const auto &[type, bytes] : item) {
            // When two items carry the same type, the earlier item's bytes are kept.
            if (!mime->hasFormat(type))
                mime->setData(type, bytes);
        }
    }
    QGuiApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
    m_written = mime;
}

bool QtClipboardPasteboard::ownsContents() const
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    // m_written goes null once the clipboard deletes the data, and a later replacement is a
    // different object, so all three checks are needed.
    return m_written && clipboard->ownsClipboard() && clipboard->mimeData(QClipboard::Clipboard) == m_written.data();
}
