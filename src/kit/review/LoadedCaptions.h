#pragma once

// The captions of a reviewed file when no player is open: the caption file chosen in its review,
// or else the first caption source inside the media file.

#include "kit/text/Captions.h"

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace trellmoor {

struct FileReview;
struct VideoSummary;

struct LoadedCaptions {
    // Already moved by whole hours to the picture.
    CaptionTrack track;
    // The caption file's name or the embedded source's title.
    std::string title;
    // The spell-check language of an embedded source with a usable language tag.
    std::optional<std::string> language;

    // `review` and `video` may be null. Blocks while ffmpeg runs; throws nothing but Stopped, once `stop`
    // is asked.
    static std::optional<LoadedCaptions> forReview(const FileReview* review,
                                                   const std::filesystem::path& media,
                                                   const VideoSummary* video, std::stop_token stop = {});

    // The language code for a stream's language tag ("eng" gives "en"); nothing for "und" or an unknown tag.
    static std::optional<std::string> spellingLanguage(const std::optional<std::string>& tag);
};

} // namespace trellmoor
