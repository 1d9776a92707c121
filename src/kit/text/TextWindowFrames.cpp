/*
 * Reads a YUV4MPEG2 stream from a pipe, shrinks its pictures to 8-bit planes and holds a bounded
 * run of them for cropping. read() feeds the bytes to the splitter; header() sets the format and
 * store() adds pictures, waiting when the store is full. The consumer calls waitFor(), takes a
 * crop(), renders parts of it with picture() and calls release() for frames it has finished with,
 * which makes room for store(). lock_ guards the counters, flags and held pictures shared by both
 * sides, and held_[k] is always picture number firstHeld_ + k.
 */
#include "kit/text/TextWindowFrames.h"

#include "kit/base/Text.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace trellmoor {

namespace {

// Mean of a block of samples, rounded, brought to 8 bits.
template <typename Sample>
void shrinkPlane(const Sample* source, std::int64_t sourceWidth, std::int64_t sourceHeight, int shift,
                 std::int64_t blockX, std::int64_t blockY, std::uint8_t* out, std::int64_t outWidth,
                 std::int64_t outHeight) {
    // Pictures twice the held width, the common case: pairs of columns, of every other row when the
    // pass sent only those, else of pairs of rows.
    if constexpr (sizeof(Sample) == 1)
        if (blockX == 2 && blockY == 1 && shift == 0 && outHeight <= sourceHeight) {
            // The added 1 rounds halves up: 10 and 13 give 12.
            for (std::int64_t y = 0; y < outHeight; ++y) {
                const std::uint8_t* a = source + y * sourceWidth;
                std::uint8_t* to = out + y * outWidth;
                for (std::int64_t x = 0; x < outWidth; ++x)
                    to[x] = static_cast<std::uint8_t>((unsigned(a[2 * x]) + a[2 * x + 1] + 1) >> 1);
            }
            return;
        }
    if constexpr (sizeof(Sample) == 1)
        if (blockX == 2 && blockY == 2 && shift == 0 && 2 * outHeight <= sourceHeight) {
            // The added 2 rounds the mean of four: 10, 11, 12 and 14 sum to 47 and give 12.
            for (std::int64_t y = 0; y < outHeight; ++y) {
                const std::uint8_t* a = source + 2 * y * sourceWidth;
                const std::uint8_t* b = a + sourceWidth;
                std::uint8_t* to = out + y * outWidth;
                for (std::int64_t x = 0; x < outWidth; ++x)
                    to[x] = static_cast<std::uint8_t>(
                        (unsigned(a[2 * x]) + a[2 * x + 1] + b[2 * x] + b[2 * x + 1] + 2) >> 2);
            }
            return;
        }
    // Nothing to average, only the depth to reduce: a 10-bit 940 shifted by 2 gives 235. The limit
    // catches samples above their stated depth, which would otherwise wrap round.
    if (blockX == 1 && blockY == 1) {
        for (std::int64_t y = 0; y < outHeight; ++y) {
            const Sample* row = source + y * sourceWidth;
            std::uint8_t* to = out + y * outWidth;
            for (std::int64_t x = 0; x < outWidth; ++x)
                to[x] = static_cast<std::uint8_t>(std::min<unsigned>(unsigned(row[x]) >> shift, 255u));
        }
        return;
    }
    // Blocks at the right and bottom edges may be cut short by the picture's edge.
    std::vector<std::uint32_t> sums(static_cast<std::size_t>(outWidth));
    // Sums gather row by row, one per output column, so the source is read in memory order.
    for (std::int64_t y = 0; y < outHeight; ++y) {
        std::fill(sums.begin(), sums.end(), 0u);
        const std::int64_t top = y * blockY, bottom = std::min(top + blockY, sourceHeight);
        for (std::int64_t sy = top; sy < bottom; ++sy) {
            const Sample* row = source + sy * sourceWidth;
            for (std::int64_t x = 0; x < outWidth; ++x) {
                const std::int64_t left = x * blockX, right = std::min(left + blockX, sourceWidth);
                std::uint32_t sum = 0;
                for (std::int64_t k = left; k < right; ++k)
                    sum += row[k];
                sums[static_cast<std::size_t>(x)] += sum;
            }
        }
        std::uint8_t* to = out + y * outWidth;
        for (std::int64_t x = 0; x < outWidth; ++x) {
            const std::int64_t left = x * blockX, right = std::min(left + blockX, sourceWidth);
            // Counts the samples really summed: with width 5 and blocks of 2, the third block has
            // one column. The minimum of 1 prevents a division by zero.
            const auto count = std::uint32_t(std::max<std::int64_t>((right - left) * (bottom - top), 1));
            // Rounded at the source's depth, then cut to 8 bits: 10-bit samples 401, 402, 403 and
            // 405 sum to 1611, average 403 and give 100.
            const std::uint32_t mean = (sums[static_cast<std::size_t>(x)] + count / 2) / count;
            to[x] = static_cast<std::uint8_t>(std::min<std::uint32_t>(mean >> shift, 255u));
        }
    }
}

} // namespace

// Limits are forced into a usable range: with room for no picture at all, store() could never find
// space. A row step other than 2 counts as 1.
TextWindowFrames::TextWindowFrames(std::int64_t keepAtMost, std::int64_t widest, std::int64_t rowStep,
                                   bool fullRange, ColorMatrix matrix)
    : keepAtMost_(std::max<std::int64_t>(keepAtMost, 1)), widest_(std::max<std::int64_t>(widest, 1)),
      rowStep_(rowStep == 2 ? 2 : 1), fullRange_(fullRange), matrix_(matrix) {}

std::int64_t TextWindowFrames::rowStep() const {
    return rowStep_;
}

void TextWindowFrames::read(const std::filesystem::path& fifo) {
    // Room for a third of a 1080-line picture: ffmpeg then seldom waits on the pipe.
    const bool whole = stream_.read(
        fifo, [this](std::string_view bytes) { feed(bytes); }, 1 << 20, 1 << 20);
    {
        std::lock_guard guard(lock_);
        // True only for a stream that arrived complete. crop() relies on it to trim a request to
        // the pictures that exist, while done_ is set after a failure too so that waiting callers
        // wake.
        ended_ = whole && splitter_.headerRead() && splitter_.whole();
        done_ = true;
    }
    arrived_.notify_all();
}

void TextWindowFrames::stop() {
    {
        // The flag is set and both waits are woken before the stream is stopped, so a store()
        // waiting for room gives up its picture instead of holding up the reader.
        std::lock_guard guard(lock_);
        stopped_ = true;
    }
    roomMade_.notify_all();
    arrived_.notify_all();
    stream_.stop();
}

// Returning does not promise the frames: the stream may have finished, broken or been stopped
// first. The caller learns that from crop(), which is then absent.
void TextWindowFrames::waitFor(std::int64_t end) const {
    std::unique_lock guard(lock_);
    arrived_.wait(guard, [&] { return received_ >= end || done_ || stopped_ || broken_; });
}

// Example: W1920 H540 C420jpeg with widest 960 and row step 2 gives a picture height of 1080,
// factor 2, vertical factor 1 and a held size of 960 by 540. One frame takes 1036800 luma and
// twice 259200 chroma bytes, 1555200 in all.
std::optional<TextWindowFrames::Format>
TextWindowFrames::parseHeader(std::string_view line, std::int64_t widest, std::int64_t rowStep) {
    if (!Text::startsWith(line, "YUV4MPEG2 "))
        return std::nullopt;
    Format f;
    std::string colour = "420jpeg"; // the format's own default
    for (const std::string& token : Text::split(line.substr(10), ' ')) {
        if (token.empty())
            continue;
        // A number that cannot be read becomes 0 and is refused by the size check below. Tokens
        // with other letters are ignored.
        if (token[0] == 'W')
            f.width = Text::parseInt(token.substr(1)).value_or(0);
        else if (token[0] == 'H')
            f.height = Text::parseInt(token.substr(1)).value_or(0);
        else if (token[0] == 'C')
            colour = token.substr(1);
    }
    const std::string layout = colour.substr(0, 3);
    if (layout == "420")
        f.chromaX = 2, f.chromaY = 2;
    else if (layout == "422")
        f.chromaX = 2, f.chromaY = 1;
    else if (layout == "444")
        f.chromaX = 1, f.chromaY = 1;
    else
        return std::nullopt;
    const std::string rest = colour.substr(3);
    if (!rest.empty() && rest[0] == 'p') {
        // `420p10` leaves `p10` here, giving a depth of 10 and two bytes a sample.
        f.depth = int(Text::parseInt(rest.substr(1)).value_or(0));
        if (f.depth < 9 || f.depth > 16)
            return std::nullopt;
    } else if (!(rest.empty() || rest == "jpeg" || rest == "mpeg2" || rest == "paldv")) {
        // An unknown suffix may mean another plane layout, as with alpha, and the frame size
        // worked out below would then cut the stream at the wrong places.
        return std::nullopt;
    }
    if (f.width < 2 || f.height < 2 || f.width > 65536 || f.height > 65536)
        return std::nullopt;
    const std::size_t sample = f.depth > 8 ? 2 : 1;
    // Chroma sizes round up: a luma width of 5 at half resolution has 3 chroma columns.
    const auto chroma = static_cast<std::size_t>(((f.width + f.chromaX - 1) / f.chromaX) *
                                                 ((f.height + f.chromaY - 1) / f.chromaY));
    f.frameBytes = (static_cast<std::size_t>(f.width * f.height) + 2 * chroma) * sample;
    // The pass may have sent every other row already; the picture itself is as high as they stand for.
    f.pictureHeight = f.height * rowStep;
    // Whole-number division, so `widest` is a target rather than a limit: width 1900 with widest
    // 960 gives factor 1 and is held at 1900.
    f.factor = std::max<std::int64_t>(1, f.width / widest);
    // Rows already left out by the sender count towards the vertical shrinking. Rounding can make
    // the two directions shrink differently, which does no harm to positions because they are
    // fractions of each side.
    f.factorY = std::max<std::int64_t>(1, f.factor / rowStep);
    f.heldWidth = f.width / f.factor;
    f.heldHeight = std::max<std::int64_t>(1, f.height / f.factorY);
    return f;
}

void TextWindowFrames::feed(std::string_view bytes) {
    splitter_.feed(bytes);
    if (splitter_.broken()) {
        // Waiting callers look at this guarded copy, not at the splitter itself.
        std::lock_guard guard(lock_);
        broken_ = true;
    }
    // Wakes waitFor() once per chunk, for whatever pictures store() counted in it.
    arrived_.notify_all();
}

std::optional<std::size_t> TextWindowFrames::header(std::string_view line) {
    const auto format = parseHeader(line, widest_, rowStep_);
    if (!format)
        return std::nullopt;
    // Kept twice: store() reads parsed_ without the lock, while the consumer's methods read
    // format_ under it.
    parsed_ = *format;
    std::lock_guard guard(lock_);
    format_ = *format;
    return format->frameBytes;
}

// Expects frameBytes bytes at `data`, and header() must have set the format before. The shrinking
// runs without the lock, so the consumer can crop meanwhile; only taking a spare and adding the
// result need it.
void TextWindowFrames::store(const std::uint8_t* data) {
    const Format& f = parsed_;
    // A picture let go lends its planes: a fresh one would be cleared and paged in every time.
    Picture picture;
    {
        std::lock_guard guard(lock_);
        if (!spare_.empty()) {
            picture = std::move(spare_.back());
            spare_.pop_back();
        }
    }
    // Held chroma has half the luma size each way, rounded up, whatever the source's layout, so
    // crop() needs one rule for all.
    const std::int64_t chromaWidth = (f.heldWidth + 1) / 2, chromaHeight = (f.heldHeight + 1) / 2;
    picture.y.resize(static_cast<std::size_t>(f.heldWidth * f.heldHeight));
    picture.u.resize(static_cast<std::size_t>(chromaWidth * chromaHeight));
    picture.v.resize(picture.u.size());
    const std::int64_t sourceChromaWidth = (f.width + f.chromaX - 1) / f.chromaX;
    const std::int64_t sourceChromaHeight = (f.height + f.chromaY - 1) / f.chromaY;
    const std::size_t lumaSamples = static_cast<std::size_t>(f.width * f.height);
    const std::size_t chromaSamples = static_cast<std::size_t>(sourceChromaWidth * sourceChromaHeight);
    // A held chroma sample covers two held pixels each way.
    const std::int64_t blockX = std::max<std::int64_t>(1, 2 * f.factor / f.chromaX);
    // For 4:2:0 with factor 2 and vertical factor 1 the chroma blocks are 2 by 1; for 4:4:4 with
    // both factors 1 they are 2 by 2.
    const std::int64_t blockY = std::max<std::int64_t>(1, 2 * f.factorY / f.chromaY);
    // The planes follow each other without gaps: luma, then the two chroma planes. Offsets count
    // samples, so the same code serves one-byte and two-byte pictures.
    auto shrink = [&](const auto* samples) {
        const int shift = f.depth - 8;
        shrinkPlane(samples, f.width, f.height, shift, f.factor, f.factorY, picture.y.data(), f.heldWidth,
                    f.heldHeight);
        const auto* u = samples + lumaSamples;
        const auto* v = u + chromaSamples;
        // The source may have fewer whole or partial blocks than the held plane has columns, so
        // only those present are shrunk and the rest is filled below.
        const std::int64_t w = std::min(chromaWidth, (sourceChromaWidth + blockX - 1) / blockX);
        const std::int64_t h = std::min(chromaHeight, (sourceChromaHeight + blockY - 1) / blockY);
        std::vector<std::uint8_t> plane(static_cast<std::size_t>(std::max<std::int64_t>(w * h, 0)));
        for (auto [source, target] : {std::pair{u, &picture.u}, std::pair{v, &picture.v}}) {
            shrinkPlane(source, sourceChromaWidth, sourceChromaHeight, shift, blockX, blockY, plane.data(), w,
                        h);
            // The last column or row of a picture of odd size repeats its neighbour.
            for (std::int64_t y = 0; y < chromaHeight; ++y)
                for (std::int64_t x = 0; x < chromaWidth; ++x)
                    (*target)[static_cast<std::size_t>(y * chromaWidth + x)] =
                        w > 0 && h > 0
                            ? plane[static_cast<std::size_t>(std::min(y, h - 1) * w + std::min(x, w - 1))]
                            : 128;
        }
    };
    if (f.depth > 8) {
        // Copied because the bytes may not be aligned for 16-bit reads.
        std::vector<std::uint16_t> wide(f.frameBytes / 2);
        std::memcpy(wide.data(), data, f.frameBytes);
        shrink(wide.data());
    } else {
        shrink(data);
    }

    std::unique_lock guard(lock_);
    // Counts every picture, also one dropped below, so numbers stay those of the stream. Taken
    // before the wait, the number is fixed even if release() moves on meanwhile.
    const std::int64_t index = received_++;
    // Only a picture still wanted waits for room. If release() moves on during the wait, the loop
    // tests again; only a full spell of `patience` without progress costs the oldest picture.
    while (index >= releasedBelow_ && std::int64_t(held_.size()) >= keepAtMost_ && !stopped_) {
        const std::int64_t before = releasedBelow_;
        if (!roomMade_.wait_for(guard, patience,
                                [&] { return std::int64_t(held_.size()) < keepAtMost_ || stopped_; }) &&
            releasedBelow_ == before) {
            // Nothing was let go for a long while: the oldest picture goes, and with it any edge
            // that needed it (found from the source instead).
            held_.pop_front();
            ++firstHeld_;
            // Keeps the two counters in step, so a later release() for the discarded frame does
            // nothing.
            releasedBelow_ = std::max(releasedBelow_, firstHeld_);
        }
    }
    // The scan may have moved past this picture while it waited for room: held, it would take the
    // number of the next picture kept, and every crop after it would show the wrong frames.
    if (index < releasedBelow_ || stopped_) {
        // A few spares are enough for reuse; more would keep memory beyond the holding limit.
        if (spare_.size() < 4)
            spare_.push_back(std::move(picture));
        return;
    }
    // Restarts the numbering after a gap. Pictures are skipped only once release() has passed
    // them, and it has then let go of all earlier ones too, so a gap never falls inside held_.
    if (held_.empty())
        firstHeld_ = index;
    held_.push_back(std::move(picture));
}

// Lets go of every picture numbered below `frame`. The number may lie ahead of what has arrived:
// store() then drops those pictures on arrival. A lower number than before has no effect.
void TextWindowFrames::release(std::int64_t frame) {
    {
        std::lock_guard guard(lock_);
        if (frame <= releasedBelow_)
            return;
        releasedBelow_ = frame;
        while (!held_.empty() && firstHeld_ < releasedBelow_) {
            if (spare_.size() < 4)
                spare_.push_back(std::move(held_.front()));
            held_.pop_front();
            ++firstHeld_;
        }
    }
    roomMade_.notify_all();
}

std::int64_t TextWindowFrames::received() const {
    std::lock_guard guard(lock_);
    return received_;
}

bool TextWindowFrames::ended() const {
    std::lock_guard guard(lock_);
    return ended_;
}

std::optional<std::pair<std::int64_t, std::int64_t>> TextWindowFrames::span(double from, double to,
                                                                            std::int64_t size) const {
    // Rounds outwards to whole pixels as a half-open range: 0.25 to 0.5 of 10 gives 2 to 5. The
    // tiny allowance stops a rounding error just past a whole number from adding a pixel, and
    // clamping cuts off what lies outside.
    const std::int64_t low =
        std::clamp<std::int64_t>(Text::toInt64Or(std::floor(from * double(size) + 1e-9), 0), 0, size);
    const std::int64_t high =
        std::clamp<std::int64_t>(Text::toInt64Or(std::ceil(to * double(size) - 1e-9), 0), 0, size);
    if (high <= low)
        return std::nullopt;
    return std::pair{low, high};
}

std::optional<TextWindowFrames::Crop> TextWindowFrames::crop(std::int64_t first, std::int64_t end,
                                                             const NormalizedRect& rect) const {
    std::lock_guard guard(lock_);
    if (broken_ || format_.heldWidth < 1 || first < 0)
        return std::nullopt;
    // Past the end of a complete stream a request is shortened; before that, frames not yet there
    // make the whole crop absent.
    if (ended_)
        end = std::min(end, received_);
    // All or nothing: one frame already let go or not yet held gives no crop.
    if (first < firstHeld_ || end > firstHeld_ + std::int64_t(held_.size()))
        return std::nullopt;
    const auto columns =
        span(std::min(rect.x, rect.x + rect.width), std::max(rect.x, rect.x + rect.width), format_.heldWidth);
    const auto rows = span(std::min(rect.y, rect.y + rect.height), std::max(rect.y, rect.y + rect.height),
                           format_.heldHeight);
    if (!columns || !rows)
        return std::nullopt;
    Crop crop;
    // Reports the area really copied, widened to whole pixels, because picture() places its own
    // rectangle relative to it. At held width 960, 0.1 to 0.2005 becomes columns 96 to 193.
    crop.first = first;
    crop.rect = {double(columns->first) / double(format_.heldWidth),
                 double(rows->first) / double(format_.heldHeight),
                 double(columns->second - columns->first) / double(format_.heldWidth),
                 double(rows->second - rows->first) / double(format_.heldHeight)};
    const std::int64_t chromaWidth = (format_.heldWidth + 1) / 2;
    // Pixels are copied under the lock, so the crop stays valid after release().
    for (std::int64_t n = first; n < end; ++n) {
        const Picture& picture = held_[static_cast<std::size_t>(n - firstHeld_)];
        ScopeFrame frame;
        frame.width = columns->second - columns->first;
        frame.height = rows->second - rows->first;
        frame.fullRange = fullRange_;
        frame.matrix = matrix_;
        frame.y.reserve(static_cast<std::size_t>(frame.width * frame.height));
        frame.cb.reserve(frame.y.capacity());
        frame.cr.reserve(frame.y.capacity());
        for (std::int64_t y = rows->first; y < rows->second; ++y)
            for (std::int64_t x = columns->first; x < columns->second; ++x) {
                // Each chroma sample serves a square of up to four pixels, giving the frame
                // full-size chroma: pixel 5, 3 reads sample 2, 1.
                const auto at = static_cast<std::size_t>((y / 2) * chromaWidth + x / 2);
                frame.y.push_back(picture.y[static_cast<std::size_t>(y * format_.heldWidth + x)]);
                frame.cb.push_back(picture.u[at]);
                frame.cr.push_back(picture.v[at]);
            }
        crop.frames.push_back(std::move(frame));
    }
    return crop;
}

QImage TextWindowFrames::picture(const Crop& crop, std::size_t index, const NormalizedRect& rect,
                                 int widest) const {
    if (index >= crop.frames.size())
        return {};
    // Copied so that the rendering below runs without holding the lock.
    Format format;
    {
        std::lock_guard guard(lock_);
        format = format_;
    }
    const ScopeFrame& frame = crop.frames[index];
    // The crop's own pixels, then the part of them that `rect` covers.
    const double x0 = std::min(rect.x, rect.x + rect.width), x1 = std::max(rect.x, rect.x + rect.width);
    const double y0 = std::min(rect.y, rect.y + rect.height), y1 = std::max(rect.y, rect.y + rect.height);
    // Turns fractions of the whole picture into fractions of the crop: with a crop starting at 0.2
    // and 0.4 wide, 0.3 becomes 0.25, or column 25 of 100.
    const auto columns =
        span((x0 - crop.rect.x) / crop.rect.width, (x1 - crop.rect.x) / crop.rect.width, frame.width);
    const auto rows =
        span((y0 - crop.rect.y) / crop.rect.height, (y1 - crop.rect.y) / crop.rect.height, frame.height);
    if (!columns || !rows)
        return {};
    ScopeFrame part;
    part.width = columns->second - columns->first;
    part.height = rows->second - rows->first;
    part.fullRange = frame.fullRange;
    part.matrix = frame.matrix;
    for (std::int64_t y = rows->first; y < rows->second; ++y) {
        const auto from = static_cast<std::ptrdiff_t>(y * frame.width + columns->first);
        const auto to = from + static_cast<std::ptrdiff_t>(part.width);
        part.y.insert(part.y.end(), frame.y.begin() + from, frame.y.begin() + to);
        part.cb.insert(part.cb.end(), frame.cb.begin() + from, frame.cb.begin() + to);
        part.cr.insert(part.cr.end(), frame.cr.begin() + from, frame.cr.begin() + to);
    }
    auto image = ScopeRenderer::picture(part);
    if (!image)
        return {};
    // The size ffmpeg gives the same part of the source: cropped at the source's size, then narrowed to
    // at most `widest` pixels, the height following and even.
    const double sourceWidth = (x1 - x0) * double(format.width),
                 sourceHeight = (y1 - y0) * double(format.pictureHeight);
    // For a 1920 by 1080 source, a part 0.5 wide and 0.1 high measures 960 by 108; with widest 480
    // it becomes 480 by 54. Using pictureHeight restores the true shape when only every other row
    // was sent, which is why the scaling ignores the held aspect ratio.
    const int width = std::clamp(int(std::floor(sourceWidth)), 1, std::max(widest, 1));
    const int height =
        std::max(2, int(std::lround(double(width) * sourceHeight / std::max(sourceWidth, 1.0) / 2)) * 2);
    return image->scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace trellmoor
