#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLockFile;

// One running Zembra per user. The first process holds a lock file and listens
// on a local socket in the runtime folder; a later start finds the lock taken,
// asks the running one to show itself and leaves.
class SingleInstance final : public QObject
{
    Q_OBJECT
public:
    enum class Role { Primary, Secondary, Failed };

    // `folder` holds the lock and the socket (defaults to the runtime folder).
    explicit SingleInstance(QString folder = {}, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock and listens (Primary), or tells the running instance to
    // reopen (Secondary). Failed, with the reason logged, when neither worked,
    // or when the default folder lies in the shared temporary folder and its
    // runtime folder there is not this user's own private one.
    Role claim();

    QString socketPath() const;

Q_SIGNALS:
    // A later start asked this instance to show its main window.
    void reopenRequested();

private:
    bool notifyRunningInstance();
    void acceptConnections();

    QString m_folder;
    // The runtime folder in the shared temporary folder, which must be this
    // user's own; empty when the session has a runtime folder of its own.
    QString m_sharedParent;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};
