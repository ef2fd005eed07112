#include "audio/WavFileWriter.h"

#include "platform/PrivateFiles.h"

#include <QFile>

#include <array>
#include <cstdio>
#include <cstring>

namespace {

constexpr quint16 ieeeFloatFormat = 3;
constexpr quint32 headerBytes = 58; // RIFF + fmt (18) + fact + data headers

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
    m_file = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!m_file)
        return false;
    PrivateFiles::restrictFile(fileno(m_file));
    m_sampleRate = sampleRate;
    m_channels = channels;
    m_frames = 0;
    m_framesInHeader = 0;
    if (!writeHeader()) {
        std::fclose(m_file);
        m_file = nullptr;
        return false;
    }
    return true;
}

bool WavFileWriter::write(const float *interleaved, qsizetype frames)
{
    if (!m_file || frames <= 0)
        return m_file != nullptr;
    static_assert(sizeof(float) == 4, "WAV float samples are four bytes");
    const size_t count = static_cast<size_t>(frames) * m_channels;
    const size_t written = std::fwrite(interleaved, sizeof(float), count, m_file);
    m_frames += static_cast<qint64>(written / m_channels);
    if (m_frames - m_framesInHeader >= m_sampleRate)
        refreshHeader();
    return written == count;
}

void WavFileWriter::refreshHeader()
{
    // Every second of audio the sizes go into the header (and with them what
    // was written so far to the system), so a file whose writer died before
    // close() still tells how much audio it holds.
    if (std::fseek(m_file, 0, SEEK_SET) == 0)
        writeHeader();
    std::fseek(m_file, 0, SEEK_END);
    m_framesInHeader = m_frames;
}

void WavFileWriter::close()
{
    if (!m_file)
        return;
    std::fflush(m_file);
    if (std::fseek(m_file, 0, SEEK_SET) == 0)
        writeHeader();
    std::fclose(m_file);
    m_file = nullptr;
}

bool WavFileWriter::writeHeader()
{
    const quint32 blockAlign = 4 * m_channels;
    const quint64 dataBytes64 = static_cast<quint64>(m_frames) * blockAlign;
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
    put32(out, static_cast<quint32>(m_frames));
    putTag(out, "data");
    put32(out, dataBytes);
    return std::fwrite(header.data(), 1, header.size(), m_file) == header.size();
}
