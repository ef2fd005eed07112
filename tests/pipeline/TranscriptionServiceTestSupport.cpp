#include "TranscriptionServiceTestSupport.h"

#include "core/AppSettings.h"

#include <QFile>
#include <QProcess>

namespace {

// Created in SetUpTestSuite and deleted in TearDownTestSuite, so audioFile and audioBytes are
// valid only between the two.
QTemporaryDir *g_media = nullptr;

} // namespace

void TranscriptionServiceFixture::SetUpTestSuite()
{
    g_media = new QTemporaryDir();
    // Runs the ffmpeg executable from PATH to synthesize a 440 Hz tone of 12.34 seconds as mono
    // AAC at 32 kbit/s. The suite fails here if ffmpeg is absent, takes over 60 seconds or exits
    // non-zero.
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
        { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
            QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("sine=frequency=440:sample_rate=16000:duration=12.34"), QStringLiteral("-ac"),
            QStringLiteral("1"), QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"),
            QStringLiteral("32k"), audioFile() });
    ASSERT_TRUE(ffmpeg.waitForFinished(60000));
    ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
}

void TranscriptionServiceFixture::TearDownTestSuite()
{
    delete g_media;
    g_media = nullptr;
}

QString TranscriptionServiceFixture::audioFile()
{
    return g_media->filePath(QStringLiteral("take.m4a"));
}

QByteArray TranscriptionServiceFixture::audioBytes()
{
    QFile file(audioFile());
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

void TranscriptionServiceFixture::SetUp()
{
    relay.pointDefaultsAt(platform.defaults());
    platform.defaults().setString(QStringLiteral("openAIAPIOrigin"), openAI.baseURL(Route::frontDoor));
    // The dictionary is made before the service because the service is handed a reference to it.
    dictionary = std::make_unique<DictionaryService>();
    makeService();
}

TranscriptionService &TranscriptionServiceFixture::makeService(const QString &apiKey)
{
    APIConfiguration configuration;
    configuration.openAIAPIKey = apiKey;
    TranscriptionService::Dependencies dependencies;
    // Every service built here shares the fixture's identifier, so rebuilding the service keeps
    // the same device ID.
    dependencies.deviceIdentifier = &deviceIdentifier;
    service = std::make_unique<TranscriptionService>(configuration, *dictionary, dependencies);
    return *service;
}

std::shared_ptr<StartedTask<QString>> TranscriptionServiceFixture::start(
    const QString &path, CancelToken token, SendGate gate)
{
    // The task calls through this raw pointer, so service must not be replaced while a started
    // task is still running.
    TranscriptionService *target = service.get();
    return startTask<QString>([target, path, token, gate]() { return target->transcribe(path, token, gate); });
}

std::shared_ptr<StartedTask<QString>> TranscriptionServiceFixture::run(const QString &path)
{
    auto task = start(path);
    // Waits up to 20 seconds without asserting; callers check finished themselves.
    waitUntil([&task]() { return task->finished; }, std::chrono::seconds(20));
    return task;
}

void TranscriptionServiceFixture::selectModel(const QString &raw)
{
    platform.defaults().setString(QStringLiteral("selectedTranscriptionModel"), raw);
}

void TranscriptionServiceFixture::setLanguage(const QString &code)
{
    AppSettings settings = AppSettings::load();
    settings.setTranscriptionLanguage(code);
    settings.save();
}

QString TranscriptionServiceFixture::storedDeviceID() const
{
    // The cast holds because m_keychain is created as a FakeKeychain; an absent item gives an
    // empty string.
    const auto item = static_cast<FakeKeychain &>(*m_keychain).item(QStringLiteral("device_id"));
    return item ? QString::fromUtf8(*item) : QString();
}

QByteArray expectedBody(const QByteArray &boundary, const QByteArray &model, const QByteArray &language,
    const QByteArray &prompt, const QByteArray &fileName, const QByteArray &audio)
{
    // Parts follow in the order model, language, prompt, file; language and prompt are left out
    // when empty, and the closing boundary ends without a CRLF.
    QByteArray body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"model\"\r\n\r\n" + model + "\r\n";
    if (!language.isEmpty())
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"language\"\r\n\r\n" + language + "\r\n";
    if (!prompt.isEmpty())
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"prompt\"\r\n\r\n" + prompt + "\r\n";
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + fileName
        + "\"\r\nContent-Type: audio/m4a\r\n\r\n" + audio + "\r\n--" + boundary + "--";
    return body;
}

std::optional<TranscriptionError> transcriptionErrorOf(const std::shared_ptr<StartedTask<QString>> &task)
{
    // Returns nullopt and records a failure for an unfinished task, one that produced text, or one
    // that threw something other than TranscriptionError.
    if (!task->finished) {
        ADD_FAILURE() << "the transcription did not finish";
        return std::nullopt;
    }
    try {
        task->rethrow();
        ADD_FAILURE() << "expected a TranscriptionError, got the text "
                      << task->value.value_or(QString()).toStdString();
    } catch (const TranscriptionError &error) {
        return error;
    } catch (const std::exception &error) {
        ADD_FAILURE() << "expected a TranscriptionError, got " << error.what();
    }
    return std::nullopt;
}
