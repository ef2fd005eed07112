#include "platform/BoundedReplyBody.h"

#include <QNetworkReply>
#include <QNetworkRequest>

BoundedReplyBody::BoundedReplyBody(QNetworkReply *reply, qint64 maxBytes, Keep keep)
    : QObject(reply)
    , m_reply(reply)
    , m_maxBytes(maxBytes)
    , m_keep(keep)
{
    reply->setReadBufferSize(readBufferBytes);
    // Qt hands the size on to its network thread only once the request is
    // under way there; until then that thread reads all the server sends.
    // Given again a turn later, after Qt has started the request, it gets
    // there before the connection is even made.
    QMetaObject::invokeMethod(
        this,
        [this]() {
            if (m_reply && !m_reply->isFinished())
                m_reply->setReadBufferSize(readBufferBytes);
        },
        Qt::QueuedConnection);
    // The headers come before any of the body: a length announced past the
    // bound ends the reply before a byte of it is read.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this]() {
        if (m_tooLarge || !m_reply)
            return;
        bool known = false;
        const qint64 announced = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && announced > m_maxBytes)
            stop();
    });
    connect(reply, &QIODevice::readyRead, this, &BoundedReplyBody::readAvailable);
}

void BoundedReplyBody::readAvailable()
{
    while (!m_tooLarge && m_reply && m_reply->bytesAvailable() > 0) {
        const QByteArray chunk = m_reply->read(readBufferBytes);
        if (chunk.isEmpty())
            return;
        m_received += chunk.size();
        if (m_received > m_maxBytes) {
            stop();
            return;
        }
        if (m_keep == Keep::body)
            m_body.append(chunk);
    }
}

void BoundedReplyBody::stop()
{
    m_tooLarge = true;
    m_body = QByteArray();
    // Marked first: the abort ends the reply, and whoever waits for it, at once.
    if (m_reply && !m_reply->isFinished())
        m_reply->abort();
}
