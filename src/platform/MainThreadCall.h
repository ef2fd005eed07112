#pragma once

#include <functional>
#include <memory>

// Lets a thread that must not touch QObjects (an audio callback) have work
// done on the main thread: request() only queues a call, which runs the work
// on a later turn of the main loop. Each request runs it once.
class MainThreadCall final
{
public:
    explicit MainThreadCall(std::function<void()> work);
    // On the main thread: no call runs the work after this returns.
    ~MainThreadCall();
    MainThreadCall(const MainThreadCall &) = delete;
    MainThreadCall &operator=(const MainThreadCall &) = delete;

    // Any thread; never waits for the main thread. Nothing runs without an application.
    void request();

private:
    struct State;
    std::shared_ptr<State> m_state;
};
