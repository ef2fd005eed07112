#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>

class QNetworkReply;

// Reads a reply's body as it arrives, and never more of it than a bound. Qt
// keeps whatever the server sends until the reply ends, however much that is;
// it also tells of progress only now and then. Here its buffer is small, and
// each of its readyRead signals is emptied into a body of our own, counted:
// a reply that announces a longer body, or whose bytes run past the bound, is
// aborted at once and marked too large. Made as the reply's child, before the
// reply has sent anything (right after the request is made); main thread.
class BoundedReplyBody final : public QObject
{
public:
    enum class Keep { body, nothing };

    // `keep` nothing: the bytes are counted and dropped (a caller that only
    // wants the status).
    BoundedReplyBody(QNetworkReply *reply, qint64 maxBytes, Keep keep);

    // Takes what the reply still holds; call once it has finished.
    void finish() { readAvailable(); }

    // The body ran past the bound (or was announced so): the reply was
    // aborted there and body() is empty.
    bool isTooLarge() const { return m_tooLarge; }
    QByteArray body() const { return m_body; }

    // What Qt may hold of the body before its network thread stops reading
    // from the connection until we have taken it.
    static constexpr qint64 readBufferBytes = 64 * 1024;

private:
    void readAvailable();
    void stop();

    QPointer<QNetworkReply> m_reply;
    qint64 m_maxBytes;
    Keep m_keep;
    QByteArray m_body;
    qint64 m_received = 0;
    bool m_tooLarge = false;
};
