#include "shell/SingleInstance.h"

#include "platform/AppPaths.h"
#include "platform/PrivateFiles.h"
#include "platform/SystemLog.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>

namespace {
const QByteArray kReopenCommand = QByteArrayLiteral("reopen\n");
}

SingleInstance::SingleInstance(QString folder, QObject *parent)
    : QObject(parent)
{
    if (!folder.isEmpty()) {
        m_folder = std::move(folder);
        return;
    }
    m_folder = AppPaths::runtimeDir() + QLatin1Char('/') + AppPaths::bundleIdentifier();
    if (AppPaths::runtimeDirIsInTempFolder())
        m_sharedParent = AppPaths::runtimeDir();
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::socketPath() const
{
    return m_folder + QStringLiteral("/instance.sock");
}

SingleInstance::Role SingleInstance::claim()
{
    // Another user who made that folder first could hold the lock for us, or
    // listen in our socket's place.
    QString problem;
    if (!m_sharedParent.isEmpty() && !PrivateFiles::claimOwnFolder(m_sharedParent, &problem)) {
        SystemLog::write(QStringLiteral("🔴 [App] Not starting: %1 is not a private folder of this user (%2). "
                                        "Set XDG_RUNTIME_DIR, or remove that folder.")
                             .arg(m_sharedParent, problem));
        return Role::Failed;
    }
    if (!QDir().mkpath(m_folder)) {
        SystemLog::write(QStringLiteral("🔴 [App] Cannot create %1").arg(m_folder));
        return Role::Failed;
    }
    QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    m_lock = std::make_unique<QLockFile>(m_folder + QStringLiteral("/instance.lock"));
    // QLockFile removes a lock whose process is gone, so a crash does not block the next start.
    if (!m_lock->tryLock(0)) {
        m_lock.reset();
        if (notifyRunningInstance())
            return Role::Secondary;
        SystemLog::write(QStringLiteral("🔴 [App] Another Zembra holds the instance lock but does not answer"));
        return Role::Failed;
    }

    // We own the lock, so a socket file left behind is stale.
    QLocalServer::removeServer(socketPath());
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socketPath())) {
        SystemLog::write(
            QStringLiteral("🟡 [App] Cannot listen on %1: %2").arg(socketPath(), m_server->errorString()));
        // Still the only instance (we hold the lock); only reopen requests are lost.
        return Role::Primary;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    return Role::Primary;
}

bool SingleInstance::notifyRunningInstance()
{
    // The running instance may still be starting up: give it a moment to listen.
    QDeadlineTimer deadline(3000);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(500)) {
            socket.write(kReopenCommand);
            const bool sent = socket.waitForBytesWritten(1000);
            socket.disconnectFromServer();
            return sent;
        }
        QThread::msleep(100);
    }
    return false;
}

void SingleInstance::acceptConnections()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket]() {
            // Peers are processes of this user only (UserAccessOption); still,
            // read nothing but the one command we know.
            const QByteArray line = socket->readLine(64);
            if (line == kReopenCommand)
                Q_EMIT reopenRequested();
            socket->disconnectFromServer();
        });
    }
}
