#include "platform/MainThreadCall.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>

struct MainThreadCall::State
{
    std::function<void()> work;
    std::atomic<bool> alive = true;
};

MainThreadCall::MainThreadCall(std::function<void()> work)
    : m_state(std::make_shared<State>())
{
    m_state->work = std::move(work);
}

MainThreadCall::~MainThreadCall()
{
    m_state->alive.store(false);
}

void MainThreadCall::request()
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        return;
    // Posting an event is safe from any thread; the application object is only named as its receiver.
    QMetaObject::invokeMethod(
        application,
        [state = m_state] {
            if (state->alive.load())
                state->work();
        },
        Qt::QueuedConnection);
}
