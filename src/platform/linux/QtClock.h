#pragma once

#include "platform/Clock.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>

class QTimer;

// The real clock: QElapsedTimer for monotonic time, precise single-shot QTimers
// for delayed calls.
class QtClock final : public QObject, public Clock
{
    Q_OBJECT
public:
    explicit QtClock(QObject *parent = nullptr);
    ~QtClock() override;

    Duration now() const override;
    QDateTime wallNow() const override;
    CallId callAfter(Duration delay, std::function<void()> callback) override;
    void cancelCall(CallId id) override;

private:
    QElapsedTimer m_elapsed;
    QHash<CallId, QTimer *> m_timers;
    CallId m_nextId = 1;
};
