#include "kit/text/TextFrameScan.h"

#include "kit/base/ImageFormats.h"
#include "kit/base/Text.h"
#include "kit/media/FFTool.h"
#include "kit/signal/AnalysisProgress.h"
#include "kit/signal/SpreadPass.h"
#include "kit/text/TextPlacementReader.h"
#include "kit/text/TextTracking.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace trellmoor {

namespace fs = std::filesystem;

namespace {
double sourceRateOr25(double rate) {
    return rate > 0 ? rate : 25;
}
} // namespace

TextFrameScan::TextFrameScan(SignalAnalyzer::TextFrameRequest request, AnalysisProgress* progress,
                             std::optional<fs::path> source, double duration)
    : request_(std::move(request)), progress_(progress), source_(std::move(source)), duration_(duration) {
    if (duration_ > 0 && request_.sourceRate > 0 && progress_) {
        double expected = std::ceil(duration_ * request_.sourceRate / double(step()));
        progress_->expectText(Text::toInt64Or(expected, 0), std::max<std::int64_t>(step(), 1));
    }
}

TextFrameScan::~TextFrameScan() {
    cancel();
}

void TextFrameScan::cancel() {
    {
        std::lock_guard guard(lock_);
        decodeFinished_ = true;
        cancelled_ = true;
    }
    for (auto& worker : workers_)
        if (worker.joinable())
            worker.join();
}

std::int64_t TextFrameScan::step() const {
    double rate = request_.rate > 0 ? request_.rate : 2;
    double source = sourceRateOr25(request_.sourceRate);
    return std::max<std::int64_t>(1, Text::toInt64Or(std::floor(source / rate), 1));
}

double TextFrameScan::frameTime(std::int64_t frame) const {
    return double(frame - 1) * double(step()) / sourceRateOr25(request_.sourceRate);
}

int TextFrameScan::readers() {
    // Measured with a 30 s and a 120 s 1080p25 spot: the spread pass keeps about six of eight cores
    // busy, and two readers then keep up with it.
    return std::clamp(SignalAnalyzer::usableCores() / 3, 1, 4);
}

std::shared_ptr<SignalAnalyzer::FrameStreamReader>
TextFrameScan::holdWindows(std::int64_t pictureWidth, bool fullRange, ColorMatrix matrix) {
    // Room for the pictures from the frame file the tracking has reached to the ones ffmpeg writes
    // while it gets the next two frame files out of its encoder, with a margin: held back, ffmpeg must
    // still write the frame files the scan waits for.
    // Pictures at least twice as wide as they are held need only every other row.
    const std::int64_t widest = request_.maxWidth > 0 ? request_.maxWidth : 960;
    windows_ = std::make_shared<TextWindowFrames>(6 * step() + 16, widest, pictureWidth >= 2 * widest ? 2 : 1,
                                                  fullRange, matrix);
    return windows_;
}

void TextFrameScan::start() {
    std::lock_guard guard(lock_);
    if (started_)
        return;
    started_ = true;
    ImageFormats::load();
    readerCount_ = readers();
    for (int i = readerCount_; i > 0; --i)
        workers_.emplace_back([this] { readFrames(); });
}

void TextFrameScan::readFrames() {
    auto file = [this](std::int64_t n) {
        return request_.directory / Text::format("%05lld.png", static_cast<long long>(n));
    };
    for (;;) {
        std::int64_t n;
        {
            std::lock_guard guard(lock_);
            if (cancelled_)
                return;
            n = nextFrame_++;
        }
        fs::path current = file(n), next = file(n + 1);
        bool nextExists = false;
        for (;;) {
            bool finished;
            {
                std::lock_guard guard(lock_);
                if (cancelled_)
                    return;
                finished = decodeFinished_;
            }
            // The flag is read before looking for the next file: once decoding has ended and the next
            // file is missing, no further file can come.
            std::error_code ignored;
            if (fs::exists(next, ignored)) {
                nextExists = true;
                break;
            }
            if (finished)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
        // The last frame there is: the workers holding later numbers find nothing either.
        std::error_code ignored;
        if (!nextExists && !fs::exists(current, ignored))
            return;

        auto began = std::chrono::steady_clock::now();
        Read read;
        read.boxes = TextPlacementReader::detectBoxes(current);
        read.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        read.nextExisted = nextExists;
        {
            std::lock_guard guard(lock_);
            read_[n] = std::move(read);
        }
        deliverInOrder();
    }
}

void TextFrameScan::deliverInOrder() {
    std::lock_guard order(deliveryLock_);
    struct Note {
        std::int64_t frame, extracted;
        std::vector<TextSample::Box> boxes;
        double seconds;
    };
    std::vector<Note> notes;
    {
        std::lock_guard guard(lock_);
        for (auto found = read_.find(delivered_ + 1); found != read_.end();
             found = read_.find(delivered_ + 1)) {
            ++delivered_;
            const Read& r = found->second;
            notes.push_back({delivered_, r.nextExisted ? delivered_ + 1 : delivered_, r.boxes, r.seconds});
        }
    }
    for (const Note& note : notes) {
        auto changes = tracker_.add(TextSample{frameTime(note.frame), note.boxes});
        if (windows_)
            holdEdges(note.frame, changes);
        // The estimate of what is left reads this as the time a frame takes, and frames are read side
        // by side.
        if (progress_)
            progress_->noteTextFrames(note.frame, note.extracted, note.seconds / readerCount_,
                                      static_cast<std::int64_t>(note.boxes.size()));
    }
}

namespace {

// What is kept around a line: enough for the box of the region it becomes, which can differ from
// one sighting (the typical box of them all) and grow when regions on one line are folded together.
NormalizedRect widened(const NormalizedRect& line) {
    const double height = std::abs(line.height);
    const double dx = std::max(0.05, 3 * height), dy = std::max(0.02, height) + 0.01;
    const double x0 = std::max(0.0, std::min(line.x, line.x + line.width) - dx);
    const double x1 = std::min(1.0, std::max(line.x, line.x + line.width) + dx);
    const double y0 = std::max(0.0, std::min(line.y, line.y + line.height) - dy);
    const double y1 = std::min(1.0, std::max(line.y, line.y + line.height) + dy);
    return {x0, y0, std::max(0.0, x1 - x0), std::max(0.0, y1 - y0)};
}

bool heldLong(const TextPlacement::Tracker::Line& line) {
    return line.end - line.start >= TextPlacement::minimumSeconds - 0.000001;
}

bool contains(const NormalizedRect& outer, const NormalizedRect& inner) {
    constexpr double slack = 1e-9;
    return inner.x >= outer.x - slack && inner.y >= outer.y - slack &&
           inner.x + inner.width <= outer.x + outer.width + slack &&
           inner.y + inner.height <= outer.y + outer.height + slack;
}

} // namespace

void TextFrameScan::holdEdges(std::int64_t frame, const TextPlacement::Tracker::Changes& changes) {
    const std::int64_t step = this->step();
    // The pictures between frame files n - 1 and n: a head window for a line that began at n and a
    // tail window for one last seen at n - 1.
    auto keep = [&](std::int64_t n, const TextPlacement::Tracker::Line& line) {
        if (n < 2)
            return;
        windows_->waitFor((n - 1) * step);
        if (auto crop = windows_->crop((n - 2) * step, (n - 1) * step, widened(line.rect)))
            crops_[n].push_back({line.id, std::move(*crop)});
    };
    for (const auto& line : changes.began) {
        keep(frame, line);
        startOf_[line.id] = frame;
    }
    for (const auto& line : changes.ended) {
        const auto start = startOf_.find(line.id);
        if (heldLong(line)) {
            keep(frame, line);
        } else if (start != startOf_.end()) {
            // Too short to be a region: its head is not needed.
            auto& held = crops_[start->second];
            std::erase_if(held, [&](const HeldCrop& c) { return c.line == line.id; });
        }
        if (start != startOf_.end())
            startOf_.erase(start);
    }
    windows_->release((frame - 1) * step);
}

std::optional<TextPlacementReader::WindowReads> TextFrameScan::heldWindow(const TextRegion& region,
                                                                          bool head) const {
    if (!windows_ || !(request_.sourceRate > 0))
        return std::nullopt;
    const double rate = request_.sourceRate;
    const std::int64_t step = this->step();
    // The frame file of the region's first (last) sighting.
    const double edge = head ? region.start : region.end;
    const std::int64_t seen = Text::toInt64Or(std::llround(edge * rate / double(step)), -1) + 1;
    if (seen < 1 || std::abs(frameTime(seen) - edge) > 1e-6)
        return std::nullopt;
    const std::int64_t after = head ? seen : seen + 1;
    if (head && after < 2)
        return TextPlacementReader::WindowReads{}; // the file's first frame: nothing before it
    const auto held = crops_.find(after);
    if (held == crops_.end())
        return std::nullopt;
    const auto cropped = TextPlacementReader::edgeCrop(TextPlacement::rectOf(region));
    if (!cropped)
        return std::nullopt;
    const NormalizedRect box = *cropped;
    const double interval = double(step) / rate;
    const double tailEnd = std::min(region.end + interval, duration_);
    for (const HeldCrop& kept : held->second) {
        if (!contains(kept.crop.rect, box))
            continue;
        TextPlacementReader::WindowReads reads;
        for (std::size_t i = 0; i < kept.crop.frames.size(); ++i) {
            const double time = double(kept.crop.first + std::int64_t(i)) / rate;
            if (!head && !(time < tailEnd - 1e-9))
                break;
            reads.emplace_back(time, [this, crop = &kept.crop, i, box] {
                return TextPlacementReader::detectInCrop(windows_->picture(*crop, i, box, 320), box);
            });
        }
        ++windowsFromThePass_;
        return reads;
    }
    return std::nullopt;
}

std::optional<std::vector<TextRegion>> TextFrameScan::finish(std::stop_token stop) {
    {
        std::lock_guard guard(lock_);
        decodeFinished_ = true;
    }
    start();
    for (auto& worker : workers_)
        if (worker.joinable())
            worker.join();
    std::vector<TextRegion> regions;
    {
        // Every frame up to the last was delivered by now (a missing file in between as a frame without
        // text); the workers stop at the first number past the end.
        std::lock_guard order(deliveryLock_);
        if (delivered_ == 0)
            return std::nullopt;
        // The lines still shown at the end: their tail windows run to the end of the file.
        if (windows_)
            holdEdges(delivered_ + 1, {{}, tracker_.open()});
        regions = tracker_.regions(TextPlacement::minimumSeconds);
    }
    double interval = double(step()) / sourceRateOr25(request_.sourceRate);
    if (!source_ || !(duration_ > 0) || !(interval > 0) || regions.empty() || !FFTool::find("ffmpeg"))
        return regions;
    return TextPlacementReader::narrowEdges(
        regions, *source_, duration_, interval, request_.sourceRate, progress_, stop,
        [this](const TextRegion& region, bool head) { return heldWindow(region, head); });
}

} // namespace trellmoor
