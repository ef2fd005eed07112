#pragma once

#include "platform/CancelToken.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

struct AVChannelLayout;
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;
class MediaFileSource;

// One local media file opened with FFmpeg, its audio decoded and handed on as
// mono float at a chosen rate, block by block. The file is read as itself
// alone (MediaFileSource): a playlist or a crafted file cannot make the
// demuxer open anything else. Not thread-safe: one owner at a time, on any
// thread.
//
// Places in the file are seconds on its own timeline. Where the container's
// length and times cannot be trusted (see StatedLength), they are counted in
// decoded samples from the start instead, and a stretch is reached by
// reading on, never by a seek, unless measuring the file found that its
// times hold (Measured) and the caller says so (seekByTimes()).
class AudioFileDecoder final
{
public:
    // Which audio stream of a file with several is decoded.
    enum class StreamChoice { best, firstInIndexOrder };
    // How a file with several channels becomes the mono output: all of them
    // mixed, or its first channel alone.
    enum class ChannelChoice { mixAll, firstOnly };

    // Why decoding could not start or go on; each caller words it its own way.
    // `detail` is FFmpeg's own explanation where it gave one.
    class Failure : public std::runtime_error
    {
    public:
        // noAudio: no audio stream, or a format that holds no sound at all.
        enum class Stage { open, noAudio, noDecoder, decoderSetup, read, resample };
        Failure(Stage stage, const QString &detail);
        Stage stage() const { return m_stage; }
        QString detail() const { return m_detail; }

    private:
        Stage m_stage;
        QString m_detail;
    };

    using Sink = std::function<void(const float *samples, int frames)>;

    // What a file's container says of its length.
    struct StatedLength
    {
        // The container's duration, else its longest stream's; NaN when
        // nothing gives one.
        double seconds = 0;
        // Whether decoding ends where the container says, so that its length
        // and its times hold. Ogg links chained one after another, MPEG-TS
        // or Matroska files joined end to end, a raw AAC or MP3 stream whose
        // length is a guess from its bit rate: each states the length of a
        // part or a guess, while decoding goes on through the whole file.
        bool trusted = false;
        // It claims more than its bytes can hold even at the smallest bit
        // rate a speech codec has (a damaged or crafted header).
        bool claimsMoreThanItHolds = false;
        bool hasAudio = false;
    };

    // Opens the file and the chosen audio stream. Throws Failure (open,
    // noAudio, noDecoder, decoderSetup), or CancellationError once `token`
    // is cancelled; nothing stays open then. Every later read stops with
    // CancellationError as soon as `token` is cancelled.
    AudioFileDecoder(const QString &path, int outputRate, StreamChoice choice = StreamChoice::best,
        ChannelChoice channels = ChannelChoice::mixAll, const CancelToken &token = {});
    ~AudioFileDecoder();
    AudioFileDecoder(const AudioFileDecoder &) = delete;
    AudioFileDecoder &operator=(const AudioFileDecoder &) = delete;

    // The stream's own sample rate, as it opened, and length (0 when the file
    // does not say). Positions and stretches count in samples at this rate.
    int sampleRate() const;
    qint64 lengthInFrames() const;

    // Hands on only the samples of this stretch of the file's timeline
    // (seconds from its beginning), cut at the exact sample; reading starts
    // with a seek near its start, or reads on from the start where places
    // are counted. A stretch past the end gives what is there.
    void restrictTo(double startSeconds, double durationSeconds);

    // Feeds every sample (of the stretch, when one was set) to `sink` exactly
    // once, then what the decoder and the resampler still hold. Throws
    // Failure (read, resample; read also when the stretch's start cannot be
    // reached although the audio goes on there), CancellationError, or
    // whatever `sink` throws.
    void run(const Sink &sink);

    // What measuring a whole stream found.
    struct Measured
    {
        // Where its audio ends on the file's timeline: the length that
        // decodes, which a header cannot claim, since every codec frame is
        // counted.
        double seconds = 0;
        // Every frame's time lies where the samples decoded before it put it,
        // give or take a few milliseconds, so a seek by those times lands
        // where reading on would. Not so where joined files start their times
        // again (chained Ogg, MPEG-TS, Matroska, FLAC), where a join drops a
        // frame's samples (MP3), where times run apart from the samples (a
        // raw stream whose rate changes), where no frame carries a time, nor
        // when measuring stopped early.
        bool timesHold = false;
    };

    // Decodes the stream from the start to its end, handing nothing on, and
    // says how long it is and whether its times hold. Stops once past
    // `limitSeconds`, with what it had counted then, which is more than the
    // limit. Throws Failure (read), and CancellationError as soon as the
    // token is cancelled. Call it on a decoder that has not read yet.
    Measured measured(double limitSeconds);

    // The same answer from the stream's packets alone, read but not decoded,
    // where they tell what decoding would find: FLAC and MPEG audio (MP3,
    // MP2), whose every packet is one frame that says in its own header how
    // many samples it decodes to, with the times and durations the demuxer
    // and its parser give it. A fraction of the work of measured() on a long
    // file. None where the packets cannot tell, and the stream must be
    // decoded to know: another codec, a packet without a time or a
    // duration, times that start again or jump (joined files), a frame the
    // decoder would refuse or cut short (bytes of a tag or of a second file
    // inside it, a damaged or truncated frame), a change of sample rate, or
    // samples the container asks to be dropped. Stops once past
    // `limitSeconds` as measured() does. Throws Failure (read), and
    // CancellationError as soon as the token is cancelled. Call it on a
    // decoder that has not read yet; it has read the file afterwards.
    std::optional<Measured> measuredFromPackets(double limitSeconds);

    // Places samples by the file's own times and reaches a stretch by a seek,
    // also where the container's length cannot be trusted: for a file whose
    // times measured() found to hold. Call it before run().
    void seekByTimes();

    // What the file's container says of its length, without decoding. Throws
    // Failure (open; noAudio for a format that holds no sound), or
    // CancellationError once `token` is cancelled.
    static StatedLength statedLength(const QString &path, const CancelToken &token = {});

private:
    struct Window
    {
        qint64 first = 0;
        qint64 end = 0;
    };
    enum class Take { more, done, overshot };

    void open(
        const QString &path, int outputRate, StreamChoice choice, ChannelChoice channels, const CancelToken &token);
    void release();
    void seekToStretch(qint64 backoffFrames);
    // Where the frame just decoded begins, in stream samples from the origin;
    // none when it carries no time.
    std::optional<qint64> placeOfFrame() const;
    [[noreturn]] void unreachable() const;
    // The file's next packet into m_packet; false at the end of the file.
    // Throws CancellationError when the token is cancelled, Failure (read).
    bool readPacket();
    bool decode(const AVPacket *packet, const Sink &sink, bool &overshot);
    Take take(const Sink &sink);
    void resample(const unsigned char **input, int frames, const Sink &sink);
    // Sets the resampler up again when the frame's channels, layout, sample
    // format or rate differ from what it takes. Throws Failure (resample).
    void followFrameFormat(const Sink &sink);
    // False when the resampler cannot take that input; none is set up then.
    bool setUpResampler(const AVChannelLayout &layout, int format, int rate);
    qint64 originInStreamUnits() const;

    std::unique_ptr<MediaFileSource> m_source;
    // The source's demuxer.
    AVFormatContext *m_format = nullptr;
    CancelToken m_token;
    // The container's length and times cannot be trusted (StatedLength):
    // stretches are cut from the length that decodes.
    bool m_lengthMeasured = false;
    // Places are counted in decoded samples from the start, and a stretch is
    // reached by reading on.
    bool m_counted = false;
    AVCodecContext *m_codec = nullptr;
    SwrContext *m_resampler = nullptr;
    // What the resampler is set up to take. A file may change its channels,
    // layout or rate between frames (joined MP3s, broadcasts switching
    // between 5.1 and stereo); the resampler is set up again for each change.
    struct LayoutRelease
    {
        void operator()(AVChannelLayout *layout) const;
    };
    std::unique_ptr<AVChannelLayout, LayoutRelease> m_inputLayout;
    int m_inputFormat = -1;
    int m_inputRate = 0;
    int m_outputRate = 0;
    ChannelChoice m_channels = ChannelChoice::mixAll;
    // The stream's rate when it opened; the decoder's own follows the frames.
    int m_rate = 0;
    AVFrame *m_frame = nullptr;
    AVPacket *m_packet = nullptr;
    int m_streamIndex = -1;
    std::vector<float> m_resampled;
    std::optional<Window> m_window;
    // Position of the next decoded sample, in stream samples from the origin;
    // none until the first frame after a start or a seek says where it is.
    std::optional<qint64> m_position;
    // The part of a sample that frames at another rate than the stream's
    // have added to the position beyond whole samples.
    double m_positionFraction = 0;
    bool m_checkSeek = false;
};
