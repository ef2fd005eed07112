#pragma once

#include <cstdint>
#include <functional>
#include <memory>

// A shared flag that a long-running task checks after every await. Copies share
// one state. Cancelling is idempotent; callbacks registered with onCancel run
// once, on the main thread, on a later turn of the event loop (never inside
// cancel(), so a canceller is not re-entered by the task it cancels).
class CancelToken
{
public:
    // Keeps a cancel callback registered for as long as it lives.
    class Subscription
    {
    public:
        Subscription() = default;
        Subscription(Subscription &&other) noexcept;
        Subscription &operator=(Subscription &&other) noexcept;
        Subscription(const Subscription &) = delete;
        Subscription &operator=(const Subscription &) = delete;
        ~Subscription();

        void reset();

    private:
        friend class CancelToken;
        Subscription(std::weak_ptr<void> state, std::uint64_t id);
        std::weak_ptr<void> m_state;
        std::uint64_t m_id = 0;
    };

    CancelToken();

    void cancel() const;
    bool isCancelled() const;

    // Runs `callback` after cancel() (or soon, if already cancelled), unless the
    // returned subscription was destroyed first.
    [[nodiscard]] Subscription onCancel(std::function<void()> callback) const;

    friend bool operator==(const CancelToken &a, const CancelToken &b) { return a.m_state == b.m_state; }

    struct State; // shared by copies; defined in the .cpp

private:
    std::shared_ptr<State> m_state;
};
