#pragma once

// A file's frames decoded in this process through FFmpeg's libraries, as stills `FrameStepper::stillWidth`
// wide, converted as ffmpeg's own scale filter converts them (the frame's tagged matrix and range; an
// untagged picture as Rec.709 from 720 lines, Rec.601 below). The decoder stays open, so a step forward
// is one more decoded frame, and every still made lands in a cache of at most `cacheBytes`, which the
// stepper's reading ahead fills in the direction of travel: most of the way ahead, a little behind.

#include "app/playback/FrameStepper.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <stop_token>

namespace trellmoor {

class StillDecoder : public FrameStepper::Reader {
public:
    // The bound of the stills kept, in bytes (about 32 frames of a 16:9 picture, 10 of a 9:16 one).
    static constexpr std::size_t cacheBytes = std::size_t{64} << 20;

    // Opens the file's first video stream; throws Error when there is none the libraries decode.
    // `closing` ends a read that waits on the disk.
    StillDecoder(const std::filesystem::path& url, std::stop_token closing, std::size_t budget = cacheBytes);
    ~StillDecoder() override;

    QImage still(double seconds, int direction, std::stop_token stop) override;
    bool readAhead(double seconds, int direction, std::stop_token stop) override;
    // A picture that starts more than a frame, and 50 ms, after its sound is placed on the sound's
    // timeline, each frame on the frame of that timeline nearest its start, as the findings number it;
    // one that starts within that counts from its own first frame.
    FrameTime::PictureStart picturePlace() const override;

    // What the cache holds now.
    std::size_t cachedBytes() const;
    std::size_t cachedFrames() const;
    // How many frames have been decoded since the file was opened, those decoded again included; safe to
    // read while another thread reads stills.
    std::size_t decodedFrames() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace trellmoor
