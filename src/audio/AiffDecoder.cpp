/*
 * Parses an AIFF or uncompressed AIFF-C file held in memory into a SoundClip of floats. The chunk
 * loop walks from byte 12, checks each chunk's length against the bytes left, and keeps the format
 * from the last COMM chunk and the sample start from the last SSND chunk. Each integer sample,
 * big- or little-endian, is then sign-extended and scaled to a float between -1 and just under 1.
 * Any structural problem raises AiffDecodeError.
 */
#include "audio/AiffDecoder.h"

#include <cmath>
#include <cstdint>
#include <optional>

namespace {

quint32 bigEndian32(const uchar *bytes)
{
    return (quint32(bytes[0]) << 24) | (quint32(bytes[1]) << 16) | (quint32(bytes[2]) << 8) | quint32(bytes[3]);
}

quint16 bigEndian16(const uchar *bytes)
{
    return static_cast<quint16>((bytes[0] << 8) | bytes[1]);
}

// The 80-bit IEEE extended number AIFF keeps its sample rate in.
double extended80(const uchar *bytes)
{
    // The sign is bit 7 of byte 0, the biased 15-bit exponent follows, then a 64-bit mantissa with
    // an explicit integer bit. A mantissa of 2^63 with exponent 16383 + 15 gives 2^63 × 2^(15 −
    // 63) = 32768.
    const int exponent = ((bytes[0] & 0x7f) << 8) | bytes[1];
    quint64 mantissa = 0;
    for (int i = 2; i < 10; ++i)
        mantissa = (mantissa << 8) | bytes[i];
    if (exponent == 0 && mantissa == 0)
        return 0.0;
    const double value = std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
    return (bytes[0] & 0x80) ? -value : value;
}

struct Format
{
    quint16 channels = 0;
    quint32 frames = 0;
    quint16 bits = 0;
    double sampleRate = 0;
    bool littleEndian = false;
};

} // namespace

SoundClip decodeAiff(const QByteArray &file)
{
    const auto *data = reinterpret_cast<const uchar *>(file.constData());
    const qsizetype size = file.size();
    if (size < 12 || file.left(4) != "FORM")
        throw AiffDecodeError("not an AIFF file");
    const QByteArray kind = file.mid(8, 4);
    const bool compressedKind = kind == "AIFC";
    if (kind != "AIFF" && !compressedKind)
        throw AiffDecodeError("not an AIFF file");

    std::optional<Format> format;
    const uchar *sound = nullptr;
    qsizetype soundBytes = 0;
    // The loop condition also stops at a trailing fragment too short for a chunk header.
    for (qsizetype at = 12; at + 8 <= size;) {
        const QByteArray id = file.mid(at, 4);
        const qsizetype length = bigEndian32(data + at + 4);
        const qsizetype body = at + 8;
        if (length > size - body)
            throw AiffDecodeError("a chunk runs past the end of the file");
        if (id == "COMM") {
            // COMM holds channels (2 bytes), frames (4), bits (2) and the 10-byte rate, 18 in all;
            // AIFF-C adds the 4-byte compression type at offset 18.
            if (length < 18 || (compressedKind && length < 22))
                throw AiffDecodeError("the format chunk is too short");
            Format found;
            found.channels = bigEndian16(data + body);
            found.frames = bigEndian32(data + body + 2);
            found.bits = bigEndian16(data + body + 6);
            found.sampleRate = extended80(data + body + 8);
            if (compressedKind) {
                const QByteArray compression = file.mid(body + 18, 4);
                if (compression == "sowt")
                    found.littleEndian = true;
                else if (compression != "NONE")
                    throw AiffDecodeError("compressed sound is not supported");
            }
            format = found;
        } else if (id == "SSND") {
            if (length < 8)
                throw AiffDecodeError("the sound chunk is too short");
            // SSND starts with an offset and a block size, 8 bytes together; the samples begin
            // `offset` bytes after them.
            const qsizetype offset = bigEndian32(data + body);
            if (offset > length - 8)
                throw AiffDecodeError("the sound chunk's offset is out of range");
            sound = data + body + 8 + offset;
            soundBytes = length - 8 - offset;
        }
        at = body + length + (length % 2); // chunks are padded to an even length
    }
    if (!format || !sound)
        throw AiffDecodeError("the format or the sound chunk is missing");
    // Bits are rounded up to whole bytes: 12-bit samples take 2 and 24-bit samples take 3.
    const int bytesPerSample = (format->bits + 7) / 8;
    // Written as !(rate >= 1.0) so that a NaN rate is rejected as well.
    if (format->channels == 0 || bytesPerSample < 1 || bytesPerSample > 4 || !(format->sampleRate >= 1.0)
        || format->sampleRate > 1e6)
        throw AiffDecodeError("unsupported sample format");

    const qsizetype frameBytes = qsizetype(bytesPerSample) * format->channels;
    // The COMM frame count is trusted only as far as the sound chunk actually holds bytes.
    const qsizetype frames = std::min<qsizetype>(format->frames, soundBytes / frameBytes);
    SoundClip clip;
    clip.sampleRate = static_cast<quint32>(std::lround(format->sampleRate));
    clip.channels = format->channels;
    clip.samples.reserve(static_cast<size_t>(frames * format->channels));
    // Full scale for the width: 2^15 for 16-bit, so -32768 becomes -1.0 and 32767 just under 1.
    const double scale = 1.0 / static_cast<double>(quint64(1) << (bytesPerSample * 8 - 1));
    for (qsizetype i = 0; i < frames * format->channels; ++i) {
        const uchar *bytes = sound + i * bytesPerSample;
        quint32 value = 0;
        // Bytes are gathered most significant first; for sowt the byte order is reversed so that
        // the last byte in the file ends up highest.
        for (int b = 0; b < bytesPerSample; ++b)
            value = (value << 8) | bytes[format->littleEndian ? bytesPerSample - 1 - b : b];
        // Sign-extend from the sample's width.
        const int shift = 32 - bytesPerSample * 8;
        // For 16-bit, 0xFFFF is shifted left 16, and the arithmetic shift back on the signed value
        // gives -1.
        const auto sample = static_cast<std::int32_t>(value << shift) >> shift;
        clip.samples.push_back(static_cast<float>(sample * scale));
    }
    return clip;
}
