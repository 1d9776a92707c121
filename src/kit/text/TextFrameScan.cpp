#include "kit/text/TextFrameScan.h"

#include "kit/signal/AnalysisProgress.h"
#include "kit/media/FFTool.h"
#include "kit/base/Text.h"
#include "kit/text/TextPlacementReader.h"
#include "kit/text/TextTracking.h"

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
    if (worker_.joinable())
        worker_.join();
}

std::int64_t TextFrameScan::step() const {
    double rate = request_.rate > 0 ? request_.rate : 2;
    double source = sourceRateOr25(request_.sourceRate);
    return std::max<std::int64_t>(1, Text::toInt64Or(std::floor(source / rate), 1));
}

double TextFrameScan::frameTime(std::int64_t frame) const {
    return double(frame - 1) * double(step()) / sourceRateOr25(request_.sourceRate);
}

void TextFrameScan::start() {
    std::lock_guard guard(lock_);
    if (started_)
        return;
    started_ = true;
    worker_ = std::thread([this] { readFrames(); });
}

void TextFrameScan::readFrames() {
    auto file = [this](std::int64_t n) {
        return request_.directory / Text::format("%05lld.png", static_cast<long long>(n));
    };
    for (std::int64_t n = 1;; ++n) {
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
        std::error_code ignored;
        if (!nextExists && !fs::exists(current, ignored))
            return;

        auto began = std::chrono::steady_clock::now();
        auto boxes = TextPlacementReader::detectBoxes(current);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        auto lines = static_cast<std::int64_t>(boxes.size());
        {
            std::lock_guard guard(lock_);
            samples_.push_back(TextSample{frameTime(n), std::move(boxes)});
        }
        if (progress_)
            progress_->noteTextFrames(n, nextExists ? n + 1 : n, seconds, lines);
    }
}

std::optional<std::vector<TextRegion>> TextFrameScan::finish(std::stop_token stop) {
    {
        std::lock_guard guard(lock_);
        decodeFinished_ = true;
    }
    start();
    if (worker_.joinable())
        worker_.join();
    std::vector<TextSample> samples;
    {
        std::lock_guard guard(lock_);
        samples = samples_;
    }
    if (samples.empty())
        return std::nullopt;
    auto regions = TextPlacement::track(samples, TextPlacement::minimumSeconds);
    double interval = double(step()) / sourceRateOr25(request_.sourceRate);
    if (!source_ || !(duration_ > 0) || !(interval > 0) || regions.empty() || !FFTool::find("ffmpeg"))
        return regions;
    return TextPlacementReader::narrowEdges(regions, *source_, duration_, interval, request_.sourceRate,
                                            progress_, stop);
}

} // namespace trellmoor
