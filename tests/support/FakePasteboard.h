#pragma once

#include "platform/Pasteboard.h"

#include <QSet>

// An in-memory clipboard. Types listed in `unreadable` answer no data; a copy
// by "another application" (copyFromOtherApp) takes ownership away.
class FakePasteboard final : public Pasteboard
{
public:
    QList<QStringList> itemTypes() const override;
    std::optional<QByteArray> data(int index, const QString &type) const override;
    QStringList types() const override;
    std::optional<QString> string() const override;
    void clearContents() override;
    void writeItems(const QList<Item> &items) override;
    bool ownsContents() const override { return m_owned; }

    // Control surface.
    void copyFromOtherApp(const QList<Item> &items);
    QList<Item> items() const { return m_items; }
    QSet<QString> unreadable;
    int writeCount = 0;

private:
    QList<Item> m_items;
    bool m_owned = false;
};
