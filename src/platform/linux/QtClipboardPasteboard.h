#pragma once

#include "platform/Pasteboard.h"

#include <QMimeData>
#include <QPointer>

// The CLIPBOARD selection through QClipboard: one item holding every format.
class QtClipboardPasteboard final : public Pasteboard
{
public:
    QList<QStringList> itemTypes() const override;
    std::optional<QByteArray> data(int index, const QString &type) const override;
    QStringList types() const override;
    std::optional<QString> string() const override;
    void clearContents() override;
    void writeItems(const QList<Item> &items) override;
    bool ownsContents() const override;

private:
    // Deleted by the clipboard as soon as anything replaces it.
    QPointer<QMimeData> m_written;
};
