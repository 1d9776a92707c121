/*
 * Collects the caption sources a media description offers and gives each one an id, a menu title
 * and a JSON form. The kind decides which fields matter: a track is identified by its stream
 * index, while closed captions need no further data.
 */
#include "kit/media/EmbeddedCaptions.h"

#include "kit/media/MediaInfo.h"

#include <QLocale>
#include <QString>

namespace trellmoor {

// These spellings are the ones fromString accepts, so both functions have to change together.
std::string toString(EmbeddedCaptionSource::Kind kind) {
    return kind == EmbeddedCaptionSource::Kind::cea608 ? "cea608" : "track";
}

template <>
std::optional<EmbeddedCaptionSource::Kind> fromString<EmbeddedCaptionSource::Kind>(std::string_view text) {
    if (text == "track")
        return EmbeddedCaptionSource::Kind::track;
    if (text == "cea608")
        return EmbeddedCaptionSource::Kind::cea608;
    return std::nullopt;
}

std::string EmbeddedCaptionSource::id() const {
    if (kind == Kind::cea608)
        return "cea608";
    // Stream index 3 gives "track-3". The cast makes the argument match %lld whatever type
    // std::int64_t is on the platform.
    return Text::format("track-%lld", static_cast<long long>(streamIndex.value_or(-1)));
}

std::string EmbeddedCaptionSource::title() const {
    if (kind == Kind::cea608)
        return "CEA-608 closed captions";
    // Language "eng" with codec "subrip" gives "English track (subrip)"; "und" yields no name and
    // falls back to "Embedded", just as a missing tag does.
    auto name = language ? EmbeddedCaptions::languageName(*language) : std::nullopt;
    return name.value_or("Embedded") + " track (" + codec.value_or("text") + ")";
}

void to_json(Json& json, const EmbeddedCaptionSource& value) {
    jsonPut(json, "kind", value.kind);
    jsonPut(json, "streamIndex", value.streamIndex);
    jsonPut(json, "codec", value.codec);
    jsonPut(json, "language", value.language);
}

void from_json(const Json& json, EmbeddedCaptionSource& value) {
    value.kind = jsonRequired<EmbeddedCaptionSource::Kind>(json, "kind");
    value.streamIndex = jsonOptional<std::int64_t>(json, "streamIndex");
    value.codec = jsonOptional<std::string>(json, "codec");
    value.language = jsonOptional<std::string>(json, "language");
}

namespace EmbeddedCaptions {

std::vector<EmbeddedCaptionSource> sources(const MediaInfo& media) {
    std::vector<EmbeddedCaptionSource> out;
    if (media.subtitleStreams) {
        for (const auto& stream : *media.subtitleStreams) {
            if (stream.isText())
                out.push_back(
                    {EmbeddedCaptionSource::Kind::track, stream.index, stream.codec, stream.language});
        }
    }
    // An unknown flag counts as no captions. At most one such entry is added, so the fixed id
    // "cea608" stays unique within the list.
    if (media.video && media.video->closedCaptions.value_or(false))
        out.push_back({EmbeddedCaptionSource::Kind::cea608, std::nullopt, std::nullopt, std::nullopt});
    return out;
}

// A tag without a separator is used whole, because substr clamps the npos length, and one that
// starts with a separator leaves an empty subtag and gives no name.
std::optional<std::string> languageName(std::string_view tag) {
    // Only the primary subtag names the language ("en-US", "pt_BR"); two- and three-letter codes,
    // bibliographic ones ("fre", "ger") included, are all understood.
    auto primary = tag.substr(0, tag.find_first_of("-_"));
    if (primary.empty() || Text::toLower(primary) == "und")
        return std::nullopt;
    auto code = QString::fromUtf8(primary.data(), static_cast<qsizetype>(primary.size())).toLower();
    auto language = QLocale::codeToLanguage(code);
    // AnyLanguage is Qt's answer for a code it does not know, and C stands for the C locale, not a
    // spoken language.
    if (language == QLocale::AnyLanguage || language == QLocale::C)
        return std::nullopt;
    auto name = QLocale::languageToString(language);
    if (name.isEmpty())
        return std::nullopt;
    return name.toStdString();
}

} // namespace EmbeddedCaptions

} // namespace trellmoor
