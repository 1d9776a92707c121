#pragma once

// Caption sources that travel inside a media file: text subtitle streams of the container and CEA-608
// closed captions carried in the video stream.

#include "kit/base/Json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trellmoor {

struct MediaInfo;

struct EmbeddedCaptionSource {
    enum class Kind { track, cea608 };

    Kind kind = Kind::track;
    std::optional<std::int64_t> streamIndex; // set for track, absent for cea608
    std::optional<std::string> codec;        // as the probe names it ("subrip", "mov_text", ...)
    std::optional<std::string> language;     // the stream's language tag ("eng", "und", ...)

    // "cea608", or "track-" and the stream index (-1 when unknown).
    std::string id() const;
    // The text the captions menu shows: "CEA-608 closed captions", or the language's name (or
    // "Embedded") followed by " track (", the codec (or "text") and ")".
    std::string title() const;

    bool operator==(const EmbeddedCaptionSource&) const = default;
};

std::string toString(EmbeddedCaptionSource::Kind kind);
template <>
std::optional<EmbeddedCaptionSource::Kind> fromString<EmbeddedCaptionSource::Kind>(std::string_view text);

void to_json(Json& json, const EmbeddedCaptionSource& value);
void from_json(const Json& json, EmbeddedCaptionSource& value);

namespace EmbeddedCaptions {

// The text subtitle streams in container order, then the video stream's closed captions when it has any.
std::vector<EmbeddedCaptionSource> sources(const MediaInfo& media);

// The display name of a language tag, or nothing when the tag is "und" or names no known language.
std::optional<std::string> languageName(std::string_view tag);

} // namespace EmbeddedCaptions

} // namespace trellmoor
