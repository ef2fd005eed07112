/*
 * Keeps one SendGateState shared by every copy of a gate and by the Passages it hands out: enter()
 * raises the count of requests under way, a Passage's destructor lowers it, and close() marks the
 * state closed. Tokens registered through stops() are cancelled once the gate is closed with
 * nothing under way, either inside close() or when the last unanswered Passage ends.
 */
#include "pipeline/SendGate.h"

#include "platform/CancellationError.h"

#include <QList>

struct SendGateState
{
    bool closed = false;
    int underWay = 0;
    QList<CancelToken> tokens;

    void cancelTokens()
    {
        for (const CancelToken &token : std::as_const(tokens))
            token.cancel();
    }
};

SendGate::Passage::Passage(std::shared_ptr<SendGateState> state)
    : m_state(std::move(state))
{
    ++m_state->underWay;
}

// The moved-from Passage is left with a null state, so only one destructor lowers the count.
SendGate::Passage::Passage(Passage &&other) noexcept
    : m_state(std::move(other.m_state))
    , m_answered(other.m_answered)
{
}

SendGate::Passage::~Passage()
{
    if (!m_state)
        return;
    --m_state->underWay;
    // Closed while the request was out, and it brought nothing back: the
    // call ends here rather than wait and send again.
    if (m_state->closed && m_state->underWay == 0 && !m_answered)
        m_state->cancelTokens();
}

SendGate::SendGate()
    : m_state(std::make_shared<SendGateState>())
{
}

bool SendGate::close() const
{
    m_state->closed = true;
    if (m_state->underWay > 0)
        return false;
    m_state->cancelTokens();
    return true;
}

bool SendGate::isClosed() const
{
    return m_state->closed;
}

bool SendGate::isUnderWay() const
{
    return m_state->underWay > 0;
}

void SendGate::stops(const CancelToken &token) const
{
    m_state->tokens.append(token);
    if (m_state->closed && m_state->underWay == 0)
        token.cancel();
}

SendGate::Passage SendGate::enter() const
{
    if (m_state->closed)
        throw CancellationError();
    return Passage(m_state);
}
