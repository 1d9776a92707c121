#pragma once

// Cuts a YUV4MPEG2 stream, as ffmpeg writes it into a pipe in pieces of any size, into its header line
// and its whole frames.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace trellmoor {

class Y4mSplitter {
public:
    // `header` reads the stream's header line and answers the bytes of one frame, or none when the
    // stream is not one the caller reads; `frame` gets each whole frame, in order.
    Y4mSplitter(std::function<std::optional<std::size_t>(std::string_view line)> header,
                std::function<void(const std::uint8_t* frame)> frame);

    // The next part of the stream. Anything unexpected (a header refused, a line too long for a
    // header, a frame without its "FRAME" line) breaks the stream: the rest is ignored.
    void feed(std::string_view bytes);

    bool broken() const { return state_ == State::broken; }
    bool headerRead() const { return state_ == State::frameHeader || state_ == State::frameData; }
    // Not broken, and what has come so far ends between two frames.
    bool whole() const { return !broken() && pending_.empty() && state_ != State::frameData; }

private:
    enum class State { header, frameHeader, frameData, broken };

    std::function<std::optional<std::size_t>(std::string_view)> header_;
    std::function<void(const std::uint8_t*)> frame_;
    State state_ = State::header;
    std::string pending_;
    std::size_t frameBytes_ = 0;
};

} // namespace trellmoor
