/*
 * Checks which captions are used for a file under review and what is made of them.
 * LoadedCaptions::forReview takes the review's chosen file if it can be loaded, and otherwise the
 * first embedded source listed in the video summary. The tests write real SRT files and encode a
 * short movie, but fill in the summary by hand, so its duration and stream list are whatever a
 * case needs. The last test follows the whole path from a review to timeline events.
 */
#include "kit/review/CaptionReport.h"
#include "kit/media/EmbeddedCaptions.h"
#include "kit/review/LoadedCaptions.h"
#include "kit/profiles/Report.h"
#include "kit/review/ReviewComment.h"

#include "support/Media.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace trellmoor;
namespace fs = std::filesystem;

namespace {

// The stream is a temporary, so the file is flushed and closed before the path is returned and can
// be read at once. Binary mode keeps the line endings exactly as given.
fs::path writeFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// A movie with an English mov_text stream at index 1 holding "Embedded words".
fs::path movieWithSubtitles() {
    auto srt = writeFile(test::scratchFolder("review-srt") / "in.srt",
                         "1\n00:00:00,500 --> 00:00:01,500\nEmbedded words\n");
    // The first input has just video and the second just subtitles, so video becomes stream 0 and
    // the subtitles stream 1. The tests rely on that index when they describe the source.
    return test::makeMedia("review-movtext.mp4",
                           {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2", "-i",
                            srt.string(), "-c:v", "libx264", "-c:s", "mov_text", "-metadata:s:s:0",
                            "language=eng"});
}

// A missing source list and an empty one are different values here, and the tests use both. The
// duration is what a whole-hour shift is judged against.
VideoSummary summary(double duration, std::optional<std::vector<EmbeddedCaptionSource>> sources) {
    VideoSummary video;
    video.width = 160;
    video.height = 120;
    video.frameRate = 25;
    video.durationSeconds = duration;
    video.embeddedCaptions = std::move(sources);
    return video;
}

// Without an index, the source describes a track that can't be found in the movie.
EmbeddedCaptionSource track(std::optional<std::int64_t> index, std::string codec, std::string language) {
    EmbeddedCaptionSource source;
    source.kind = EmbeddedCaptionSource::Kind::track;
    source.streamIndex = index;
    source.codec = std::move(codec);
    source.language = std::move(language);
    return source;
}

} // namespace

TEST(CaptionsForReview, ChosenFileFirstThenTheFirstEmbeddedSource) {
    auto folder = test::scratchFolder("review");
    auto movie = movieWithSubtitles();
    ASSERT_FALSE(movie.empty());
    auto sidecar =
        writeFile(folder / "Spot captions.srt", "1\n01:00:01,000 --> 01:00:02,000\nFrom the file\n");
    // The summary says 30 seconds although the encoded movie lasts 2. The code under test is
    // expected to go by the summary.
    auto video = summary(30, std::vector<EmbeddedCaptionSource>{track(1, "mov_text", "eng")});

    FileReview review;
    // The embedded track could be loaded too, so getting the file's title back shows that the
    // chosen file comes first.
    review.captionsPath = sidecar.string();
    auto chosen = LoadedCaptions::forReview(&review, movie, &video);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->title, "Spot captions.srt");
    EXPECT_FALSE(chosen->language);
    // The cue starts at 3601 seconds, far past a 30-second picture. Taking off one hour puts it at
    // 1.0.
    EXPECT_EQ(chosen->track.shift, 3600);
    EXPECT_EQ(chosen->track.cues.at(0).start, 1.0);

    // Without a duration there is no whole-hour move.
    EXPECT_EQ(LoadedCaptions::forReview(&review, movie, nullptr)->track.shift, 0);

    // Nothing was ever written at this path, so loading it fails and the embedded source is used.
    // The cases below keep this path.
    review.captionsPath = (folder / "moved away.srt").string();
    auto embedded = LoadedCaptions::forReview(&review, movie, &video);
    ASSERT_TRUE(embedded);
    EXPECT_EQ(embedded->title, video.embeddedCaptions->front().title());
    EXPECT_EQ(embedded->language, "en");
    EXPECT_EQ(embedded->track.format, CaptionTrack::Format::embedded);
    EXPECT_EQ(embedded->track.cues.at(0).text(), "Embedded words");

    // Only the first source is tried.
    auto firstFails = summary(30, std::vector<EmbeddedCaptionSource>{track(std::nullopt, "subrip", "eng"),
                                                                     track(1, "mov_text", "eng")});
    EXPECT_FALSE(LoadedCaptions::forReview(&review, movie, &firstFails));
    auto none = summary(30, std::vector<EmbeddedCaptionSource>{});
    EXPECT_FALSE(LoadedCaptions::forReview(&review, movie, &none));
    EXPECT_FALSE(LoadedCaptions::forReview(nullptr, movie, nullptr));
}

TEST(CaptionsForReview, SpellingLanguageOfAStreamTag) {
    // Three-letter codes and tags with a region are reduced to a two-letter language, so "ger"
    // gives "de" and "fr-CA" gives "fr". Undetermined, unknown, empty and missing tags all give no
    // language.
    const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
        {"eng", "en"},
        {"en", "en"},
        {"ger", "de"},
        {"fr-CA", "fr"},
        {"und", std::nullopt},
        {"zz", std::nullopt},
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [tag, language] : cases)
        EXPECT_EQ(LoadedCaptions::spellingLanguage(tag), language) << tag.value_or("(none)");
}

TEST(CaptionsForReview, EventsIgnoreTheMediaFileNameWords) {
    auto folder = test::scratchFolder("review-events");
    auto sidecar =
        writeFile(folder / "c.srt", "1\n00:00:02,000 --> 00:00:04,000\nQwzxy promo blorpt the the end\n");
    FileReview review;
    review.captionsPath = sidecar.string();
    auto video = summary(30, std::nullopt);
    // The movie doesn't exist; its name alone matters. "Qwzxy" and "promo" both occur in it,
    // whatever their case, so "blorpt" is the one unknown word left beside the doubled "the". The
    // cue runs from 2 to 4 seconds, which is frames 50 to 100.
    auto events = CaptionEvents::events(&review, folder / "Qwzxy-Promo.mp4", &video, 25);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].id, "captionSpelling-50-0");
    EXPECT_EQ(events[0].text, "\"blorpt\" is not a word the English dictionary knows.");
    EXPECT_EQ(events[0].endFrame, 100);
    EXPECT_EQ(events[1].id, "captionDoubled-50-1");

    // With no review and no embedded sources there are no captions, which gives an empty list
    // rather than an error.
    EXPECT_TRUE(CaptionEvents::events(nullptr, folder / "Qwzxy-Promo.mp4", &video, 25).empty());
}
