/*
 * A fake notification center that keeps each added title and body in order, for a test to read
 * back, list by title or clear.
 */
#pragma once

#include "platform/UserNotificationCenter.h"

#include <QList>
#include <QStringList>

// Keeps every notification it is asked to show.
class FakeUserNotificationCenter final : public UserNotificationCenter
{
public:
    struct Posted
    {
        QString title;
        QString body;
    };

    void add(const QString &title, const QString &body) override { m_posted.append({ title, body }); }

    // Control surface.
    QList<Posted> posted() const { return m_posted; }
    // Titles in posting order, with duplicates kept; empty when nothing was posted.
    QStringList titles() const
    {
        QStringList all;
        for (const Posted &one : m_posted)
            all.append(one.title);
        return all;
    }
    void clear() { m_posted.clear(); }

private:
    QList<Posted> m_posted;
};
