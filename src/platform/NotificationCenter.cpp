#include "platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>

NotificationCenter &NotificationCenter::defaultCenter()
{
    // Deliberately leaked: observers may post while the application is torn down.
    static NotificationCenter *center = [] {
        auto *instance = new NotificationCenter;
        if (QCoreApplication *app = QCoreApplication::instance())
            instance->moveToThread(app->thread());
        return instance;
    }();
    return *center;
}

NotificationCenter::NotificationCenter(QObject *parent)
    : QObject(parent)
{
}

NotificationCenter::ObserverId NotificationCenter::addObserver(const QString &name, QObject *context, Observer observer)
{
    Q_ASSERT(QThread::currentThread() == thread());
    const ObserverId id = m_nextId++;
    m_entries.push_back(Entry { id, name, QPointer<QObject>(context), context != nullptr, std::move(observer) });
    return id;
}

void NotificationCenter::removeObserver(ObserverId id)
{
    Q_ASSERT(QThread::currentThread() == thread());
    std::erase_if(m_entries, [id](const Entry &entry) { return entry.id == id; });
}

void NotificationCenter::post(const QString &name, const QVariantMap &userInfo)
{
    if (QThread::currentThread() == thread()) {
        deliver(name, userInfo);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, name, userInfo]() { deliver(name, userInfo); }, Qt::QueuedConnection);
}

void NotificationCenter::deliver(const QString &name, const QVariantMap &userInfo)
{
    std::erase_if(m_entries, [](const Entry &entry) { return entry.hasContext && entry.context.isNull(); });

    // Observers may add or remove observers while they run: walk a snapshot of
    // the ids and skip any that are gone by the time their turn comes.
    std::vector<ObserverId> ids;
    for (const Entry &entry : m_entries) {
        if (entry.name == name)
            ids.push_back(entry.id);
    }
    for (ObserverId id : ids) {
        auto it = std::find_if(m_entries.begin(), m_entries.end(), [id](const Entry &entry) { return entry.id == id; });
        if (it == m_entries.end() || (it->hasContext && it->context.isNull()))
            continue;
        Observer observer = it->observer; // a copy: the entry may be erased while it runs
        observer(userInfo);
    }
}
