/*
 * Builds small movies with ffmpeg and checks the captions read back out of them. One path plants
 * CEA-608 byte pairs in an H.264 stream, one pair per picture, so a cue's times follow from the
 * frame numbers of its pairs. The others mux a SubRip or Scenarist file as a subtitle stream and
 * pick it by stream index and codec name. Escaping of file names for ffmpeg filters is checked on
 * its own first, then through a movie whose name is full of special characters.
 */
#include "kit/text/Captions.h"
#include "kit/text/EmbeddedCaptionExtraction.h"
#include "kit/media/EmbeddedCaptions.h"
#include "kit/base/FilterEscape.h"

#include "support/Media.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace trellmoor;
namespace fs = std::filesystem;

namespace {

// An unreadable file yields an empty string. The extra parentheses keep the compiler from taking
// the line for a function declaration.
std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeBytes(const fs::path& path, const std::string& bytes) {
    // The temporary stream is flushed and closed at the end of the statement, so the file can be
    // read straight afterwards.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Bit 7 is set when the low seven bits hold an even number of ones, so the whole byte has an odd
// count. 'H' is 0x48 with two ones and becomes 0xC8; 'E' is 0x45 with three ones and stays as it
// is.
unsigned char oddParity(unsigned char byte) {
    byte &= 0x7F;
    int ones = 0;
    for (int bit = 0; bit < 7; ++bit)
        ones += (byte >> bit) & 1;
    return ones % 2 == 0 ? static_cast<unsigned char>(byte | 0x80) : byte;
}

// An SEI NAL unit carrying one CEA-608 byte pair for field 1 (ATSC A/53 user data).
std::string captionSEI(unsigned char b1, unsigned char b2) {
    // The length is given because the bytes include a zero, at which a plain C string would end.
    std::string payload("\xB5\x00\x31"
                        "GA94"
                        "\x03\x41\xFF\xFC",
                        11);
    payload += static_cast<char>(b1);
    payload += static_cast<char>(b2);
    payload += '\xFF';
    std::string rbsp;
    rbsp += '\x04';
    // The payload is 11 + 3 = 14 bytes long, so its size fits in the single byte written here.
    rbsp += static_cast<char>(payload.size());
    rbsp += payload;
    rbsp += '\x80';
    // The start code is added before the loop, so the escaping below does not touch it.
    std::string nal = std::string("\x00\x00\x00\x01\x06", 5);
    int zeros = 0;
    for (char c : rbsp) {
        auto u = static_cast<unsigned char>(c);
        // Inside a NAL unit, two zeros followed by a byte of 3 or less could be mistaken for a
        // start code. A 3 is put in between, so 00 00 01 becomes 00 00 03 01, and the count of
        // zeros starts again.
        if (zeros >= 2 && u <= 3) {
            nal += '\x03';
            zeros = 0;
        }
        nal += c;
        zeros = u == 0 ? zeros + 1 : 0;
    }
    return nal;
}

// An H.264 picture carrying the pop-on caption "HELLO WORLD" from frame 10 (0.4 s at 25 fps) to frame 42,
// muxed into MP4 at `target`.
void makeCEA608Movie(const fs::path& target) {
    // aud=1 makes the encoder put a delimiter before each picture, which the loop below searches
    // for. Without B-frames the pictures are stored in display order, so pair n is shown with
    // frame n.
    auto raw = test::makeMedia("cea608-raw.h264",
                               {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=3", "-c:v",
                                "libx264", "-bf", "0", "-x264-params", "aud=1", "-f", "h264"});
    // ASSERT macros return from the function they stand in, which is why this helper returns void.
    // A failure here does not end the calling test by itself.
    ASSERT_FALSE(raw.empty());
    auto control = [](unsigned char a, unsigned char b) {
        return std::make_pair(oddParity(a), oddParity(b));
    };
    // Control codes are sent twice, as is usual in CEA-608. The list index is the frame number:
    // four control pairs (0 to 3), six text pairs (4 to 9), then the pair that shows the caption
    // at 10, which is 10 / 25 = 0.4 s.
    std::vector<std::pair<unsigned char, unsigned char>> pairs{control(0x14, 0x20), control(0x14, 0x20),
                                                               control(0x14, 0x70), control(0x14, 0x70)};
    std::string text = "HELLO WORLD";
    // Letters travel in twos. The text has 11, so the last pair is 'D' with 0x80, a zero byte with
    // its parity bit.
    for (std::size_t i = 0; i < text.size(); i += 2)
        pairs.emplace_back(oddParity(static_cast<unsigned char>(text[i])),
                           i + 1 < text.size() ? oddParity(static_cast<unsigned char>(text[i + 1])) : 0x80);
    pairs.push_back(control(0x14, 0x2F));
    pairs.push_back(control(0x14, 0x2F));
    // The 30 empty pairs fill frames 12 to 41, so the pair that clears the caption falls on frame
    // 42, at 1.68 s.
    pairs.resize(pairs.size() + 30, {0x80, 0x80});
    pairs.push_back(control(0x14, 0x2C));
    pairs.push_back(control(0x14, 0x2C));

    std::string stream = readBytes(raw), out;
    const std::string delimiter("\x00\x00\x01\x09", 4);
    std::size_t position = 0, frame = 0;
    while (true) {
        std::size_t found = stream.find(delimiter, position);
        if (found == std::string::npos) {
            out.append(stream, position, std::string::npos);
            break;
        }
        std::size_t end = found + delimiter.size() + 1; // the delimiter's one payload byte
        // The delimiter has to stay first in its picture, so the caption unit goes right behind it
        // and ahead of the picture data.
        out.append(stream, position, end - position);
        auto pair =
            frame < pairs.size() ? pairs[frame] : std::make_pair<unsigned char, unsigned char>(0x80, 0x80);
        out += captionSEI(pair.first, pair.second);
        ++frame;
        position = end;
    }
    // There must be more pictures than pairs, or the pairs that clear the caption might not be in
    // the stream. Three seconds at 25 fps give about 75 pictures for 44 pairs.
    ASSERT_GT(frame, pairs.size());
    auto withCaptions = target.parent_path() / "captions.h264";
    writeBytes(withCaptions, out);
    std::string err;
    // A raw H.264 file has no container timestamps, so the rate is given before the input. Copying
    // the stream leaves the inserted units in place.
    ASSERT_EQ(test::runProgram({"ffmpeg", "-nostdin", "-y", "-v", "error", "-r", "25", "-i",
                                withCaptions.string(), "-c", "copy", target.string()},
                               nullptr, &err),
              0)
        << err;
}

EmbeddedCaptionSource trackSource(std::optional<std::int64_t> index, std::optional<std::string> codec) {
    EmbeddedCaptionSource source;
    source.kind = EmbeddedCaptionSource::Kind::track;
    source.streamIndex = index;
    source.codec = std::move(codec);
    return source;
}

} // namespace

TEST(CaptionsEmbedded, FilterValuesAreEscapedForBothParsers) {
    // The value passes through two parsers and is escaped once for each. The first step puts a
    // backslash before the quote, the colon and the equals sign.
    EXPECT_EQ(FilterEscape::escapeFilterOptionValue("/a/it's a:b=c.mp4"), "/a/it\\'s a\\:b\\=c.mp4");
    // The second step escapes the backslashes of the first as well as the quote, so the quote ends
    // up behind three backslashes. A colon gets none of its own here, only the doubled one from
    // before.
    EXPECT_EQ(FilterEscape::escapeFilterGraph("/a/it\\'s a\\:b [x],y;z"),
              "/a/it\\\\\\'s a\\\\:b \\[x\\]\\,y\\;z");
    // Spaces are escaped only at the ends, where a parser would trim them; the inner spaces above
    // stay as they are.
    EXPECT_EQ(FilterEscape::escapeFilterOptionValue(" edge "), "\\ edge\\ ");
    EXPECT_EQ(FilterEscape::escapeFilterGraph("plain"), "plain");
}

TEST(CaptionsEmbedded, CEA608CaptionsLoadEvenFromAnAwkwardFileName) {
    auto folder = test::scratchFolder("cea608");
    // Quote, colon, brackets, comma and semicolon would each end the path or start another option or
    // filter if the name were not escaped; a decoy file stands where a half-escaped path would point.
    auto movie = folder / "Spot's cut: v2 [final],a;b.mp4";
    makeCEA608Movie(movie);
    writeBytes(folder / "Spot", "not a movie");

    EmbeddedCaptionSource source;
    source.kind = EmbeddedCaptionSource::Kind::cea608;
    auto track = EmbeddedCaptions::extract(source, movie);
    ASSERT_TRUE(track);
    EXPECT_EQ(track->format, CaptionTrack::Format::embedded);
    ASSERT_EQ(track->cues.size(), 1u);
    const auto& cue = track->cues[0];
    EXPECT_EQ(cue.text(), "HELLO WORLD");
    EXPECT_NEAR(cue.start, 0.4, 0.001);
    EXPECT_NEAR(cue.end, 1.68, 0.001);
    // ffmpeg writes the caption row as a top-left override; CEA-608 captions still sit at the bottom.
    EXPECT_EQ(cue.placement, CaptionCue::Placement::bottom);
}

TEST(CaptionsEmbedded, SubtitleStreamsLoadAsTracks) {
    auto folder = test::scratchFolder("movtext");
    auto srt = folder / "in.srt";
    writeBytes(
        srt,
        "1\n00:00:00,500 --> 00:00:01,500\nTop <i>line</i>\n\n2\n00:00:02,000 --> 00:00:03,000\nSecond\n");
    auto movie = test::makeMedia(
        "movtext.mp4", {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=4", "-i", srt.string(),
                        "-c:v", "libx264", "-c:s", "mov_text", "-metadata:s:s:0", "language=eng"});
    ASSERT_FALSE(movie.empty());
    // The video is stream 0 and the subtitles are stream 1.
    auto track = EmbeddedCaptions::extract(trackSource(1, "mov_text"), movie);
    ASSERT_TRUE(track);
    EXPECT_EQ(track->format, CaptionTrack::Format::embedded);
    ASSERT_EQ(track->cues.size(), 2u);
    // The italic part must survive the way from SubRip through mov_text and back as a run of its
    // own.
    EXPECT_EQ(track->cues[0].runs,
              (std::vector<CaptionCue::Run>{{"Top ", false, false, false}, {"line", true, false, false}}));
    EXPECT_EQ(track->cues[1].start, 2.0);

    // A track source without a stream index cannot be resolved, so neither the arguments nor a
    // track come back.
    EXPECT_FALSE(EmbeddedCaptions::extract(trackSource(std::nullopt, "mov_text"), movie));
    EXPECT_FALSE(EmbeddedCaptions::inputArguments(trackSource(std::nullopt, "mov_text"), movie));
    // The video stream gives no SubRip text.
    EXPECT_FALSE(EmbeddedCaptions::extract(trackSource(0, "h264"), movie));
}

TEST(CaptionsEmbedded, ScenaristFilesAndEia608StreamsAlwaysSitAtTheBottom) {
    auto folder = test::scratchFolder("scc");
    auto scc = folder / "spot.scc";
    // Each group of four hex digits is one byte pair with parity bits: c845 4c4c 4f80 is HELLO,
    // padded with 0x80. The times begin at one hour, as broadcast timecode often does.
    writeBytes(
        scc, "Scenarist_SCC V1.0\r\n\r\n01:00:01:00\t9420 9420 94ae 94ae 9452 9452 97a2 97a2 c845 4c4c 4f80 "
             "942f 942f\r\n\r\n01:00:03:00\t942c 942c\r\n\r\n");
    auto track = CaptionTrack::load(scc);
    EXPECT_EQ(track.format, CaptionTrack::Format::scc);
    ASSERT_EQ(track.cues.size(), 1u);
    EXPECT_EQ(track.cues[0].text(), "HELLO");
    EXPECT_EQ(track.cues[0].placement, CaptionCue::Placement::bottom);
    // The cue starts at 3601 s, far outside a picture of 10 s, so one whole hour is taken off and
    // it runs from 1 to 3.
    auto moved = track.autoShifted(10);
    EXPECT_EQ(moved.cues[0].start, 1.0);
    EXPECT_EQ(moved.cues[0].end, 3.0);
    EXPECT_EQ(moved.health(10).shiftedHours, 1);

    try {
        CaptionTrack::load(folder / "missing.scc");
        ADD_FAILURE() << "a missing Scenarist file loaded";
    } catch (const CaptionTrack::LoadError& error) {
        EXPECT_EQ(error.kind, CaptionTrack::LoadError::Kind::unreadable);
    }

    // The caption stream is copied, not converted, so it is still CEA-608 inside the movie.
    auto movie = test::makeMedia("c608.mov", {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2",
                                              "-i", scc.string(), "-map", "0:v", "-map", "1", "-c:v",
                                              "libx264", "-c:s", "copy"});
    ASSERT_FALSE(movie.empty());
    // The same stream is read twice, here under its codec name and below with none. Only the named
    // one is moved to the bottom.
    auto eia = EmbeddedCaptions::extract(trackSource(1, "eia_608"), movie);
    ASSERT_TRUE(eia);
    EXPECT_EQ(eia->cues.at(0).text(), "HELLO");
    EXPECT_EQ(eia->cues.at(0).placement, CaptionCue::Placement::bottom);
    // A text stream's own top placement is kept.
    auto other = EmbeddedCaptions::extract(trackSource(1, std::nullopt), movie);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->cues.at(0).placement, CaptionCue::Placement::top);
}
