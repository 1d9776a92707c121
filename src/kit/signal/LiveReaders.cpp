/*
 * Turns ffmpeg's live output into AnalysisProgress records: log lines become media times, audio
 * levels and detector events, and raw planar frames become scope samples and preview pictures. The
 * log reader gathers the per-channel levels of one audio window and sends them on when the next
 * frame line or finish() closes it. Both frame readers take pieces of arbitrary length and cut
 * them into frames of three equal planes, carrying an incomplete frame over to the next piece.
 * PipeStream waits on the named pipe and on an internal wake pipe together, so stop() can end a
 * wait. PipeReaderThread runs such a read on its own thread and ends it in its destructor before
 * joining.
 */
#include "kit/signal/LiveReaders.h"

#include "kit/base/Text.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace trellmoor {

namespace {

using Kind = AnalysisProgress::LiveEvent::Kind;

struct EventKey {
    std::string_view key;
    Kind kind;
};
// Each key includes its colon, so the number begins right behind the match.
constexpr EventKey eventKeys[] = {
    {"black_start:", Kind::blackStart},     {"black_end:", Kind::blackEnd},
    {"silence_start:", Kind::silenceStart}, {"silence_end:", Kind::silenceEnd},
    {"freeze_start:", Kind::freezeStart},   {"freeze_end:", Kind::freezeEnd},
};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The number at the start of `text` (after leading blanks), up to the first blank.
std::optional<double> leadingNumber(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size() && isBlank(text[begin]))
        ++begin;
    std::size_t end = begin;
    while (end < text.size() && !isBlank(text[end]))
        ++end;
    // Empty or all-blank text has no number. A value followed by more text is cut at the blank: "
    // 12.5 | silence_duration: 3" gives 12.5.
    if (end == begin)
        return std::nullopt;
    return Text::parseDouble(text.substr(begin, end - begin));
}

// A level in dB as the meters keep it: -99 for silence, unreadable or non-finite values.
float meterLevel(std::string_view text) {
    // A level of "-inf" ends as -99 whether the parser rejects it or returns an infinity.
    const std::optional<double> value = Text::parseDouble(Text::trim(text));
    if (!value || !std::isfinite(*value))
        return -99;
    const float level = static_cast<float>(*value);
    // Checked again after narrowing, since a finite double can exceed the float range. Levels
    // under -99 are raised to it; there is no upper limit.
    if (!std::isfinite(level) || level < -99)
        return -99;
    return level;
}

// Copies three planes of width * height bytes each, so `bytes` must hold all three. The frame owns
// its samples, and callers may reuse their buffer afterwards.
ScopeFrame cutFrame(const std::uint8_t* bytes, std::int64_t width, std::int64_t height, bool fullRange,
                    ColorMatrix matrix) {
    const std::size_t plane = static_cast<std::size_t>(width * height);
    ScopeFrame frame;
    frame.width = width;
    frame.height = height;
    frame.y.assign(bytes, bytes + plane);
    frame.cb.assign(bytes + plane, bytes + 2 * plane);
    frame.cr.assign(bytes + 2 * plane, bytes + 3 * plane);
    frame.fullRange = fullRange;
    frame.matrix = matrix;
    return frame;
}

} // namespace

LiveLogReader::LiveLogReader(AnalysisProgress& progress, std::int64_t channels, bool silenceByTrack)
    : progress_(progress), channels_(channels < 2 ? 1 : channels) {
    if (silenceByTrack)
        trackSilence_.emplace(0, channels_);
}

// The kinds of line are tried in a fixed order and the first that matches consumes the line. With
// two channels, "pts_time:1.0", then RMS and peak for channels 1 and 2, then "pts_time:1.1" emits
// one sample at 1.0.
void LiveLogReader::feed(std::string_view line) {
    if (line.find("pts_time:") != std::string_view::npos) {
        const std::optional<double> time = frameTime(line);
        if (!time)
            return;
        progress_.noteMediaTime(*time);
        std::lock_guard guard(lock_);
        // Must come before the new time is stored: the levels gathered so far belong to the
        // previous frame line.
        flushWindowLocked();
        windowTime_ = *time;
        return;
    }
    if (auto at = line.find("lavfi.astats."); at != std::string_view::npos) {
        // 13 is the length of "lavfi.astats.". From "lavfi.astats.1.RMS_level=-23.5" the rest
        // splits into channel 1, key RMS_level and value -23.5.
        const std::string_view rest = line.substr(at + 13);
        const auto dot = rest.find('.');
        if (dot == std::string_view::npos)
            return;
        // A word in place of the channel number is the statistics of all channels together.
        const std::string_view number = rest.substr(0, dot);
        if (number.empty() || !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return;
        const std::optional<std::int64_t> channel = Text::parseInt(number);
        if (!channel)
            return;
        const auto equals = rest.find('=', dot + 1);
        if (equals == std::string_view::npos)
            return;
        const std::string_view key = rest.substr(dot + 1, equals - dot - 1);
        const float value = meterLevel(rest.substr(equals + 1));
        std::lock_guard guard(lock_);
        // Other statistics are dropped. A repeated key for the same channel overwrites the earlier
        // value, so the window keeps the last one.
        if (key == "RMS_level")
            windowRMS_[*channel] = value;
        else if (key == "Peak_level")
            windowPeak_[*channel] = value;
        return;
    }
    // With silence tracked per track, every silence line ends here. If it went on to the table
    // below, one silent track would be reported as silence of the whole programme.
    if (trackSilence_ && line.find("silence_") != std::string_view::npos) {
        if (const auto change = trackSilence_->feed(line))
            progress_.append(AnalysisProgress::LiveEvent{
                change->start ? Kind::silenceStart : Kind::silenceEnd, change->seconds});
        return;
    }
    // A line gives at most one event: the first key in table order that it contains decides, even
    // when no number can be read behind it.
    for (const auto& event : eventKeys) {
        const auto at = line.find(event.key);
        if (at == std::string_view::npos)
            continue;
        if (const std::optional<double> time = leadingNumber(line.substr(at + event.key.size())))
            progress_.append(AnalysisProgress::LiveEvent{event.kind, *time});
        return;
    }
}

std::optional<double> LiveLogReader::frameTime(std::string_view line) {
    const auto at = line.find("pts_time:");
    if (at == std::string_view::npos)
        return std::nullopt;
    return leadingNumber(line.substr(at + 9));
}

void LiveLogReader::finish() {
    std::lock_guard guard(lock_);
    flushWindowLocked();
}

// The caller must hold lock_. Nothing is emitted until a time is known and both maps have at least
// channels_ entries; otherwise the levels stay for a later call.
void LiveLogReader::flushWindowLocked() {
    if (!windowTime_ || std::int64_t(windowRMS_.size()) < channels_ || std::int64_t(windowPeak_.size()) < channels_)
        return;
    AnalysisProgress::AudioSample sample;
    sample.time = *windowTime_;
    // Channels are numbered from 1. The size test counts entries, not which channels they are, so
    // a channel missing from a map is filled with -99 and numbers above channels_ are left out.
    for (std::int64_t c = 1; c <= channels_; ++c) {
        auto rms = windowRMS_.find(c);
        auto peak = windowPeak_.find(c);
        sample.rms.push_back(rms == windowRMS_.end() ? -99.0f : rms->second);
        sample.peak.push_back(peak == windowPeak_.end() ? -99.0f : peak->second);
    }
    windowRMS_.clear();
    windowPeak_.clear();
    // Without a time a second flush does nothing, so a window is not sent twice.
    windowTime_.reset();
    progress_.append(std::move(sample));
}

// Works on whole codes through a histogram, which gives the percentiles without sorting, and
// converts to percent only at the end. The mean is cut to a whole code: 10 and 11 average to 10.
LumaStatistics lumaStatistics(std::string_view yPlane, bool fullRange) {
    std::array<std::int64_t, 256> histogram{};
    int minimum = 255;
    int maximum = 0;
    std::int64_t sum = 0;
    for (unsigned char v : yPlane) {
        ++histogram[v];
        minimum = std::min<int>(minimum, v);
        maximum = std::max<int>(maximum, v);
        sum += v;
    }
    // An empty plane would otherwise keep the starting minimum of 255. With n held at 1 as well,
    // every figure then comes from code 0.
    if (yPlane.empty())
        minimum = 0;
    const std::int64_t n = std::max<std::int64_t>(static_cast<std::int64_t>(yPlane.size()), 1);
    const std::int64_t mean = sum / n;
    // Returns the lowest code at which the running count reaches the wanted share: of 1000 pixels,
    // q = 0.05 looks for the 50th smallest.
    auto percentile = [&](double q) {
        const std::int64_t wanted = Text::toInt64Or(std::floor(q * double(n)), 0);
        std::int64_t running = 0;
        for (int v = 0; v < 256; ++v) {
            running += histogram[v];
            if (running >= wanted)
                return v;
        }
        return maximum;
    };
    const float fullScale = 100.0f / 255.0f;
    const float limitedScale = 100.0f / 219.0f;
    // Limited range maps 16 to 0 % and 235 to 100 %. Codes beyond are not clamped, so 0 gives
    // about -7.3 % and 255 about 109.1 %.
    auto percent = [&](std::int64_t v) {
        return fullRange ? float(v) * fullScale : (float(v) - 16.0f) * limitedScale;
    };
    return {percent(minimum), percent(maximum), percent(mean), percent(percentile(0.05)),
            percent(percentile(0.95))};
}

LiveFrameReader::LiveFrameReader(AnalysisProgress& progress, std::int64_t width, std::int64_t height,
                                 double rate, bool fullRange, ColorMatrix matrix)
    : progress_(progress), width_(width), height_(height), rate_(rate), fullRange_(fullRange), matrix_(matrix) {}

// With frames of 300 bytes and 700 pending, two frames are cut and 100 bytes wait for the next
// chunk. The consumed part is erased once at the end rather than after each frame.
void LiveFrameReader::feed(std::string_view chunk) {
    const std::size_t plane = static_cast<std::size_t>(width_ * height_);
    const std::size_t frameSize = 3 * plane;
    if (frameSize == 0)
        return;
    std::unique_lock guard(lock_);
    pending_.append(chunk);
    std::size_t used = 0;
    while (pending_.size() - used >= frameSize) {
        // Statistics are computed outside the lock; frames of one chunk stay in order because only
        // the one output thread feeds this reader.
        std::string frame = pending_.substr(used, frameSize);
        used += frameSize;
        // The index sets the sample's time: at 2 frames per second, index 3 is 1.5 s. An unknown
        // rate (0 or below) puts every frame at 0.
        const std::int64_t i = index_++;
        guard.unlock();
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(frame.data());
        const LumaStatistics stats = lumaStatistics(std::string_view(frame).substr(0, plane), fullRange_);
        progress_.append(AnalysisProgress::FrameSample{rate_ > 0 ? double(i) / rate_ : 0,
                                                       cutFrame(bytes, width_, height_, fullRange_, matrix_),
                                                       stats.minPercent, stats.maxPercent, stats.meanPercent,
                                                       stats.lowPercent, stats.highPercent});
        guard.lock();
    }
    pending_.erase(0, used);
}

// Non-blocking, so stop() cannot hang on a full pipe, and close-on-exec, so child programs do not
// inherit it. If creation fails, both ends stay -1 and read() watches the named pipe alone.
PipeStream::PipeStream() {
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0)
        wake_[0] = wake_[1] = -1;
}

PipeStream::~PipeStream() {
    for (int fd : wake_)
        if (fd >= 0)
            ::close(fd);
}

// The byte is never read back, so the wake pipe stays readable and each later read() on this
// object also ends at its first poll.
void PipeStream::stop() {
    if (wake_[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(wake_[1], &byte, 1);
    }
}

bool PipeStream::read(const std::filesystem::path& fifo, const std::function<void(std::string_view)>& chunk,
                      std::size_t bufferBytes, [[maybe_unused]] std::size_t pipeBytes) {
    // Opened without blocking, the pipe needs no writer to open; poll then reports data, and the end of
    // the stream once a writer has come and gone, while the wake pipe lets stop() end the wait at any
    // moment.
    int fd;
    do {
        fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
#ifdef F_SETPIPE_SZ
    if (pipeBytes > 0)
        ::fcntl(fd, F_SETPIPE_SZ, int(std::min<std::size_t>(pipeBytes, 1 << 30)));
#endif
    // At least one byte, because a read into an empty buffer returns 0 and would pass for the end
    // of the stream.
    std::vector<char> buffer(std::max<std::size_t>(bufferBytes, 1));
    bool ended = false;
    for (;;) {
        pollfd watched[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        const int ready = ::poll(watched, wake_[0] >= 0 ? 2 : 1, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        // Tested before the data, so a stop wins over bytes still waiting in the pipe. When only
        // one descriptor is polled, the second revents keeps its initial 0.
        if (ready < 0 || (watched[1].revents & POLLIN) != 0)
            break;
        // Any event leads to the read, not just POLLIN: a hang-up may come alone, and the read
        // then returns the 0 that marks the end.
        if (watched[0].revents == 0)
            continue;
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0) {
            ended = n == 0;
            break;
        }
        chunk(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
    ::close(fd);
    return ended;
}

LivePreviewReader::LivePreviewReader(AnalysisProgress& progress, std::int64_t width, std::int64_t height,
                                     double rate, bool fullRange, ColorMatrix matrix)
    : progress_(progress), width_(width), height_(height), rate_(rate), fullRange_(fullRange),
      matrix_(matrix) {}

void LivePreviewReader::read(const std::filesystem::path& fifo) {
    const std::size_t frameSize = static_cast<std::size_t>(3 * width_ * height_);
    if (frameSize == 0)
        return;
    std::vector<std::uint8_t> frame(frameSize);
    std::size_t filled = 0;
    std::int64_t index = 0;
    stream_.read(
        fifo,
        [&](std::string_view bytes) {
            // One piece may finish a frame and begin the next: with frames of 300 bytes, pieces of
            // 200 and 250 complete one and leave 150 in the buffer. cutFrame copies, so the buffer
            // can be refilled at once.
            while (!bytes.empty()) {
                const std::size_t take = std::min(bytes.size(), frameSize - filled);
                std::memcpy(frame.data() + filled, bytes.data(), take);
                bytes.remove_prefix(take);
                filled += take;
                if (filled < frameSize)
                    continue;
                filled = 0;
                progress_.setPreview(cutFrame(frame.data(), width_, height_, fullRange_, matrix_),
                                     rate_ > 0 ? double(index) / rate_ : 0);
                ++index;
            }
        },
        // With a pipe of 64 KiB ffmpeg's one filter thread would wait for this reader some twenty
        // times a frame of 960 x 540.
        frameSize, 1 << 20);
}

PipeReaderThread::PipeReaderThread(std::function<void(const std::filesystem::path&)> read,
                                   std::function<void()> stop, std::filesystem::path fifo)
    : stop_(std::move(stop)), fifo_(std::move(fifo)) {
    // Started in the body, once the members the thread uses are initialised. The thread holds
    // `this`, so the object must stay in place until the join.
    thread_ = std::thread([this, read = std::move(read)] {
        read(fifo_);
        finished_ = true;
    });
}

PipeReaderThread::~PipeReaderThread() {
    using Clock = std::chrono::steady_clock;
    const auto releasing = Clock::now() + std::chrono::seconds(2);
    while (!finished_ && Clock::now() < releasing) {
        // A non-blocking open for writing fails while no reader has the pipe open, so it is tried
        // every 5 ms until the reader has finished or 2 s have passed.
        const int fd = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const auto waiting = Clock::now() + std::chrono::seconds(1);
    while (!finished_ && Clock::now() < waiting)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Whatever still holds the pipe open (a stray writer), the reader ends here.
    if (!finished_ && stop_)
        stop_();
    // Required even after a stop: destroying a joinable std::thread terminates the program, and
    // the thread still uses fifo_ and finished_. With an empty stop_, this waits until `read`
    // returns by itself.
    thread_.join();
}

} // namespace trellmoor
