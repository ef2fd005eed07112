/*
 * Checks how NetworkError::classify sorts failures into kinds, first from the transport error code
 * alone and then combined with the current network path state. It also checks what each
 * NetworkError and TranscriptionError shows the user: message, icon, colour, text form and whether
 * a retry is offered. Errors are built through their named factory functions. The path state comes
 * from a FakeNetworkPath installed as a scoped service, and the results show that classification
 * reads it.
 */
#include "pipeline/TranscriptionError.h"

#include "ui/Theme.h"
#include "pipeline/HttpTransport.h"
#include "pipeline/NetworkError.h"
#include "platform/Platform.h"
#include "support/FakeNetworkPath.h"

#include <gtest/gtest.h>

#include <stdexcept>

TEST(NetworkErrorTest, ClassifiesTransportFailuresByTheirCode)
{
    // Each Qt reply code is paired with the kind it must map to; refused and remote-closed
    // connections have no specific kind.
    const struct
    {
        QNetworkReply::NetworkError code;
        NetworkError::Kind kind;
    } cases[] = {
        { QNetworkReply::TimeoutError, NetworkError::Kind::timeout },
        { QNetworkReply::TemporaryNetworkFailureError, NetworkError::Kind::offline },
        { QNetworkReply::NetworkSessionFailedError, NetworkError::Kind::offline },
        { QNetworkReply::HostNotFoundError, NetworkError::Kind::vpnIssue },
        { QNetworkReply::SslHandshakeFailedError, NetworkError::Kind::vpnIssue },
        { QNetworkReply::ConnectionRefusedError, NetworkError::Kind::unknown },
        { QNetworkReply::RemoteHostClosedError, NetworkError::Kind::unknown },
    };
    for (const auto &c : cases) {
        const NetworkError error = NetworkError::classify(TransportError(c.code, QStringLiteral("raw")));
        EXPECT_EQ(error.kind(), c.kind) << int(c.code);
    }
    // Only a transport failure is sorted by code; any other error is unknown.
    const NetworkError foreign = NetworkError::classify(std::runtime_error("disk on fire"));
    EXPECT_EQ(foreign.kind(), NetworkError::Kind::unknown);
    // The text form wraps the foreign error's message in unknown(...).
    EXPECT_EQ(foreign.textForm(), QStringLiteral("unknown(disk on fire)"));
}

TEST(NetworkErrorTest, AnUnresolvableOrUnreachableHostWithTheNetworkPathDownIsOffline)
{
    // The fake path is installed only for this test's scope, and each case sets its current state
    // before classifying.
    ScopedService<NetworkPath> installed(std::make_shared<FakeNetworkPath>());
    auto &path = static_cast<FakeNetworkPath &>(*installed);
    const std::optional<NetworkPath::Update> up = NetworkPath::Update { true, false };
    const std::optional<NetworkPath::Update> down = NetworkPath::Update { false, false };
    // With the path down, an unresolved host or an unknown network error becomes offline, while
    // timeout and refused stay as they are. With the path up, or with no path state at all, the
    // kinds match the code-only test.
    const struct
    {
        std::optional<NetworkPath::Update> path;
        QNetworkReply::NetworkError code;
        NetworkError::Kind kind;
    } cases[] = {
        { down, QNetworkReply::HostNotFoundError, NetworkError::Kind::offline },
        { down, QNetworkReply::UnknownNetworkError, NetworkError::Kind::offline },
        { down, QNetworkReply::TimeoutError, NetworkError::Kind::timeout },
        { down, QNetworkReply::ConnectionRefusedError, NetworkError::Kind::unknown },
        { up, QNetworkReply::HostNotFoundError, NetworkError::Kind::vpnIssue },
        { up, QNetworkReply::UnknownNetworkError, NetworkError::Kind::unknown },
        { std::nullopt, QNetworkReply::HostNotFoundError, NetworkError::Kind::vpnIssue },
    };
    for (const auto &c : cases) {
        path.current = c.path;
        const NetworkError error = NetworkError::classify(TransportError(c.code, QStringLiteral("raw")));
        // -1 marks a case with no path state in the failure message.
        EXPECT_EQ(error.kind(), c.kind) << int(c.code) << " path " << (c.path ? int(c.path->satisfied) : -1);
    }
}

TEST(NetworkErrorTest, MessagesIconsColoursAndRetryRule)
{
    const NetworkError timeout = NetworkError::timeout();
    EXPECT_EQ(timeout.userMessage(), QStringLiteral("Taking too long. Check your connection."));
    EXPECT_TRUE(timeout.isRetryable());
    EXPECT_EQ(timeout.textForm(), QStringLiteral("timeout"));

    // A refused connection falls under the unknown kind, which gets the generic message and is
    // still retryable, unlike offline.
    const NetworkError refused = NetworkError::classify(TransportError(QNetworkReply::ConnectionRefusedError, {}));
    EXPECT_EQ(refused.userMessage(), QStringLiteral("Connection failed. Check your internet."));
    EXPECT_TRUE(refused.isRetryable());

    EXPECT_FALSE(NetworkError::offline().isRetryable());
    EXPECT_EQ(NetworkError::offline().icon(), QStringLiteral("wifi.slash"));
    // Server errors are retryable from 500 up: 499 is not, while 500 and 503 are.
    EXPECT_FALSE(NetworkError::serverError(499).isRetryable());
    EXPECT_TRUE(NetworkError::serverError(500).isRetryable());
    EXPECT_TRUE(NetworkError::serverError(503).isRetryable());
    EXPECT_EQ(NetworkError::serverError(503).userMessage(), QStringLiteral("Server temporarily unavailable"));
    EXPECT_EQ(NetworkError::serverError(503).textForm(), QStringLiteral("serverError(503)"));
    EXPECT_EQ(NetworkError::vpnIssue().color(), Theme::Colors::purple());
    EXPECT_EQ(NetworkError::timeout().color(), Theme::Colors::orange());
}

TEST(TranscriptionErrorTest, EveryCaseHasItsPresentation)
{
    // Each case pairs a factory-made error with the text and icon it must show; every one of these
    // cases is orange.
    const struct
    {
        TranscriptionError error;
        const char *description;
        const char *icon;
    } cases[] = {
        { TranscriptionError::fileNotFound(QStringLiteral("/tmp/x.m4a")), "Recording file missing. Please try again.",
            "doc.badge.exclamationmark" },
        { TranscriptionError::apiError(503, QStringLiteral("busy")), "Transcription service error. Please try again.",
            "exclamationmark.triangle.fill" },
        { TranscriptionError::fallbackUnavailable(TranscriptionProvider::openAI, TranscriptionProvider::groq),
            "Service unavailable. Check your internet connection.", "exclamationmark.circle.fill" },
        { TranscriptionError::missingAPIKey(), "Transcription service not set up. Check Settings.", "key.slash" },
        { TranscriptionError::invalidResponse(), "Transcription failed. Please try again.",
            "exclamationmark.circle.fill" },
        { TranscriptionError::invalidResponseFormat(), "Transcription failed. Please try again.",
            "exclamationmark.circle.fill" },
        { TranscriptionError::unknownError(), "Something went wrong. Please try again.",
            "exclamationmark.circle.fill" },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.error.errorDescription(), QString::fromUtf8(c.description));
        // what() returns the same text as errorDescription, so code catching it as a standard
        // exception shows the same message.
        EXPECT_EQ(QString::fromUtf8(c.error.what()), QString::fromUtf8(c.description));
        EXPECT_EQ(c.error.icon(), QString::fromUtf8(c.icon));
        EXPECT_EQ(c.error.color(), Theme::Colors::orange());
    }
    // The status and the body never reach the user's text.
    const TranscriptionError api = TranscriptionError::apiError(503, QStringLiteral("upstream busy"));
    EXPECT_EQ(api.statusCode(), 503);
    EXPECT_EQ(api.message(), QStringLiteral("upstream busy"));
    EXPECT_FALSE(api.errorDescription().contains(QStringLiteral("503")));

    // A wrapped network error takes its message and colour from the NetworkError, so a VPN issue
    // shows purple with a shield icon and a timeout shows orange.
    const TranscriptionError vpn = TranscriptionError::networkError(NetworkError::vpnIssue());
    EXPECT_EQ(vpn.errorDescription(), NetworkError::vpnIssue().userMessage());
    EXPECT_EQ(vpn.icon(), QStringLiteral("network.badge.shield.half.filled"));
    EXPECT_EQ(vpn.color(), Theme::Colors::purple());
    const TranscriptionError slow = TranscriptionError::networkError(NetworkError::timeout());
    EXPECT_EQ(slow.errorDescription(), QStringLiteral("Taking too long. Check your connection."));
    EXPECT_EQ(slow.color(), Theme::Colors::orange());
}
