#include "app/playback/StillDecoder.h"

#include "kit/base/Error.h"
#include "kit/base/FrameTime.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <optional>
#include <thread>

namespace trellmoor {

namespace {

// Time stamps rounded to whole milliseconds (Matroska) still name their frame.
constexpr double tolerance = 0.001;
// Frames kept on the way to a still when the steps go backward: the next few steps back.
constexpr int backwardOnTheWay = 6;
// Frames decoded in one turn of reading ahead forward, between looks for a new request.
constexpr int forwardBatch = 4;
// How far past the end of its picture a file's last frame is still shown: a duration taken from a
// longer sound track, or a start offset, puts the player's last frame a little beyond it.
constexpr double pastEnd = 1.0;
// Decoding threads of one file: enough for 1080p at the pace of a held arrow key, few enough for a
// compare screen of several files.
constexpr unsigned decodingThreads = 4;

bool fullRange(const AVFrame* frame) {
    if (frame->color_range == AVCOL_RANGE_JPEG)
        return true;
    switch (frame->format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
        return true;
    default:
        return false;
    }
}

// The matrix a frame is read with: its tag, as ffmpeg's scale filter reads it; an untagged picture
// as the analysis reads it, Rec.709 from 720 lines and Rec.601 below.
int matrixOf(const AVFrame* frame) {
    if (frame->colorspace == AVCOL_SPC_UNSPECIFIED || frame->colorspace == AVCOL_SPC_RESERVED)
        return frame->height >= 720 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
    return frame->colorspace;
}

} // namespace

struct StillDecoder::Impl {
    struct Still {
        // Where the next frame starts (or this one's own length, until that frame is decoded).
        double end = 0;
        QImage image;
    };

    std::stop_token closing;
    const std::size_t budget;
    // Stills by the start of their frame, in seconds from the file's start.
    std::map<double, Still> cache;
    std::size_t bytes = 0;
    // Read by another thread in tests.
    std::atomic<std::size_t> decoded = 0;
    // Where the requests are and which way they go, for eviction.
    double anchor = 0;
    int direction = 1;

    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    AVFrame* held = nullptr;
    SwsContext* sws = nullptr;
    SwsContext* swsSetFor = nullptr;
    int swsMatrix = -1;
    bool swsFull = false;
    int stream = -1;
    AVRational timeBase{1, 1};
    std::int64_t origin = 0;
    double frameLength = 0.04;
    std::size_t frameBytes = 0;

    // The decoder's place: frames come in order since the last seek; the newest one's start.
    bool positioned = false;
    bool atStart = false;
    std::optional<double> lastStart;
    bool sentEnd = false;
    // The first frame after a seek, already decoded and waiting in `frame`.
    bool peeked = false;
    // What is known of the file's ends.
    std::optional<double> firstStart;
    std::optional<double> fileEnd;
    // Where the file ends by its container: its last picture stays on show until then.
    double containerEnd = 0;
    // Where the picture starts in the file (its start for a picture that starts with the file or with
    // no sound before it), and where the first frame of one that starts well after its sound lies on
    // the sound's timeline.
    FrameTime::PictureStart picture;
    double pictureFrom = 0;

    Impl(const std::filesystem::path& url, std::stop_token closing, std::size_t budget)
        : closing(std::move(closing)), budget(budget) {
        try {
            open(url);
        } catch (...) {
            close();
            throw;
        }
    }
    ~Impl() { close(); }

    static int interrupted(void* opaque) {
        return static_cast<Impl*>(opaque)->closing.stop_requested() ? 1 : 0;
    }

    void open(const std::filesystem::path& url) {
        format = avformat_alloc_context();
        if (!format)
            throw Error("out of memory");
        format->interrupt_callback = {&Impl::interrupted, this};
        if (avformat_open_input(&format, url.c_str(), nullptr, nullptr) < 0)
            throw Error("the file cannot be opened");
        if (avformat_find_stream_info(format, nullptr) < 0)
            throw Error("the file's streams cannot be read");
        const AVCodec* decoder = nullptr;
        stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
        if (stream < 0 || !decoder)
            throw Error("the file has no picture this program decodes");
        for (unsigned index = 0; index < format->nb_streams; ++index)
            if (static_cast<int>(index) != stream)
                format->streams[index]->discard = AVDISCARD_ALL;
        AVStream* video = format->streams[stream];
        codec = avcodec_alloc_context3(decoder);
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        held = av_frame_alloc();
        if (!codec || !packet || !frame || !held)
            throw Error("out of memory");
        if (avcodec_parameters_to_context(codec, video->codecpar) < 0)
            throw Error("the picture cannot be decoded");
        codec->thread_count =
            static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, decodingThreads));
        // Pictures that each stand alone (ProRes, DNxHR) are decoded a frame at a time by all the threads
        // together: threads that each take a frame hold back the first frame after a seek until a frame
        // per thread is read (3 times as long for ProRes), and drop those frames at the next seek, which
        // reading back and every jump make.
        const AVCodecDescriptor* kind = avcodec_descriptor_get(video->codecpar->codec_id);
        const bool standsAlone = kind && (kind->props & AV_CODEC_PROP_INTRA_ONLY) &&
                                 (decoder->capabilities & AV_CODEC_CAP_SLICE_THREADS);
        codec->thread_type = standsAlone ? FF_THREAD_SLICE : FF_THREAD_FRAME | FF_THREAD_SLICE;
        if (avcodec_open2(codec, decoder, nullptr) < 0)
            throw Error("the picture cannot be decoded");
        timeBase = video->time_base;
        AVRational rate = video->avg_frame_rate.num > 0 && video->avg_frame_rate.den > 0
                              ? video->avg_frame_rate
                              : video->r_frame_rate;
        if (rate.num > 0 && rate.den > 0)
            frameLength = av_q2d(av_inv_q(rate));
        else
            rate = AVRational{25, 1};
        // Times count from the file's start, as ffmpeg's -ss counts them; a picture that starts a
        // moment after its sound (by a frame or 50 ms at most: an encoder's priming, a concatenation)
        // from its own first frame, as the player and the findings count it.
        if (format->start_time != AV_NOPTS_VALUE)
            origin = av_rescale_q(format->start_time, AV_TIME_BASE_Q, timeBase);
        else if (video->start_time != AV_NOPTS_VALUE)
            origin = video->start_time;
        if (video->start_time != AV_NOPTS_VALUE && video->start_time > origin && soundStartsFirst(*video)) {
            const double late = seconds(video->start_time);
            picture.seconds = late;
            if (late <= std::max(frameLength, 0.05)) {
                origin = video->start_time;
            } else {
                // A picture that starts well after its sound keeps its place on the sound's timeline,
                // where the findings put each frame on the frame nearest its start (halves rounding
                // up): 0.5 s at 25 fps puts the first frame on frame 13. Its frames are moved onto
                // those frames, so the still asked for frame n is the frame the findings call n.
                picture.afterSound = true;
                const std::int64_t frames = FrameTime::leadFrames(late, av_q2d(rate));
                origin = video->start_time - av_rescale_q(frames, av_inv_q(rate), timeBase);
                pictureFrom = seconds(video->start_time);
            }
        }
        if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
            containerEnd = static_cast<double>(format->duration) / AV_TIME_BASE;
        frameBytes = static_cast<std::size_t>(FrameStepper::stillWidth) *
                     static_cast<std::size_t>(
                         FrameStepper::stillHeight(video->codecpar->width, video->codecpar->height)) *
                     4;
    }

    void close() {
        sws_freeContext(sws);
        sws = nullptr;
        av_frame_free(&held);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }

    double seconds(std::int64_t ts) const { return static_cast<double>(ts - origin) * av_q2d(timeBase); }

    // Some sound stream of the file starts before the picture.
    bool soundStartsFirst(const AVStream& video) const {
        for (unsigned index = 0; index < format->nb_streams; ++index) {
            const AVStream* other = format->streams[index];
            if (other->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && other->start_time != AV_NOPTS_VALUE &&
                av_compare_ts(other->start_time, other->time_base, video.start_time, video.time_base) < 0)
                return true;
        }
        return false;
    }

    double startOf(const AVFrame* decoded) const {
        std::int64_t ts = decoded->best_effort_timestamp;
        if (ts == AV_NOPTS_VALUE)
            ts = decoded->pts;
        if (ts == AV_NOPTS_VALUE)
            return lastStart ? *lastStart + frameLength : 0.0;
        return seconds(ts);
    }

    // The frame's length when the file says it; 0 when it does not.
    double lengthOf(const AVFrame* decoded) const {
        return decoded->pkt_duration > 0 ? static_cast<double>(decoded->pkt_duration) * av_q2d(timeBase)
                                         : 0.0;
    }

    // The next frame in presentation order into `frame`; false at the end of the stream, on an error
    // and when the stepper closes.
    bool decodeNext() {
        if (peeked) {
            peeked = false;
            return true;
        }
        if (!positioned)
            return false;
        av_frame_unref(frame);
        for (;;) {
            int received = avcodec_receive_frame(codec, frame);
            if (received == 0) {
                ++decoded;
                return true;
            }
            if (received != AVERROR(EAGAIN) || sentEnd) {
                // The end of the stream, or a decoder that cannot go on: both end this run of frames.
                positioned = false;
                if (received == AVERROR_EOF && lastStart)
                    fileEnd = std::max(*lastStart + frameLength, containerEnd);
                return false;
            }
            for (;;) {
                if (closing.stop_requested()) {
                    positioned = false;
                    return false;
                }
                int read = av_read_frame(format, packet);
                if (read < 0) {
                    if (read != AVERROR_EOF) {
                        // An interrupted or failed read leaves the demuxer anywhere.
                        positioned = false;
                        return false;
                    }
                    avcodec_send_packet(codec, nullptr);
                    sentEnd = true;
                    break;
                }
                bool ours = packet->stream_index == stream;
                if (ours)
                    // A damaged packet is skipped, as ffmpeg skips it.
                    avcodec_send_packet(codec, packet);
                av_packet_unref(packet);
                if (ours)
                    break;
            }
        }
    }

    void seekTo(double at) {
        std::int64_t ts =
            at <= 0 ? origin : origin + static_cast<std::int64_t>(std::floor(at / av_q2d(timeBase)));
        if (av_seek_frame(format, stream, ts, AVSEEK_FLAG_BACKWARD) < 0)
            avformat_seek_file(format, -1, INT64_MIN,
                               format->start_time == AV_NOPTS_VALUE ? 0 : format->start_time,
                               format->start_time == AV_NOPTS_VALUE ? 0 : format->start_time, 0);
        avcodec_flush_buffers(codec);
        positioned = true;
        atStart = at <= 0;
        lastStart.reset();
        sentEnd = false;
        peeked = false;
    }

    // Seeks so that the frames that follow begin at or before `t`: a key frame whose time stamp sorts
    // before its picture's (B-frames) can land a seek late, and then it goes further back.
    void seekBefore(double t) {
        double at = t;
        for (int attempt = 0;; ++attempt) {
            if (attempt >= 4)
                at = 0;
            seekTo(at);
            if (!decodeNext())
                return;
            double start = startOf(frame);
            if (atStart)
                firstStart = start;
            if (start <= t || atStart) {
                peeked = true;
                return;
            }
            at = t - static_cast<double>(1 << attempt);
        }
    }

    // Whether decoding on from where the decoder stands reaches `t` sooner than a seek would.
    bool canContinueTo(double t) const {
        if (!positioned || !lastStart || sentEnd || *lastStart >= t)
            return false;
        if (t - *lastStart <= 4 * frameLength)
            return true;
        auto key = keyFrameBefore(t);
        if (!key)
            return t - *lastStart <= 1.0;
        return *key <= *lastStart;
    }

    // Where the key frame that decoding `t` starts from lies, as far as the file's index knows.
    std::optional<double> keyFrameBefore(double t) const {
        AVStream* video = format->streams[stream];
        std::int64_t ts = origin + static_cast<std::int64_t>(std::floor(t / av_q2d(timeBase)));
        int index = av_index_search_timestamp(video, ts, AVSEEK_FLAG_BACKWARD);
        const AVIndexEntry* key = index < 0 ? nullptr : avformat_index_get_entry(video, index);
        if (!key)
            return std::nullopt;
        return seconds(key->timestamp);
    }

    // Takes the frame just decoded as the newest in order: the frame before it now ends where it starts.
    double follow(const AVFrame* decoded) {
        double start = startOf(decoded);
        if (lastStart && start > *lastStart) {
            auto before = cache.find(*lastStart);
            if (before != cache.end())
                before->second.end = start;
        }
        lastStart = start;
        return start;
    }

    QImage convert(const AVFrame* decoded) {
        int height = FrameStepper::stillHeight(decoded->width, decoded->height);
        QImage image(static_cast<int>(FrameStepper::stillWidth), height, QImage::Format_RGB32);
        if (image.isNull())
            return {};
        sws = sws_getCachedContext(sws, decoded->width, decoded->height,
                                   static_cast<AVPixelFormat>(decoded->format),
                                   static_cast<int>(FrameStepper::stillWidth), height, AV_PIX_FMT_RGB32,
                                   // Rounded, not truncated: the default lands up to 3 levels low.
                                   SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
        if (!sws)
            return {};
        // As ffmpeg's scale filter does: the frame's own matrix and range.
        int matrix = matrixOf(decoded);
        bool full = fullRange(decoded);
        if (sws != swsSetFor || matrix != swsMatrix || full != swsFull) {
            int *inverse = nullptr, *table = nullptr, srcRange = 0, dstRange = 0, brightness = 0,
                contrast = 0, saturation = 0;
            sws_getColorspaceDetails(sws, &inverse, &srcRange, &table, &dstRange, &brightness, &contrast,
                                     &saturation);
            sws_setColorspaceDetails(sws, sws_getCoefficients(matrix), full ? 1 : 0, table, dstRange,
                                     brightness, contrast, saturation);
            swsSetFor = sws;
            swsMatrix = matrix;
            swsFull = full;
        }
        std::uint8_t* planes[4] = {image.bits(), nullptr, nullptr, nullptr};
        int strides[4] = {static_cast<int>(image.bytesPerLine()), 0, 0, 0};
        if (sws_scale(sws, decoded->data, decoded->linesize, 0, decoded->height, planes, strides) <= 0)
            return {};
        return image;
    }

    void keep(double start, double end, QImage image) {
        if (image.isNull())
            return;
        auto found = cache.find(start);
        if (found != cache.end()) {
            bytes -= static_cast<std::size_t>(found->second.image.sizeInBytes());
            cache.erase(found);
        }
        bytes += static_cast<std::size_t>(image.sizeInBytes());
        auto added = cache.emplace(start, Still{end, std::move(image)}).first;
        // Out goes the still farthest from the requests: behind them while more than a quarter of the
        // room lies behind, else ahead. The one just made stays.
        while (bytes > budget && cache.size() > 1) {
            // The frame on show and those after it in the direction of travel lie ahead.
            auto shown = covering(anchor + tolerance);
            double pivot = shown != cache.end() ? shown->first : anchor;
            std::size_t behind = 0;
            for (const auto& [at, still] : cache)
                behind += (at - pivot) * direction < 0 ? 1 : 0;
            bool fromBehind = behind > room() - wanted() || behind == cache.size();
            auto victim = cache.end();
            double farthest = -1;
            for (auto it = cache.begin(); it != cache.end(); ++it) {
                double distance = (it->first - pivot) * direction;
                if (it == added || (distance < 0) != fromBehind)
                    continue;
                if (std::abs(distance) > farthest) {
                    farthest = std::abs(distance);
                    victim = it;
                }
            }
            bool itself = victim == cache.end();
            if (itself)
                victim = added;
            bytes -= static_cast<std::size_t>(victim->second.image.sizeInBytes());
            cache.erase(victim);
            if (itself)
                break;
        }
    }

    // The cached still of the frame covering `t`.
    std::map<double, Still>::iterator covering(double t) {
        if (firstStart && t < *firstStart)
            return cache.find(*firstStart);
        auto it = cache.upper_bound(t);
        if (it == cache.begin())
            return cache.end();
        --it;
        return t < it->second.end ? it : cache.end();
    }

    // How many stills fit, and how many of them lie ahead in the direction of travel.
    std::size_t room() const {
        return std::max<std::size_t>(budget / std::max<std::size_t>(frameBytes, 1), 4);
    }
    std::size_t wanted() const { return room() * 3 / 4; }

    QImage still(double seconds, int towards, std::stop_token stop) {
        anchor = seconds;
        direction = towards;
        double t = std::max(seconds, 0.0) + tolerance;
        if (fileEnd && t >= *fileEnd) {
            if (t >= *fileEnd + pastEnd)
                return {};
            if (!cache.empty() && std::prev(cache.end())->second.end >= *fileEnd - tolerance)
                return std::prev(cache.end())->second.image;
            t = *fileEnd - tolerance;
        }
        // Before a picture that starts well after its sound the screen is black, as the findings say.
        if (picture.afterSound && t < pictureFrom)
            return blackStill();
        if (auto hit = covering(t); hit != cache.end())
            return hit->second.image;
        if (!canContinueTo(t))
            seekBefore(t);
        return decodeTo(t, towards, stop);
    }

    QImage blackStill() const {
        const AVCodecParameters* picture = format->streams[stream]->codecpar;
        return FrameStepper::blackStill(picture->width, picture->height);
    }

    // Decodes on to the frame covering `t` and answers its still, keeping the stills met on the way
    // that the next steps in `towards` will ask for.
    QImage decodeTo(double t, int towards, const std::stop_token& stop) {
        std::optional<double> heldStart;
        double heldLength = 0;
        bool retried = false;
        av_frame_unref(held);
        auto answer = [&](double end) {
            QImage image = convert(held);
            keep(*heldStart, end, image);
            return image;
        };
        for (;;) {
            // The frame a seek has already decoded is taken, stop or not: dropped, it would make the
            // next read seek and decode it again.
            if (stop.stop_requested() && !peeked)
                return {};
            bool first = !lastStart;
            if (!decodeNext()) {
                if (!heldStart)
                    return {};
                double end = std::max(*heldStart + (heldLength > 0 ? heldLength : frameLength), containerEnd);
                if (fileEnd)
                    fileEnd = end;
                QImage image = answer(end);
                return t < end + pastEnd ? image : QImage();
            }
            double length = lengthOf(frame);
            double start = follow(frame);
            if (start > t && !(first && atStart)) {
                if (!heldStart) {
                    // The decoder had gone past the frame that covers `t` without keeping it: back
                    // to a key frame before it, once.
                    if (retried)
                        return {};
                    retried = true;
                    seekBefore(t);
                    continue;
                }
                // The frame held covers `t`; the one just decoded is the next step forward.
                QImage image = answer(start);
                if (towards > 0)
                    keep(start, start + (length > 0 ? length : frameLength), convert(frame));
                return image;
            }
            if (heldStart && towards < 0 && *heldStart >= t - backwardOnTheWay * frameLength)
                keep(*heldStart, start, convert(held));
            av_frame_unref(held);
            av_frame_ref(held, frame);
            heldStart = start;
            heldLength = length;
            // A frame that says its length, or the file's first frame for times before it, is known to
            // cover `t` at once.
            if ((length > 0 && t < start + length) || (first && atStart && start > t))
                return answer(start + (length > 0 ? length : frameLength));
        }
    }

    bool readAhead(double seconds, int towards, const std::stop_token& stop) {
        anchor = seconds;
        direction = towards;
        double t = std::max(seconds, 0.0) + tolerance;
        auto it = covering(t);
        if (it == cache.end())
            return false;
        const std::size_t wanted = this->wanted();
        if (towards >= 0) {
            auto last = it;
            std::size_t ahead = 0;
            // The frame on show counts among those ahead.
            for (auto next = std::next(last);
                 next != cache.end() && std::abs(last->second.end - next->first) < tolerance &&
                 ahead + 1 < wanted;
                 ++next) {
                last = next;
                ++ahead;
            }
            if (ahead + 1 >= wanted || (fileEnd && last->second.end >= *fileEnd - tolerance))
                return false;
            if (positioned && lastStart && std::abs(*lastStart - last->first) < tolerance) {
                // No further than the room ahead: a frame past it would push out one before it, and the
                // hole would be decoded again, from its key frame.
                for (int i = 0; i < forwardBatch && ahead + 1 < wanted; ++i, ++ahead) {
                    if (stop.stop_requested())
                        return true;
                    if (!decodeNext())
                        return false;
                    double length = lengthOf(frame);
                    double start = follow(frame);
                    keep(start, start + (length > 0 ? length : frameLength), convert(frame));
                }
                return true;
            }
            double next = last->second.end + tolerance;
            if (!canContinueTo(next))
                seekBefore(next);
            decodeTo(next, 1, stop);
            return true;
        }
        auto first = it;
        std::size_t behind = 0;
        while (first != cache.begin() && behind + 1 < wanted) {
            auto before = std::prev(first);
            if (std::abs(before->second.end - first->first) >= tolerance)
                break;
            first = before;
            ++behind;
        }
        double edge = first->first;
        if (behind + 1 >= wanted || edge <= tolerance || (firstStart && edge <= *firstStart + tolerance))
            return false;
        double from = std::max(edge - static_cast<double>(wanted - 1 - behind) * frameLength, 0.0);
        // Where a key frame lies close behind the edge (every frame of an intra codec is one), the frames
        // next to the edge come first, a few at a time, so that the steps back find them in time.
        const double near = std::max(edge - forwardBatch * frameLength, 0.0);
        if (auto key = keyFrameBefore(near + tolerance); key && *key > from)
            from = *key;
        // A read back that the next step cut short goes on where it stopped: seeking again would decode
        // from the key frame once more, and with a step every tick it would never arrive.
        const bool resumes =
            positioned && lastStart && *lastStart < edge - tolerance &&
            (*lastStart < from - tolerance ? canContinueTo(from) : cache.find(*lastStart) != cache.end());
        // A new read back waits until a quarter of the frames wanted behind have been shown: it seeks and
        // decodes from a key frame, which a run of frames shares rather than each step paying for it.
        if (!resumes && (behind + 1) * 4 > wanted * 3)
            return false;
        if (!resumes)
            seekBefore(from);
        bool added = false;
        // A stop is heeded before a frame is decoded, never between decoding one and following it: a
        // frame decoded and dropped would leave the frame before it covering it once decoding goes on.
        // The frame the seek decoded is taken, so that a read cut short at once still goes on from it.
        for (;;) {
            if (stop.stop_requested() && !peeked)
                return true;
            if (!decodeNext())
                break;
            double length = lengthOf(frame);
            double start = follow(frame);
            if (start >= edge - tolerance)
                break;
            if (start >= from - tolerance) {
                keep(start, start + (length > 0 ? length : frameLength), convert(frame));
                added = true;
            }
        }
        if (!added && !resumes && !stop.stop_requested())
            // Nothing lies before it: the file starts there.
            firstStart = edge;
        // A resumed read that only joined its frames to the edge has more to read before them.
        return added || resumes;
    }
};

StillDecoder::StillDecoder(const std::filesystem::path& url, std::stop_token closing, std::size_t budget)
    : impl_(std::make_unique<Impl>(url, std::move(closing), budget)) {}

StillDecoder::~StillDecoder() = default;

QImage StillDecoder::still(double seconds, int direction, std::stop_token stop) {
    return impl_->still(seconds, direction, stop);
}

bool StillDecoder::readAhead(double seconds, int direction, std::stop_token stop) {
    return impl_->readAhead(seconds, direction, stop);
}

FrameTime::PictureStart StillDecoder::picturePlace() const {
    return impl_->picture;
}

std::size_t StillDecoder::cachedBytes() const {
    return impl_->bytes;
}

std::size_t StillDecoder::cachedFrames() const {
    return impl_->cache.size();
}

std::size_t StillDecoder::decodedFrames() const {
    return impl_->decoded;
}

} // namespace trellmoor
