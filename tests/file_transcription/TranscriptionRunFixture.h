#pragma once

#include "MediaFixtures.h"
#include "file_transcription/FileTranscriptionHistory.h"
#include "file_transcription/FileTranscriptionService.h"
#include "support/LogCapture.h"
#include "support/RelayStandIn.h"
#include "support/TestEnvironment.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>

// Phases as a failed expectation shows them: "transcribing(2, 3)", "done(\"text\")".
void PrintTo(const FileTranscriptionService::Phase &phase, std::ostream *out);

// A file transcription service over its own recent list, posting to a relay
// stand-in on loopback, with the real transcoder. Media are made by the ffmpeg
// tool; the temporary folder is the test's own, so leftover chunk files show.
class TranscriptionRunFixture : public ::testing::Test
{
protected:
    using Phase = FileTranscriptionService::Phase;
    using Route = RelayStandIn::Route;

    TranscriptionRunFixture();
    ~TranscriptionRunFixture() override;

    // Silence of `seconds` as an 8 kHz mono FLAC; returns its path (empty on failure).
    QString makeSilence(const QString &name, double seconds);
    // Runs ffmpeg with `arguments` and the output path; returns the path (empty on failure).
    QString makeMedia(const QString &name, const QStringList &arguments);
    static QUrl urlOf(const QString &path) { return QUrl::fromLocalFile(path); }

    // The "xcr_" chunk files in the temporary folder.
    QStringList chunkFilesLeft() const;
    bool waitForPhase(Phase::Kind kind, std::chrono::milliseconds timeout = std::chrono::seconds(60));
    bool waitForPhase(const Phase &phase, std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // The relay's next answer on the direct route: `text`, sent after `delay` of real time.
    void enqueueLateReply(const QString &text, std::chrono::milliseconds delay);
    // Starts a run and waits until it has published done or failed.
    bool runToEnd(const QUrl &url, std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // The log lines of the file transcription that start with `prefix`.
    QStringList logLines(const QString &prefix) const;

    // Parts of a recorded upload.
    static QByteArray uploadedFileName(const RelayStandIn::Request &request);
    static QByteArray uploadedFileBytes(const RelayStandIn::Request &request);

    // First: chunk files land in this test's own folder, so leftovers show.
    MediaFixtures::PrivateTemporaryFolder temporary;
    TestPlatform platform;
    LogCapture log;
    QTemporaryDir media;
    RelayStandIn relay;
    FileTranscriptionHistory history;
    FileTranscriptionService service;
    // Every phase the service published, in order.
    QList<Phase> phases;
};
