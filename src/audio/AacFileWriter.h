#pragma once

#include "audio/DecodedLevelMeter.h"

#include <QString>

#include <memory>
#include <optional>

// Encodes mono float samples as AAC into an M4A file as they come. The file is
// complete only after finish(); without it the destructor abandons the file
// (closed, not finalised). Not thread-safe: the owner serialises calls.
class AacFileWriter final
{
public:
    AacFileWriter();
    ~AacFileWriter();
    AacFileWriter(const AacFileWriter &) = delete;
    AacFileWriter &operator=(const AacFileWriter &) = delete;

    // Creates (or replaces) the file. On failure returns false and tells why
    // in `error`; `codecProblem` is set when the encoder or container could not
    // be set up (as opposed to the file itself).
    bool open(const QString &path, int sampleRate, int bitRate, QString *error = nullptr, bool *codecProblem = nullptr);
    bool isOpen() const;
    // False when encoding or writing failed; lastError() tells why.
    bool write(const float *samples, qsizetype frames);
    // Encodes what is buffered, flushes the encoder once and finalises the file.
    bool finish(QString *error = nullptr);

    // Closes the file without finalising it.
    void abandon() { release(); }

    // Asked before open(): the written packets are decoded again as they go
    // out, so the file's level is known when it is finished without reading it.
    void measureDecodedLevels() { m_measureLevels = true; }
    // After a successful finish(), when measured.
    std::optional<DecodedLevelMeter::Levels> decodedLevels() const { return m_decodedLevels; }

    // Why the last write() or finish() failed, in FFmpeg's words where it
    // gave some; empty after a success.
    QString lastError() const { return m_lastError; }

    static QString describe(int ffmpegError);

private:
    struct State;
    bool encodeBuffered(bool all);
    bool encode(const float *samples, int frames);
    bool drain();
    void release();

    bool failed(int ffmpegError);

    std::unique_ptr<State> m_state;
    QString m_lastError;
    bool m_measureLevels = false;
    std::optional<DecodedLevelMeter::Levels> m_decodedLevels;
};
