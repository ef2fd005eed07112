/*
 * A flat list model holding the entries shown, one row each, replaced as a whole by setEntries.
 * The display role gives an entry's text, entryRole gives the entry itself, and the accessible
 * text role gives a screen reader's name for the row.
 */
#include "history/TranscriptionListModel.h"

TranscriptionListModel::TranscriptionListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void TranscriptionListModel::setEntries(QList<TranscriptionEntry> entries)
{
    // A full reset: views drop whatever they hold per row and read everything again. The
    // accessible list prunes its items on this reset.
    beginResetModel();
    m_entries = std::move(entries);
    endResetModel();
}

int TranscriptionListModel::rowOf(const QUuid &id) const
{
    // A linear search by id; if two entries share an id, the first row wins.
    for (int row = 0; row < m_entries.size(); ++row) {
        if (m_entries.at(row).id() == id)
            return row;
    }
    return -1;
}

int TranscriptionListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat, so a valid parent has no children.
    return parent.isValid() ? 0 : static_cast<int>(m_entries.size());
}

QVariant TranscriptionListModel::data(const QModelIndex &index, int role) const
{
    // An invalid index or a row past the end gives an empty variant.
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const TranscriptionEntry &entry = m_entries.at(index.row());
    if (role == Qt::DisplayRole)
        return entry.text();
    if (role == Qt::AccessibleTextRole) {
        // A failed dictation has no text: a screen reader hears why it failed instead.
        if (entry.text().isEmpty() && entry.status() == TranscriptionStatus::failed)
            return QStringLiteral("Failed: ") + entry.errorMessage().value_or(QString());
        return entry.text();
    }
    if (role == entryRole)
        return QVariant::fromValue(entry);
    return {};
}
