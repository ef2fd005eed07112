#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <vector>

// In-process notifications by name, each with a user-info map. Observers run on
// the main thread: a post from the main thread reaches them before post()
// returns, a post from another thread is queued to the main thread. An observer
// tied to a context object is dropped when that object is destroyed.
class NotificationCenter final : public QObject
{
    Q_OBJECT
public:
    using ObserverId = std::uint64_t;
    using Observer = std::function<void(const QVariantMap &userInfo)>;

    static NotificationCenter &defaultCenter();

    explicit NotificationCenter(QObject *parent = nullptr);

    // `context` may be null for an observer that lives until removed.
    ObserverId addObserver(const QString &name, QObject *context, Observer observer);
    void removeObserver(ObserverId id);

    void post(const QString &name, const QVariantMap &userInfo = {});

private:
    struct Entry
    {
        ObserverId id;
        QString name;
        QPointer<QObject> context;
        bool hasContext;
        Observer observer;
    };

    void deliver(const QString &name, const QVariantMap &userInfo);

    std::vector<Entry> m_entries;
    ObserverId m_nextId = 1;
};
