/*
 * Serves scripted HTTP answers on two ports, one Door per route, each holding its server, script
 * queue, fallback answer and reading pace. accept takes each connection and gives it a buffer in
 * m_buffers, read at once or paced by a timer. readFrom parses the head and Content-Length body,
 * records the Request and picks the reused, scripted or fallback answer. That answer goes out at
 * once, after a delay or through releaseHeld; answer and answerWithoutEnd write it. Socket
 * properties carry the route, the answered flag and the request count between these calls.
 */
#include "support/RelayStandIn.h"

#include "platform/UserDefaults.h"
#include "support/TestEnvironment.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <memory>

namespace {

// Only the status line's text depends on this. A status not listed still gets a line, with
// "Status" as its phrase: 418 gives "HTTP/1.1 418 Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 302:
        return "Found";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "Status";
    }
}

} // namespace

RelayStandIn::Response RelayStandIn::Response::json(int status, const QByteArray &body)
{
    Response response;
    response.status = status;
    response.body = body;
    return response;
}

RelayStandIn::Response RelayStandIn::Response::transcript(const QString &text)
{
    return json(200, QJsonDocument(QJsonObject { { QStringLiteral("text"), text } }).toJson(QJsonDocument::Compact));
}

RelayStandIn::Response RelayStandIn::Response::stall()
{
    // Content-Length announces this body, but answer only flushes the head for a stall, so the
    // body is never written.
    Response response = json(200, QByteArrayLiteral("{\"text\":\"never sent\"}"));
    response.stallAfterHeaders = true;
    return response;
}

RelayStandIn::Response RelayStandIn::Response::closed()
{
    // With closeConnection set, answer drops the connection before writing anything, so status and
    // body are never used.
    Response response;
    response.closeConnection = true;
    return response;
}

RelayStandIn::Response RelayStandIn::Response::truncated(const QString &text)
{
    // answer then writes body.size()/2 bytes: for {"text":"hi"} (13 bytes) it announces 13 and
    // sends 6.
    Response response = transcript(text);
    response.truncateBody = true;
    return response;
}

RelayStandIn::Response RelayStandIn::Response::endless(std::optional<qint64> announcedLength)
{
    Response response;
    response.neverEnds = true;
    response.announcedLength = announcedLength;
    return response;
}

RelayStandIn::Response RelayStandIn::Response::cutOff(const QByteArray &head)
{
    Response response;
    response.headCutOff = head;
    return response;
}

std::optional<QByteArray> RelayStandIn::Request::header(const QByteArray &name) const
{
    // When a header repeats, the first one in arrival order is returned.
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

RelayStandIn::RelayStandIn(QObject *parent)
    : QObject(parent)
{
    // Both ports open at construction over plain TCP on loopback, each from port 0, so the system
    // picks free ports.
    for (Route route : { Route::frontDoor, Route::direct }) {
        door(route).fallback = Response::json(404, QByteArrayLiteral("{\"error\":\"no scripted answer\"}"));
        listen(route);
    }
}

RelayStandIn::~RelayStandIn() = default;

bool RelayStandIn::listen(Route route)
{
    Door &target = door(route);
    // Deleting the old server frees its port so the same port can be reopened. Its accepted
    // sockets were reparented in accept, so they outlive it.
    delete target.server;
    if (m_tls) {
        auto *server = new QSslServer(this);
        server->setSslConfiguration(*m_tls);
        target.server = server;
    } else {
        target.server = new QTcpServer(this);
    }
    // Port 0 picks a free port the first time; later the same port is reopened.
    if (!target.server->listen(m_address, target.port)) {
        // Over plain TCP a failure to listen ends the test process; over TLS it is returned to
        // serveOverTls.
        if (!m_tls)
            qFatal("RelayStandIn: cannot listen on 127.0.0.1:%u", unsigned(target.port));
        return false;
    }
    // The picked port is kept, so a later listen and setRefusing reuse it and baseURL stays valid
    // across refusals.
    target.port = target.server->serverPort();
    // A TLS connection is handed over once its handshake is done, which
    // newConnection (the TCP connection's arrival) does not wait for.
    if (m_tls)
        connect(target.server, &QTcpServer::pendingConnectionAvailable, this, [this, route]() { accept(route); });
    else
        connect(target.server, &QTcpServer::newConnection, this, [this, route]() { accept(route); });
    return true;
}

bool RelayStandIn::serveOverTls(const QHostAddress &address, const QSslConfiguration &tls)
{
    m_address = address;
    m_tls = tls;
    bool listening = true;
    for (Route route : { Route::frontDoor, Route::direct }) {
        door(route).port = 0;
        // listen runs for both routes even after the first fails, and the result is false if
        // either failed.
        listening = listen(route) && listening;
    }
    return listening;
}

quint16 RelayStandIn::port(Route route) const
{
    return door(route).port;
}

QString RelayStandIn::baseURL(Route route) const
{
    if (!m_tls)
        return QStringLiteral("http://127.0.0.1:%1").arg(port(route));
    const QString host = m_address.protocol() == QAbstractSocket::IPv6Protocol
        ? QLatin1Char('[') + m_address.toString() + QLatin1Char(']')
        : m_address.toString();
    return QStringLiteral("https://%1:%2").arg(host).arg(port(route));
}

void RelayStandIn::pointDefaultsAt(UserDefaults &defaults) const
{
    defaults.setString(QStringLiteral("relayFrontDoorBaseURL"), baseURL(Route::frontDoor));
    defaults.setString(QStringLiteral("relayDirectBaseURL"), baseURL(Route::direct));
}

void RelayStandIn::enqueue(Route route, Response response)
{
    door(route).script.enqueue(std::move(response));
}

void RelayStandIn::setDefaultResponse(Route route, Response response)
{
    door(route).fallback = std::move(response);
}

void RelayStandIn::setReading(Route route, Reading reading)
{
    door(route).reading = reading;
}

void RelayStandIn::setReusedConnectionResponse(Route route, std::optional<Response> response)
{
    door(route).reused = std::move(response);
}

void RelayStandIn::setRefusing(Route route, bool refusing)
{
    Door &target = door(route);
    if (refusing) {
        // Refusing twice does nothing: the second call finds no server and keeps the existing
        // holder.
        if (!target.server)
            return;
        delete target.server;
        target.server = nullptr;
        // A bound port with no listener answers a connection attempt with a
        // reset, as a closed one does. Bound for this socket alone where it
        // can be; shared with the closed server's connections still in
        // TIME_WAIT where not, and then still never handed out as a free port.
        target.holder = new QTcpSocket(this);
        // A shared bind is tried only when an exclusive one fails. If neither works, another
        // process could take the port, so the test stops.
        if (!target.holder->bind(m_address, target.port, QAbstractSocket::DontShareAddress)
            && !target.holder->bind(m_address, target.port, QAbstractSocket::ReuseAddressHint))
            qFatal("RelayStandIn: cannot keep 127.0.0.1:%u while it refuses", unsigned(target.port));
    } else if (!target.server) {
        // The holder goes first so that listen can bind the same port; with a server already
        // present nothing changes.
        delete target.holder;
        target.holder = nullptr;
        listen(route);
    }
}

QList<RelayStandIn::Request> RelayStandIn::requests(Route route) const
{
    QList<Request> result;
    for (const Request &request : m_requests) {
        if (request.route == route)
            result.append(request);
    }
    return result;
}

bool RelayStandIn::waitForRequests(qsizetype count, std::chrono::milliseconds timeout)
{
    return waitUntil([this, count]() { return m_requests.size() >= count; }, timeout);
}

bool RelayStandIn::waitUntilConnectionsClosed(std::chrono::milliseconds timeout)
{
    return waitUntil([this]() { return m_openConnections == 0; }, timeout);
}

void RelayStandIn::accept(Route route)
{
    QTcpServer *server = door(route).server;
    // One signal can stand for several queued connections, so the loop drains them all.
    while (server && server->hasPendingConnections()) {
        QTcpSocket *socket = server->nextPendingConnection();
        // The socket must outlive a closed (refusing) server.
        socket->setParent(this);
        // An empty buffer marks the socket as waiting for a request; readFrom ignores a socket
        // without one.
        m_buffers.insert(socket, QByteArray());
        ++m_openConnections;
        ++door(route).connections;
        socket->setProperty(routeProperty, static_cast<int>(route));
        connect(socket, &QIODevice::bytesWritten, this, [this](qint64 bytes) { m_answerBytesWritten += bytes; });
        // Reading is sampled once per connection, so setReading changes only later connections.
        const Reading reading = door(route).reading;
        if (reading.bytesPerTick > 0) {
            // What Qt does not take from the connection stays with the
            // system, which then holds the sender back.
            socket->setReadBufferSize(reading.bytesPerTick);
            // The timer is the socket's child and stops with it. Each tick reads at most
            // bytesPerTick: 1000 bytes every 10 ms gives about 100 kB/s.
            auto *pace = new QTimer(socket);
            connect(pace, &QTimer::timeout, socket,
                [this, socket, route, bytes = reading.bytesPerTick]() { readFrom(socket, route, bytes); });
            pace->start(reading.tick);
        } else {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, route]() { readFrom(socket, route, 0); });
        }
        connect(socket, &QTcpSocket::disconnected, this, [this, socket]() {
            // Its buffer goes once the request is recorded.
            if (!m_buffers.contains(socket) && !socket->property(answeredProperty).toBool())
                ++m_abandonedRequests;
            --m_openConnections;
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void RelayStandIn::readFrom(QTcpSocket *socket, Route route, qint64 limit)
{
    // Once a request is recorded and until it is answered, the socket has no buffer, so later
    // bytes wait unread in the socket.
    if (!m_buffers.contains(socket))
        return;
    QByteArray &buffer = m_buffers[socket];
    buffer.append(limit > 0 ? socket->read(limit) : socket->readAll());
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    // Until the blank line that ends the head arrives, nothing is parsed; the bytes stay buffered
    // for the next read.
    if (headerEnd < 0)
        return;

    Request request;
    request.route = route;
    // Lines are split on '\n' only; trimming removes each trailing '\r'.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.path = requestLine.value(1);
    qsizetype contentLength = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        // A line with no name before its colon, or with no colon at all, is skipped.
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({ name, value });
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            contentLength = value.toLongLong();
    }
    const qsizetype bodyStart = headerEnd + 4;
    // Waits for the whole body: with Content-Length 10 and 4 body bytes buffered, it returns and
    // appends more on the next read. Without Content-Length the body is empty.
    if (buffer.size() - bodyStart < contentLength)
        return;
    request.body = buffer.mid(bodyStart, contentLength);
    request.receivedAt
        = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
              .count();
    // One request at a time: until it is answered, anything after it is ignored.
    m_buffers.remove(socket);
    socket->setProperty(answeredProperty, false);
    // requestsProperty counts the requests on this connection, so earlier > 0 means a reused
    // keep-alive connection.
    const int earlier = socket->property(requestsProperty).toInt();
    socket->setProperty(requestsProperty, earlier + 1);

    m_requests.append(request);
    Door &target = door(route);
    // A reused connection takes the reused answer when one is set, without consuming the script.
    // Otherwise the script's head is used, or the fallback while the script is empty.
    const Response response = earlier > 0 && target.reused
        ? *target.reused
        : (target.script.isEmpty() ? target.fallback : target.script.dequeue());
    // The signal fires after the request is recorded and its answer chosen, before any of that
    // answer is written.
    Q_EMIT requestReceived(request);

    if (response.held) {
        m_held.append({ QPointer<QTcpSocket>(socket), response });
    } else if (response.delay.count() > 0) {
        // The socket is deleted after it disconnects; the QPointer then reads null and no answer
        // is sent.
        QPointer<QTcpSocket> guarded(socket);
        QTimer::singleShot(response.delay, this, [this, guarded, response]() {
            if (guarded)
                answer(guarded, response);
        });
    } else {
        answer(socket, response);
    }
}

int RelayStandIn::releaseHeld()
{
    int released = 0;
    // m_held is emptied before answering, so requests held during this call (through a keep-alive
    // reread) wait for the next release.
    for (const auto &[socket, response] : std::exchange(m_held, {})) {
        if (!socket)
            continue;
        answer(socket, response);
        ++released;
    }
    return released;
}

void RelayStandIn::answer(QTcpSocket *socket, const Response &response)
{
    // Marked answered before any branch, so a connection closed afterwards is not counted as
    // abandoned.
    socket->setProperty(answeredProperty, true);
    if (response.closeConnection) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    if (response.neverEnds) {
        answerWithoutEnd(socket, response);
        return;
    }
    if (response.headCutOff) {
        socket->write(*response.headCutOff);
        socket->disconnectFromHost();
        return;
    }
    // Only an answer written whole at once can keep the connection; a stalled, truncated or
    // trickled one closes it instead.
    const bool keepAlive = response.keepAlive && !response.stallAfterHeaders && !response.truncateBody
        && response.trickleInterval.count() == 0;
    // Content-Length is always the full body size, even when truncateBody sends only half, so the
    // client sees the body end short.
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status)
        + "\r\nContent-Type: " + response.contentType + "\r\nContent-Length: "
        + QByteArray::number(response.body.size()) + (keepAlive ? "\r\n\r\n" : "\r\nConnection: close\r\n\r\n");
    socket->write(head);
    if (keepAlive) {
        socket->write(response.body);
        // Open for the next request, which may have come already.
        m_buffers.insert(socket, QByteArray());
        const auto route = static_cast<Route>(socket->property(routeProperty).toInt());
        // Under paced reading the timer picks up waiting bytes itself. Otherwise a request that
        // already arrived raises no new readyRead, so it is read here.
        if (door(route).reading.bytesPerTick == 0 && socket->bytesAvailable() > 0)
            readFrom(socket, route, 0);
        return;
    }
    if (response.stallAfterHeaders) {
        // The head goes out now; the body is never written and the connection stays open.
        socket->flush();
        return;
    }
    if (response.trickleInterval.count() > 0) {
        socket->flush();
        auto *timer = new QTimer(socket);
        // The lambda counts sent bytes in its own copy and closes the connection once all are
        // written. If the socket is no longer connected, the timer stops.
        connect(timer, &QTimer::timeout, socket, [socket, timer, body = response.body, sent = qsizetype(0)]() mutable {
            if (socket->state() != QAbstractSocket::ConnectedState) {
                timer->stop();
                return;
            }
            if (sent == body.size()) {
                timer->stop();
                socket->disconnectFromHost();
                return;
            }
            socket->write(body.mid(sent++, 1));
            socket->flush();
        });
        timer->start(response.trickleInterval);
        return;
    }
    // Truncation keeps size/2, rounded down.
    socket->write(response.truncateBody ? response.body.left(response.body.size() / 2) : response.body);
    socket->disconnectFromHost();
}

void RelayStandIn::answerWithoutEnd(QTcpSocket *socket, const Response &response)
{
    // Without announcedLength the body is chunked: each part is its hex size, CRLF, the data,
    // CRLF.
    const bool chunked = !response.announcedLength;
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: " + response.contentType + "\r\n"
        + (chunked ? QByteArray("Transfer-Encoding: chunked")
                   : "Content-Length: " + QByteArray::number(*response.announcedLength))
        + "\r\nConnection: close\r\n\r\n");
    // Kept a little ahead of the connection, topped up as it takes each part.
    struct Feed
    {
        qint64 sent = 0;
        std::optional<qint64> limit;
    };
    // Shared, so every bytesWritten call of topUp sees the same running count.
    auto feed = std::make_shared<Feed>();
    feed->limit = response.announcedLength;
    const auto topUp = [socket, chunked, feed]() {
        constexpr qint64 part = 64 * 1024;
        // Keeps at most four 64 KiB parts (256 KiB) waiting in the socket, refilled as
        // bytesWritten reports progress.
        while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 4 * part) {
            // Each part is the smallest of 64 KiB, what is left below neverEndsCap and what is
            // left of announcedLength. At zero nothing more is written, but the connection stays
            // open.
            qint64 size = std::min(part, neverEndsCap - feed->sent);
            if (feed->limit)
                size = std::min(size, *feed->limit - feed->sent);
            if (size <= 0)
                return;
            QByteArray letters(size, 'a');
            if (feed->sent == 0)
                letters.replace(0, std::min<qint64>(size, 9), QByteArray("{\"text\":\"").left(size));
            socket->write(chunked ? QByteArray::number(size, 16) + "\r\n" + letters + "\r\n" : letters);
            feed->sent += size;
        }
    };
    // With the socket as context, the top-up stops when the socket goes.
    connect(socket, &QIODevice::bytesWritten, socket, topUp);
    topUp();
}
