#pragma once

#include "history/TranscriptionEntry.h"

#include <QAbstractListModel>
#include <QList>

// The entries a page lists, in the order it shows them. One row per entry;
// the row delegate reads the entry itself (entryAt), the display role gives
// its text.
class TranscriptionListModel final : public QAbstractListModel
{
    Q_OBJECT

public:
    static constexpr int entryRole = Qt::UserRole + 1;

    explicit TranscriptionListModel(QObject *parent = nullptr);

    void setEntries(QList<TranscriptionEntry> entries);
    const QList<TranscriptionEntry> &entries() const { return m_entries; }
    const TranscriptionEntry &entryAt(int row) const { return m_entries.at(row); }
    // The row of the entry with `id`, or -1.
    int rowOf(const QUuid &id) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QList<TranscriptionEntry> m_entries;
};
