/*
 * Checks which caption sources EmbeddedCaptions::sources finds in a MediaInfo, how a source is
 * named, and how it travels through JSON. Subtitle streams contribute when their codec holds text,
 * while closed captions come from a flag on the video stream and are placed last. The expected
 * sources are written out as values and compared field by field or through their id, title and
 * JSON text.
 */
#include "kit/media/EmbeddedCaptions.h"

#include "kit/media/MediaInfo.h"

#include <gtest/gtest.h>

using namespace trellmoor;

namespace {

using Kind = EmbeddedCaptionSource::Kind;

// Closed captions are carried within the video, so there is no stream index, codec or language to
// record. The JSON test relies on these three being absent.
const EmbeddedCaptionSource cea608{Kind::cea608, std::nullopt, std::nullopt, std::nullopt};

// An unset closedCaptions leaves out the video stream altogether, while false adds one that has no
// captions. Both must yield no caption source, but they take different paths.
MediaInfo mediaWith(std::optional<std::vector<SubtitleStreamInfo>> subtitles,
                    std::optional<bool> closedCaptions) {
    MediaInfo media;
    media.url = "/media/spot.mov";
    media.subtitleStreams = std::move(subtitles);
    if (closedCaptions) {
        VideoStreamInfo video;
        video.codec = "h264";
        video.width = 1920;
        video.height = 1080;
        video.closedCaptions = *closedCaptions;
        media.video = video;
    }
    return media;
}

} // namespace

TEST(EmbeddedCaptions, TextStreamsInOrderThenClosedCaptions) {
    struct Case {
        const char* name;
        MediaInfo media;
        std::vector<EmbeddedCaptionSource> sources;
    };
    // hdmv_pgs_subtitle and dvd_subtitle hold pictures rather than text, so they are dropped. The
    // order is that of the list, not of the stream indexes: 4 stays ahead of 2.
    const Case cases[] = {
        {"nothing", mediaWith(std::nullopt, std::nullopt), {}},
        {"video without captions", mediaWith(std::vector<SubtitleStreamInfo>{}, false), {}},
        {"bitmap stream skipped, captions last",
         mediaWith(std::vector<SubtitleStreamInfo>{{2, "subrip", "eng"}, {3, "hdmv_pgs_subtitle", "eng"}},
                   true),
         {{Kind::track, 2, "subrip", "eng"}, cea608}},
        {"several text streams keep container order",
         mediaWith(std::vector<SubtitleStreamInfo>{{4, "webvtt", std::nullopt},
                                                   {1, "dvd_subtitle", "fre"},
                                                   {2, "mov_text", "und"}},
                   std::nullopt),
         {{Kind::track, 4, "webvtt", std::nullopt}, {Kind::track, 2, "mov_text", "und"}}},
        {"captions alone", mediaWith(std::nullopt, true), {cea608}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EmbeddedCaptions::sources(c.media), c.sources);
    }
}

TEST(EmbeddedCaptions, IdsAndTitles) {
    struct Case {
        EmbeddedCaptionSource source;
        std::string id;
        std::string title;
    };
    // Two-letter and three-letter language codes both resolve, including "ger", the bibliographic
    // code for German. An undetermined, unknown or missing language falls back to "Embedded". A
    // missing stream index counts as -1, which gives the double dash in "track--1", and a missing
    // codec reads "text".
    const Case cases[] = {
        {cea608, "cea608", "CEA-608 closed captions"},
        {{Kind::track, 2, "subrip", "eng"}, "track-2", "English track (subrip)"},
        {{Kind::track, 0, "mov_text", "fr"}, "track-0", "French track (mov_text)"},
        {{Kind::track, 5, "subrip", "ger"}, "track-5", "German track (subrip)"},
        {{Kind::track, 3, "subrip", "und"}, "track-3", "Embedded track (subrip)"},
        {{Kind::track, 3, "subrip", "qqq"}, "track-3", "Embedded track (subrip)"},
        {{Kind::track, 3, "webvtt", std::nullopt}, "track-3", "Embedded track (webvtt)"},
        {{Kind::track, std::nullopt, std::nullopt, std::nullopt}, "track--1", "Embedded track (text)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.source.id(), c.id);
        EXPECT_EQ(c.source.title(), c.title);
    }
}

TEST(EmbeddedCaptions, JsonLeavesOutAbsentFieldsAndRejectsUnknownKinds) {
    EXPECT_EQ(JsonIO::write(cea608).dump(), R"({"kind":"cea608"})");
    EXPECT_EQ(JsonIO::write(EmbeddedCaptionSource{Kind::track, 2, std::nullopt, std::nullopt}).dump(),
              R"({"kind":"track","streamIndex":2})");
    EmbeddedCaptionSource full{Kind::track, 7, "subrip", "eng"};
    EXPECT_EQ(JsonIO::read<EmbeddedCaptionSource>(JsonIO::write(full)), full);
    // On reading, null means the same as an absent field and an unknown key such as "x" is
    // ignored, although writing produces neither.
    EXPECT_EQ(JsonIO::read<EmbeddedCaptionSource>(
                  parseJson(R"({"kind":"cea608","streamIndex":null,"codec":null,"language":null,"x":1})")),
              cea608);
    // All of these are well-formed JSON, so the error has to come from reading the value: a
    // missing, unknown or null kind, a fractional index, a codec of the wrong type, and an array
    // in place of an object.
    for (const char* bad :
         {R"({})", R"({"kind":"dvb"})", R"({"kind":null})", R"({"kind":"track","streamIndex":1.5})",
          R"({"kind":"track","codec":3})", R"([])"})
        EXPECT_THROW(JsonIO::read<EmbeddedCaptionSource>(parseJson(bad)), JsonError) << bad;
}
