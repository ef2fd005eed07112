#include "TranscriptionServiceTestSupport.h"
#include "dictionary/DictionaryEntry.h"

#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpServer>

namespace {

class TranscriptionServiceTest : public TranscriptionServiceFixture
{
};

// Returns whatever follows the fixed prefix of the Content-Type header. When the header is missing
// or has another form, it records a non-fatal failure and still returns the bytes after that many
// characters, often an empty array.
QByteArray boundaryOf(const RelayStandIn::Request &request)
{
    const QByteArray contentType = request.header("Content-Type").value_or(QByteArray());
    const QByteArray prefix = "multipart/form-data; boundary=";
    EXPECT_TRUE(contentType.startsWith(prefix)) << contentType.toStdString();
    return contentType.mid(prefix.size());
}

// Builds an entry of the given type with language set to allLanguagesCode; trigger stays empty
// unless one is passed, as for custom words.
DictionaryEntry entry(DictionaryEntryType type, const QString &expansion, const std::optional<QString> &trigger = {})
{
    DictionaryEntry result;
    result.type = type;
    result.expansion = expansion;
    result.trigger = trigger;
    result.language = DictionaryEntry::allLanguagesCode;
    return result;
}

} // namespace

TEST_F(TranscriptionServiceTest, RelayRequestIsByteExact)
{
    // A German number locale must not turn the duration into "12,3".
    const QLocale previousLocale;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The guard restores the previous default locale even when an ASSERT below returns early, so
    // later tests do not inherit German number formatting.
    const auto restoreLocale = qScopeGuard([&]() { QLocale::setDefault(previousLocale); });
    setLanguage(QStringLiteral("de"));
    // The custom word must reach the prompt sent to the relay; this is checked again below against
    // buildWhisperPrompt.
    ASSERT_EQ(dictionary->addEntry(entry(DictionaryEntryType::customWord, QStringLiteral("Zembra"))).kind(),
        DictionaryService::AddEntryResult::Kind::success);
    relay.enqueue(Route::frontDoor, RelayStandIn::Response::transcript(QStringLiteral("the the hello world")));

    auto task = run(audioFile());
    ASSERT_TRUE(task->finished);
    task->rethrow();
    // The reply "the the hello world" comes back with the doubled "the" dropped, a capital first
    // letter and a closing ". ", so the relay's text went through post-processing.
    EXPECT_EQ(task->value, QStringLiteral("The hello world. "));

    ASSERT_EQ(relay.requests().size(), 1);
    const RelayStandIn::Request request = relay.requests().first();
    EXPECT_EQ(request.route, Route::frontDoor);
    EXPECT_EQ(request.method, QByteArrayLiteral("POST"));
    EXPECT_EQ(request.path, QByteArrayLiteral("/v1/transcribe"));
    // The boundary is "Boundary-" followed by an uppercase UUID, so the body below is compared
    // using whichever boundary this request actually carried.
    const QByteArray boundary = boundaryOf(request);
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^Boundary-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
            .match(QString::fromLatin1(boundary))
            .hasMatch())
        << boundary.toStdString();
    EXPECT_EQ(request.header("X-Device-ID"), storedDeviceID().toUtf8());
    EXPECT_FALSE(storedDeviceID().isEmpty());
    // The generated file lasts 12.34 seconds; the header carries one decimal with a dot, "12.3",
    // although the default locale writes decimals with a comma.
    EXPECT_EQ(request.header("X-Audio-Duration"), QByteArrayLiteral("12.3"));
    // The relay route carries the device ID and no Authorization header.
    EXPECT_FALSE(request.header("Authorization"));

    const QString prompt = dictionary->buildWhisperPrompt(QStringLiteral("de"));
    ASSERT_TRUE(prompt.contains(QStringLiteral("Zembra")));
    // Byte-exact comparison in the order model, language, prompt, file: the language part is the
    // "de" from setLanguage, and the prompt is the dictionary's prompt for that language.
    EXPECT_EQ(request.body,
        expectedBody(boundary, "whisper-large-v3-turbo", "de", prompt.toUtf8(), "take.m4a", audioBytes()));
    EXPECT_TRUE(log.contains(QStringLiteral("🔵 TranscriptionService: Using Whisper v3 Turbo via Groq")));
    EXPECT_TRUE(log.contains(QStringLiteral("🔵 Groq: Using language: de")));
    EXPECT_TRUE(openAI.requests().isEmpty());
}

TEST_F(TranscriptionServiceTest, LanguagePartOnlyWhenSetAndFreshBoundaryAndSameDeviceForEveryRequest)
{
    // whisper-large-v3 goes to the relay; a default response answers every run without queuing one
    // reply per run.
    selectModel(QStringLiteral("whisper-large-v3"));
    relay.setDefaultResponse(Route::frontDoor, RelayStandIn::Response::transcript(QStringLiteral("ok")));
    ASSERT_TRUE(run(audioFile())->value);
    ASSERT_TRUE(run(audioFile())->value);

    // A new launch: another identifier object reads the same keychain item.
    DeviceIdentifier nextLaunch;
    // A second DeviceIdentifier over the same fake keychain must read back the stored ID instead
    // of making a new one; the loop below checks that the third request carries the first
    // request's ID.
    TranscriptionService::Dependencies dependencies;
    dependencies.deviceIdentifier = &nextLaunch;
    service = std::make_unique<TranscriptionService>(APIConfiguration {}, *dictionary, dependencies);
    ASSERT_TRUE(run(audioFile())->value);

    const QList<RelayStandIn::Request> requests = relay.requests();
    ASSERT_EQ(requests.size(), 3);
    // No language was set, so the prompt is built for an empty code and expectedBody leaves out
    // the language part.
    const QByteArray prompt = dictionary->buildWhisperPrompt(QString()).toUtf8();
    for (const RelayStandIn::Request &request : requests) {
        EXPECT_EQ(request.body,
            expectedBody(boundaryOf(request), "whisper-large-v3", QByteArray(), prompt, "take.m4a", audioBytes()));
        EXPECT_EQ(request.header("X-Device-ID"), requests.first().header("X-Device-ID"));
    }
    // Each request gets its own boundary; the first two runs share one service object, so a
    // boundary kept per service would fail here.
    EXPECT_NE(boundaryOf(requests.at(0)), boundaryOf(requests.at(1)));
}

TEST_F(TranscriptionServiceTest, DurationHeaderIsAbsentWhenTheFileIsNotAudioAndTheFileNameIsMadeSafe)
{
    QTemporaryDir folder;
    // The name holds a quote, a CR and an LF, any of which would break the Content-Disposition
    // line; the expected filename "oddname.m4a" shows all three are removed.
    const QString path = folder.filePath(QStringLiteral("odd\"name\r\n.m4a"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is not audio");
    file.close();
    relay.enqueue(Route::frontDoor, RelayStandIn::Response::transcript(QStringLiteral("fine")));

    auto task = run(path);
    task->rethrow();
    ASSERT_EQ(relay.requests().size(), 1);
    const RelayStandIn::Request request = relay.requests().first();
    // The file holds plain text, so no duration can be read and the header is left out entirely,
    // while the upload itself still goes through.
    EXPECT_FALSE(request.header("X-Audio-Duration"));
    EXPECT_EQ(request.body,
        expectedBody(boundaryOf(request), "whisper-large-v3-turbo", QByteArray(),
            dictionary->buildWhisperPrompt(QString()).toUtf8(), "oddname.m4a", "this is not audio"));
}

TEST_F(TranscriptionServiceTest, AppliesDictionaryReplacementsBeforePostProcessing)
{
    // A replacement entry that maps the trigger "zembra" to "Zembra Pro".
    ASSERT_EQ(
        dictionary
            ->addEntry(entry(DictionaryEntryType::replacement, QStringLiteral("Zembra Pro"), QStringLiteral("zembra")))
            .kind(),
        DictionaryService::AddEntryResult::Kind::success);
    relay.enqueue(Route::frontDoor, RelayStandIn::Response::transcript(QStringLiteral("i use zembra daily")));
    auto task = run(audioFile());
    task->rethrow();
    EXPECT_EQ(task->value, QStringLiteral("I use Zembra Pro daily. "));
    EXPECT_TRUE(log.contains(QStringLiteral("📖 Dictionary replacements applied")));
}

// The text is pasted wherever the focus is, a terminal among them: an escape
// sequence from the service would end bracketed paste there.
TEST_F(TranscriptionServiceTest, ControlCharactersOfTheReplyNeverReachTheTextOnEitherRoute)
{
    const QString hostile = QStringLiteral("hello\x1b[201~\r\nrm -rf ~\x07\tdone");
    relay.enqueue(Route::frontDoor, RelayStandIn::Response::transcript(hostile));
    auto relayRun = run(audioFile());
    relayRun->rethrow();
    // ESC, CR and BEL are gone while LF and tab stay, so "[201~" survives only as plain characters
    // that cannot end bracketed paste.
    EXPECT_EQ(relayRun->value, QStringLiteral("Hello[201~\nrm -rf ~\tdone. "));

    makeService(QStringLiteral("sk-test-key-0123456789"));
    selectModel(QStringLiteral("whisper-1"));
    openAI.enqueue(Route::frontDoor,
        RelayStandIn::Response::transcript(QStringLiteral("from openai") + QChar(0x9b) + QStringLiteral("201~")));
    auto openAIRun = run(audioFile());
    openAIRun->rethrow();
    EXPECT_EQ(openAIRun->value, QStringLiteral("From openai201~. "));
}

TEST_F(TranscriptionServiceTest, MissingFileFailsOnBothRoutesWithoutARequest)
{
    // The path does not exist, so each route must fail with fileNotFound before sending anything;
    // the error keeps the path as given.
    const QString missing = QStringLiteral("/nonexistent/recording.m4a");
    auto relayRun = run(missing);
    {
        const auto error = transcriptionErrorOf(relayRun);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), TranscriptionError::Kind::fileNotFound);
        EXPECT_EQ(error->filePath(), missing);
    }
    makeService(QStringLiteral("sk-test-key-0123456789"));
    selectModel(QStringLiteral("whisper-1"));
    auto openAIRun = run(missing);
    {
        const auto error = transcriptionErrorOf(openAIRun);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), TranscriptionError::Kind::fileNotFound);
    }
    EXPECT_TRUE(relay.requests().isEmpty());
    EXPECT_TRUE(openAI.requests().isEmpty());
}

TEST_F(TranscriptionServiceTest, OpenAIModelWithAKeyPostsOnceWithTheBearerKey)
{
    makeService(QStringLiteral("sk-test-key-0123456789"));
    selectModel(QStringLiteral("whisper-1"));
    openAI.enqueue(Route::frontDoor, RelayStandIn::Response::transcript(QStringLiteral("from openai")));

    auto task = run(audioFile());
    task->rethrow();
    EXPECT_EQ(task->value, QStringLiteral("From openai. "));
    ASSERT_EQ(openAI.requests().size(), 1);
    const RelayStandIn::Request request = openAI.requests().first();
    EXPECT_EQ(request.path, QByteArrayLiteral("/v1/audio/transcriptions"));
    // The OpenAI route authenticates with the configured key as a Bearer token and sends no device
    // ID.
    EXPECT_EQ(request.header("Authorization"), QByteArrayLiteral("Bearer sk-test-key-0123456789"));
    EXPECT_FALSE(request.header("X-Device-ID"));
    EXPECT_EQ(request.body,
        expectedBody(boundaryOf(request), "whisper-1", QByteArray(), dictionary->buildWhisperPrompt(QString()).toUtf8(),
            "take.m4a", audioBytes()));
    EXPECT_TRUE(relay.requests().isEmpty());
    // Every captured line is checked, so the key appearing in any log message fails the test.
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(QStringLiteral("sk-test-key"))) << "the key is never logged";
}

TEST_F(TranscriptionServiceTest, OpenAIUnavailableFallsBackToTheRelayOnce)
{
    makeService(QStringLiteral("sk-test-key-0123456789"));
    selectModel(QStringLiteral("whisper-1"));
    // A 503 qualifies for fallback: exactly one OpenAI attempt, then one relay request using
    // whisper-large-v3-turbo instead of whisper-1, and without the key.
    openAI.enqueue(Route::frontDoor, RelayStandIn::Response::json(503, QByteArrayLiteral("{\"error\":\"busy\"}")));
    relay.enqueue(Route::frontDoor, RelayStandIn::Response::transcript(QStringLiteral("relay text")));

    auto task = run(audioFile());
    task->rethrow();
    EXPECT_EQ(task->value, QStringLiteral("Relay text. "));
    EXPECT_EQ(openAI.requests().size(), 1);
    ASSERT_EQ(relay.requests().size(), 1);
    const RelayStandIn::Request request = relay.requests().first();
    EXPECT_EQ(request.path, QByteArrayLiteral("/v1/transcribe"));
    EXPECT_FALSE(request.header("Authorization"));
    EXPECT_TRUE(request.body.contains("name=\"model\"\r\n\r\nwhisper-large-v3-turbo\r\n"));
    EXPECT_TRUE(log.contains(
        QStringLiteral("⚠️ TranscriptionService: OpenAI unavailable (HTTP 503). Falling back to Groq...")));
    EXPECT_TRUE(log.contains(QStringLiteral("🔄 TranscriptionService: Falling back to Whisper v3 Turbo via Groq")));
}

TEST_F(TranscriptionServiceTest, OpenAIStatusesThatDoNotQualifyAreThrownWithoutFallback)
{
    makeService(QStringLiteral("sk-test-key-0123456789"));
    selectModel(QStringLiteral("gpt-4o-mini-transcribe"));
    // 401, 400 and 501 are each thrown as apiError with the status kept. One reply is queued per
    // pass, and three OpenAI requests with none to the relay show there was no retry and no
    // fallback.
    for (int status : { 401, 400, 501 }) {
        openAI.enqueue(Route::frontDoor, RelayStandIn::Response::json(status, QByteArrayLiteral("{\"error\":\"no\"}")));
        auto task = run(audioFile());
        {
            const auto error = transcriptionErrorOf(task);
            ASSERT_TRUE(error);
            EXPECT_EQ(error->kind(), TranscriptionError::Kind::apiError);
            EXPECT_EQ(error->statusCode(), status);
        }
    }
    EXPECT_EQ(openAI.requests().size(), 3);
    EXPECT_TRUE(relay.requests().isEmpty());
}

TEST_F(TranscriptionServiceTest, FailedFallbackReportsTheRelaysErrorAndTheRelayNeverFallsBackToOpenAI)
{
    makeService(QStringLiteral("sk-test-key-0123456789"));
    selectModel(QStringLiteral("whisper-1"));
    // A 429 sends the run on to the relay, whose 400 and body text are what the caller sees, not
    // OpenAI's 429.
    openAI.enqueue(Route::frontDoor, RelayStandIn::Response::json(429, QByteArrayLiteral("slow down")));
    relay.enqueue(Route::frontDoor, RelayStandIn::Response::json(400, QByteArrayLiteral("bad audio")));
    auto task = run(audioFile());
    {
        const auto error = transcriptionErrorOf(task);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->statusCode(), 400);
        EXPECT_EQ(error->message(), QStringLiteral("bad audio"));
    }

    // On a relay model, the relay's 503 is thrown as it is; the OpenAI count stays at the one
    // request from the first run.
    selectModel(QStringLiteral("whisper-large-v3-turbo"));
    relay.enqueue(Route::frontDoor, RelayStandIn::Response::json(503, QByteArrayLiteral("down")));
    EXPECT_THROW(run(audioFile())->rethrow(), TranscriptionError);
    EXPECT_EQ(openAI.requests().size(), 1) << "the relay route never tries OpenAI";
}

TEST_F(TranscriptionServiceTest, OpenAIModelWithoutAKeySendsNothing)
{
    selectModel(QStringLiteral("gpt-4o-transcribe"));
    // The file is missing as well, yet the error is missingAPIKey, so the key is checked before
    // the file.
    auto task = run(QStringLiteral("/nonexistent/even-the-file-is-missing.m4a"));
    {
        const auto error = transcriptionErrorOf(task);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), TranscriptionError::Kind::missingAPIKey);
        EXPECT_EQ(error->errorDescription(), QStringLiteral("Transcription service not set up. Check Settings."));
    }
    // Draining events lets any request posted late arrive before the counts are checked.
    drainEvents();
    EXPECT_TRUE(openAI.requests().isEmpty());
    EXPECT_TRUE(relay.requests().isEmpty());
}

TEST_F(TranscriptionServiceTest, OpenAINetworkFailureFallsBackToTheRelay)
{
    makeService(QStringLiteral("sk-test-key-0123456789"));
    selectModel(QStringLiteral("whisper-1"));
    openAI.setRefusing(Route::frontDoor, true);
    // The closed port stays this test's: a server of another test process
    // would answer there in its place, with a status instead of a refusal.
    QTcpServer other;
    EXPECT_FALSE(other.listen(QHostAddress::LocalHost, openAI.port(Route::frontDoor)));
    relay.enqueue(Route::frontDoor, RelayStandIn::Response::transcript(QStringLiteral("relay text")));

    auto task = start(audioFile());
    // The network layer retries twice, logging pauses of 1.5 s and 2.2 s. Advancing the fake clock
    // by 2250 ms after each log line covers either pause, and once the second retry fails the
    // service falls back to the relay.
    for (const char *pause : { "⏳ [Network] Retrying in 1.5s...", "⏳ [Network] Retrying in 2.2s..." }) {
        ASSERT_TRUE(waitUntil([&]() { return log.contains(QString::fromUtf8(pause)); })) << pause;
        platform.clock().advanceBy(std::chrono::milliseconds(2250));
    }
    ASSERT_TRUE(waitUntil([&]() { return task->finished; }));
    task->rethrow();
    EXPECT_EQ(task->value, QStringLiteral("Relay text. "));
    EXPECT_TRUE(
        log.contains(QStringLiteral("⚠️ TranscriptionService: OpenAI network error. Falling back to Groq...")));
    ASSERT_EQ(relay.requests().size(), 1);
    EXPECT_TRUE(relay.requests().first().body.contains("name=\"model\"\r\n\r\nwhisper-large-v3-turbo\r\n"));
}

TEST(TranscriptionFallbackRuleTest, OnlyTheListedStatusesAndNetworkErrorsQualify)
{
    // These statuses qualify. The second list does not, even though it holds server errors such as
    // 501 and 505, so the rule is a fixed list rather than a range.
    for (int status : { 403, 408, 429, 500, 502, 503, 504, 524 })
        EXPECT_TRUE(TranscriptionService::qualifiesForFallback(TranscriptionError::apiError(status, {}))) << status;
    for (int status : { 400, 401, 404, 413, 422, 501, 505 })
        EXPECT_FALSE(TranscriptionService::qualifiesForFallback(TranscriptionError::apiError(status, {}))) << status;
    // A network error qualifies; the four other error kinds listed below do not.
    EXPECT_TRUE(TranscriptionService::qualifiesForFallback(TranscriptionError::networkError(NetworkError::offline())));
    for (const TranscriptionError &error : { TranscriptionError::missingAPIKey(), TranscriptionError::invalidResponse(),
             TranscriptionError::invalidResponseFormat(), TranscriptionError::fileNotFound(QStringLiteral("/x.m4a")) })
        EXPECT_FALSE(TranscriptionService::qualifiesForFallback(error)) << error.what();
}
