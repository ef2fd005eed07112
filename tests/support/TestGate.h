#pragma once

#include <QObject>

// Something a fake can wait behind until the test lets it through, as a locked
// keyring holds a read behind its password prompt. Opening it lets the waiters
// on with the next turn of the event loop, never from inside the test's call.
class TestGate final : public QObject
{
    Q_OBJECT
public:
    void open()
    {
        QMetaObject::invokeMethod(this, [this]() { Q_EMIT opened(); }, Qt::QueuedConnection);
    }

Q_SIGNALS:
    void opened();
};
