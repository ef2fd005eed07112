#pragma once

#include <QString>

#include <cstdio>

// Writes interleaved 32-bit float samples as a WAV file (IEEE float format).
// The sizes in the header are brought up to date every second of audio and
// by close(). Not thread-safe: the owner serialises writes and the close.
class WavFileWriter final
{
public:
    WavFileWriter() = default;
    ~WavFileWriter();
    WavFileWriter(const WavFileWriter &) = delete;
    WavFileWriter &operator=(const WavFileWriter &) = delete;

    // Creates (or replaces) the file and writes a provisional header.
    bool open(const QString &path, quint32 sampleRate, quint32 channels);
    bool isOpen() const { return m_file != nullptr; }
    // False when the samples could not all be written.
    bool write(const float *interleaved, qsizetype frames);
    // Completes the header and closes the file; harmless when not open.
    void close();

    qint64 framesWritten() const { return m_frames; }

private:
    bool writeHeader();
    void refreshHeader();

    std::FILE *m_file = nullptr;
    quint32 m_sampleRate = 0;
    quint32 m_channels = 0;
    qint64 m_frames = 0;
    qint64 m_framesInHeader = 0;
};
