/*
 * Builds grey frames, level and audio samples and a decoding snapshot from a few arguments, which
 * a test then adjusts before giving them to the view.
 */
#pragma once

// Small progress snapshots for the live page's tests, built by hand.

#include "kit/signal/AnalysisProgress.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace trellmoor::test {

// A flat grey frame of the given size.
inline ScopeFrame greyFrame(std::int64_t width, std::int64_t height, std::uint8_t luma = 128) {
    ScopeFrame frame;
    frame.width = width;
    frame.height = height;
    const auto samples = static_cast<std::size_t>(width * height);
    frame.y.assign(samples, luma);
    // 128 is neutral chroma in 8-bit video, so the frame has no colour. Both chroma planes are as
    // large as the luma plane.
    frame.cb.assign(samples, 128);
    frame.cr.assign(samples, 128);
    return frame;
}

// The levels are stored as given, not measured from the frame, which is 16 by 9 at luma 128
// whatever they say.
inline AnalysisProgress::FrameSample frameSample(double time, float low, float mean, float high) {
    AnalysisProgress::FrameSample sample;
    sample.time = time;
    sample.frame = greyFrame(16, 9);
    sample.yLowPercent = low;
    sample.yMeanPercent = mean;
    sample.yHighPercent = high;
    return sample;
}

inline AnalysisProgress::AudioSample audioSample(double time, std::vector<float> rms) {
    AnalysisProgress::AudioSample sample;
    sample.time = time;
    // Copied first, because the next line moves rms away.
    sample.peak = rms;
    sample.rms = std::move(rms);
    return sample;
}

inline AnalysisProgress::Snapshot decodingSnapshot(double duration) {
    AnalysisProgress::Snapshot snapshot;
    snapshot.stage = AnalysisProgress::Stage::decoding;
    snapshot.duration = duration;
    snapshot.pictureWidth = 1920;
    snapshot.pictureHeight = 1080;
    return snapshot;
}

} // namespace trellmoor::test
