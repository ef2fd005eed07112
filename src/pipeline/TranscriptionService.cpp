/*
 * Turns a recorded audio file into finished text by sending it to a speech-to-text service and
 * post-processing the reply. transcribe picks the stored model: Groq models go through the relay
 * with three attempts, while OpenAI models go direct and, on a qualifying failure, fall back once
 * to the relay's turbo model. Every send runs through performRequestWithRetry, which waits for the
 * network within the resource time-out, resends a request that lost its network, switches a failed
 * front-door request to the direct route, backs off between attempts and reports the final
 * failure. A 200 reply is parsed, stripped of control characters, run through the dictionary
 * replacements and then TranscriptPostProcessor; any other reply becomes an apiError. Cancellation
 * through the CancelToken or the SendGate can end any wait.
 */
#include "pipeline/TranscriptionService.h"

#include "dictionary/DictionaryService.h"
#include "pipeline/AudioFileDuration.h"
#include "pipeline/DeviceIdentifier.h"
#include "pipeline/MultipartFormBody.h"
#include "pipeline/NetworkDestination.h"
#include "pipeline/NetworkWait.h"
#include "pipeline/TranscriptPostProcessor.h"
#include "pipeline/WorkerAPI.h"
#include "platform/Async.h"
#include "platform/CancellationError.h"
#include "platform/CrashReporter.h"
#include "platform/JsonCoding.h"
#include "platform/NumberText.h"
#include "platform/Platform.h"
#include "platform/SystemLog.h"
#include "core/AppSettings.h"
#include "core/ControlCharacters.h"
#include "core/EndpointSettings.h"
#include "core/FileLogger.h"
#include "core/NetworkMonitor.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStringDecoder>

#include <cmath>

namespace {

using namespace std::chrono_literals;

// Path appended to the WorkerAPI base for the relay; the OpenAI path is appended to the configured
// origin instead.
constexpr auto relayPath = "/v1/transcribe";
constexpr auto openAIPath = "/v1/audio/transcriptions";
// Attempt count for relay requests; direct OpenAI requests use the configured maxRetries instead.
constexpr int relayAttempts = 3;

Clock::Duration now()
{
    return Platform::clock().now();
}

QString seconds(Clock::Duration duration, int decimals)
{
    return NumberText::fixed(Clock::toSeconds(duration), decimals);
}

void throwIfCancelled(const CancelToken &token)
{
    if (token.isCancelled())
        throw CancellationError();
}

QString kilobytes(qint64 bytes)
{
    // Rounded to whole kilobytes; 2,048 bytes gives "2".
    return NumberText::fixed(static_cast<double>(bytes) / 1024.0, 0);
}

// User-perceived characters, as the log lines count them.
qsizetype characterCount(const QString &text)
{
    return TranscriptPostProcessor::characters(text).size();
}

} // namespace

TranscriptionService::TranscriptionService(APIConfiguration apiConfiguration, DictionaryService &dictionaryService)
    : TranscriptionService(std::move(apiConfiguration), dictionaryService, Dependencies {})
{
}

// Each dependency left empty falls back to the real one: the HTTP transport, the shared device
// identifier and the system host look-up. A null network monitor is resolved at use by
// networkMonitor().
TranscriptionService::TranscriptionService(
    APIConfiguration apiConfiguration, DictionaryService &dictionaryService, Dependencies dependencies)
    : m_apiConfiguration(std::move(apiConfiguration))
    , m_dictionaryService(dictionaryService)
    , m_session(dependencies.session ? std::move(dependencies.session) : std::make_shared<NetworkHttpTransport>())
    , m_deviceIdentifier(dependencies.deviceIdentifier ? dependencies.deviceIdentifier : &DeviceIdentifier::shared())
    , m_networkMonitor(dependencies.networkMonitor)
    , m_hostLookup(dependencies.hostLookup ? std::move(dependencies.hostLookup)
                                           : NetworkDestination::Lookup(NetworkDestination::lookUpHost))
{
}

QString TranscriptionService::postProcess(const QString &text)
{
    return TranscriptPostProcessor::postProcess(text);
}

QCoro::Task<QString> TranscriptionService::transcribe(QString audioFilePath, CancelToken token, SendGate gate)
{
    // A gate closed before a request goes out ends every wait through the token.
    gate.stops(token);
    // Checked before any work, so an already cancelled token throws CancellationError without
    // reading settings or the file.
    throwIfCancelled(token);
    co_return co_await transcribeWithSelectedModel(std::move(audioFilePath), std::move(token), std::move(gate));
}

// Decides whether an OpenAI failure moves on to the relay: network errors always, API errors only
// for the listed HTTP statuses. A missing key, a missing file, a bad response or any other status
// is thrown to the caller.
bool TranscriptionService::qualifiesForFallback(const TranscriptionError &error)
{
    switch (error.kind()) {
    case TranscriptionError::Kind::apiError:
        switch (error.statusCode()) {
        case 403:
        case 408:
        case 429:
        case 500:
        case 502:
        case 503:
        case 504:
        case 524:
            return true;
        default:
            return false;
        }
    case TranscriptionError::Kind::networkError:
        return true;
    default:
        return false;
    }
}

QCoro::Task<QString> TranscriptionService::transcribeWithSelectedModel(
    QString audioFilePath, CancelToken token, SendGate gate)
{
    // Read from the shared UserDefaults on every call, so a change to the stored choice applies to
    // the next recording.
    const TranscriptionModelOption model = TranscriptionModels::selectedTranscriptionModel(Platform::userDefaults());
    const TranscriptionProvider provider = TranscriptionModels::provider(model);
    SystemLog::write(QStringLiteral("🔵 TranscriptionService: Using ") + TranscriptionModels::displayName(model)
        + QStringLiteral(" via ") + TranscriptionProviders::displayName(provider));

    // Relay models get no fallback; their failures reach the caller directly.
    if (provider == TranscriptionProvider::groq)
        co_return co_await transcribeWithRelay(audioFilePath, model, token, gate);

    std::optional<TranscriptionError> failure;
    try {
        // Only TranscriptionError is caught here. Cancellation, file-read and JSON-decode errors
        // pass straight through without a fallback.
        co_return co_await transcribeWithOpenAI(audioFilePath, model, token, gate);
    } catch (const TranscriptionError &error) {
        failure = error;
    }
    // Reaching this line means the catch ran, so failure is set.
    if (!qualifiesForFallback(*failure))
        throw *failure;
    // Closed while the OpenAI request was out: its answer is the last one.
    if (gate.isClosed())
        throw CancellationError();
    // The log names the HTTP status when there is one, as in "OpenAI unavailable (HTTP 503)".
    if (failure->kind() == TranscriptionError::Kind::apiError)
        SystemLog::write(
            QStringLiteral("⚠️ TranscriptionService: OpenAI unavailable (HTTP %1). Falling back to Groq...")
                .arg(failure->statusCode()));
    else
        SystemLog::write(QStringLiteral("⚠️ TranscriptionService: OpenAI network error. Falling back to Groq..."));
    co_return co_await transcribeWithFallbackProvider(audioFilePath, token, gate);
}

QCoro::Task<QString> TranscriptionService::transcribeWithFallbackProvider(
    QString audioFilePath, CancelToken token, SendGate gate)
{
    // The fallback model is fixed, whatever the stored choice.
    const auto model = TranscriptionModelOption::groq_whisperLargeV3Turbo;
    SystemLog::write(QStringLiteral("🔄 TranscriptionService: Falling back to ")
        + TranscriptionModels::displayName(model) + QStringLiteral(" via ")
        + TranscriptionProviders::displayName(TranscriptionProvider::groq));
    co_return co_await transcribeWithRelay(std::move(audioFilePath), model, std::move(token), std::move(gate));
}

// Logs in MB from 1 MiB up and in KB below that: 1,572,864 bytes shows as "1.50 MB" and 512,000
// bytes as "500 KB". A missing file logs nothing.
void TranscriptionService::logFileSize(const QString &audioFilePath)
{
    const QFileInfo info(audioFilePath);
    if (!info.exists())
        return;
    const double kb = static_cast<double>(info.size()) / 1024.0;
    const double mb = kb / 1024.0;
    if (mb >= 1.0)
        SystemLog::write(QStringLiteral("📊 File size: ") + NumberText::fixed(mb, 2) + QStringLiteral(" MB"));
    else
        SystemLog::write(QStringLiteral("📊 File size: ") + NumberText::fixed(kb, 0) + QStringLiteral(" KB"));
}

// Assembles the multipart body in a fixed order: model, optional language, optional dictionary
// prompt, then the audio file. The boundary must match the one in the Content-Type header, so
// callers create it once and pass it to both.
QByteArray TranscriptionService::buildBody(
    const QString &boundary, const QString &audioFilePath, TranscriptionModelOption model, const QString &label) const
{
    // The language is read from the settings at send time, and the prompt is built for it; an
    // empty language omits the field.
    const QString language = AppSettings::load().transcriptionLanguage();
    const QString prompt = m_dictionaryService.buildWhisperPrompt(language);

    MultipartFormBody body(boundary);
    body.addField(QStringLiteral("model"), TranscriptionModels::apiModelName(model));
    if (!language.isEmpty()) {
        body.addField(QStringLiteral("language"), language);
        SystemLog::write(QStringLiteral("🔵 ") + label + QStringLiteral(": Using language: ") + language);
    }
    if (!prompt.isEmpty()) {
        body.addField(QStringLiteral("prompt"), prompt);
        SystemLog::write(
            QStringLiteral("🔵 ") + label + QStringLiteral(": Added prompt (%1 chars)").arg(characterCount(prompt)));
    }

    QFile file(audioFilePath);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("Could not read %1: %2")
                                     .arg(QFileInfo(audioFilePath).fileName(), file.errorString())
                                     .toStdString());
    const QByteArray audio = file.readAll();
    // readAll() alone does not signal a partial read, so the device's error state is checked
    // afterwards.
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error(QStringLiteral("Could not read %1: %2")
                                     .arg(QFileInfo(audioFilePath).fileName(), file.errorString())
                                     .toStdString());
    body.addFile(QStringLiteral("file"), QFileInfo(audioFilePath).fileName(), QStringLiteral("audio/m4a"), audio);
    return body.finish();
}

QCoro::Task<QString> TranscriptionService::transcribeWithOpenAI(
    QString audioFilePath, TranscriptionModelOption model, CancelToken token, SendGate gate)
{
    // The key is checked before the file, so a missing key is reported even when the recording is
    // also gone; missingAPIKey does not qualify for the fallback.
    if (m_apiConfiguration.openAIAPIKey.isEmpty())
        throw TranscriptionError::missingAPIKey();
    if (!QFileInfo::exists(audioFilePath))
        throw TranscriptionError::fileNotFound(audioFilePath);

    const QString displayName = TranscriptionModels::displayName(model);
    SystemLog::write(
        QStringLiteral("🔵 OpenAI: Starting transcription with ") + displayName + QStringLiteral(" (direct)..."));
    SystemLog::write(QStringLiteral("📁 Audio file: ") + QFileInfo(audioFilePath).fileName());
    FileLogger::shared().log(
        QStringLiteral("🎙️ [API] Starting OpenAI transcription (") + displayName + QStringLiteral(") - direct"));

    const Clock::Duration prepStart = now();
    logFileSize(audioFilePath);
    const QString boundary = MultipartFormBody::newBoundary();
    const QString label = QStringLiteral("OpenAI");

    HttpRequest request;
    request.url = QUrl(EndpointSettings::openAIAPIOrigin() + QString::fromLatin1(openAIPath));
    // Per-request limit for the direct route; the overall limit is set from requestTimeout in
    // sendTranscriptionRequest.
    request.timeout = 60s;
    request.setHeader("Authorization", QByteArrayLiteral("Bearer ") + m_apiConfiguration.openAIAPIKey.toUtf8());
    request.setHeader("Content-Type", MultipartFormBody(boundary).contentType());
    request.body = buildBody(boundary, audioFilePath, model, label);

    SystemLog::write(QStringLiteral("⏱️ Request body prepared (") + kilobytes(request.body.size())
        + QStringLiteral(" KB), sending to OpenAI direct..."));
    co_return co_await sendTranscriptionRequest(
        std::move(request), prepStart, label, std::nullopt, std::move(token), std::move(gate));
}

QCoro::Task<QString> TranscriptionService::transcribeWithRelay(
    QString audioFilePath, TranscriptionModelOption model, CancelToken token, SendGate gate)
{
    if (!QFileInfo::exists(audioFilePath))
        throw TranscriptionError::fileNotFound(audioFilePath);

    const QString displayName = TranscriptionModels::displayName(model);
    SystemLog::write(QStringLiteral("🔵 Groq: Starting transcription with ") + displayName + QStringLiteral("..."));
    SystemLog::write(QStringLiteral("📁 Audio file: ") + QFileInfo(audioFilePath).fileName());
    FileLogger::shared().log(
        QStringLiteral("🎙️ [API] Starting Groq transcription (") + displayName + QLatin1Char(')'));

    const Clock::Duration prepStart = now();
    logFileSize(audioFilePath);
    const QString boundary = MultipartFormBody::newBoundary();
    const QString label = QStringLiteral("Groq");

    // Getting the device ID suspends the coroutine, so cancellation is checked again once the ID
    // arrives and before the file is read.
    const QString deviceID = co_await m_deviceIdentifier->deviceID();
    throwIfCancelled(token);

    HttpRequest request;
    request.url = WorkerAPI::url(QString::fromLatin1(relayPath));
    request.setHeader("X-Device-ID", deviceID.toUtf8());
    // Sent only when the duration can be read, to one decimal: 12.34 s becomes "12.3".
    if (const auto duration = AudioFileDuration::seconds(audioFilePath))
        request.setHeader("X-Audio-Duration", NumberText::fixed(*duration, 1).toUtf8());
    request.setHeader("Content-Type", MultipartFormBody(boundary).contentType());
    request.body = buildBody(boundary, audioFilePath, model, label);
    // The relay answers quickly or not at all; the front door gets 5 seconds.
    request.timeout = 5s;

    SystemLog::write(QStringLiteral("⏱️ Request body prepared (") + kilobytes(request.body.size())
        + QStringLiteral(" KB), sending to Groq..."));
    co_return co_await sendTranscriptionRequest(
        std::move(request), prepStart, label, relayAttempts, std::move(token), std::move(gate));
}

// Times the send from here and sets the overall time-out to the configured requestTimeout. It
// checks cancellation after the reply, before parsing it.
QCoro::Task<QString> TranscriptionService::sendTranscriptionRequest(HttpRequest request, Clock::Duration prepStart,
    QString providerLabel, std::optional<int> maxRetries, CancelToken token, SendGate gate)
{
    const Clock::Duration sendStart = now();
    const qint64 bodySize = request.body.size();
    request.totalTimeout = Clock::fromSeconds(m_apiConfiguration.requestTimeout);
    const HttpReply reply = co_await performRequestWithRetry(std::move(request), maxRetries, token, std::move(gate));
    throwIfCancelled(token);
    co_return handleTranscriptionResponse(reply, providerLabel, prepStart, sendStart, bodySize);
}

QCoro::Task<HttpReply> TranscriptionService::performRequestWithRetry(
    HttpRequest request, std::optional<int> maxRetries, CancelToken token, SendGate gate)
{
    // Makes at least one attempt even if the count is zero or negative. OpenAI passes nullopt and
    // so uses the configured maxRetries.
    const int attempts = std::max(1, maxRetries.value_or(m_apiConfiguration.maxRetries));
    HttpRequest current = std::move(request);
    std::optional<NetworkError> last;
    int attempt = 1;
    NetworkMonitor &monitor = networkMonitor();
    // Host-to-destination look-ups, cached across every attempt of this request and filled by
    // reaches().
    Destinations destinations;

    // Each pass ends with last set, because the inner loop leaves only by returning, by throwing,
    // or by breaking right after assigning it.
    for (; attempt <= attempts; ++attempt) {
        QString rawError;
        const QString attemptText = QStringLiteral("attempt %1/%2").arg(attempt).arg(attempts);
        // The resource time-out counts from here, the waits for the network included.
        const Clock::Duration resourceTimeout
            = current.totalTimeout.value_or(Clock::fromSeconds(m_apiConfiguration.requestTimeout));
        const Clock::Duration waitStart = now();
        // One send again at once for the whole attempt, whichever of its
        // sends meets the dropped connection.
        const auto sentAgainAtOnce = std::make_shared<bool>(false);
        // Sends the attempt, and sends it again when it failed because the
        // network had gone and the network came back in time.
        for (;;) {
            // Time left in the resource budget after the waits so far. A 60 s budget with 15 s
            // spent waiting leaves 45 s for the next wait and the send together.
            const Clock::Duration left = resourceTimeout - (now() - waitStart);
            if (left <= Clock::Duration::zero()
                || !co_await waitForNetwork(current.url, left, attemptText, destinations, token)) {
                last = NetworkError::offline();
                rawError = QStringLiteral("no network within the resource time-out of ") + seconds(resourceTimeout, 0)
                    + QLatin1Char('s');
                break;
            }
            HttpRequest sending = current;
            if (sending.totalTimeout)
                sending.totalTimeout = *sending.totalTimeout - (now() - waitStart);
            // A connection kept alive from an earlier request that the server
            // closed, unanswered, just as this one came on it: the request goes
            // again at once on a new one, as part of this attempt (the transport
            // asks only then), once in the attempt, a send after the network
            // came back included; unless the gate has closed meanwhile: then
            // nothing more goes out.
            sending.resendOnBreak = [gate, attemptText, sentAgainAtOnce]() {
                // The flag is shared by every copy of this callback, since each pass of the inner
                // loop sends a fresh copy of the request.
                if (*sentAgainAtOnce || gate.isClosed())
                    return false;
                *sentAgainAtOnce = true;
                FileLogger::shared().log(QStringLiteral("🟡 [Network] Connection closed before an answer - ")
                    + attemptText + QStringLiteral(" goes again at once on a new connection"));
                return true;
            };
            const Clock::Duration attemptStart = now();
            std::exception_ptr failure;
            bool mayMeanNoNetwork = false;
            try {
                // Closed since the wait: nothing goes out. Under way, the
                // request is no longer the gate's to stop.
                SendGate::Passage passage = gate.enter();
                HttpReply reply = co_await m_session->send(std::move(sending), token);
                passage.answered();
                SystemLog::write(QStringLiteral("⏱️ [Network] Attempt %1 succeeded in %2s (%3 bytes)")
                                     .arg(attempt)
                                     .arg(seconds(now() - attemptStart, 2))
                                     .arg(reply.body.size()));
                co_return reply;
            } catch (const CancellationError &) {
                // Cancellation is rethrown as it is and never classified as a network error.
                throw;
            } catch (const std::exception &error) {
                // A failure that lands after the user cancelled (the abort, or a
                // time-out firing in the same moment) ends as the cancellation.
                throwIfCancelled(token);
                failure = std::current_exception();
                mayMeanNoNetwork = NetworkError::mayMeanNoNetwork(error);
                const auto *transport = dynamic_cast<const TransportError *>(&error);
                // Transport errors supply their own description; any other exception supplies its
                // what() text to the log.
                rawError = transport ? transport->description() : QString::fromUtf8(error.what());
            }
            bool networkIsDown = false;
            if (mayMeanNoNetwork) {
                // The monitor may not have caught up with a network that went
                // away a moment ago: it looks again now.
                monitor.checkNow();
                // The failure counts as a lost network only when the host is unreachable within
                // the rest of the budget; otherwise the original error stands.
                networkIsDown = !co_await reaches(
                    monitor, current.url, resourceTimeout - (now() - waitStart), destinations, token);
                throwIfCancelled(token);
            }
            // With the network reachable, the failure was real: it is classified and ends this
            // attempt. Otherwise the loop goes back to waiting for the network and sends again.
            if (!networkIsDown) {
                try {
                    std::rethrow_exception(failure);
                } catch (const std::exception &error) {
                    last = NetworkError::classify(error, false);
                }
                break;
            }
            const QString lost
                = QStringLiteral("🟡 [Network] Attempt %1/%2 found no network (").arg(attempt).arg(attempts)
                + rawError + QStringLiteral(") - it goes again once the network is back");
            SystemLog::write(lost);
            FileLogger::shared().log(lost);
        }

        const QString line
            = QStringLiteral("🔴 [Network] Attempt %1/%2 - ").arg(attempt).arg(attempts) + last->userMessage();
        SystemLog::write(line);
        FileLogger::shared().log(line + QStringLiteral(" | Raw: ") + rawError);

        // Offline ends all attempts at once, with no breadcrumb and no back-off.
        if (last->kind() == NetworkError::Kind::offline) {
            SystemLog::write(QStringLiteral("🚫 [Network] Device is offline - aborting retries (fail fast)"));
            SystemLog::write(QStringLiteral("💡 [Network] User should check WiFi/ethernet connection"));
            FileLogger::shared().log(QStringLiteral("🔴 [Network] OFFLINE - aborting retries, check WiFi/VPN"));
            break;
        }

        CrashReporter::Breadcrumb breadcrumb;
        breadcrumb.level = CrashReporter::Level::warning;
        breadcrumb.category = QStringLiteral("network");
        breadcrumb.message = QStringLiteral("Network error: ") + last->userMessage();
        breadcrumb.data = { { QStringLiteral("error_type"), last->textForm() },
            { QStringLiteral("should_retry"), last->isRetryable() }, { QStringLiteral("attempt"), attempt } };
        Platform::service<CrashReporter>().addBreadcrumb(breadcrumb);

        // If WorkerAPI offers a direct form of the failed request, later attempts use it instead.
        if (auto direct = WorkerAPI::directRequest(current)) {
            current = std::move(*direct);
            FileLogger::shared().log(
                QStringLiteral("🟡 [Network] Front door failed - next attempt goes direct to ") + current.url.host());
        }

        if (attempt >= attempts || !last->isRetryable())
            break;
        // The back-off grows by a factor of 1.5 per attempt: 1.5 s after the first, 2.25 s after
        // the second. A cancelled sleep throws.
        const double delay = std::pow(1.5, attempt);
        SystemLog::write(QStringLiteral("⏳ [Network] Retrying in %1s...").arg(NumberText::fixed(delay, 1)));
        if (!co_await Async::sleepFor(Clock::fromSeconds(delay), token))
            throw CancellationError();
    }

    // Number of attempts made, clamped to the configured count for the report.
    const int made = std::min(attempt, attempts);
    FileLogger::shared().log(QStringLiteral("🔴 [Network] FINAL FAILURE after %1 attempts: ").arg(made)
        + last->userMessage() + QStringLiteral(" | Type: ") + last->textForm());
    CrashReporter::Event event;
    event.message = QStringLiteral("Network request failed: ") + last->userMessage();
    event.level = CrashReporter::Level::error;
    event.contexts.insert(QStringLiteral("network_failure"),
        { { QStringLiteral("error_type"), last->textForm() }, { QStringLiteral("user_message"), last->userMessage() },
            { QStringLiteral("retry_attempts"), made },
            { QStringLiteral("timeout"), m_apiConfiguration.requestTimeout } });
    Platform::service<CrashReporter>().captureMessage(event);
    // Every exhausted or non-retryable failure surfaces as networkError, which
    // qualifiesForFallback accepts.
    throw TranscriptionError::networkError(*last);
}

NetworkMonitor &TranscriptionService::networkMonitor() const
{
    // An injected monitor takes precedence; otherwise the process-wide one is used.
    return m_networkMonitor ? *m_networkMonitor : NetworkMonitor::shared();
}

QCoro::Task<bool> TranscriptionService::reaches(
    NetworkMonitor &monitor, QUrl url, Clock::Duration limit, Destinations &destinations, CancelToken token)
{
    // A monitor that has not heard from the system yet is not taken at its word.
    if (!monitor.isKnown())
        monitor.checkNow();
    // With general connectivity nothing more is asked. Otherwise the host's destination decides,
    // which lets a host on this machine or the local network be reached without internet.
    if (monitor.isConnected())
        co_return true;
    const QString host = url.host();
    if (!destinations.contains(host)) {
        // A look-up cut short is not kept: the next one may get an answer.
        const auto found = co_await NetworkDestination::of(host, limit, token, m_hostLookup);
        // Without a resolved destination, the host counts as reachable only if the internet is.
        if (!found)
            co_return monitor.reaches(NetworkMonitor::Destination::internet());
        destinations.insert(host, *found);
    }
    co_return monitor.reaches(destinations.value(host));
}

QCoro::Task<bool> TranscriptionService::waitForNetwork(
    QUrl url, Clock::Duration limit, QString attemptText, Destinations &destinations, CancelToken token)
{
    NetworkMonitor &monitor = networkMonitor();
    const Clock::Duration lookupStart = now();
    // Already reachable: the request goes out at once, with a log line when only the host, not the
    // internet, can be reached.
    if (co_await reaches(monitor, url, limit, destinations, token)) {
        if (!monitor.isConnected())
            SystemLog::write(QStringLiteral("🌐 [Network] No internet, but ") + url.host()
                + QStringLiteral(" is on this machine or its local network - sending ") + attemptText);
        co_return true;
    }
    throwIfCancelled(token);
    // The look-up itself used part of the limit; what remains bounds the wait.
    limit -= now() - lookupStart;
    if (limit <= Clock::Duration::zero())
        co_return false;
    const QString waiting = QStringLiteral("⏳ [Network] No network - ") + attemptText
        + QStringLiteral(" waits for it (up to %1s)").arg(seconds(limit, 0));
    SystemLog::write(waiting);
    FileLogger::shared().log(waiting);
    const Clock::Duration start = now();
    // Waits on the destination that reaches() cached for this host.
    switch (co_await NetworkWait::untilConnected(monitor, destinations.value(url.host()), limit, token)) {
    case NetworkWait::Outcome::cancelled:
        throw CancellationError();
    case NetworkWait::Outcome::timedOut:
        co_return false;
    case NetworkWait::Outcome::connected:
        break;
    }
    const QString back = QStringLiteral("🌐 [Network] Network is back after ") + seconds(now() - start, 1)
        + QStringLiteral("s - sending ") + attemptText;
    SystemLog::write(back);
    FileLogger::shared().log(back);
    co_return true;
}

// Logs the timing split (preparation before the send, network from send to reply, and the total)
// and the upload speed, then maps the reply to text or an error.
QString TranscriptionService::handleTranscriptionResponse(const HttpReply &reply, const QString &providerLabel,
    Clock::Duration prepStart, Clock::Duration sendStart, qint64 bodySize)
{
    const Clock::Duration end = now();
    const double network = Clock::toSeconds(end - sendStart);
    const double kb = static_cast<double>(bodySize) / 1024.0;
    // Avoids dividing by zero when no measurable time passed; 300 KB over 1.5 s logs 200 KB/s.
    const double speed = network > 0 ? kb / network : 0.0;
    SystemLog::write(QStringLiteral("⏱️ ") + providerLabel + QStringLiteral(" timing breakdown:"));
    SystemLog::write(
        QStringLiteral("⏱️   Prep: %1s | Network: %2s | Total: %3s")
            .arg(seconds(sendStart - prepStart, 2), seconds(end - sendStart, 2), seconds(end - prepStart, 2)));
    SystemLog::write(
        QStringLiteral("⏱️   Upload: %1 KB at %2 KB/s").arg(NumberText::fixed(kb, 0), NumberText::fixed(speed, 0)));
    FileLogger::shared().log(QStringLiteral("⏱️ [API] ") + providerLabel
        + QStringLiteral(" prep=%1s net=%2s total=%3s upload=%4KB")
              .arg(seconds(sendStart - prepStart, 2), seconds(end - sendStart, 2), seconds(end - prepStart, 2),
                  NumberText::fixed(kb, 0)));

    // An oversized reply is rejected before its status is looked at.
    if (reply.bodyTooLarge) {
        FileLogger::shared().log(QStringLiteral("🔴 [API] ") + providerLabel
            + QStringLiteral(" reply (HTTP %1) is larger than %2 bytes - no transcript is that long")
                  .arg(reply.statusCode)
                  .arg(HttpReply::maxBodyBytes));
        throw TranscriptionError::invalidResponse();
    }
    // A status of 0 becomes invalidResponse rather than an API error, so it does not trigger the
    // fallback.
    if (reply.statusCode == 0)
        throw TranscriptionError::invalidResponse();

    if (reply.statusCode == 200) {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(reply.body, &parseError);
        if (parseError.error != QJsonParseError::NoError)
            throw JsonDecodeError(QString(), QStringLiteral("the reply is not JSON: ") + parseError.errorString());
        // For a non-object document, object() is empty, so text is undefined and the check below
        // rejects it either way.
        const QJsonValue text = document.object().value(QStringLiteral("text"));
        if (!document.isObject() || !text.isString())
            throw TranscriptionError::invalidResponseFormat();
        // What the service sends is pasted wherever the focus is, a terminal among them.
        const QString transcript = ControlCharacters::removed(text.toString());

        const Clock::Duration latency = now() - prepStart;
        const qsizetype count = characterCount(transcript);
        SystemLog::write(
            QStringLiteral("✅ ") + providerLabel + QStringLiteral(": Transcription complete (%1 chars)").arg(count));
        SystemLog::write(QStringLiteral("⏱️  Latency: ") + seconds(latency, 2) + QStringLiteral("s"));
        FileLogger::shared().log(QStringLiteral("✅ [API] ") + providerLabel
            + QStringLiteral(" complete: %1 chars in %2s").arg(count).arg(seconds(latency, 2)));

        // Replacements run before post-processing, the order TranscriptPostProcessor works after.
        const QString corrected = m_dictionaryService.applyReplacements(transcript);
        if (corrected != transcript)
            SystemLog::write(QStringLiteral("📖 Dictionary replacements applied"));
        return postProcess(corrected);
    }

    QStringDecoder decoder(QStringDecoder::Utf8);
    // The error body becomes the message only if it is valid UTF-8; otherwise "Unknown error" is
    // used.
    QString message = decoder.decode(reply.body);
    if (decoder.hasError())
        message = QStringLiteral("Unknown error");
    SystemLog::write(
        QStringLiteral("🔴 ") + providerLabel + QStringLiteral(" API error (%1): ").arg(reply.statusCode) + message);
    FileLogger::shared().log(QStringLiteral("🔴 [API] ") + providerLabel
        + QStringLiteral(" error (HTTP %1): ").arg(reply.statusCode) + message);
    CrashReporter::Event event;
    event.message = QStringLiteral("Transcription API error");
    event.level = CrashReporter::Level::error;
    event.contexts.insert(QStringLiteral("transcription_error"),
        { { QStringLiteral("provider"), providerLabel }, { QStringLiteral("status_code"), reply.statusCode },
            { QStringLiteral("error_message"), message } });
    Platform::service<CrashReporter>().captureMessage(event);
    // qualifiesForFallback reads this status to decide whether an OpenAI failure moves on to the
    // relay.
    throw TranscriptionError::apiError(reply.statusCode, message);
}
