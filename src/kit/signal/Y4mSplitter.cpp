/*
 * Rebuilds header lines and frames from stream pieces that may be cut anywhere. feed() moves
 * through the states: the stream header gives the frame size, then frame lines and frame data
 * alternate until something unexpected breaks the stream for good. What is incomplete at the end
 * of a piece waits in pending_ for the next call.
 */
#include "kit/signal/Y4mSplitter.h"

#include "kit/base/Text.h"

#include <algorithm>
#include <utility>

namespace trellmoor {

Y4mSplitter::Y4mSplitter(std::function<std::optional<std::size_t>(std::string_view line)> header,
                         std::function<void(const std::uint8_t* frame)> frame)
    : header_(std::move(header)), frame_(std::move(frame)) {}

void Y4mSplitter::feed(std::string_view bytes) {
    // Header lines are short; anything longer is not a stream this reads.
    constexpr std::size_t longestLine = 4096;
    while (!bytes.empty() && state_ != State::broken) {
        if (state_ == State::frameData) {
            // A frame that arrived whole is handed on where it lies.
            if (pending_.empty() && bytes.size() >= frameBytes_) {
                frame_(reinterpret_cast<const std::uint8_t*>(bytes.data()));
                bytes.remove_prefix(frameBytes_);
                state_ = State::frameHeader;
                continue;
            }
            // Takes no more than the frame still lacks: with 60 of 100 bytes pending and 70
            // arriving, 40 complete the frame and 30 stay for the next frame line.
            const std::size_t take = std::min(bytes.size(), frameBytes_ - pending_.size());
            pending_.append(bytes.substr(0, take));
            bytes.remove_prefix(take);
            if (pending_.size() == frameBytes_) {
                // The pointer holds only during the call, as pending_ is cleared right after it.
                frame_(reinterpret_cast<const std::uint8_t*>(pending_.data()));
                pending_.clear();
                state_ = State::frameHeader;
            }
            continue;
        }
        const auto end = bytes.find('\n');
        // Without a newline `end` is npos, so the whole rest is kept as the start of a line.
        pending_.append(bytes.substr(0, end));
        if (pending_.size() > longestLine) {
            state_ = State::broken;
            break;
        }
        if (end == std::string_view::npos)
            break;
        bytes.remove_prefix(end + 1);
        if (state_ == State::header) {
            const std::optional<std::size_t> size = header_(pending_);
            state_ = size && *size > 0 ? State::frameHeader : State::broken;
            if (size)
                frameBytes_ = *size;
        } else {
            state_ = Text::startsWith(pending_, "FRAME") ? State::frameData : State::broken;
        }
        pending_.clear();
        if (state_ == State::frameData)
            pending_.reserve(frameBytes_);
    }
    if (state_ == State::broken)
        pending_.clear();
}

} // namespace trellmoor
