#pragma once

#include "platform/CancelToken.h"

#include <memory>

struct SendGateState;

// Lets whoever asked for a transcription stop it before its audio leaves the
// machine, without cutting off a request already on its way, whose answer is
// worth keeping. Closed while nothing is under way (the call waits for the
// device identifier, for the network, or between attempts), it sends nothing
// more and ends at once as cancelled; closed while a request is under way,
// that request runs to its end: its answer is kept, and a failure ends the
// call instead of another attempt. Copies share one state; one that is never
// closed changes nothing. Main thread only.
class SendGate
{
public:
    // A request under way, for as long as it lives.
    class Passage
    {
    public:
        Passage(Passage &&other) noexcept;
        Passage &operator=(Passage &&) = delete;
        Passage(const Passage &) = delete;
        Passage &operator=(const Passage &) = delete;
        ~Passage();

        // The request came back with an answer, which the call goes on to
        // deliver: a gate closed meanwhile does not stop it.
        void answered() { m_answered = true; }

    private:
        friend class SendGate;
        explicit Passage(std::shared_ptr<SendGateState> state);
        std::shared_ptr<SendGateState> m_state;
        bool m_answered = false;
    };

    SendGate();

    // Nothing more goes out. True when nothing was under way: the call sends
    // nothing from now on. False while a request is: it is let finish.
    bool close() const;
    bool isClosed() const;
    // A request is out (close() would let it finish).
    bool isUnderWay() const;

    // The call's side: `token` is cancelled as soon as the gate is closed with
    // nothing under way, so that every wait before a request ends at once.
    void stops(const CancelToken &token) const;
    // Right before a request goes out; throws CancellationError once closed.
    [[nodiscard]] Passage enter() const;

    friend bool operator==(const SendGate &a, const SendGate &b) { return a.m_state == b.m_state; }

private:
    std::shared_ptr<SendGateState> m_state;
};
