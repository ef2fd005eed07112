#pragma once

#include "core/APIConfiguration.h"
#include "core/NetworkMonitor.h"
#include "pipeline/HttpTransport.h"
#include "pipeline/NetworkDestination.h"
#include "pipeline/PipelineContracts.h"
#include "pipeline/TranscriptionError.h"
#include "pipeline/TranscriptionModelCatalogue.h"
#include "platform/Clock.h"

#include <QHash>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class DeviceIdentifier;
class DictionaryService;

// Turns one upload file into text. For each call it reads the stored model
// choice, which also picks the route: the product's relay (the default) or the
// OpenAI API with the user's key. The request body is multipart/form-data
// built byte for byte (model, language and prompt when set, the file); it goes
// through the attempt loop (bounded attempts, growing pauses, the relay's
// direct route after a failed front door; a connection that breaks before
// any answer sent again at once on a new one, within the same attempt, while
// the send gate is open; an attempt made while the network
// monitor reports no network to its destination waits for it, up to the
// resource time-out, and fails as offline when it does not come back; an
// attempt that fails for want of a network has the monitor look again and,
// when the network is gone, waits the same way and goes again without
// counting as another attempt; a relay on this machine or on a network it is
// attached to needs no route to the internet, only one to its address, and
// waits the same way without it; the look-up of the relay's name counts
// against the resource time-out), and the reply's "text" is corrected with
// the user's dictionary and post-processed.
// An OpenAI failure with a passing status (403, 408, 429, 500, 502, 503, 504,
// 524) or a network error is sent once more through the relay with the
// default model.
//
// Holds no state between calls; lives and runs on the main thread.
class TranscriptionService final : public TranscriptionServiceProtocol
{
public:
    struct Dependencies
    {
        std::shared_ptr<HttpTransport> session;       // none: a NetworkHttpTransport of its own
        DeviceIdentifier *deviceIdentifier = nullptr; // none: DeviceIdentifier::shared()
        NetworkMonitor *networkMonitor = nullptr;     // none: NetworkMonitor::shared(), when first needed
        NetworkDestination::Lookup hostLookup;        // none: the system's resolver
    };

    TranscriptionService(APIConfiguration apiConfiguration, DictionaryService &dictionaryService);
    TranscriptionService(
        APIConfiguration apiConfiguration, DictionaryService &dictionaryService, Dependencies dependencies);

    QCoro::Task<QString> transcribe(QString audioFilePath, CancelToken token, SendGate gate) override;

    // Whether an upload file holds audible sound, judged on its RMS level.
    struct AudioValidationResult
    {
        bool isValid = true;
        double averageDBLevel = 0.0; // RMS, dB relative to full scale
        double peakDBLevel = 0.0;
        double analysisTimeMs = 0.0;
    };
    static constexpr double silenceThresholdDB = -55.0;
    // Decodes the whole file and measures it. Fails open: a file that cannot
    // be read counts as valid, so the request reports the real problem. Uses
    // no state of the service, so it may run on any thread.
    static AudioValidationResult validateAudio(const QString &audioFilePath);
    // The same judgement from the level measured while the upload was
    // encoded, which takes no reading of the file: fit for the main thread.
    // None when no level was measured for it.
    static std::optional<AudioValidationResult> validateMeasuredAudio(const QString &audioFilePath);

    const APIConfiguration &apiConfiguration() const { return m_apiConfiguration; }

    static QString postProcess(const QString &text);

    // The attempt loop: returns whatever HTTP reply came back (any status);
    // throws TranscriptionError::networkError when it gives up, or
    // CancellationError. `maxRetries` none: the configuration's maxRetries.
    // Each attempt goes out through `gate`.
    QCoro::Task<HttpReply> performRequestWithRetry(
        HttpRequest request, std::optional<int> maxRetries, CancelToken token, SendGate gate = SendGate());
    // The reply to the final text, or TranscriptionError; a 200 reply that is
    // not JSON throws JsonDecodeError. Times are the platform clock's.
    QString handleTranscriptionResponse(const HttpReply &reply, const QString &providerLabel, Clock::Duration prepStart,
        Clock::Duration sendStart, qint64 bodySize);

    static bool qualifiesForFallback(const TranscriptionError &error);

private:
    QCoro::Task<QString> transcribeWithSelectedModel(QString audioFilePath, CancelToken token, SendGate gate);
    QCoro::Task<QString> transcribeWithOpenAI(
        QString audioFilePath, TranscriptionModelOption model, CancelToken token, SendGate gate);
    QCoro::Task<QString> transcribeWithRelay(
        QString audioFilePath, TranscriptionModelOption model, CancelToken token, SendGate gate);
    QCoro::Task<QString> transcribeWithFallbackProvider(QString audioFilePath, CancelToken token, SendGate gate);
    QCoro::Task<QString> sendTranscriptionRequest(HttpRequest request, Clock::Duration prepStart, QString providerLabel,
        std::optional<int> maxRetries, CancelToken token, SendGate gate);

    // The multipart body of either route; `label` names the route in logs.
    QByteArray buildBody(const QString &boundary, const QString &audioFilePath, TranscriptionModelOption model,
        const QString &label) const;
    static void logFileSize(const QString &audioFilePath);
    // Where each host a request went to leads (NetworkDestination), found
    // once per request.
    using Destinations = QHash<QString, NetworkMonitor::Destination>;
    NetworkMonitor &networkMonitor() const;
    // Whether the network monitor's path reaches `url`'s host; asks the
    // monitor to look first when it has not heard from the system yet. The
    // host's name is looked up for at most `limit`; a look-up cut short
    // counts as the internet.
    QCoro::Task<bool> reaches(
        NetworkMonitor &monitor, QUrl url, Clock::Duration limit, Destinations &destinations, CancelToken token);
    // Resolves true once the network monitor reports a path that reaches
    // `url` (at once when it does), false when `limit` passes first; throws
    // CancellationError when `token` is cancelled while it waits.
    QCoro::Task<bool> waitForNetwork(
        QUrl url, Clock::Duration limit, QString attemptText, Destinations &destinations, CancelToken token);

    APIConfiguration m_apiConfiguration;
    DictionaryService &m_dictionaryService;
    std::shared_ptr<HttpTransport> m_session;
    DeviceIdentifier *m_deviceIdentifier;
    NetworkMonitor *m_networkMonitor;
    NetworkDestination::Lookup m_hostLookup;
};
