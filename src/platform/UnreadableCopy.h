#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// A stored value that could not be read is copied under a key of its own
// before anything is saved over it, so a bad element never costs the user the
// whole list. Writes to the platform's user defaults; main thread.
class UnreadableCopy final
{
public:
    explicit UnreadableCopy(QString key);

    QString key() const { return m_key; }
    // Remembers `bytes` and stores them at once; false while that fails.
    bool keep(const QByteArray &bytes);
    // Stores what is still remembered; true once nothing is left to store.
    bool flush();

private:
    QString m_key;
    std::optional<QByteArray> m_pending;
};
