#pragma once

#include "dictionary/DictionaryService.h"
#include "pipeline/DeviceIdentifier.h"
#include "pipeline/TranscriptionService.h"
#include "platform/Platform.h"
#include "support/FakeCrashReporter.h"
#include "support/FakeKeychain.h"
#include "support/LogCapture.h"
#include "support/RelayStandIn.h"
#include "support/StartedTask.h"
#include "support/TestEnvironment.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// A speech-to-text service wired to two loopback stand-ins (the relay, and a
// second one playing the OpenAI API), a fake keychain and crash reporter, the
// real dictionary over test defaults, and a fake clock for time-outs and pauses.
class TranscriptionServiceFixture : public ::testing::Test
{
protected:
    using Route = RelayStandIn::Route;

    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    // A 16 kHz mono AAC file of 12.34 seconds, made once per suite.
    static QString audioFile();
    static QByteArray audioBytes();

    // Builds the service with `apiKey` as the configured OpenAI key.
    TranscriptionService &makeService(const QString &apiKey = {});
    std::shared_ptr<StartedTask<QString>> start(const QString &path, CancelToken token = {}, SendGate gate = {});
    std::shared_ptr<StartedTask<QString>> run(const QString &path);

    void selectModel(const QString &raw);
    void setLanguage(const QString &code);
    QString storedDeviceID() const;
    FakeCrashReporter &reporter() { return static_cast<FakeCrashReporter &>(*m_reporter); }

    TestPlatform platform;
    ScopedService<Keychain> m_keychain { std::make_shared<FakeKeychain>() };
    ScopedService<CrashReporter> m_reporter { std::make_shared<FakeCrashReporter>() };
    RelayStandIn relay;
    RelayStandIn openAI; // its front door plays the OpenAI API origin
    DeviceIdentifier deviceIdentifier;
    std::unique_ptr<DictionaryService> dictionary;
    std::unique_ptr<TranscriptionService> service;
    LogCapture log;
};

// The multipart body as the relay must receive it, written out by hand.
QByteArray expectedBody(const QByteArray &boundary, const QByteArray &model, const QByteArray &language,
    const QByteArray &prompt, const QByteArray &fileName, const QByteArray &audio);

// The TranscriptionError the task ended with; none (and a test failure) when
// it ended otherwise.
std::optional<TranscriptionError> transcriptionErrorOf(const std::shared_ptr<StartedTask<QString>> &task);
