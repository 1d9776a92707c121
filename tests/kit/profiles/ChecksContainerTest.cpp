/*
 * Pins down the exact rows the checker reports for container, video codec, encoder profile,
 * resolution, pixel shape, scan type and chroma. Most cases pair a lambda, which adjusts a
 * starting profile and media description, with the rows expected from them: an id, a verdict, the
 * found text, the expected text and, where there is one, the advice. Small builders make rules
 * with almost everything unset, so a case switches on only the checks it is about. The later tests
 * loop over tables of values instead and build the profile and media in the loop body. Texts are
 * compared word for word, ffmpeg commands included.
 */
#include "ChecksTestSupport.h"

#include <functional>

using namespace trellmoor;
using namespace trellmoor::test;

namespace {

// Leaves the fast start and extension flags alone, so a case that needs one sets it through
// p.container after assigning the rule. Without a second argument the rule has no preferred kind.
ContainerRule container(std::vector<std::string> allowed,
                        std::optional<std::string> preferred = std::nullopt) {
    ContainerRule rule;
    rule.allowed = std::move(allowed);
    rule.preferred = std::move(preferred);
    return rule;
}

// Fills in the codec list only. Resolution, pixel shape, scan type and chroma stay unset and add
// no rows, which is why many cases below expect nothing but a codec row.
VideoRule videoRule(std::vector<CodecOption> codecs) {
    VideoRule rule;
    rule.codecs = std::move(codecs);
    return rule;
}

// Sets no encoder profiles, ProRes flavours or preferred mark. An option built this way is matched
// by codec name alone and shown under that name, so even "prores" stays in lower case until
// flavours are listed.
CodecOption codec(std::string name) {
    CodecOption option;
    option.codec = std::move(name);
    return option;
}

} // namespace

// Covers the three rows drawn from the container rule. The container row comes first; fast-start
// and extension-case follow it only when their flags are set.
TEST(ChecksContainer, ContainerFastStartAndExtensionRows) {
    const std::string fastFix =
        "Re-export with fast start on. In ffmpeg: -c copy -movflags +faststart. Media Encoder has it on by "
        "default.";
    expectCases({
        {"accepted kind names the preferred one",
         [](Profile& p, MediaInfo& m) {
             // The measured mov is on the list but is not the preferred mp4, so the verdict stays
             // pass and only the found text gains the mark.
             p.container = container({"mp4", "mov"}, "mp4");
             m.containerKind = "mov";
         },
         {{"container", Verdict::pass, "mov (accepted; mp4 preferred)", "mp4 or mov"}}},
        {"preferred kind has no mark",
         [](Profile& p, MediaInfo&) {
             // The media is left as it starts; the expected row shows that it is an mp4.
             p.container = container({"mp4", "mov"}, "mp4");
         },
         {{"container", Verdict::pass, "mp4", "mp4 or mov"}}},
        {"unlisted kind names the preferred target",
         [](Profile& p, MediaInfo& m) {
             // The preferred kind stands second in the list, so ".mov" in the advice proves that
             // preference wins over list order.
             p.container = container({"mp4", "mov"}, "mov");
             m.containerKind = "mxf";
         },
         {{"container", Verdict::fail, "mxf", "mp4 or mov", "Remux or re-export as .mov."}}},
        {"without a preferred kind the first allowed one is the target",
         [](Profile& p, MediaInfo& m) {
             // Expects the same advice as the case above by the other route: nothing is preferred,
             // so the first entry, mov, becomes the target.
             p.container = container({"mov", "mp4"});
             m.containerKind = "mxf";
         },
         {{"container", Verdict::fail, "mxf", "mov or mp4", "Remux or re-export as .mov."}}},
        {"empty allowed list falls back to mp4",
         [](Profile& p, MediaInfo& m) {
             // An empty list accepts nothing, so even mov fails, and the advice still needs a kind
             // to name.
             p.container = container({});
             m.containerKind = "mov";
         },
         {{"container", Verdict::fail, "mov", "", "Remux or re-export as .mp4."}}},
        {"movie header last warns",
         [](Profile& p, MediaInfo& m) {
             p.container = container({"mp4"});
             // Set after the assignment above, which replaces the whole rule and would wipe a flag
             // set earlier.
             p.container->fastStartRecommended = true;
             m.moovBeforeMdat = false;
         },
         {{"container", Verdict::pass, "mp4", "mp4"},
          {"fast-start", Verdict::warn, "moov atom after mdat",
           "moov atom first, so playback starts before the upload finishes processing", fastFix}}},
        {"movie header first passes",
         [](Profile& p, MediaInfo&) {
             p.container = container({"mp4"});
             // The media starts with its header first, so only the flag is needed here. The
             // expected text is the short form; the reason about playback appears only in the
             // warning.
             p.container->fastStartRecommended = true;
         },
         {{"container", Verdict::pass, "mp4", "mp4"},
          {"fast-start", Verdict::pass, "moov atom before mdat", "moov atom first"}}},
        {"no fast-start row without the flag or without knowing the header order",
         [](Profile& p, MediaInfo& m) {
             p.container = container({"mp4"});
             // Same header order as in the warning case, but the flag is unset. The missing row
             // shows that the flag, not the header position, switches the check on.
             m.moovBeforeMdat = false;
         },
         {{"container", Verdict::pass, "mp4", "mp4"}}},
        {"upper-case extension fails",
         [](Profile& p, MediaInfo& m) {
             p.container = container({"mov"});
             p.container->lowercaseExtensionRequired = true;
             m.containerKind = "mov";
             // The extension is read from the path while the container row uses containerKind, so
             // one can fail as the other passes. The found text keeps the case as written, and the
             // expected text shows it lowered.
             m.url = "/media/SPOT.MOV";
         },
         {{"container", Verdict::pass, "mov", "mov"},
          {"extension-case", Verdict::fail, ".MOV", "lowercase extension (.mov)",
           "Rename the file so the extension is lowercase."}}},
        {"lower-case and missing extensions give no row",
         [](Profile& p, MediaInfo& m) {
             p.container = container({"mp4"});
             p.container->lowercaseExtensionRequired = true;
             // With no dot in the name there is no extension to judge, so the rule adds no row
             // even though its flag is set.
             m.url = "/media/SPOT";
         },
         {{"container", Verdict::pass, "mp4", "mp4"}}},
    });
}

// An encoder profile outside the list only warns and leaves the codec row passing, while a wrong
// codec or ProRes flavour fails the codec row itself. Where both rows appear, encoder-profile
// comes before video-codec.
TEST(ChecksContainer, VideoCodecAndEncoderProfileRows) {
    // Only of plain High is it said that most 1080p encoders write it.
    const auto profileFix = [](const std::string& expected, const std::string& profile,
                               const std::string& how) {
        // The last argument is either a bracketed ffmpeg command or, when none can be offered,
        // "as" and the wanted profile. Cases add any further sentence after the closing full stop.
        // The comparison with "High" is exact, so "High 10" does not get the extra sentence.
        return "The spec asks for " + expected + ". " +
               (profile == "High" ? "High is what most 1080p encoders write and is usually accepted. " : "") +
               "If the platform pushes back, re-export " + how + ".";
    };
    // Listing encoder profiles is what brings in the encoder-profile row; an option from codec()
    // alone gives none.
    const auto withProfiles = [](std::vector<std::string> profiles) {
        CodecOption option = codec("h264");
        option.encoderProfiles = std::move(profiles);
        return option;
    };
    expectCases({
        {"no video stream gives the one failing codec row and no other picture row",
         [](Profile& p, MediaInfo& m) {
             p.video = videoRule({codec("h264"), codec("hevc")});
             // This and the next three settings would each add a row if there were a picture. They
             // are switched on so that the single expected row proves the checks stop at the
             // missing stream.
             p.video->resolutions = {{1920, 1080, std::nullopt}};
             p.video->squarePixelsRequired = true;
             p.video->progressiveRequired = true;
             p.video->chromaPreferred = "420";
             m.video.reset();
         },
         {{"video-codec", Verdict::fail, "no video stream", "h264 or hevc"}}},
        {"codec outside the list",
         [](Profile& p, MediaInfo& m) {
             CodecOption prores = codec("prores");
             // Flavours are joined with a slash inside one codec's label, while codecs are joined
             // with "or", giving "h264 or ProRes HQ/4444".
             prores.proresProfiles = std::vector<std::string>{"HQ", "4444"};
             p.video = videoRule({codec("h264"), prores});
             m.video->codec = "vp9";
         },
         {{"video-codec", Verdict::fail, "vp9", "h264 or ProRes HQ/4444",
           "Re-export with h264 or ProRes HQ/4444."}}},
        {"encoder profile row comes first, with the H.264 level",
         [&](Profile& p, MediaInfo&) {
             // The starting stream is High at level 4.0, which is in neither entry. The command
             // aims at the first one listed, hence "-profile:v main".
             p.video = videoRule({withProfiles({"Main", "Baseline"})});
         },
         {{"encoder-profile", Verdict::warn, "High@4.0", "Main or Baseline profile",
           profileFix("Main or Baseline profile", "High",
                      "(in ffmpeg: -c:a copy -fps_mode passthrough -c:v libx264 -profile:v main -pix_fmt "
                      "yuv420p -b:v 10000k "
                      "-movflags +faststart)")},
          {"video-codec", Verdict::pass, "h264", "h264"}}},
        {"a 10-bit source is told the pixel format High needs",
         [&](Profile& p, MediaInfo& m) {
             p.video = videoRule({withProfiles({"High"})});
             m.video->encoderProfile = "High 10";
             // High holds 8-bit 4:2:0 only, so the command must convert the pixel format as well
             // as name the profile, and the advice states the loss of depth.
             m.video->pixFmt = "yuv420p10le";
         },
         {{"encoder-profile", Verdict::warn, "High 10@4.0", "High profile",
           profileFix("High profile", "High 10",
                      "(in ffmpeg: -c:a copy -fps_mode passthrough -c:v libx264 -profile:v high -pix_fmt "
                      "yuv420p -b:v 10000k "
                      "-movflags +faststart)") +
               " The command writes 8-bit 4:2:0 H.264 where the master is 10-bit 4:2:0 H.264."},
          {"video-codec", Verdict::pass, "h264", "h264"}}},
        // AVC-Intra takes 1920x1080 and 1280x720 at 23.98, 25, 29.97, 50 and 59.94 fps only.
        {"AVC-Intra from 1920x1088: the coded lines below 1080 cropped on the way in",
         [&](Profile& p, MediaInfo& m) {
             p.video = videoRule({withProfiles({"High 4:2:2 Intra"})});
             // 1088 is 1080 rounded up to whole 16-line macroblocks. The crop keeps 1920x1080 from
             // the top left corner and drops the 8 lines at the bottom. No bitrate is given
             // because the AVC-Intra class fixes it.
             m.video->height = 1088;
         },
         {{"encoder-profile", Verdict::warn, "High@4.0", "High 4:2:2 Intra profile",
           profileFix("High 4:2:2 Intra profile", "High",
                      "(in ffmpeg: -c:a copy -vf crop=1920:1080:0:0 -fps_mode passthrough -c:v libx264 "
                      "-avcintra-class 100 -pix_fmt "
                      "yuv422p10le -movflags +faststart)") +
               " The command writes 10-bit 4:2:2 AVC-Intra where the master is 8-bit 4:2:0 H.264."},
          {"video-codec", Verdict::pass, "h264", "h264"}}},
        {"AVC-Intra from 30 fps: no command, the rate the profile asks to conform to first",
         [&](Profile& p, MediaInfo& m) {
             p.video = videoRule({withProfiles({"High 4:2:2 Intra"})});
             p.frameRate = FrameRateRule{};
             // Of the two rates the profile allows, AVC-Intra takes only 25, so that is the one
             // the advice names although 30 stands first. The frame-rate row still passes: 30 fps
             // meets the profile and is a problem only for the encoder.
             p.frameRate->allowed = {30, 25};
             m.video->nominalFrameRate = 30;
         },
         {{"encoder-profile", Verdict::warn, "High@4.0", "High 4:2:2 Intra profile",
           profileFix("High 4:2:2 Intra profile", "High", "as High 4:2:2 Intra profile") +
               " AVC-Intra takes no 30 fps picture: conform the master to 25 fps in the edit first."},
          {"video-codec", Verdict::pass, "h264", "h264"},
          {"frame-rate", Verdict::pass, "30 fps", "30, 25 fps"}}},
        {"AVC-Intra from 24 fps, for a profile that names no rate",
         [&](Profile& p, MediaInfo& m) {
             p.video = videoRule({withProfiles({"High 4:2:2 Intra"})});
             // With no frame rate rule to narrow the choice, the advice lists all five rates
             // AVC-Intra takes.
             m.video->nominalFrameRate = 24;
         },
         {{"encoder-profile", Verdict::warn, "High@4.0", "High 4:2:2 Intra profile",
           profileFix("High 4:2:2 Intra profile", "High", "as High 4:2:2 Intra profile") +
               " AVC-Intra takes no 24 fps picture: conform the master to 23.98, 25, 29.97, 50 or 59.94 fps "
               "in the edit first."},
          {"video-codec", Verdict::pass, "h264", "h264"}}},
        // ffmpeg's MOV and MP4 writers declare no field order for AVC-Intra; its MXF writer declares
        // upper field first, the only order libx264 codes it in.
        {"an interlaced picture stays interlaced, upper field first, in MXF",
         [&](Profile& p, MediaInfo& m) {
             p.video = videoRule({withProfiles({"High 4:2:2 Intra"})});
             // "bt" means the bottom field is coded first but the top field is shown first, so the
             // picture counts as upper field first and the command can keep it interlaced with
             // tff=1.
             m.video->fieldOrder = "bt";
             m.audio->codec = "pcm";
             // MXF can carry PCM, so the command can keep copying the sound. The command has no
             // -movflags, which is an option of the MOV and MP4 writers.
             m.audio->rawCodecName = "pcm_s24le";
         },
         {{"encoder-profile", Verdict::warn, "High@4.0", "High 4:2:2 Intra profile",
           profileFix("High 4:2:2 Intra profile", "High",
                      "(in ffmpeg: -c:a copy -fps_mode passthrough -c:v libx264 -avcintra-class 100 -pix_fmt "
                      "yuv422p10le -flags "
                      "+ildct+ilme -x264-params tff=1 out.mxf)") +
               " The command writes 10-bit 4:2:2 AVC-Intra where the master is 8-bit 4:2:0 H.264."
               " ffmpeg's MP4 writer declares no field order for AVC-Intra, so the command writes an MXF "
               "file."},
          {"video-codec", Verdict::pass, "h264", "h264"}}},
        {"a lower-field-first picture gets no AVC-Intra command",
         [&](Profile& p, MediaInfo& m) {
             p.video = videoRule({withProfiles({"High 4:2:2 Intra"})});
             // "tb" is shown lower field first. The sound is the same as in the case above, so the
             // field order alone accounts for the lost command.
             m.video->fieldOrder = "tb";
             m.audio->codec = "pcm";
             m.audio->rawCodecName = "pcm_s24le";
         },
         {{"encoder-profile", Verdict::warn, "High@4.0", "High 4:2:2 Intra profile",
           profileFix("High 4:2:2 Intra profile", "High", "as High 4:2:2 Intra profile") +
               " ffmpeg writes AVC-Intra upper field first only, and this master is lower field first: "
               "make it upper field first in the edit first."},
          {"video-codec", Verdict::pass, "h264", "h264"}}},
        {"encoder profile note stands for the list; no level, no suffix",
         [&](Profile& p, MediaInfo& m) {
             CodecOption option = withProfiles({"High"});
             // The note replaces the list in the expected text only; the measured profile is still
             // matched against encoderProfiles, and High passes.
             option.encoderProfileNote = "High profile, level 4.1 or lower";
             p.video = videoRule({option});
             m.video->level = 0;
         },
         {{"encoder-profile", Verdict::pass, "High", "High profile, level 4.1 or lower"},
          {"video-codec", Verdict::pass, "h264", "h264"}}},
        {"HEVC level is thirty times the level number",
         [&](Profile& p, MediaInfo& m) {
             CodecOption option = codec("hevc");
             option.encoderProfiles = std::vector<std::string>{"Main"};
             p.video = videoRule({option});
             m.video->codec = "hevc";
             m.video->encoderProfile = "Main";
             // 153 / 30 = 5.1. H.264 levels are stored as ten times the level, so dividing this
             // one by ten would give a wrong 15.3.
             m.video->level = 153;
         },
         {{"encoder-profile", Verdict::pass, "Main@5.1", "Main profile"},
          {"video-codec", Verdict::pass, "hevc", "hevc"}}},
        {"other codecs never get a level suffix; a missing profile reads unknown",
         [&](Profile& p, MediaInfo& m) {
             CodecOption option = codec("vp9");
             option.encoderProfiles = std::vector<std::string>{"Profile 0"};
             p.video = videoRule({option});
             m.video->codec = "vp9";
             m.video->encoderProfile.reset();
             // A level is set on purpose, to show that it is left out for a codec that is neither
             // H.264 nor HEVC.
             m.video->level = 41;
         },
         {{"encoder-profile", Verdict::warn, "unknown", "Profile 0 profile",
           profileFix("Profile 0 profile", "unknown", "as Profile 0 profile")}, // no encoder option known
          {"video-codec", Verdict::pass, "vp9", "vp9"}}},
        {"unlisted ProRes flavour fails even when ProRes is preferred",
         [](Profile& p, MediaInfo& m) {
             CodecOption prores = codec("prores");
             prores.proresProfiles = std::vector<std::string>{"HQ", "4444"};
             // The preferred mark belongs to the codec, not to its flavours, so LT still fails.
             // The expected text then names only the ProRes flavours and drops h264, and the
             // advice aims at HQ, the first one listed, which is profile 3 in prores_ks.
             prores.preferred = true;
             p.video = videoRule({prores, codec("h264")});
             m.video->codec = "prores";
             m.video->proresProfile = "LT";
             // The source already has the pixel format the command writes, and the expected advice
             // says nothing about a change of depth or chroma.
             m.video->pixFmt = "yuv422p10le";
         },
         {{"video-codec", Verdict::fail, "ProRes 422 LT", "ProRes HQ/4444",
           "Re-export as ProRes 422 HQ (in ffmpeg: -c:a copy -fps_mode passthrough -c:v prores_ks -profile:v "
           "3 -pix_fmt "
           "yuv422p10le -movflags +faststart out.mov). MP4 cannot hold ProRes, so the command writes a MOV "
           "file."}}},
        {"listed ProRes flavour passes",
         [](Profile& p, MediaInfo& m) {
             CodecOption prores = codec("prores");
             prores.proresProfiles = std::vector<std::string>{"HQ", "4444 XQ"};
             p.video = videoRule({prores});
             m.video->codec = "prores";
             // The 4444 flavours are shown without the "422" that the other ones carry.
             m.video->proresProfile = "4444 XQ";
         },
         {{"video-codec", Verdict::pass, "ProRes 4444 XQ", "ProRes HQ/4444 XQ"}}},
        {"a codec that is not the preferred one passes as accepted",
         [](Profile& p, MediaInfo&) {
             CodecOption prores = codec("prores");
             // The stream stays h264, so it matches the second option. Unlike the container row,
             // the mark is a bare "(accepted)" and does not name the preferred codec.
             prores.preferred = true;
             p.video = videoRule({prores, codec("h264")});
         },
         {{"video-codec", Verdict::pass, "h264 (accepted)", "prores or h264"}}},
    });
}

// Calls the naming function directly, changing one stream between calls. A missing flavour falls
// into the 422 branch and is reported as unknown.
TEST(ChecksContainer, DescribeCodecNamesProResFlavours) {
    VideoStreamInfo video = plainVideo();
    video.codec = "prores";
    video.proresProfile = "HQ";
    EXPECT_EQ(Checker::describeCodec(video), "ProRes 422 HQ");
    video.proresProfile = "4444";
    EXPECT_EQ(Checker::describeCodec(video), "ProRes 4444");
    video.proresProfile.reset();
    EXPECT_EQ(Checker::describeCodec(video), "ProRes 422 unknown flavor");
}

// Covers how a size is matched, when it is marked as accepted and which size the advice names.
// Width and height must both match.
TEST(ChecksContainer, ResolutionRows) {
    // Uses h264 to match the starting stream, so the codec row passes in each case and only the
    // resolution row varies.
    const auto sizes = [](std::vector<ResolutionOption> options) {
        VideoRule rule = videoRule({codec("h264")});
        rule.resolutions = std::move(options);
        return rule;
    };
    const Row codecRow{"video-codec", Verdict::pass, "h264", "h264"};
    expectCases({
        {"non-preferred size passes as accepted",
         [&](Profile& p, MediaInfo&) {
             // The third value marks a size as preferred. The 1920x1080 stream matches the
             // unmarked option while another one is marked, so it passes as accepted.
             p.video = sizes({{3840, 2160, true}, {1920, 1080, std::nullopt}});
         },
         {codecRow, {"resolution", Verdict::pass, "1920x1080 (accepted)", "3840x2160 or 1920x1080"}}},
        {"without preferred sizes there is no mark",
         [&](Profile& p, MediaInfo&) {
             // An explicit false counts the same as an absent mark: no size is preferred, so there
             // is nothing to be second to.
             p.video = sizes({{3840, 2160, false}, {1920, 1080, std::nullopt}});
         },
         {codecRow, {"resolution", Verdict::pass, "1920x1080", "3840x2160 or 1920x1080"}}},
        {"unlisted size names the first preferred size",
         [&](Profile& p, MediaInfo& m) {
             // The preferred size stands second, so the advice of 1920x1080 shows that the mark
             // wins over list order.
             p.video = sizes({{1280, 720, std::nullopt}, {1920, 1080, true}});
             m.video->width = 1440;
         },
         {codecRow,
          {"resolution", Verdict::fail, "1440x1080", "1280x720 or 1920x1080", "Re-export at 1920x1080."}}},
        {"without a preferred size the first option is the target",
         [&](Profile& p, MediaInfo& m) {
             p.video = sizes({{1280, 720, std::nullopt}, {1920, 1080, std::nullopt}});
             // A square 1920x1920 picture has the right width for the second option but still
             // fails. With no mark, the advice falls back to the first option, 1280x720.
             m.video->height = 1920;
         },
         {codecRow,
          {"resolution", Verdict::fail, "1920x1920", "1280x720 or 1920x1080", "Re-export at 1280x720."}}},
        {"an empty list adds no row", [&](Profile& p, MediaInfo&) { p.video = sizes({}); }, {codecRow}},
    });
}

// Each loop turns on one rule and compares only the row with that id, so the codec row that comes
// with it need not be listed.
TEST(ChecksContainer, PixelAspectAndScanTypeRows) {
    const Row codecRow{"video-codec", Verdict::pass, "h264", "h264"};
    // Shared by the failing scan cases. The send_frame mode gives one output frame for each input
    // frame, so the frame rate stays the same.
    const std::string deinterlace =
        "Deinterlace on export (in ffmpeg: -c:a copy -vf bwdif=mode=send_frame -fps_mode passthrough -c:v "
        "libx264 -profile:v high "
        "-pix_fmt yuv420p -b:v 10000k -movflags +faststart) or re-export the progressive master.";
    struct Sar {
        std::optional<std::string> sar;
        Row row;
    };
    // FFmpeg writes 0:1 when the pixel shape is not known. That and an absent value count as
    // square, so a file is failed only on a declared shape such as 4:3.
    for (const Sar& c : std::vector<Sar>{
             {"1:1", {"pixel-aspect", Verdict::pass, "square", "square pixels (1:1)"}},
             {"0:1", {"pixel-aspect", Verdict::pass, "square", "square pixels (1:1)"}},
             {std::nullopt, {"pixel-aspect", Verdict::pass, "square", "square pixels (1:1)"}},
             {"", {"pixel-aspect", Verdict::pass, "square", "square pixels (1:1)"}},
             {"4:3",
              {"pixel-aspect", Verdict::fail, "SAR 4:3", "square pixels (1:1)",
               "Re-export with square pixels; anamorphic masters must be resampled."}},
         }) {
        Profile profile = bareProfile();
        profile.video = videoRule({codec("h264")});
        profile.video->squarePixelsRequired = true;
        MediaInfo media = plainMedia();
        media.video->sampleAspect = c.sar;
        EXPECT_EQ(onlyRow(profile, media, "pixel-aspect"), c.row) << c.sar.value_or("absent");
    }

    struct Scan {
        const char* name;
        std::optional<std::string> fieldOrder;
        // A share from 0 to 1, printed as a percentage: 0.25 becomes "25%". The cases below put
        // the limit above 0.2 and no higher than 0.25.
        std::optional<double> ratio;
        double rate;
        // Rates at which interlaced pictures are allowed. Matching has some tolerance, since 30000
        // / 1001 is about 29.97003 and must match 29.97. At 25 fps the same list does not help,
        // and the expected text is then just "progressive".
        std::optional<std::vector<double>> allowedRates;
        Row row;
        std::optional<std::string> coded; // how AVC-Intra codes its pictures, where it declares no order
    };
    // Cases that leave out the last field get no coded order. When it is given, as in the
    // AVC-Intra case, it overrules the declared "progressive" and appears in the found text. At an
    // allowed rate the field shown first decides: "bt" passes, while "tb" only warns.
    for (const Scan& c : std::vector<Scan>{
             {"progressive",
              "progressive",
              std::nullopt,
              25,
              std::nullopt,
              {"scan-type", Verdict::pass, "progressive", "progressive"}},
             {"unknown order counts as progressive",
              "unknown",
              0.2,
              25,
              std::nullopt,
              {"scan-type", Verdict::pass, "progressive", "progressive"}},
             {"a quarter of sampled frames interlaced",
              std::nullopt,
              0.25,
              25,
              std::nullopt,
              {"scan-type", Verdict::fail, "25% of sampled frames are interlaced", "progressive",
               deinterlace}},
             {"declared interlaced",
              "tt",
              std::nullopt,
              25,
              std::vector<double>{29.97},
              {"scan-type", Verdict::fail, "field order: tt", "progressive", deinterlace}},
             {"interlaced at an allowed rate",
              "tt",
              std::nullopt,
              30000.0 / 1001,
              std::vector<double>{29.97},
              {"scan-type", Verdict::pass, "interlaced, accepted at 29.97",
               "progressive, or interlaced at 29.97"}},
             {"AVC-Intra coded as fields, though it declares none",
              "progressive",
              std::nullopt,
              25,
              std::nullopt,
              {"scan-type", Verdict::fail, "field order: tt", "progressive", deinterlace},
              "tt"},
             // FFmpeg names the field coded first, then the field shown first.
             {"coded upper first, shown lower first, at an allowed rate",
              "tb",
              std::nullopt,
              30000.0 / 1001,
              std::vector<double>{29.97},
              {"scan-type", Verdict::warn, "interlaced, lower field first",
               "progressive, or interlaced upper field first at 29.97", "Re-export upper field first."}},
             {"coded lower first, shown upper first, at an allowed rate",
              "bt",
              std::nullopt,
              30000.0 / 1001,
              std::vector<double>{29.97},
              {"scan-type", Verdict::pass, "interlaced, accepted at 29.97",
               "progressive, or interlaced at 29.97"}},
         }) {
        Profile profile = bareProfile();
        profile.video = videoRule({codec("h264")});
        profile.video->progressiveRequired = true;
        profile.video->interlacedAllowedRates = c.allowedRates;
        MediaInfo media = plainMedia();
        media.video->fieldOrder = c.fieldOrder;
        media.video->codedFieldOrder = c.coded;
        media.video->nominalFrameRate = c.rate;
        // Signal results exist only in the cases that give a ratio, so the others also show that
        // the row can be made from the declared field order without them.
        if (c.ratio) {
            media.signal = SignalInfo{};
            media.signal->interlacedRatio = c.ratio;
        }
        EXPECT_EQ(onlyRow(profile, media, "scan-type"), c.row) << c.name;
    }
}

// The preferred chroma passes, an accepted one warns, and any other fails. A value the rule does
// not know how to match is shown with its pixel format.
TEST(ChecksContainer, ChromaRows) {
    struct Chroma {
        std::optional<std::string> preferred;
        std::optional<std::vector<std::string>> accepted;
        std::optional<std::string> value;
        std::string pixFmt;
        // Left empty when no chroma row should appear, as when the profile names neither a
        // preferred nor an accepted value.
        std::optional<Row> row;
    };
    // The second and third cases both warn, so an accepted value does not pass even when nothing
    // is preferred; only the wording of the mark changes. A stream with no chroma value reads
    // "unknown" and fails.
    for (const Chroma& c : std::vector<Chroma>{
             {"420", std::vector<std::string>{"422"}, "420", "yuv420p",
              Row{"chroma", Verdict::pass, "4:2:0", "4:2:0 or 4:2:2"}},
             {"420", std::vector<std::string>{"422"}, "422", "yuv422p",
              Row{"chroma", Verdict::warn, "4:2:2 (accepted; 4:2:0 preferred)", "4:2:0 or 4:2:2"}},
             {std::nullopt, std::vector<std::string>{"422"}, "422", "yuv422p",
              Row{"chroma", Verdict::warn, "4:2:2 (accepted)", "4:2:2"}},
             {"420", std::nullopt, "4444", "yuva444p",
              Row{"chroma", Verdict::fail, "4444 (yuva444p)", "4:2:0", "Re-export with 4:2:0 chroma."}},
             {"420", std::vector<std::string>{"422"}, std::nullopt, "gray",
              Row{"chroma", Verdict::fail, "unknown (gray)", "4:2:0 or 4:2:2",
                  "Re-export with 4:2:0 or 4:2:2 chroma."}},
             {std::nullopt, std::nullopt, "420", "yuv420p", std::nullopt},
         }) {
        Profile profile = bareProfile();
        profile.video = videoRule({codec("h264")});
        profile.video->chromaPreferred = c.preferred;
        profile.video->chromaAccepted = c.accepted;
        MediaInfo media = plainMedia();
        media.video->chroma = c.value;
        media.video->pixFmt = c.pixFmt;
        // The whole list of rows is compared here, not one row by id, because the last case has to
        // prove that no chroma row was added.
        std::vector<Row> expected{{"video-codec", Verdict::pass, "h264", "h264"}};
        if (c.row)
            expected.push_back(*c.row);
        EXPECT_EQ(rowsOf(profile, media), expected) << c.value.value_or("absent");
    }
}
