#include "audio/WavFileWriter.h"

#include "platform/PrivateFiles.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace {

constexpr quint16 ieeeFloatFormat = 3;
constexpr quint32 headerBytes = 58; // RIFF + fmt (18) + fact + data headers
// About 170 ms of 48 kHz mono: few system calls, little lost to a crash.
constexpr size_t pendingBytes = 32 * 1024;

void put16(unsigned char *&out, quint16 value)
{
    out[0] = static_cast<unsigned char>(value & 0xff);
    out[1] = static_cast<unsigned char>(value >> 8);
    out += 2;
}

void put32(unsigned char *&out, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<unsigned char>((value >> (8 * i)) & 0xff);
    out += 4;
}

void putTag(unsigned char *&out, const char *tag)
{
    std::memcpy(out, tag, 4);
    out += 4;
}

} // namespace

WavFileWriter::~WavFileWriter()
{
    close();
}

bool WavFileWriter::open(const QString &path, quint32 sampleRate, quint32 channels)
{
    close();
    m_failed = false;
    m_error.clear();
    m_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        fail(errno);
        return false;
    }
    PrivateFiles::restrictFile(m_fd); // a file replaced keeps its mode otherwise
    m_sampleRate = sampleRate;
    m_channels = channels;
    m_frames = 0;
    m_framesOnDisk = 0;
    m_framesInHeader = 0;
    m_pending.clear();
    m_pending.reserve(2 * pendingBytes); // a block on top of a nearly full buffer fits without a new allocation
    if (!writeHeader()) {
        // Not even the header fits: no file is left that holds nothing.
        ::close(m_fd);
        m_fd = -1;
        ::unlink(QFile::encodeName(path).constData());
        return false;
    }
    return true;
}

bool WavFileWriter::write(const float *interleaved, qsizetype frames)
{
    if (m_fd < 0 || m_failed)
        return false;
    if (frames <= 0)
        return true;
    static_assert(sizeof(float) == 4, "WAV float samples are four bytes");
    const auto *bytes = reinterpret_cast<const unsigned char *>(interleaved);
    m_pending.insert(m_pending.end(), bytes, bytes + static_cast<size_t>(frames) * m_channels * sizeof(float));
    m_frames += frames;
    if (m_pending.size() >= pendingBytes && !flushPending())
        return false;
    if (m_frames - m_framesInHeader >= m_sampleRate) {
        // Every second of audio the sizes go into the header (and with them
        // what was written so far to the system), so a file whose writer
        // died before close() still tells how much audio it holds.
        if (!flushPending() || !writeHeader())
            return false;
        m_framesInHeader = m_framesOnDisk;
    }
    return true;
}

bool WavFileWriter::close()
{
    if (m_fd < 0)
        return true;
    flushPending();
    // Also after a failure: the header then tells what did reach the file.
    // It overwrites bytes already there, which a full disk still allows.
    writeHeader();
    if (::close(m_fd) != 0 && !m_failed)
        fail(errno);
    m_fd = -1;
    m_pending.clear();
    m_pending.shrink_to_fit();
    return !m_failed;
}

bool WavFileWriter::flushPending()
{
    if (m_failed)
        return false;
    if (m_pending.empty())
        return true;
    const bool written = writeAll(m_pending.data(), m_pending.size());
    m_pending.clear();
    if (written)
        m_framesOnDisk = m_frames;
    return written;
}

bool WavFileWriter::writeAll(const unsigned char *data, size_t size)
{
    const qint64 frameBytes = 4 * static_cast<qint64>(m_channels);
    // The samples follow the header and what reached the file before them.
    const off_t start = static_cast<off_t>(headerBytes + m_framesOnDisk * frameBytes);
    size_t done = 0;
    while (done < size) {
        const ssize_t count = ::pwrite(m_fd, data + done, size - done, start + static_cast<off_t>(done));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            const int error = count < 0 ? errno : ENOSPC;
            // Whole frames that made it count; the rest of this block is lost.
            m_framesOnDisk += static_cast<qint64>(done) / frameBytes;
            m_frames = m_framesOnDisk;
            fail(error);
            return false;
        }
        done += static_cast<size_t>(count);
    }
    return true;
}

void WavFileWriter::fail(int error)
{
    if (m_failed)
        return;
    m_failed = true;
    m_error = qt_error_string(error);
}

bool WavFileWriter::writeHeader()
{
    const quint32 blockAlign = 4 * m_channels;
    const quint64 dataBytes64 = static_cast<quint64>(m_framesOnDisk) * blockAlign;
    const quint32 dataBytes
        = dataBytes64 > 0xffffffffULL - headerBytes ? 0xffffffffU - headerBytes : static_cast<quint32>(dataBytes64);
    std::array<unsigned char, headerBytes> header {};
    unsigned char *out = header.data();
    putTag(out, "RIFF");
    put32(out, headerBytes - 8 + dataBytes);
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    put32(out, 18);
    put16(out, ieeeFloatFormat);
    put16(out, static_cast<quint16>(m_channels));
    put32(out, m_sampleRate);
    put32(out, m_sampleRate * blockAlign);
    put16(out, static_cast<quint16>(blockAlign));
    put16(out, 32);
    put16(out, 0);
    putTag(out, "fact");
    put32(out, 4);
    put32(out, static_cast<quint32>(m_framesOnDisk));
    putTag(out, "data");
    put32(out, dataBytes);
    size_t done = 0;
    while (done < header.size()) {
        const ssize_t count = ::pwrite(m_fd, header.data() + done, header.size() - done, static_cast<off_t>(done));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            fail(count < 0 ? errno : ENOSPC);
            return false;
        }
        done += static_cast<size_t>(count);
    }
    return true;
}
