#include "app/playback/PlayerCaptions.h"
#include "app/playback/PlayerReview.h"

#include "ReviewSideFixture.h"
#include "support/Processes.h"

#include <QApplication>
#include <QMetaObject>

namespace trellmoor {

// Failures name the source.
void PrintTo(const PlayerCaptions::Source& source, std::ostream* out) {
    *out << (source.kind == PlayerCaptions::Source::Kind::sidecar ? "file " : "stream ") << source.title();
}

namespace {

using Source = PlayerCaptions::Source;
using test::videoOf;

class PlayerCaptionsTest : public test::ReviewSideFixture {
protected:
    static std::filesystem::path captionFile(const std::string& name, const std::string& text) {
        auto file = test::scratchFolder("captions") / name;
        test::writeAll(file, text);
        return file;
    }
    static std::filesystem::path subRip(const std::string& name = "spot.srt") {
        return captionFile(name, "1\n00:00:01,000 --> 00:00:02,000\nFirst line\n\n"
                                 "2\n00:00:02,000 --> 00:00:03,500\nSecond line\n");
    }
    static std::filesystem::path scenarist() {
        return captionFile("spot.scc",
                           "Scenarist_SCC V1.0\r\n\r\n01:00:01:00\t9420 9420 94ae 94ae 9452 9452 97a2 "
                           "97a2 c845 4c4c 4f80 942f 942f\r\n\r\n01:00:03:00\t942c 942c\r\n\r\n");
    }
    // A clip carrying one English text subtitle track (stream 1).
    static std::filesystem::path movieWithSubtitles() {
        auto srt = captionFile("inside.srt", "1\n00:00:00,500 --> 00:00:01,500\nInside the file\n");
        return test::makeMedia("captioned.mp4",
                               {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=4", "-i",
                                srt.string(), "-c:v", "libx264", "-c:s", "mov_text", "-metadata:s:s:0",
                                "language=eng"});
    }
    static EmbeddedCaptionSource englishTrack() {
        EmbeddedCaptionSource source;
        source.kind = EmbeddedCaptionSource::Kind::track;
        source.streamIndex = 1;
        source.codec = "mov_text";
        source.language = "eng";
        return source;
    }
    static VideoSummary captionedVideo() {
        auto video = videoOf(160, 120, 25, 4);
        video.embeddedCaptions = std::vector<EmbeddedCaptionSource>{englishTrack()};
        return video;
    }
    // Stores a caption path in the media file's record, as an earlier player would have.
    static void storeCaptionsPath(const std::filesystem::path& media, const std::filesystem::path& captions) {
        TestLook look;
        auto record = ReviewStore::loadOrCreate(media);
        record.captionsPath = captions.string();
        ReviewStore::save(record);
    }
};

TEST_F(PlayerCaptionsTest, WithoutStoredFileOrStreamsThereIsNothingToRead) {
    auto player = make(uniqueMedia(), videoOf(1920, 1080, 25, 30));
    const PlayerCaptions& captions = player->captions();
    EXPECT_FALSE(captions.busy());
    EXPECT_FALSE(captions.hasAnySource());
    EXPECT_FALSE(captions.track());
    EXPECT_FALSE(captions.section());
    EXPECT_TRUE(captions.activeCues().empty());
}

TEST_F(PlayerCaptionsTest, ACaptionFileIsShownStoredAndRestoredByTheNextPlayer) {
    auto media = uniqueMedia("Brightfield Cola.mov");
    auto file = captionFile("spot.srt", "1\n10:00:01,000 --> 10:00:02,000\nBrightfield tastes grate\n\n"
                                        "2\n10:00:02,000 --> 10:00:03,500\nthe the end\n");
    auto player = make(media, videoOf(1920, 1080, 25, 30));
    player->loadCaptions(file);
    EXPECT_TRUE(player->captions().busy());
    ASSERT_TRUE(settle(*player));
    const PlayerCaptions& captions = player->captions();
    ASSERT_TRUE(captions.track());
    // Timed from the ten-hour mark, shown from the picture's start.
    EXPECT_EQ(captions.track()->cues.at(0).start, 1.0);
    EXPECT_EQ(captions.source(), Source::sidecar(file));
    EXPECT_EQ(captions.file(), file);
    EXPECT_TRUE(captions.shown());
    EXPECT_EQ(stored(media)->captionsPath, file.string());
    // The file name's words are never flagged; the misspelt one and the doubled one are.
    ASSERT_TRUE(captions.spelling());
    ASSERT_EQ(captions.spelling()->unknownWords.size(), 0u) << "grate is a word";
    ASSERT_EQ(captions.spelling()->doubledWords.size(), 1u);

    // A cue starting at the position shows; one ending there does not.
    player->seek(50);
    ASSERT_EQ(captions.activeCues().size(), 1u);
    EXPECT_EQ(captions.activeCues()[0].text(), "the the end");
    player->captions().setShown(false);
    EXPECT_TRUE(captions.activeCues().empty());
    EXPECT_TRUE(captions.section());

    player.reset();
    auto next = make(media, videoOf(1920, 1080, 0, 30));
    EXPECT_EQ(next->captions().file(), file);
    ASSERT_TRUE(settle(*next));
    ASSERT_TRUE(next->captions().track());
    EXPECT_EQ(next->captions().source(), Source::sidecar(file));
    EXPECT_FALSE(next->captions().missing());
    auto section = next->captions().section();
    ASSERT_TRUE(section);
    EXPECT_EQ(section->profileName.empty(), false);
}

TEST_F(PlayerCaptionsTest, AStoredFileThatMovedIsMissingAndTheStreamInsideIsShown) {
    auto media = movieWithSubtitles();
    // The media file is shared with other tests: start from no record.
    forget(media);
    auto moved = test::scratchFolder("moved") / "gone.srt";
    storeCaptionsPath(media, moved);
    auto player = make(media, captionedVideo());
    const PlayerCaptions& captions = player->captions();
    EXPECT_EQ(captions.file(), moved);
    EXPECT_TRUE(captions.hasAnySource());
    ASSERT_TRUE(settle(*player));
    EXPECT_TRUE(captions.missing());
    EXPECT_EQ(captions.file(), moved);
    ASSERT_TRUE(captions.track());
    EXPECT_EQ(captions.source(), Source::inside(englishTrack()));
    EXPECT_EQ(captions.track()->cues.at(0).text(), "Inside the file");
    EXPECT_FALSE(captions.extracting());
    forget(media);
}

TEST_F(PlayerCaptionsTest, ACaptionFileReplacesTheStreamAndRemovingItBringsTheStreamBack) {
    auto media = movieWithSubtitles();
    forget(media);
    auto player = make(media, captionedVideo());
    EXPECT_TRUE(player->captions().extracting());
    ASSERT_TRUE(settle(*player));
    EXPECT_FALSE(player->captions().extracting());
    EXPECT_EQ(player->captions().source(), Source::inside(englishTrack()));
    // An embedded choice is never stored.
    EXPECT_FALSE(stored(media));

    auto file = subRip();
    player->loadCaptions(file);
    ASSERT_TRUE(settle(*player));
    EXPECT_EQ(player->captions().source(), Source::sidecar(file));
    EXPECT_EQ(stored(media)->captionsPath, file.string());

    player->captions().remove();
    ASSERT_TRUE(written(*player));
    EXPECT_FALSE(stored(media)->captionsPath);
    EXPECT_FALSE(player->captions().file());
    ASSERT_TRUE(settle(*player));
    EXPECT_EQ(player->captions().source(), Source::inside(englishTrack()));

    // Removing while the stream is shown keeps it on screen.
    player->captions().remove();
    EXPECT_EQ(player->captions().source(), Source::inside(englishTrack()));
    EXPECT_FALSE(player->captions().busy());
    forget(media);
}

TEST_F(PlayerCaptionsTest, TheNewestChoiceStaysWhicheverReadEndsLast) {
    auto media = movieWithSubtitles();
    forget(media);
    // The stream inside is read at construction; a caption file chosen at once wins over it, although
    // ffmpeg's read of the stream usually ends later.
    auto player = make(media, captionedVideo());
    ASSERT_TRUE(player->captions().extracting());
    auto file = subRip();
    player->loadCaptions(file);
    ASSERT_TRUE(settle(*player));
    EXPECT_EQ(player->captions().source(), Source::sidecar(file));

    // A caption file removed while it is still read does not come back.
    player->captions().remove();
    ASSERT_TRUE(settle(*player));
    player->loadCaptions(subRip("other.srt"));
    player->captions().remove();
    ASSERT_TRUE(settle(*player));
    EXPECT_FALSE(player->captions().file());
    EXPECT_FALSE(stored(media)->captionsPath);
    EXPECT_EQ(player->captions().source(), Source::inside(englishTrack()));
    forget(media);
}

TEST_F(PlayerCaptionsTest, FilesThatGiveNoCaptionsSayWhyAndChangeNothing) {
    auto media = uniqueMedia();
    auto player = make(media, videoOf(1920, 1080, 25, 30));
    auto good = subRip();
    player->loadCaptions(good);
    ASSERT_TRUE(settle(*player));

    struct Case {
        std::filesystem::path file;
        std::string message;
    };
    const Case cases[] = {
        {captionFile("notes.srt", "just some words\n"),
         "No captions found in notes.srt. It needs to be a SubRip (.srt), WebVTT (.vtt) or Scenarist (.scc) "
         "file."},
        {test::scratchFolder("nowhere") / "lost.vtt", "Could not read lost.vtt."},
    };
    for (const auto& test : cases) {
        player->loadCaptions(test.file);
        ASSERT_TRUE(settle(*player));
        EXPECT_EQ(player->exportMessage(), test.message);
        EXPECT_EQ(player->captions().source(), Source::sidecar(good));
        EXPECT_EQ(stored(media)->captionsPath, good.string());
    }

    // A stream that gives nothing names itself in lower case.
    player->captions().showEmbedded(EmbeddedCaptionSource{EmbeddedCaptionSource::Kind::cea608, {}, {}, {}});
    ASSERT_TRUE(settle(*player));
    EXPECT_EQ(player->exportMessage(), "No captions could be read from the cea-608 closed captions.");
    EXPECT_EQ(player->captions().source(), Source::sidecar(good));
}

TEST_F(PlayerCaptionsTest, AScenaristFileIsConvertedWhileTheMainThreadKeepsTicking) {
    auto player = make(uniqueMedia(), videoOf(1920, 1080, 25, 10));
    // Queued before the conversion starts, this turn of the event loop comes before its result can,
    // however fast or slow ffmpeg is.
    std::optional<bool> busyOnTheNextTurn;
    QMetaObject::invokeMethod(
        qApp, [&] { busyOnTheNextTurn = player->captions().busy(); }, Qt::QueuedConnection);
    player->loadCaptions(scenarist());
    // The call returned before ffmpeg was done.
    EXPECT_TRUE(player->captions().busy());
    EXPECT_FALSE(player->captions().track());
    ASSERT_TRUE(settle(*player));
    EXPECT_EQ(busyOnTheNextTurn, true) << "the event loop turned while ffmpeg converted";
    ASSERT_TRUE(player->captions().track());
    EXPECT_EQ(player->captions().track()->format, CaptionTrack::Format::scc);
    EXPECT_EQ(player->captions().track()->cues.at(0).text(), "HELLO");
    EXPECT_EQ(player->captions().track()->cues.at(0).start, 1.0);

    // A player that goes while ffmpeg still converts does not wait for it; the late result is dropped.
    auto media = uniqueMedia();
    auto leaving = make(media, videoOf(1920, 1080, 25, 10));
    leaving->loadCaptions(scenarist());
    EXPECT_TRUE(leaving->captions().busy());
    leaving.reset();
    // ffmpeg has ended and what it answered has been handed back.
    ASSERT_TRUE(
        test::waitFor([] { return test::childProcessCount("ffmpeg") == 0; }, std::chrono::seconds(30)));
    ASSERT_TRUE(test::runQueued());
    EXPECT_FALSE(stored(media));
}

} // namespace
} // namespace trellmoor
