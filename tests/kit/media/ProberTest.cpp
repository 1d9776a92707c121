/*
 * Tests that Prober describes media files correctly, from whole probes down to its separate
 * parsing rules. The first group has makeMedia build small clips with ffmpeg arguments, runs
 * Prober::probe on them and compares the MediaInfo with what the arguments imply. The later groups
 * need no media: they feed hand-written JSON, packet lists, trace text and atom bytes to Prober's
 * static functions, so edge cases can be set exactly. Small builders such as packetsAt, evenTimes
 * and atom make those inputs. Expected figures follow from the inputs, so changing a clip's
 * length, rate or size means changing the checks that depend on it.
 */
#include "kit/media/Prober.h"

#include "kit/media/FFTool.h"
#include "kit/base/Text.h"
#include "support/Media.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>

namespace trellmoor {
namespace {

namespace fs = std::filesystem;
using test::makeMedia;

// One second at 25 fps, so tests built on this expect 25 frames and one entry in the per-second
// bit rates.
const std::vector<std::string> smallPicture = {"-f", "lavfi", "-i",
                                               "testsrc2=size=320x180:rate=25:duration=1"};

// The picture input goes first because ffmpeg reads its arguments by position: the rest may open
// with a second input, which then becomes input 1, and must end with the output options.
std::vector<std::string> withPicture(std::vector<std::string> rest) {
    std::vector<std::string> args = smallPicture;
    args.insert(args.end(), rest.begin(), rest.end());
    return args;
}

// An H.264 file whose movie header comes last, the usual output without fast start.
fs::path headerLastMp4() {
    // No faststart flag is passed, so ffmpeg writes the media data before the movie header. The
    // truncation case needs that order, and the file name test checks for it.
    return makeMedia("header-last.mp4", withPicture({"-c:v", "libx264"}));
}

// Copies at most the given number of bytes; the default limit takes the whole file. The file is
// read into memory in binary mode, so the copy is byte for byte.
fs::path copyTo(const fs::path &source, const fs::path &target, std::uintmax_t bytes = UINTMAX_MAX) {
    std::ifstream in(source, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The stream is a temporary, destroyed at the end of this statement, so the data is flushed
    // and the file closed before the caller gets the path to probe.
    std::ofstream(target, std::ios::binary) << data.substr(0, std::min<std::uintmax_t>(bytes, data.size()));
    return target;
}

// The string carries its own length, so zero bytes inside it are written too. The atom tests
// depend on that.
fs::path writeBytes(const fs::path &target, const std::string &bytes) {
    std::ofstream(target, std::ios::binary) << bytes;
    return target;
}

// MARK: Real files

TEST(ProberProbe, DescribesH264WithAacAndFastStart) {
    // Two seconds of picture at 25 fps: hence the 50 frames and the two per-second bit rates
    // expected below.
    fs::path file = test::plainSpot(2);
    MediaInfo info = Prober::probe(file);

    EXPECT_EQ(info.url, file);
    EXPECT_EQ(info.fileSizeBytes, static_cast<std::int64_t>(fs::file_size(file)));
    EXPECT_EQ(info.containerKind, "mp4");
    EXPECT_NE(info.formatName.find("mp4"), std::string::npos);
    EXPECT_NEAR(info.durationSeconds, 2.0, 0.05);
    // Compared with true rather than put in EXPECT_TRUE, because a filled optional holding false
    // would also count as true there.
    EXPECT_EQ(info.moovBeforeMdat, true);
    // The list must be there and be empty, which is a different answer from having no list at all.
    ASSERT_TRUE(info.subtitleStreams);
    EXPECT_TRUE(info.subtitleStreams->empty());
    EXPECT_FALSE(info.signal);
    EXPECT_TRUE(info.isCurrentAnalysis());
    EXPECT_FALSE(info.startTimecode);

    // ASSERT ends the test here when there is no picture; the lines below dereference the
    // optional.
    ASSERT_TRUE(info.video);
    const auto &v = *info.video;
    EXPECT_EQ(v.codec, "h264");
    EXPECT_EQ(v.rawCodecName, "h264");
    EXPECT_EQ(v.proresProfile, v.encoderProfile); // a non-ProRes stream repeats its profile
    EXPECT_EQ(v.encoderProfile, "High");
    EXPECT_EQ(v.width, 320);
    EXPECT_EQ(v.height, 180);
    EXPECT_EQ(v.pixFmt, "yuv420p");
    EXPECT_EQ(v.chroma, "420");
    EXPECT_EQ(v.bitDepth, 8);
    EXPECT_DOUBLE_EQ(v.nominalFrameRate, 25);
    EXPECT_EQ(v.frameCount, 50);
    EXPECT_FALSE(v.isVFR);
    EXPECT_FALSE(v.vfrDetail);
    EXPECT_EQ(v.bitratePerSecondKbps.size(), 2u);
    ASSERT_TRUE(v.bitrateKbps);
    EXPECT_GT(*v.bitrateKbps, 0);
    // For H.264 the answer itself must exist and say that no HRD is declared. The ProRes test
    // expects no answer at all.
    ASSERT_TRUE(v.hrd);
    EXPECT_FALSE(v.hrd->present);
    EXPECT_EQ(v.closedCaptions, false);
    EXPECT_FALSE(v.hdr);

    ASSERT_TRUE(info.audio);
    EXPECT_EQ(info.audio->codec, "aac");
    EXPECT_EQ(info.audio->sampleRate, 48000);
    EXPECT_EQ(info.audio->channels, 1);
    EXPECT_EQ(info.audio->streamCount, 1);
    EXPECT_TRUE(info.audio->bitrateKbps);

    // Only the ending is compared, since the text before it depends on how large the encoder makes
    // the file.
    EXPECT_TRUE(Text::endsWith(info.summaryLine(), " \u00B7 2.0s \u00B7 320x180 \u00B7 H264"))
        << info.summaryLine();
}

TEST(ProberProbe, DescribesProResWith24BitPcmAndHeaderLast) {
    fs::path file = makeMedia(
        "prores-hq.mov", {"-f", "lavfi", "-i", "smptebars=size=320x180:rate=30000/1001:duration=1", "-f",
                          "lavfi", "-i", "anullsrc=r=48000:cl=stereo:d=1", "-c:v", "prores_ks", "-profile:v",
                          "3", "-pix_fmt", "yuv422p10le", "-c:a", "pcm_s24le", "-shortest"});
    MediaInfo info = Prober::probe(file);
    EXPECT_EQ(info.containerKind, "mov");
    EXPECT_EQ(info.moovBeforeMdat, false);
    ASSERT_TRUE(info.video);
    EXPECT_EQ(info.video->codec, "prores");
    EXPECT_EQ(info.video->proresProfile, "HQ");
    EXPECT_EQ(info.video->chroma, "422");
    EXPECT_EQ(info.video->bitDepth, 10);
    // 30000/1001 is 29.97003, so the tolerance of 0.001 accepts the exact fraction as well as a
    // value rounded to 29.97.
    EXPECT_NEAR(info.video->nominalFrameRate, 29.97, 0.001);
    // An empty optional here means that the question does not arise for this codec, not that an
    // HRD was looked for and found missing.
    EXPECT_FALSE(info.video->hrd);
    ASSERT_TRUE(info.audio);
    EXPECT_EQ(info.audio->codec, "pcm");
    EXPECT_EQ(info.audio->rawCodecName, "pcm_s24le");
    EXPECT_EQ(info.audio->bitDepth, 24);
    EXPECT_EQ(info.audio->channels, 2);
    EXPECT_TRUE(Text::endsWith(info.summaryLine(), "320x180 \u00B7 ProRes 422 HQ")) << info.summaryLine();
}

// What the streams declare comes first, for the measuring pass to start on: a Matroska stream
// declares neither its frames nor its rate, which the packets then tell, and the header trace follows
// with them. The whole description is the one probe() gives.
TEST(ProberProbe, DeclaredStreamsComeFirstThenTheWholeDescription) {
    const fs::path file = makeMedia("declared.mkv", withPicture({"-f", "lavfi", "-i", "sine=duration=1",
                                                                  "-c:v", "libx264", "-c:a", "flac"}));
    std::optional<MediaInfo> declared;
    // The callback writes into a local by reference, and the checks read it once probe() has
    // returned. A second call would overwrite the first description unnoticed, so the callback
    // fails the test itself.
    const MediaInfo whole = Prober::probe(file, {}, [&](MediaInfo streams) {
        EXPECT_FALSE(declared) << "told twice";
        declared = std::move(streams);
    });
    ASSERT_TRUE(declared);
    ASSERT_TRUE(declared->video && declared->audio);
    EXPECT_EQ(declared->video->width, 320);
    EXPECT_DOUBLE_EQ(declared->video->nominalFrameRate, 25);
    EXPECT_EQ(declared->durationSeconds, whole.durationSeconds);
    // The summary line must not change between the two descriptions, so whatever it shows has to
    // be known from the declared streams alone.
    EXPECT_EQ(declared->summaryLine(), whole.summaryLine());
    EXPECT_FALSE(declared->video->frameCount);
    EXPECT_FALSE(declared->video->hrd);
    ASSERT_TRUE(whole.video && whole.video->frameCount && whole.video->hrd);
    EXPECT_EQ(*whole.video->frameCount, 25);
    // Comparing the JSON text covers every serialised field at once, and shows that passing a
    // callback does not alter the result.
    EXPECT_EQ(Json(whole).dump(), Json(Prober::probe(file)).dump());
}

// Equal minimum, target and maximum rates with a buffer size let x264 write a constant-rate HRD
// into the stream. The 1M given to ffmpeg is 1,000,000 bits per second, thus 1000 kbps.
TEST(ProberProbe, ReadsTheDeclaredConstantBitRate) {
    fs::path file =
        makeMedia("cbr-hrd.mp4", withPicture({"-c:v", "libx264", "-b:v", "1M", "-minrate", "1M", "-maxrate",
                                              "1M", "-bufsize", "500k", "-x264-params", "nal-hrd=cbr"}));
    auto hrd = Prober::probe(file).video.value().hrd;
    ASSERT_TRUE(hrd);
    EXPECT_TRUE(hrd->present);
    EXPECT_EQ(hrd->cbrFlag, true);
    ASSERT_TRUE(hrd->declaredBitrateKbps);
    EXPECT_DOUBLE_EQ(*hrd->declaredBitrateKbps, 1000);
}

TEST(ProberProbe, ReadsHdr10LightLevelsAndMasteringDisplay) {
    fs::path file = makeMedia(
        "hdr10.mp4",
        withPicture({"-c:v", "libx265", "-pix_fmt", "yuv420p10le", "-color_primaries", "bt2020", "-color_trc",
                     "smpte2084", "-colorspace", "bt2020nc", "-x265-params",
                     "log-level=error:hdr10=1:master-display=G(13250,34500)B(7500,3000)R(34000,16000)"
                     "WP(15635,16450)L(10000000,1):max-cll=1000,400"}));
    auto video = Prober::probe(file).video.value();
    EXPECT_EQ(video.codec, "hevc");
    EXPECT_EQ(video.colorTransfer, "smpte2084");
    EXPECT_EQ(video.bitDepth, 10);
    ASSERT_TRUE(video.hdr);
    // x265 takes chromaticities in steps of 0.00002 and luminance in steps of 0.0001: red x 34000
    // is 0.68, green x 13250 is 0.265, and L 10000000 is 1000 nits. The name comes from the
    // mastering display, so it is P3-D65 although the stream's own primaries are bt2020.
    EXPECT_EQ(*video.hdr, (HDRMetadata{1000, 400, "P3-D65", 1000.0}));
}

TEST(ProberProbe, ReadsStartTimecodeSubtitlesAndVariableFrameRate) {
    auto timecode = Prober::probe(
        makeMedia("timecode.mov", withPicture({"-c:v", "libx264", "-timecode", "10:00:00:00"})));
    EXPECT_EQ(timecode.startTimecode, "10:00:00:00");
    EXPECT_EQ(timecode.containerKind, "mov");

    std::string cue = "1\n00:00:00,000 --> 00:00:00,800\nHello\n\n";
    // The subtitle travels as a data URI, so no extra file is needed. Base64 keeps its line
    // breaks, commas and spaces out of the argument.
    std::string cueURI = "data:text/plain;base64," + QByteArray::fromStdString(cue).toBase64().toStdString();
    auto subtitled = Prober::probe(
        makeMedia("subtitled.mp4", withPicture({"-f", "srt", "-i", cueURI, "-c:v", "libx264", "-c:s",
                                                "mov_text", "-metadata:s:s:0", "language=eng"})));
    // The picture is stream 0, so the subtitle has index 1. The whole list is compared, which also
    // rules out further entries.
    EXPECT_EQ(subtitled.subtitleStreams, (std::vector<SubtitleStreamInfo>{{1, "mov_text", "eng"}}));

    // Every fifth frame dropped, the others keeping their times.
    auto variable =
        Prober::probe(makeMedia("variable.mp4", withPicture({"-vf", "select='not(eq(mod(n\\,5)\\,0))'",
                                                             "-fps_mode", "vfr", "-c:v", "libx264"})));
    // Dropping frames 0, 5, 10, 15 and 20 leaves 20 frames and 19 intervals. Four of these, such
    // as the one from frame 4 to 6, last 80 ms instead of 40 ms, far above the 2 % that makes a
    // rate variable.
    ASSERT_TRUE(variable.video);
    EXPECT_TRUE(variable.video->isVFR);
    ASSERT_TRUE(variable.video->vfrDetail);
    EXPECT_TRUE(Text::endsWith(*variable.video->vfrDetail, " fps cadence")) << *variable.video->vfrDetail;
}

TEST(ProberProbe, DescribesAudioOnlyWave) {
    fs::path file =
        makeMedia("tone.wav", {"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000:duration=1",
                               "-c:a", "pcm_s16le"});
    MediaInfo info = Prober::probe(file);
    EXPECT_EQ(info.containerKind, "wav");
    EXPECT_FALSE(info.video);
    // Passes only when the optional is empty: a filled one would fail even if it held false. The
    // order of movie header and media data has no meaning in a WAV file.
    EXPECT_FALSE(info.moovBeforeMdat);
    ASSERT_TRUE(info.audio);
    EXPECT_EQ(info.audio->codec, "pcm");
    EXPECT_EQ(info.audio->bitDepth, 16);
    EXPECT_NEAR(info.durationSeconds, 1.0, 0.01);
    // Without a picture the line stops after the duration, so here the whole text can be compared.
    EXPECT_EQ(info.summaryLine(), MediaInfo::formatBytes(info.fileSizeBytes) + " \u00B7 1.0s");
}

TEST(ProberProbe, UnreadableFilesFailWithFfprobesMessage) {
    fs::path folder = test::scratchFolder("unreadable");
    struct Case {
        fs::path file;
        // A fragment of ffprobe's own wording, searched for anywhere in the error text, since the
        // full message also holds other details.
        std::string message;
    } cases[] = {
        {writeBytes(folder / "notes.mp4", "These are notes, not a movie.\n"), "Invalid data found"},
        {writeBytes(folder / "empty.mp4", ""), "Invalid data found"},
        {copyTo(headerLastMp4(), folder / "truncated.mp4", 4000), "moov atom not found"},
        {folder / "missing.mp4", "No such file or directory"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        try {
            Prober::probe(c.file);
            // Without this, a probe that wrongly succeeds would pass unnoticed. ADD_FAILURE does
            // not leave the test, so the remaining cases still run.
            ADD_FAILURE() << "no error";
        } catch (const FFToolError &e) {
            EXPECT_EQ(e.kind, FFToolError::Kind::failed);
            EXPECT_TRUE(Text::startsWith(e.what(), "ffprobe exited with status 1: ")) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// Each stream's own start and end on the file's timeline, from the listing where it gives them (MP4) and
// from the packets where it does not (Matroska, which also declares no bit rate per stream).
TEST(ProberProbe, PlacesEachStreamOnTheFileTimeline) {
    // The offset applies only to the input that follows it, so the picture runs from 2 s to 4 s
    // while the sound runs from 0 s to 4 s. Passthrough keeps those times instead of letting
    // ffmpeg fill the gap with repeated frames, which would spoil the count of 50.
    const auto delayed = [](const std::string &name, const std::string &audioCodec) {
        return makeMedia(name, {"-itsoffset", "2", "-f", "lavfi", "-i", "testsrc2=size=160x90:rate=25:duration=2",
                                "-f", "lavfi", "-i", "sine=sample_rate=48000:duration=4", "-map", "0:v", "-map",
                                "1:a", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                                "-fps_mode", "passthrough", "-c:a", audioCodec});
    };
    for (const char *name : {"delayed-picture.mkv", "delayed-picture.mov"}) {
        SCOPED_TRACE(name);
        const bool matroska = Text::endsWith(name, ".mkv");
        const MediaInfo info = Prober::probe(delayed(name, matroska ? "aac" : "pcm_s16le"));
        ASSERT_TRUE(info.video && info.audio);
        const double priming = matroska ? 0.03 : 0.001; // AAC's delay shifts Matroska's picture by 21 ms
        // A missing time becomes -1, outside every tolerance here, so it shows as a failed check
        // instead of an exception or a read of an empty optional.
        EXPECT_NEAR(info.video->startSeconds.value_or(-1), 2, priming);
        EXPECT_NEAR(info.video->endSeconds.value_or(-1), 4, priming);
        EXPECT_NEAR(info.audio->startSeconds.value_or(-1), 0, 0.001);
        EXPECT_NEAR(info.audio->endSeconds.value_or(-1), 4, priming + 0.03);
        EXPECT_EQ(info.video->frameCount, 50);
        EXPECT_NEAR(info.durationSeconds, 4, priming + 0.03);
        const auto gaps = info.streamGaps();
        EXPECT_NEAR(gaps.soundBeforePicture, 2, priming);
        // The sides on which the streams line up must give exactly zero, although the end times
        // above are only checked within a tolerance.
        EXPECT_EQ(gaps.soundAfterPicture, 0);
        EXPECT_EQ(gaps.pictureBeforeSound, 0);
        EXPECT_EQ(gaps.pictureAfterSound, 0);

        // Matroska declares no rates: both are measured from the packets, over the time they span.
        EXPECT_EQ(info.video->bitrateMeasured, matroska ? std::optional<bool>(true) : std::nullopt);
        // A declared rate leaves the flag empty rather than false, so the expected value is
        // nullopt for the MOV file.
        EXPECT_EQ(info.audio->bitrateMeasured, matroska ? std::optional<bool>(true) : std::nullopt);
        ASSERT_TRUE(info.audio->bitrateKbps);
        if (matroska) // AAC spends little on a tone: the figure is the encoder's, not its nominal rate
            EXPECT_TRUE(*info.audio->bitrateKbps > 20 && *info.audio->bitrateKbps < 200) << *info.audio->bitrateKbps;
        else
            EXPECT_DOUBLE_EQ(*info.audio->bitrateKbps, 768); // declared: 48 kHz x 16 bits
    }
}

// ffprobe would wait on a named pipe for ever and read a device without end.
TEST(ProberProbe, AnythingButARegularFileIsRefusedBeforeProbing) {
    const fs::path folder = test::scratchFolder("special");
    const fs::path fifo = folder / "pipe.mp4";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path link = folder / "zero.mp4";
    // The link has an ordinary media name and is not itself a device, so the refusal has to judge
    // what the link points to.
    fs::create_symlink("/dev/zero", link);
    struct Case {
        fs::path path;
        const char* kind;
    } cases[] = {{fifo, "a named pipe"}, {link, "a device"}, {folder, "a folder"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The probe runs on its own thread so that the test can notice when it hangs. The lambda
        // captures by reference, which holds because each round waits for the result before its
        // variables go away.
        auto probing = std::async(std::launch::async, [&] {
            try {
                Prober::probe(c.path);
                return std::string("probed");
            } catch (const Prober::NotAFileError& e) {
                // Only the refusal comes back as its bare text. A completed probe or another
                // exception returns a string that cannot equal the expected sentence, so the
                // comparison below reports it.
                return std::string(e.what());
            } catch (const std::exception& e) {
                return std::string("other error: ") + e.what();
            }
        });
        if (probing.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            // Opening the pipe for writing releases a reader stuck in its own open, and closing it
            // later gives that reader the end of the file. O_NONBLOCK makes this open fail at once
            // when nobody is reading, where it would otherwise block the test.
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK); // let a waiting ffprobe go
            ADD_FAILURE() << "probing waits";
            // The worker must finish before the next round, as it still refers to this round's
            // case.
            probing.wait();
            if (fd >= 0)
                ::close(fd);
            continue;
        }
        EXPECT_EQ(probing.get(), std::string("This is ") + c.kind +
                                     ", not a media file: only regular files can be analysed.");
    }
}

TEST(ProberProbe, AnyFileNameWorks) {
    fs::path folder = test::scratchFolder("names");
    fs::path source = headerLastMp4();
    // The names cover quotes, an option-like dash, a byte that is not valid UTF-8, shell
    // characters and ffmpeg's concat: protocol prefix. The space after \xE9 also ends the hex
    // escape.
    const std::string names[] = {"my spot 'final' \"v2\".mp4", "-leading dash.mp4", "caf\xE9 non-UTF-8.mp4",
                                 "semi;colon $(id) `id`.MP4", "concat:a.mp4"};
    // The working folder belongs to the whole process, so it is remembered here to be put back
    // after the loop.
    fs::path previous = fs::current_path();
    // Relative names, so a leading dash or a protocol-like prefix reaches the prober as typed.
    fs::current_path(folder);
    for (const auto &name : names) {
        SCOPED_TRACE(name);
        copyTo(source, folder / name);
        try {
            MediaInfo info = Prober::probe(name);
            // Given a relative name, the result must still hold the full path, so that it stays
            // valid once the working folder changes.
            EXPECT_EQ(info.url, folder / name);
            EXPECT_EQ(info.containerKind, "mp4");
            EXPECT_EQ(info.moovBeforeMdat, false);
            ASSERT_TRUE(info.video);
            EXPECT_EQ(info.video->width, 320);
            EXPECT_EQ(info.video->bitratePerSecondKbps.size(), 1u);
        } catch (const std::exception &e) {
            // Catching here records the failure and carries on, so an exception from one name
            // neither skips the others nor jumps past the restoring of the working folder.
            ADD_FAILURE() << e.what();
        }
    }
    fs::current_path(previous);
}

// MARK: Listings and pure rules

TEST(ProberListing, NumbersReadAlikeWhetherPrintedAsTextOrNumbers) {
    // The same kind of field appears as a JSON number in one place and as a string in another.
    // Both must end up as the same text, for example 8000000 and "192000".
    auto output = JsonIO::read<FFProbeOutput>(parseJson(R"({
        "format": {"format_name": "mov,mp4", "duration": "2.5", "size": 1234, "tags": {"timecode": ""}},
        "streams": [
            {"index": 0, "codec_type": "video", "bit_rate": 8000000, "nb_frames": "50", "duration": 2.5,
             "tags": {"timecode": "01:00:00:00"}},
            {"index": 1, "codec_type": "audio", "bit_rate": "192000", "sample_rate": "48000",
             "bits_per_raw_sample": true, "profile": null}
        ]})"));
    ASSERT_EQ(output.streams.size(), 2u);
    EXPECT_EQ(output.streams[0].bit_rate->value, "8000000");
    EXPECT_EQ(output.streams[1].bit_rate->value, "192000");
    EXPECT_EQ(output.streams[0].nb_frames->intValue(), 50);
    EXPECT_EQ(output.streams[0].duration->value, "2.5");
    // The field is present but holds neither text nor a number, so it reads as empty text instead
    // of making the whole listing fail. The null profile below counts as absent.
    EXPECT_EQ(output.streams[1].bits_per_raw_sample->value, "");
    EXPECT_FALSE(output.streams[1].profile);
    EXPECT_EQ(output.format->size->intValue(), 1234);
    // An empty container tag falls through to the streams'.
    EXPECT_EQ(Prober::startTimecode(output), "01:00:00:00");

    // Leniency stops at these three: a stream without an index, a width given as text and a tag
    // that is not text are each refused with an exception.
    for (const char *bad :
         {R"({"streams": [{"codec_type": "video"}]})", R"({"streams": [{"index": 0, "width": "320"}]})",
          R"({"streams": [{"index": 0, "tags": {"timecode": 1}}]})"}) {
        EXPECT_THROW(JsonIO::read<FFProbeOutput>(parseJson(bad)), JsonError) << bad;
    }
    // The whole text must be a plain integer: a leading space, a fraction, an exponent, a lone
    // sign and an empty text each give no value.
    for (const char *text : {" 5", "5.0", "", "-", "1e3"})
        EXPECT_FALSE(FFString{text}.intValue()) << text;
    EXPECT_EQ(FFString{"-7"}.intValue(), -7);
}

TEST(ProberRules, ContainerKindAndFrameRate) {
    const std::string quickTime = "mov,mp4,m4a,3gp,3g2,mj2";
    // One format name covers the whole QuickTime family, so the extension decides there: mov stays
    // mov, while mp4, m4v and no extension give mp4. Matroska and WebM are likewise told apart by
    // extension.
    struct Kind {
        std::string formatName, ext, kind;
    } kinds[] = {
        {quickTime, "mov", "mov"},       {quickTime, "mp4", "mp4"}, {quickTime, "m4v", "mp4"},
        {quickTime, "", "mp4"},          {"mxf", "mxf", "mxf"},     {"matroska,webm", "webm", "webm"},
        {"matroska,webm", "mkv", "mkv"}, {"mpegts", "ts", "mpg"},   {"wav", "wav", "wav"},
    };
    for (const auto &k : kinds)
        EXPECT_EQ(Prober::containerKind(k.formatName, k.ext), k.kind) << k.formatName << " ." << k.ext;

    // A zero numerator is a valid rate of 0, but a zero denominator gives none. The text nan must
    // be refused outright, because a NaN result would not equal anything it is compared with.
    struct Rate {
        std::optional<std::string> text;
        std::optional<double> fps;
    } rates[] = {
        {"30000/1001", 30000.0 / 1001}, {"25", 25.0},          {"25/1", 25.0},        {"0/1", 0.0},
        {"25/0", std::nullopt},         {"0/0", std::nullopt}, {"abc", std::nullopt}, {"", std::nullopt},
        {std::nullopt, std::nullopt},   {"nan", std::nullopt},
    };
    for (const auto &r : rates)
        EXPECT_EQ(Prober::parseRate(r.text), r.fps) << r.text.value_or("(absent)");
}

// Builds a listing as ffprobe would print it, with times as text of six decimals. The three values
// are presentation time, decode time and size; decode time and duration stay unset. The default of
// 1000 bytes is 8000 bits, or 8 kbps within one second.
FFPacketsOutput packetsAt(const std::vector<double> &times, int size = 1000) {
    FFPacketsOutput listing;
    for (double t : times)
        listing.packets.push_back(
            {FFString{Text::format("%.6f", t)}, std::nullopt, FFString{std::to_string(size)}});
    return listing;
}

// Each time is worked out from its index rather than by adding up steps, so rounding errors do not
// grow along the list.
std::vector<double> evenTimes(int count, double fps, double start = 0) {
    std::vector<double> times;
    for (int i = 0; i < count; ++i)
        times.push_back(start + i / fps);
    return times;
}

TEST(ProberPackets, VariableFrameRateNeedsMoreThanTwoPercentOfIntervalsOff) {
    EXPECT_FALSE(Prober::packetStats(packetsAt(evenTimes(100, 25)), 25).verdict);

    // 100 times, 99 intervals: stretching 3 of them by 20 % is a share of 3/99.
    auto times = evenTimes(100, 25);
    // Each round moves every time from i onwards by 8 ms, so the shifts pile up: 8, 16 and 24 ms
    // for times 97, 98 and 99. That makes exactly the last three intervals 48 ms instead of 40 ms.
    for (int i = 97; i < 100; ++i)
        for (int k = i; k < 100; ++k)
            times[k] += 0.008;
    auto stats = Prober::packetStats(packetsAt(times), 25);
    EXPECT_TRUE(stats.verdict);
    EXPECT_EQ(stats.detail, "3% of frame intervals deviate from the 25.000 fps cadence");

    // 2 of 100 intervals off is not more than 2 %; intervals off by 10 % do not deviate.
    auto fewer = evenTimes(101, 25);
    // Moving everything from 50 on stretches only the interval from 49 to 50, as the later times
    // keep their distance. The extra shift of time 100 then stretches the last interval.
    for (int k = 50; k < 101; ++k)
        fewer[k] += 0.008;
    fewer[100] += 0.008;
    EXPECT_FALSE(Prober::packetStats(packetsAt(fewer), 25).verdict);
    std::vector<double> slightly;
    for (int i = 0; i < 100; ++i)
        slightly.push_back(i * 0.044);
    // All 99 intervals are 44 ms and still none counts, while 48 ms counted above: the limit for a
    // deviation lies between 10 % and 20 %.
    EXPECT_FALSE(Prober::packetStats(packetsAt(slightly), 25).verdict);

    // Every interval off: 8 times are too few to judge, 9 are enough; no nominal rate, no verdict.
    EXPECT_FALSE(Prober::packetStats(packetsAt(evenTimes(8, 10)), 25).verdict);
    EXPECT_TRUE(Prober::packetStats(packetsAt(evenTimes(9, 10)), 25).verdict);
    EXPECT_FALSE(Prober::packetStats(packetsAt(evenTimes(9, 10)), 0).verdict);
}

// A packet ends at its time plus its listed duration, or one frame at the nominal rate when none is listed.
TEST(ProberPackets, FirstTimeAndEndOfTheLastPacket) {
    // The times are out of order, as they are when frames are stored in decoding order, so the
    // first and last must be found by value. The latest, 0.08, plus one frame of 0.04 gives 0.12.
    auto stats = Prober::packetStats(packetsAt({0.08, 0.0, 0.04}), 25);
    EXPECT_EQ(stats.firstTime, 0.0);
    EXPECT_NEAR(stats.endTime.value_or(0), 0.12, 1e-9);

    FFPacketsOutput sound = packetsAt({1.0, 1.02});
    sound.packets[0].duration_time = FFString{"0.02"};
    sound.packets[1].duration_time = FFString{"0.01"};
    // With a nominal rate of 0 only the listed durations can give the end: 1.02 plus the last
    // packet's own 0.01 is 1.03. Using the first packet's 0.02 would give 1.04.
    stats = Prober::packetStats(sound, 0);
    EXPECT_EQ(stats.firstTime, 1.0);
    EXPECT_NEAR(stats.endTime.value_or(0), 1.03, 1e-9);

    stats = Prober::packetStats(FFPacketsOutput{}, 25);
    EXPECT_FALSE(stats.firstTime);
    EXPECT_FALSE(stats.endTime);
}

TEST(ProberPackets, BitsPerSecondCountOnlyPacketsWithATimeInTheFirstDay) {
    // Second 2 holds two packets of 1000 bytes, 16,000 bits or 16 kbps, and second 3 holds one, 8
    // kbps. The odd packets added below must not change these two figures.
    FFPacketsOutput listing = packetsAt({2.0, 2.5, 3.2}, 1000);
    listing.packets.push_back({std::nullopt, std::nullopt, FFString{"5000"}});     // no time: nothing
    listing.packets.push_back({std::nullopt, FFString{"-0.04"}, FFString{"100"}}); // total only
    listing.packets.push_back(
        {FFString{"1"}, FFString{"86400"}, FFString{"100"}}); // decode time wins: total only
    listing.packets.push_back({FFString{"3.5"}, std::nullopt, FFString{"N/A"}}); // no size: nothing
    auto stats = Prober::packetStats(listing, 25);
    EXPECT_EQ(stats.perSecondKbps, (std::vector<double>{16.0, 8.0})); // seconds 2 and 3; none for 0 and 1
    // The three packets of 1000 bytes and the two of 100 bytes make 25,600 bits. The 5000 bytes
    // without a time are left out.
    EXPECT_DOUBLE_EQ(stats.totalBits, 3 * 8000 + 2 * 800);
    // The count takes in each listed packet, even those that add no bits: three plus the four odd
    // ones.
    EXPECT_EQ(stats.packetCount, 7);
}

TEST(ProberRules, HeaderTraceFields) {
    // Imitates a line of ffmpeg's trace_headers filter: bit position, field name, the bits
    // themselves and then the value after the equals sign.
    auto line = [](const std::string &name, const std::string &value) {
        return "[trace_headers @ 0x1] 157         " + name + "           0101 = " + value + "\n";
    };
    std::string cbr0 = line("nal_hrd_parameters_present_flag", "1") + line("bit_rate_scale", "0") +
                       line("bit_rate_value_minus1[0]", "9999") + line("cbr_flag[0]", "0") +
                       line("cbr_flag[0]", "1"); // a later parameter set does not count
    auto hrd = Prober::hrdInfoFromTrace(cbr0);
    ASSERT_TRUE(hrd);
    EXPECT_TRUE(hrd->present);
    EXPECT_EQ(hrd->cbrFlag, false);
    // H.264 gives the rate as (value + 1) x 2^(6 + scale): 10000 x 64 is 640,000 bits per second,
    // thus 640 kbps.
    EXPECT_EQ(hrd->declaredBitrateKbps, 640.0);

    auto noRate = Prober::hrdInfoFromTrace(line("nal_hrd_parameters_present_flag", "1"));
    ASSERT_TRUE(noRate);
    EXPECT_TRUE(noRate->present);
    EXPECT_FALSE(noRate->cbrFlag);
    EXPECT_FALSE(noRate->declaredBitrateKbps);

    auto absent = Prober::hrdInfoFromTrace(line("nal_hrd_parameters_present_flag", "0"));
    ASSERT_TRUE(absent);
    EXPECT_FALSE(absent->present);
    // Text without the flag gives no answer at all, unlike a flag of 0, which is a definite no.
    EXPECT_FALSE(Prober::hrdInfoFromTrace("no trace here"));
}

TEST(ProberRules, MasteringDisplayAndLightLevels) {
    auto frames = [](const std::string &sideData) {
        return R"({"frames": [{"side_data_list": [)" + sideData + "]}]}";
    };
    // The arguments are pasted in as raw JSON, so a case can pass a quoted fraction, a quoted
    // decimal, a bare number or null.
    auto mastering = [&](const std::string &redX, const std::string &greenX) {
        return frames(R"({"side_data_type": "Mastering display metadata", "red_x": )" + redX +
                      R"(, "green_x": )" + greenX + R"(, "max_luminance": "10000000/10000"})");
    };
    // Green x separates the named sets: 13250/50000 is 0.265 and gives P3-D65, 8500/50000 is 0.17
    // and gives BT.2020, and 0.2 matches neither. An unreadable red x leaves the name empty but
    // keeps the luminance, 10000000/10000 or 1000.
    struct Case {
        std::string json;
        // Side data with nothing usable in it gives an HDRMetadata with empty fields. Only a frame
        // without side data, a list without frames or text that is not JSON gives nullopt.
        std::optional<HDRMetadata> hdr;
    } cases[] = {
        {mastering(R"("34000/50000")", R"("13250/50000")"), HDRMetadata{{}, {}, "P3-D65", 1000.0}},
        {mastering(R"("0.68")", R"("13250/50000")"), HDRMetadata{{}, {}, "P3-D65", 1000.0}},
        {mastering(R"("0.9")", R"("8500/50000")"), HDRMetadata{{}, {}, "BT.2020", 1000.0}},
        {mastering(R"("34000/50000")", "0.2"), HDRMetadata{{}, {}, "custom primaries", 1000.0}},
        {mastering("null", R"("0.2")"), HDRMetadata{{}, {}, {}, 1000.0}},
        {frames(
             R"({"side_data_type": "Content light level metadata", "max_content": 1000, "max_average": 400})"),
         HDRMetadata{1000, 400, {}, {}}},
        {frames(R"({"side_data_type": "Content light level metadata", "max_content": "1000"})"),
         HDRMetadata{}},
        {frames(R"({"side_data_type": "Something else"}, {"no type": 1})"), HDRMetadata{}},
        {R"({"frames": [{}]})", std::nullopt},
        {R"({"frames": []})", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Prober::hdrMetadataFromFrames(c.json), c.hdr) << c.json;
}

TEST(ProberRules, NamesAndTags) {
    // A known ProRes codec tag wins over the profile text; with any other tag, as in the avc1
    // case, the text is passed on unchanged.
    EXPECT_EQ(Prober::proresProfile("apch", "HQ profile text"), "HQ");
    EXPECT_EQ(Prober::proresProfile("ap4x", std::nullopt), "4444 XQ");
    EXPECT_EQ(Prober::proresProfile("avc1", "High"), "High");
    EXPECT_EQ(Prober::proresProfile(std::nullopt, std::nullopt), std::nullopt);

    // Chroma is expected only for the yuv names. For nv12, p010le and an absent name, neither
    // value is told.
    struct PixelFormat {
        std::optional<std::string> name;
        std::optional<std::string> chroma;
        std::optional<std::int64_t> depth;
    } formats[] = {
        {"yuv420p", "420", 8},
        {"yuv422p10le", "422", 10},
        {"yuv444p12be", "444", 12},
        {"gray16le", std::nullopt, 16},
        {"rgb48le", std::nullopt, 8},
        {"gbrp", std::nullopt, 8},
        {"nv12", std::nullopt, std::nullopt},
        {"p010le", std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto &f : formats) {
        EXPECT_EQ(Prober::chroma(f.name), f.chroma) << f.name.value_or("(absent)");
        EXPECT_EQ(Prober::pictureBitDepth(f.name), f.depth) << f.name.value_or("(absent)");
    }

    // For PCM the depth in the codec name wins over the listed number, even an odd one such as 99
    // or 0. Other codecs use the listed number, or have none.
    EXPECT_EQ(Prober::bitDepth("pcm_s16le", 99), 16);
    EXPECT_EQ(Prober::bitDepth("pcm_u16be", std::nullopt), 16);
    EXPECT_EQ(Prober::bitDepth("pcm_s24le", 0), 24);
    EXPECT_EQ(Prober::bitDepth("pcm_f32le", std::nullopt), 32);
    EXPECT_EQ(Prober::bitDepth("flac", 24), 24);
    EXPECT_EQ(Prober::bitDepth("aac", std::nullopt), std::nullopt);
}

// Builds a top-level MP4 atom: a big-endian 32-bit size that includes the 8 header bytes, the
// four-letter type, then zeros as content. Size 16 thus gives 8 bytes of content. Sizes below 8
// get none, since the subtraction would wrap around.
std::string atom(const std::string &type, std::uint32_t size) {
    std::string bytes = {static_cast<char>(size >> 24), static_cast<char>(size >> 16),
                         static_cast<char>(size >> 8), static_cast<char>(size)};
    return bytes + type + std::string(size >= 8 ? size - 8 : 0, '\0');
}

TEST(ProberAtoms, MovieHeaderPositionFromTopLevelAtoms) {
    fs::path folder = test::scratchFolder("atoms");
    // A size field of 1 says that the real size follows as 64 bits: 0x18 is 24, made of the 8-byte
    // header, the 8-byte size and 8 bytes of content. The explicit lengths are needed because the
    // literals begin with zero bytes, which would otherwise end them.
    std::string largeFree =
        std::string("\0\0\0\1free", 8) + std::string("\0\0\0\0\0\0\0\x18", 8) + std::string(8, 'x');
    struct Case {
        std::string bytes;
        // Three outcomes: true when moov comes first, false when mdat does, and nullopt when the
        // walk cannot go on or ends before meeting either.
        std::optional<bool> result;
    } cases[] = {
        {atom("ftyp", 16) + atom("free", 8) + atom("moov", 8), true},
        {atom("ftyp", 16) + atom("mdat", 8) + atom("moov", 8), false},
        {atom("ftyp", 16) + largeFree + atom("moov", 8), true}, // 64-bit size skipped correctly
        {atom("ftyp", 16) + std::string("\0\0\0\0free", 8) + atom("moov", 8), std::nullopt}, // size 0
        {atom("ftyp", 16) + std::string("\0\0\0\4free", 8) + atom("moov", 8), std::nullopt}, // size below 8
        {atom("ftyp", 16) +
             atom("fr\xE9"
                  "e",
                  8) +
             atom("moov", 8),
         std::nullopt},                                                    // not ASCII
        {atom("ftyp", 16) + std::string("\0\0\0\1free", 8), std::nullopt}, // 64-bit size cut short
        {atom("ftyp", 16) + atom("free", 32), std::nullopt},               // ends before an answer
        {std::string("\0\0\0", 3), std::nullopt},
    };
    // Numbers the files so that each case has its own; it has already moved on when the message is
    // built, hence the n - 1.
    int n = 0;
    for (const auto &c : cases) {
        fs::path file = writeBytes(folder / ("case" + std::to_string(n++) + ".mp4"), c.bytes);
        EXPECT_EQ(Prober::moovBeforeMdat(file), c.result) << "case " << n - 1;
    }
    // The 64 small atoms are valid and moov does follow them, yet no answer is expected: the walk
    // gives up after a limited number of atoms, and 64 already reach that limit.
    std::string many;
    for (int i = 0; i < 64; ++i)
        many += atom("free", 8);
    EXPECT_EQ(Prober::moovBeforeMdat(writeBytes(folder / "many.mp4", many + atom("moov", 8))), std::nullopt);
    // A file that cannot be opened gives no answer rather than an exception.
    EXPECT_EQ(Prober::moovBeforeMdat(folder / "missing.mp4"), std::nullopt);
}

} // namespace
} // namespace trellmoor
