/*
 * Finds captions for a reviewed file. forReview tries the file named in the review and, if loading
 * it throws, goes on to the first embedded source, whose tag spellingLanguage turns into a
 * language code. Either track passes through autoShifted with the video's duration before it is
 * returned.
 */
#include "kit/review/LoadedCaptions.h"

#include "kit/text/EmbeddedCaptionExtraction.h"
#include "kit/media/EmbeddedCaptions.h"
#include "kit/profiles/Report.h"
#include "kit/review/ReviewComment.h"
#include "kit/base/Text.h"

#include <QLocale>

namespace trellmoor {

std::optional<std::string> LoadedCaptions::spellingLanguage(const std::optional<std::string>& tag) {
    if (!tag)
        return std::nullopt;
    std::string_view text(*tag);
    // Keeps what comes before the first separator, so "pt-BR" gives "pt"; with no separator
    // find_first_of returns npos and the whole tag is kept.
    auto primary = text.substr(0, text.find_first_of("-_"));
    if (primary.empty() || Text::toLower(primary) == "und")
        return std::nullopt;
    auto language = QLocale::codeToLanguage(
        QString::fromUtf8(primary.data(), static_cast<qsizetype>(primary.size())).toLower());
    if (language == QLocale::AnyLanguage || language == QLocale::C)
        return std::nullopt;
    QString code = QLocale::languageToCode(language, QLocale::ISO639Part1);
    // A language without a two-letter code, such as Filipino, falls back to a longer one ("fil").
    if (code.isEmpty())
        code = QLocale::languageToCode(language);
    if (code.isEmpty())
        return std::nullopt;
    return code.toStdString();
}

std::optional<LoadedCaptions> LoadedCaptions::forReview(const FileReview* review,
                                                        const std::filesystem::path& media,
                                                        const VideoSummary* video, std::stop_token stop) {
    // Without a video summary, autoShifted gets a duration of 0.
    double duration = video ? video->durationSeconds : 0;
    if (review && review->captionsPath) {
        std::filesystem::path file(*review->captionsPath);
        try {
            auto track = CaptionTrack::load(file, stop);
            // A caption file brings no language tag, so the language stays empty.
            return LoadedCaptions{track.autoShifted(duration), file.filename().string(), std::nullopt};
        } catch (const std::exception&) {
            // Moved, deleted or empty: fall back to the captions inside the media file.
        }
    }
    if (video && video->embeddedCaptions && !video->embeddedCaptions->empty()) {
        const auto& source = video->embeddedCaptions->front();
        auto track = EmbeddedCaptions::extract(source, media, stop);
        if (!track)
            return std::nullopt;
        return LoadedCaptions{track->autoShifted(duration), source.title(),
                              spellingLanguage(source.language)};
    }
    return std::nullopt;
}

} // namespace trellmoor
