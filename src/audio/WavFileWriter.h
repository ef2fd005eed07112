#pragma once

#include <QString>

#include <vector>

// Writes interleaved 32-bit float samples as a WAV file (IEEE float format).
// The sizes in the header are brought up to date every second of audio and
// by close(), and they never count more audio than the file holds. Once the
// system refuses a write (a full disk), nothing more is written: the file
// keeps what reached it, and close() still brings the header to that.
// Not thread-safe: the owner serialises writes and the close.
class WavFileWriter final
{
public:
    WavFileWriter() = default;
    ~WavFileWriter();
    WavFileWriter(const WavFileWriter &) = delete;
    WavFileWriter &operator=(const WavFileWriter &) = delete;

    // Creates (or replaces) the file and writes a provisional header; false
    // (and no file) when that cannot be done.
    bool open(const QString &path, quint32 sampleRate, quint32 channels);
    bool isOpen() const { return m_fd >= 0; }
    // False when the samples could not all be written, and after any earlier failure.
    bool write(const float *interleaved, qsizetype frames);
    // Completes the header and closes the file; false when some of what was
    // written did not reach the file. Harmless (and true) when not open.
    bool close();

    // A write or the close failed since open(); errorString() tells why.
    bool hasFailed() const { return m_failed; }
    // The system's reason for the first failure; empty while there was none.
    QString errorString() const { return m_error; }
    // Frames handed to write() that were taken (after a failure: that reached the file).
    qint64 framesWritten() const { return m_frames; }

private:
    bool writeHeader();
    bool flushPending();
    bool writeAll(const unsigned char *data, size_t size);
    void fail(int error);

    int m_fd = -1;
    quint32 m_sampleRate = 0;
    quint32 m_channels = 0;
    qint64 m_frames = 0;       // taken by write(); the pending ones included
    qint64 m_framesOnDisk = 0; // whose bytes are in the file
    qint64 m_framesInHeader = 0;
    std::vector<unsigned char> m_pending; // samples not yet handed to the system
    bool m_failed = false;
    QString m_error;
};
