#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QSslConfiguration>
#include <QString>

#include <array>
#include <chrono>
#include <optional>
#include <utility>

class QTcpServer;
class QTcpSocket;
class UserDefaults;

// A stand-in for the speech-to-text relay on loopback, with the two routes on
// two ports: the front door and the direct route. It records every request
// (method, path, headers, raw body bytes) and answers each from a per-route
// script queue, falling back to a per-route default answer when the queue is
// empty. Runs in the test's thread on its event loop.
//
//   RelayStandIn relay;
//   relay.pointDefaultsAt(platform.defaults());         // the program now uses it
//   relay.enqueue(RelayStandIn::Route::frontDoor, RelayStandIn::Response::stall());
//   relay.enqueue(RelayStandIn::Route::direct, RelayStandIn::Response::transcript("hello"));
//   ... ASSERT_TRUE(relay.waitForRequests(2));
//   relay.requests()[1].header("X-Device-ID");
//
// What an answer can do (Response): any status and body; wait before
// answering; send the status line and headers and then stall (the body never
// comes, the connection stays open); send part of the status line or of the
// headers and close; send half the body and close; send the body a byte at a
// time; send a body that never ends, as fast as the connection takes it;
// close the connection without answering.
// A refused connection is a closed port: setRefusing(route, true). A route
// can read its requests slowly, as over a slow link (setReading).
//
// It speaks enough HTTP/1.1 for the program's requests: a Content-Length body
// (no chunked uploads), one request at a time per connection, every answer
// sent with "Connection: close" unless it keeps the connection alive
// (Response::keepAlive), when the next request may come on it. A route can
// answer such a reused connection otherwise: setReusedConnectionResponse
// with Response::closed() drops it unanswered, as a server whose idle
// time-out meets the request. A request is recorded once its whole body has
// arrived.
// Any program that takes a base URL can use it (the file-transcription upload
// goes to the direct route's "/transcribe-file").
class RelayStandIn final : public QObject
{
    Q_OBJECT
public:
    enum class Route { frontDoor, direct };

    struct Response
    {
        int status = 200;
        QByteArray body;
        QByteArray contentType = QByteArrayLiteral("application/json");
        std::chrono::milliseconds delay { 0 }; // real time before the status line
        bool held = false;                     // kept back until releaseHeld()
        bool stallAfterHeaders = false;
        bool closeConnection = false;
        // Announces the whole body, sends its first half and closes.
        bool truncateBody = false;
        // When set: after the headers, the body one byte at a time, this much
        // real time apart (a reply that keeps coming without ever ending soon).
        std::chrono::milliseconds trickleInterval { 0 };
        // A body that never ends: a transcript's opening and then letters
        // without end, chunked, or under announcedLength when set. Past
        // neverEndsCap the stand-in sends nothing more but keeps the
        // connection open, so that a client that reads on without a bound
        // fails its test rather than taking the machine's memory.
        bool neverEnds = false;
        std::optional<qint64> announcedLength;
        // A whole answer sent without "Connection: close": the connection
        // stays open for the client's next request.
        bool keepAlive = false;
        // When set: only these bytes, the beginning of an answer's head (a
        // status line or headers broken off before their end), and then the
        // connection closes.
        std::optional<QByteArray> headCutOff;

        static Response json(int status, const QByteArray &body);
        // 200 with {"text": text}.
        static Response transcript(const QString &text);
        static Response stall();
        static Response closed();
        // 200 with {"text": text}, cut off halfway through the body.
        static Response truncated(const QString &text);
        // 200 whose body never ends; see neverEnds.
        static Response endless(std::optional<qint64> announcedLength = std::nullopt);
        // `head` and the connection closed; see headCutOff.
        static Response cutOff(const QByteArray &head);
    };

    // How a route reads each request: all that has come, at once (the
    // default), or `bytesPerTick` every `tick` of real time, as a server
    // behind a slow link.
    struct Reading
    {
        qint64 bytesPerTick = 0;
        std::chrono::milliseconds tick { 10 };
    };

    static constexpr qint64 neverEndsCap = 256 * 1024 * 1024;

    struct Request
    {
        Route route = Route::frontDoor;
        QByteArray method;
        QByteArray path; // with the query, as sent
        QList<std::pair<QByteArray, QByteArray>> headers;
        QByteArray body;
        // When the whole request had arrived: the steady clock (CLOCK_MONOTONIC) in nanoseconds.
        qint64 receivedAt = 0;

        // Compared without case; none when absent.
        std::optional<QByteArray> header(const QByteArray &name) const;
    };

    explicit RelayStandIn(QObject *parent = nullptr);
    ~RelayStandIn() override;

    // Serves both routes at `address` over TLS, with the certificate and key
    // of `tls`, instead of plain http on loopback: a relay across a network.
    // Both ports are picked anew; false when one cannot be opened.
    bool serveOverTls(const QHostAddress &address, const QSslConfiguration &tls);

    quint16 port(Route route) const;
    // "http://127.0.0.1:<port>" ("https://<address>:<port>" over TLS), no trailing slash.
    QString baseURL(Route route) const;
    // Makes the program's relay settings point at both routes.
    void pointDefaultsAt(UserDefaults &defaults) const;

    void enqueue(Route route, Response response);
    // The answer when the queue is empty; at first 404 {"error":"no scripted answer"}.
    void setDefaultResponse(Route route, Response response);
    // For the connections made from now on.
    void setReading(Route route, Reading reading);
    // The answer to every request that comes on a connection which already
    // carried one, instead of the script's; none: the script's, as for any.
    void setReusedConnectionResponse(Route route, std::optional<Response> response);
    // Closes (true) or reopens (false) the route's listening port; closed
    // means every connection attempt is refused. The port stays bound while
    // closed, so no other program's server (another test process) gets it
    // and answers in this one's place.
    void setRefusing(Route route, bool refusing);

    // Sends the answers held back so far (Response::held); returns how many
    // went out (a request whose connection has closed meanwhile gets none).
    int releaseHeld();

    QList<Request> requests() const { return m_requests; }
    QList<Request> requests(Route route) const;
    // Runs the event loop until `count` requests in all were recorded.
    bool waitForRequests(qsizetype count, std::chrono::milliseconds timeout = std::chrono::seconds(30));

    // Connections the route has taken, whether or not a whole request came on them.
    int connections(Route route) const { return door(route).connections; }
    // Bytes of answers (heads and bodies) the system has taken from the
    // stand-in so far, on every route: what it really sent.
    qint64 answerBytesWritten() const { return m_answerBytesWritten; }

    // Recorded requests whose connection the program closed before their
    // answer went out: no answer to them can reach the program any more.
    int abandonedRequests() const { return m_abandonedRequests; }
    // Runs the event loop until every connection made to it has closed: a
    // client's abort (a cancel, a time-out) closes its connection from its
    // network thread, on a later turn of that thread.
    bool waitUntilConnectionsClosed(std::chrono::milliseconds timeout = std::chrono::seconds(30));

Q_SIGNALS:
    void requestReceived(const RelayStandIn::Request &request);

private:
    struct Connection;
    struct Door
    {
        QTcpServer *server = nullptr;
        // Bound without listening while the route refuses.
        QTcpSocket *holder = nullptr;
        quint16 port = 0;
        QQueue<Response> script;
        Response fallback;
        Reading reading;
        std::optional<Response> reused;
        int connections = 0;
    };

    Door &door(Route route) { return m_doors[static_cast<int>(route)]; }
    const Door &door(Route route) const { return m_doors[static_cast<int>(route)]; }
    bool listen(Route route);
    void accept(Route route);
    // Reads at most `limit` bytes (0: all there are) and records the request once it has all come.
    void readFrom(QTcpSocket *socket, Route route, qint64 limit);
    void answer(QTcpSocket *socket, const Response &response);
    void answerWithoutEnd(QTcpSocket *socket, const Response &response);

    QHostAddress m_address { QHostAddress::LocalHost };
    std::optional<QSslConfiguration> m_tls;
    std::array<Door, 2> m_doors;
    QList<Request> m_requests;
    QMap<QTcpSocket *, QByteArray> m_buffers;
    QList<std::pair<QPointer<QTcpSocket>, Response>> m_held;
    int m_abandonedRequests = 0;
    int m_openConnections = 0;
    qint64 m_answerBytesWritten = 0;
    static constexpr const char *answeredProperty = "relayAnswered";
    static constexpr const char *requestsProperty = "relayRequests";
    static constexpr const char *routeProperty = "relayRoute";
};
