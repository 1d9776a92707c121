/*
 * Turns the measurements of one media file into check rows on picture levels, colour tags, HDR
 * metadata, stray frames, stereo phase, channel levels and bit depth. Each row function reads the
 * MediaInfo, returns nothing where the check does not apply, and otherwise builds one row with the
 * shared helper, giving the first finding that matches in order of weight. The helpers for frames
 * and seconds use one frame rate and one file length, so time codes and event positions agree
 * across rows. The functions keep no changing state and may be called in any order. Only the
 * levels and duplicates rows can fail a file, and only when called for a gate profile.
 */
#include "kit/profiles/SignalChecks.h"
#include "ChecksInternal.h"
#include "kit/base/FrameTime.h"

#include "kit/base/Text.h"
#include "kit/base/Timecode.h"
#include "kit/media/SignalMeasurements.h"
#include "kit/signal/LevelsAnalyzer.h"
#include "kit/signal/PhaseAnalyzer.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

namespace trellmoor::SignalChecks {

namespace {

std::string timecodeAt(double secondsValue, double rate) {
    return Timecode::fromSeconds(secondsValue, rate).text();
}

// A negative frame is shown as the time code of frame 0.
std::string timecodeOfFrame(std::int64_t frame, double rate) {
    return Timecode(std::max<std::int64_t>(frame, 0), rate).text();
}

// The video-range pixel format of a full-range one ("yuvj420p" gives "yuv420p"); others as they are.
std::string videoRangeFormat(const std::string& pixFmt) {
    if (Text::startsWith(pixFmt, "yuvj"))
        return "yuv" + pixFmt.substr(4);
    return pixFmt;
}

// These are ffmpeg's names for the PQ and HLG transfers. A stream without a transfer tag counts as
// SDR, so it is held to the SDR limits.
bool isHDRTransfer(const std::optional<std::string>& transfer) {
    return transfer && (*transfer == "smpte2084" || *transfer == "arib-std-b67");
}

// The longest run of a list inside the file, the earliest among equals; a run ending before it starts
// counts as empty.
const LevelRun* longestRun(const std::vector<LevelRun>& runs, const MediaInfo& media) {
    const LevelRun* best = nullptr;
    // Starts below zero so that a run of length zero still beats having no run at all. An empty
    // list gives null. The pointer leads into the caller's vector and lasts only as long as that
    // does.
    double bestLength = -1;
    for (const auto& run : runs) {
        double length = lengthInFile(run.start, run.end, media);
        if (length > bestLength) {
            best = &run;
            bestLength = length;
        }
    }
    return best;
}

// Lists the first `shown` entries and counts the rest: "a, b, c and 4 more".
std::string listWithMore(const std::vector<std::string>& items, std::size_t shown, std::int64_t total) {
    std::vector<std::string> head(items.begin(), items.begin() + std::min(shown, items.size()));
    std::string text = Text::join(head, ", ");
    // The rest is counted from total, which a caller may pass larger than the list it holds: four
    // shown out of a total of 7 adds "and 3 more".
    if (total > static_cast<std::int64_t>(shown))
        text += " and " + std::to_string(total - static_cast<std::int64_t>(shown)) + " more";
    return text;
}

// Pass and info rows leave the fix out; every warn or fail row in these checks passes one.
CheckResult row(std::string id, std::string title, Verdict verdict, std::string measured,
                std::string expected, std::optional<std::string> fix = std::nullopt) {
    CheckResult result;
    result.id = std::move(id);
    result.title = std::move(title);
    result.verdict = verdict;
    result.measured = std::move(measured);
    result.expected = std::move(expected);
    result.fix = std::move(fix);
    return result;
}

} // namespace

// A file without video hands in a rate of 0, with 24 as the rate to fall back on. The rows, the
// file length and the event positions all take their rate from here, so changing it moves all of
// them together.
double frameRate(const MediaInfo& media) {
    return FrameTime::rateOr(media.video ? media.video->nominalFrameRate : 0, 24.0);
}

std::int64_t frameOf(double seconds, double rate) {
    return FrameTime::frameOf(seconds, rate);
}

namespace {

// The file's length in frames at the section's rate: the video's own count, else its duration in frames.
std::optional<std::int64_t> fileFrames(const MediaInfo& media) {
    // A stored count of zero or less is treated as unknown, and the duration is tried instead. A
    // length that is returned is therefore at least 1, which lets eventFrame subtract one from it.
    if (media.video && media.video->frameCount && *media.video->frameCount > 0)
        return *media.video->frameCount;
    if (media.durationSeconds > 0) {
        const std::int64_t frames = frameOf(media.durationSeconds, frameRate(media));
        if (frames > 0)
            return frames;
    }
    return std::nullopt;
}

} // namespace

// Gives the index of a frame that exists in the file: in a file of 240 frames, a time that falls
// on frame 240 or later gives 239, and a negative one gives 0. With the file's length unknown,
// only the lower bound holds.
std::int64_t eventFrame(double seconds, const MediaInfo& media) {
    const std::int64_t frame = std::max<std::int64_t>(0, frameOf(seconds, frameRate(media)));
    const auto frames = fileFrames(media);
    return frames ? std::min(frame, *frames - 1) : frame;
}

// An end may equal the frame count, one past the last index, where a start may not. In a file of
// 240 frames a finding that runs to the end or beyond gets 240, so it still covers frame 239.
std::int64_t eventEndFrame(double seconds, const MediaInfo& media) {
    const std::int64_t frame = std::max<std::int64_t>(0, frameOf(seconds, frameRate(media)));
    const auto frames = fileFrames(media);
    return frames ? std::min(frame, *frames) : frame;
}

// Cuts the run at the end of the file before measuring it. With 240 frames at 24 per second the
// file ends at 10 s, so a run from 8 s to 12 s counts as 2 s. With the file's length unknown, the
// run is measured as it stands.
double lengthInFile(double start, double end, const MediaInfo& media) {
    if (const auto frames = fileFrames(media))
        end = std::min(end, static_cast<double>(*frames) / frameRate(media));
    return TimeSpan{start, end}.duration();
}

// Judges a run by its end, with half a second of slack for black that trails the leader. With a
// leader ending at 5 s, a run ending at 5.4 s is dropped and one ending at 5.6 s is kept. A leader
// end of zero or less means there is no leader, and every run is kept.
bool afterLeader(const TimeSpan& run, double leaderEnd) {
    return leaderEnd <= 0 || run.end > leaderEnd + 0.5;
}

std::optional<std::int64_t> dipFrames(const TimeSpan& run, double rate) {
    double length = run.end - run.start;
    // The limit lies halfway between three and four frames, so small errors in the times do not
    // change the answer. At 24 frames per second it is about 0.146 s: three frames (0.125 s) are a
    // dip, four (0.167 s) are not. A run that ends before it starts counts as a dip too.
    if (!(length <= 3.5 / rate || length < 0))
        return std::nullopt;
    // A dip is reported as one frame at least, even when its length comes to none.
    return std::max<std::int64_t>(1, frameOf(run.duration(), rate));
}

// One decimal is kept below ten seconds, where it matters against a window of a few seconds: 4
// gives "4.0 s" and 12.6 gives "13 s".
std::string seconds(double value) {
    if (value < 10)
        return Text::format("%.1f s", value);
    return Text::format("%.0f s", value);
}

// MARK: picture levels and colour

bool isHDRPicture(const MediaInfo& media) {
    return media.video && isHDRTransfer(media.video->colorTransfer);
}

// Takes the longest luma run and the longest RGB run beyond the tolerance and sorts each into
// rejections or short notes by its length. Any rejection decides the row. Otherwise the short
// notes warn, and only without those are the runs beyond the preferred range looked at.
std::optional<CheckResult> levelsRow(const MediaInfo& media, const std::optional<LevelsRule>& rule,
                                     bool gate) {
    static const char* id = "video-levels";
    static const char* title = "Video levels";
    if (!media.video)
        return std::nullopt;
    // Tested before the signal pass, so an HDR file gets this reason even when nothing was
    // measured.
    if (isHDRPicture(media))
        return row(id, title, Verdict::info, "HDR picture; EBU R 103 limits apply to SDR and are not applied",
                   "an SDR picture within EBU R 103");
    if (!media.signal)
        return row(id, title, Verdict::info, "signal pass skipped", "picture levels within EBU R 103");
    if (!media.signal->levels)
        return row(id, title, Verdict::info, "not measured", "picture levels within EBU R 103");
    const PictureLevels& levels = *media.signal->levels;

    // Without a rule the row uses 5% tolerance, 1% of the image and 4 seconds. Only the window is
    // compared with anything below: the runs arrive already measured, and the tolerance and area
    // go into the texts.
    double tolerance = rule ? rule->tolerancePercent : 5.0;
    double area = rule ? rule->areaPercent : 1.0;
    double window = rule ? rule->rejectSeconds : 4.0;
    double rate = frameRate(media);

    std::string expected = "luma and RGB within 0–100% (" +
                           std::string(gate ? "rejected" : "EBU R 103 rejects") + " beyond " +
                           Text::format("%.0f%%", tolerance) + " on more than " +
                           Text::format("%.0f%%", area) + " of the image for " + seconds(window) + ")";
    std::string matrix = displayName(levels.matrix);
    std::string matrixNote =
        levels.matrixAssumed ? " (RGB measured assuming " + matrix + ": the file carries no matrix tag)" : "";

    const LevelRun* luma = longestRun(levels.yRejectRuns, media);
    const LevelRun* rgb = longestRun(levels.rgbRejectRuns, media);
    auto length = [&media](const LevelRun& run) { return lengthInFile(run.start, run.end, media); };
    // The worst fraction is a share of the picture from 0 to 1, so 0.034 is written as "3.4%". The
    // length is the one cut at the file's end, the same one that is held against the window.
    auto runNote = [&](const char* what, const LevelRun& run) {
        return std::string(what) + Text::format("%.0f%%", tolerance) + " on " +
               Text::format("%.1f%%", run.worstFraction * 100) + " of the picture at " +
               timecodeAt(run.start, rate) + " for " + seconds(length(run));
    };
    std::vector<std::string> rejections, shortNotes;
    if (luma) {
        // The window is inclusive: with the default of 4 s, a run of exactly 4 s is a rejection
        // and one of 3.9 s is a short note.
        bool rejected = length(*luma) >= window;
        (rejected ? rejections : shortNotes).push_back(runNote("luma beyond ±", *luma));
    }
    if (rgb) {
        // RGB values depend on the matrix used to compute them. When that matrix was only assumed,
        // even a long run stays a note, since the picture may be legal under its true matrix.
        bool rejected = length(*rgb) >= window && !levels.matrixAssumed;
        (rejected ? rejections : shortNotes).push_back(runNote("RGB beyond ±", *rgb));
    }

    if (!rejections.empty()) {
        const LevelRun& worst = luma ? *luma : *rgb;
        return row(
            id, title, gate ? Verdict::fail : Verdict::warn, Text::join(rejections, "; ") + matrixNote,
            expected,
            "Legalise the picture: a broadcast-safe limiter on the timeline, or bring the offending graphic "
            "(usually a white card or a saturated brand colour) inside 0–100% and re-export. The worst "
            "moment is at " +
                timecodeAt(worst.start, rate) + ".");
    }
    // No rejection and no note means that neither list held a run, because each run found above
    // goes into one of the two. Only then does the preferred range decide between pass and warn.
    if (shortNotes.empty()) {
        const LevelRun* strict = longestRun(levels.strictRuns, media);
        if (!strict) {
            std::string measured = "luma " + Text::fixedDecimal(levels.yMinPercent, 0) + "–" +
                                   Text::fixedDecimal(levels.yMaxPercent, 0) + "% of range";
            // The file's extremes left a range, but never on more of a frame than the area that counts:
            // that, not a legal picture, is why the row passes.
            const std::string smallArea =
                " on no more than " + Text::format("%.0f%%", area) + " of the picture at a time";
            if (levels.yMinPercent < LevelsAnalyzer::rejectLow ||
                levels.yMaxPercent > LevelsAnalyzer::rejectHigh)
                measured += ", beyond ±" + Text::format("%.0f%%", tolerance) + smallArea;
            else if (levels.yMinPercent < LevelsAnalyzer::strictLow ||
                     levels.yMaxPercent > LevelsAnalyzer::strictHigh)
                measured += ", beyond EBU R 103's preferred −1–103%" + smallArea;
            else {
                measured += ", RGB legal";
                if (levels.matrixAssumed)
                    measured += " (assuming " + matrix + ")";
            }
            return row(id, title, Verdict::pass, measured, expected);
        }
        shortNotes.push_back("beyond EBU R 103's preferred −1–103% on " +
                             Text::format("%.1f%%", strict->worstFraction * 100) + " of the picture at " +
                             timecodeAt(strict->start, rate) + " for " + seconds(length(*strict)) +
                             ", inside its tolerance");
    }
    // From here on the row only warns, even for a gate profile. The fix depends on what was found.
    // The assumed matrix is tested before the window text, because an RGB run on an assumed matrix
    // may well have lasted longer than the window.
    std::string fix;
    if (!luma && !rgb)
        // Nothing went past the tolerance: only the preferred range was left, however long for.
        fix = "Inside the tolerance (nothing beyond " + Text::format("%.0f%%", tolerance) + " on more than " +
              Text::format("%.0f%%", area) +
              " of the image), but the same fix brings it into the preferred range: a legaliser or a "
              "corrected graphic.";
    else if (rgb && levels.matrixAssumed)
        fix = "Tag the export with its colour matrix (Rec.709 for HD) so the gamut can be judged against "
              "what the "
              "file was made with, and check the moment at " +
              timecodeAt(rgb->start, rate) + " on a scope.";
    else
        fix = "Shorter than the " + seconds(window) +
              " rejection window, but the same fix applies: a legaliser or a corrected graphic.";
    return row(id, title, Verdict::warn, Text::join(shortNotes, "; ") + matrixNote, expected, fix);
}

namespace {

// The options that set `tags` (as setparams names them) in the picture's bitstream with everything
// copied, where the codec's metadata filter can set them all.
std::optional<std::string> retagOptions(const MediaInfo& media, const std::vector<std::string>& tags) {
    // The caller must have checked that there is video. The result covers all the tags or is
    // empty: if the codec's filter cannot set one of them, no command is given rather than one
    // that sets only some.
    const std::string& codec = media.video->codec;
    // H.264, HEVC and MPEG-2 by the numbers of their headers; ProRes by name, and without a range flag.
    static const std::map<std::string, std::string> numbered = {
        {"range=tv", "video_full_range_flag=0"},
        {"colorspace=bt709", "matrix_coefficients=1"},
        {"color_primaries=bt709", "colour_primaries=1"},
        {"color_primaries=bt2020", "colour_primaries=9"},
        {"color_trc=bt709", "transfer_characteristics=1"}};
    std::vector<std::string> settings;
    std::string filter;
    if (codec == "h264" || codec == "hevc" || codec == "mpeg2video") {
        // The metadata filters of ffmpeg are named after the codec, except that "mpeg2video" has
        // "mpeg2_metadata".
        filter = codec == "mpeg2video" ? "mpeg2" : codec;
        for (const std::string& tag : tags) {
            // MPEG-2 has no range flag to set.
            if (codec == "mpeg2video" && tag == "range=tv")
                return std::nullopt;
            // Throws for a tag that is not in the table, so a tag newly added to the list in
            // colorTagsRow needs an entry there too.
            settings.push_back(numbered.at(tag));
        }
    } else if (codec == "prores") {
        filter = "prores";
        for (const std::string& tag : tags) {
            if (tag == "range=tv")
                return std::nullopt;
            settings.push_back(tag);
        }
    } else {
        return std::nullopt;
    }
    // For H.264 with "range=tv" and "colorspace=bt709" the options end in "-c copy -bsf:v
    // h264_metadata=video_full_range_flag=0:matrix_coefficients=1".
    return Checker::detail::keepEveryStream(media) + "-c copy -bsf:v " + filter +
           "_metadata=" + Text::join(settings, ":");
}

} // namespace

// Collects three lists in one pass: what the tags say, what is wrong with them, and the
// corrections. Without problems the row passes or merely states that nothing is tagged. With
// problems it warns and offers a conversion, a retag or both. It never fails a file.
std::optional<CheckResult> colorTagsRow(const MediaInfo& media) {
    if (!media.video)
        return std::nullopt;
    const auto& video = *media.video;
    std::vector<std::string> tags, problems;
    // The tags the fix sets, only those found wrong, as the bitstream codes them.
    std::vector<std::string> retag;

    std::optional<bool> fullRange = video.isFullRange();
    // A missing range tag is listed but is no problem, as players take such a picture for video
    // range.
    if (!fullRange) {
        tags.push_back("range untagged");
    } else if (!*fullRange) {
        tags.push_back("video range");
    } else {
        tags.push_back("full range");
        retag.push_back("video_full_range_flag=0");
        problems.push_back(
            "tagged full range (0–255). Broadcast and ad delivery expect video range (16–235). A "
            "player that honours the tag shows a different picture from one that ignores it");
    }
    if (!video.colorSpace) {
        tags.push_back("matrix untagged");
    } else {
        ColorMatrix matrix = resolveColorMatrix(video.colorSpace, video.height).matrix;
        tags.push_back(displayName(matrix) + " matrix");
        // Rec.601 is the normal matrix of SD pictures, so it counts as a problem only from 720
        // lines up.
        if (matrix == ColorMatrix::bt601 && video.height >= 720) {
            retag.push_back("matrix_coefficients=1");
            problems.push_back(
                "Rec.601 matrix on an HD frame: colours shift when a player decodes it as Rec.709");
        }
    }
    if (video.colorPrimaries)
        tags.push_back(*video.colorPrimaries + " primaries");
    if (video.colorTransfer)
        tags.push_back(*video.colorTransfer + " transfer");
    // Primaries must be tagged to be found wrong: a PQ stream tagged "bt709" warns, while one
    // without a primaries tag does not.
    if (isHDRTransfer(video.colorTransfer) && video.colorPrimaries &&
        !Text::startsWith(*video.colorPrimaries, "bt2020")) {
        retag.push_back("colour_primaries=9");
        problems.push_back("HDR transfer (" + *video.colorTransfer + ") with " + *video.colorPrimaries +
                           " primaries; HDR deliveries carry Rec.2020");
    }

    static const char* id = "color-tags";
    static const char* title = "Colour tags";
    static const char* expected =
        "tagged video range and Rec.709 for HD SDR, or PQ/HLG with Rec.2020 for HDR";
    if (problems.empty()) {
        // All four tags must be missing for this row. A file that carries even one of them passes
        // if that one is right, and its range and matrix are listed as untagged where they are
        // missing.
        if (!fullRange && !video.colorSpace && !video.colorPrimaries && !video.colorTransfer)
            return row(id, title, Verdict::info, "untagged. Players assume Rec.709 video range for HD",
                       expected);
        return row(id, title, Verdict::pass, Text::join(tags, ", "), expected);
    }
    // A picture tagged full range or Rec.601 is taken to be what its tags say: its samples are converted
    // to video range and Rec.709 and the result tagged so, as a relabel alone would change every colour
    // a player shows. Where the tags are what is wrong, the picture is only retagged; HDR primaries are
    // only ever a tag to set.
    const bool convertRange = fullRange.value_or(false);
    // The corrections collected above decide the fix. Each problem added one of them, so at least
    // one of these three flags is true from here on and the list of right tags is never empty.
    const bool convertMatrix = std::find(retag.begin(), retag.end(), "matrix_coefficients=1") != retag.end();
    const bool hdrPrimaries = std::find(retag.begin(), retag.end(), "colour_primaries=9") != retag.end();
    // The tags a right picture carries, as setparams names them.
    std::vector<std::string> rightTags;
    if (convertRange)
        rightTags.push_back("range=tv");
    if (convertMatrix)
        rightTags.push_back("colorspace=bt709");
    // The primaries can have only one value, so Rec.2020 rules out the Rec.709 ones. In that case
    // the transfer tag is left alone, as it is what marks the picture as HDR. An SDR picture with
    // the wrong matrix gets matrix, primaries and transfer all set to Rec.709.
    if (hdrPrimaries)
        rightTags.push_back("color_primaries=bt2020");
    else if (convertMatrix)
        rightTags.insert(rightTags.end(), {"color_primaries=bt709", "color_trc=bt709"});

    std::optional<Checker::detail::Command> convert;
    // Stays empty when only the primaries are wrong, as that needs a new tag and no change to the
    // samples.
    if (convertRange || convertMatrix) {
        Checker::detail::PictureChange change;
        std::vector<std::string> scale;
        if (convertRange) {
            scale.push_back("in_range=pc:out_range=tv");
            // In ffmpeg the "yuvj" formats themselves mean full range, so the pixel format has to
            // change along with the range.
            change.pixFmt = videoRangeFormat(video.pixFmt);
        }
        if (convertMatrix)
            scale.push_back("in_color_matrix=bt601:out_color_matrix=bt709");
        // Fields are converted apart, so that chroma shared between lines never mixes them.
        if (video.declaresFields())
            scale.push_back("interl=1");
        // For an interlaced picture with both faults the filter reads
        // "scale=in_range=pc:out_range=tv:in_color_matrix=bt601:out_color_matrix=bt709:interl=1".
        change.filters = {"scale=" + Text::join(scale, ":")};
        change.tags = rightTags;
        // The colour tags are judged without a platform profile, so a default one is passed.
        convert = Checker::detail::pictureFix(Profile{}, media, change);
    }
    // Built from the same tags as the conversion, so either way the file ends up tagged alike. It
    // is empty for codecs and tags that cannot be changed without encoding again.
    const std::optional<std::string> retagCommand = retagOptions(media, rightTags);

    std::vector<std::string> said, right;
    if (convertMatrix) {
        said.push_back("Rec.601");
        right.push_back("Rec.709");
    }
    if (convertRange) {
        said.push_back("full range");
        right.push_back("video range");
    }
    // Keep the wording "in ffmpeg: " and the closing parenthesis: quotedCommands finds the command
    // in a fix text by exactly these. No options give an empty string, so the sentence reads on
    // without a command.
    const auto quoted = [](const std::optional<std::string>& options) {
        return options ? " (in ffmpeg: " + *options + ")" : std::string();
    };
    std::string fix;
    // The tags alone cannot show whether the picture or its label is wrong, so the text gives both
    // ways out and says when each is right. Without a retag command it advises retagging on
    // export.
    if (convertRange || convertMatrix) {
        const std::string rightText = Text::join(right, " and ");
        fix = "The tags say " + Text::join(said, " and ") + ": convert the picture to " + rightText +
              " and tag it so" + (hdrPrimaries ? ", with Rec.2020 primaries" : "") +
              Checker::detail::inFFmpeg(convert) + ", which is right when the tags are true to the picture." +
              Checker::detail::noteOf(convert) + " If the picture was made in " + rightText +
              " and only its tags are wrong, retag it instead" +
              (retagCommand ? quoted(retagCommand) : std::string(" on export")) + ".";
    } else {
        fix = "Tag the primaries as Rec.2020, which HDR deliveries carry" + quoted(retagCommand) + ".";
    }
    return row(id, title, Verdict::warn, Text::join(tags, ", ") + ". " + Text::join(problems, "; "), expected,
               fix);
}

// Applies only to a PQ or HLG stream, so an SDR file gets no row at all.
std::optional<CheckResult> hdrRow(const MediaInfo& media) {
    if (!media.video || !isHDRTransfer(media.video->colorTransfer))
        return std::nullopt;
    const auto& video = *media.video;
    bool pq = *video.colorTransfer == "smpte2084";
    std::string name = pq ? "PQ (HDR10)" : "HLG";
    static const char* id = "hdr-metadata";
    static const char* title = "HDR metadata";
    static const char* expected = "static metadata (MaxCLL, MaxFALL, mastering display) on a PQ stream";

    const auto& hdr = video.hdr;
    // Any one of the three static values counts as metadata: a stream carrying only MaxFALL has some.
    bool missing = !hdr || (!hdr->masteringDisplay && !hdr->maxCLL && !hdr->maxFALL);
    // Beyond this block hdr is known to be set, which the lines that read it rely on. PQ without
    // metadata warns, while HLG only gets an info row.
    if (missing) {
        if (!pq)
            return row(id, title, Verdict::info, name + ". Static metadata is optional for HLG", expected);
        return row(
            id, title, Verdict::warn, name + ", no static metadata", expected,
            "Export HDR10 with mastering display and content light level metadata (x265: master-display "
            "and max-cll; Compressor and Resolve write them from the project's HDR settings).");
    }
    // Lists only the values present, for example "PQ (HDR10), MaxCLL 1000 nits, MaxFALL 400 nits".
    // The peak is shown only together with a mastering display.
    std::vector<std::string> parts{name};
    if (hdr->maxCLL)
        parts.push_back("MaxCLL " + std::to_string(*hdr->maxCLL) + " nits");
    if (hdr->maxFALL)
        parts.push_back("MaxFALL " + std::to_string(*hdr->maxFALL) + " nits");
    if (hdr->masteringDisplay) {
        std::string mastered = "mastered on " + *hdr->masteringDisplay;
        if (hdr->masteringPeakNits)
            mastered += Text::format(" at %.0f nits", *hdr->masteringPeakNits);
        parts.push_back(mastered);
    }
    return row(id, title, Verdict::pass, Text::join(parts, ", "), expected);
}

// MARK: frames

std::optional<CheckResult> blackFramesRow(const MediaInfo& media, double leaderEnd) {
    // Without cadence data there is no row, unlike in duplicatesRow, which states that nothing was
    // measured.
    if (!media.video || !media.signal || !media.signal->cadence)
        return std::nullopt;
    double rate = frameRate(media);
    std::vector<std::string> dips, holds;
    for (const auto& run : media.signal->cadence->interiorBlackRuns) {
        if (!afterLeader(run, leaderEnd))
            continue;
        // Splits the runs by length: up to three frames is a dip, probably a slip in the edit, and
        // anything longer is a hold, probably meant. Black that belongs to the leader has been
        // dropped before this.
        if (auto frames = dipFrames(run, rate)) {
            dips.push_back(std::to_string(*frames) + " frame" + (*frames >= 2 ? "s" : "") + " at " +
                           timecodeAt(run.start, rate));
        } else {
            holds.push_back(timecodeAt(run.start, rate) + " for " + seconds(run.duration()));
        }
    }
    static const char* id = "black-frames";
    static const char* title = "Black frames";
    static const char* expected = "no black frames inside the picture";
    // Dips decide the row when there are some, and the holds then go unmentioned. Holds on their
    // own are stated without a warning.
    if (!dips.empty())
        return row(
            id, title, Verdict::warn, listWithMore(dips, 4, static_cast<std::int64_t>(dips.size())), expected,
            "A frame or two of black between shots is a gap on the timeline or a missing media frame. Step "
            "to each and close it.");
    if (!holds.empty())
        return row(id, title, Verdict::info,
                   "dips to black at " + listWithMore(holds, 3, static_cast<std::int64_t>(holds.size())),
                   expected);
    return row(id, title, Verdict::pass, "none inside the picture", expected);
}

// Flashes that are found come out as info, not as a warning, because the measurement cannot tell a
// stray frame from a fast cut on a bright one.
std::optional<CheckResult> flashFramesRow(const MediaInfo& media) {
    if (!media.video || !media.signal || !media.signal->cadence)
        return std::nullopt;
    static const char* id = "flash-frames";
    static const char* title = "Flash frames";
    static const char* expected = "no single frame that matches neither the one before it nor the one after";
    const auto& flashes = media.signal->cadence->flashFrames;
    if (flashes.empty())
        return row(id, title, Verdict::pass, "none", expected);
    double rate = frameRate(media);
    std::vector<std::string> items;
    for (const auto& flash : flashes)
        items.push_back(timecodeOfFrame(flash.frame, rate) + " (" + Text::format("%.0f", flash.ratio) + "×)");
    return row(
        id, title, Verdict::info,
        listWithMore(items, 4, static_cast<std::int64_t>(items.size())) +
            ", against the motion around them. A stray frame from another shot or a render glitch reads "
            "this way. A fast cut on a bright frame reads the same way, so look before acting",
        expected);
}

// Tries the explanations in order and reports the first that fits: a regular pattern of repeats,
// repeated fields, a retimed stretch, then single repeats. A later, more general case would
// otherwise claim the same frames. Only the first two take the gate's verdict; the others warn at
// most.
std::optional<CheckResult> duplicatesRow(const MediaInfo& media, const std::optional<FrameRateRule>& rule,
                                         bool gate) {
    if (!media.video)
        return std::nullopt;
    static const char* id = "duplicate-frames";
    static const char* title = "Duplicate frames";
    // Without a rule telecine is looked for. With a rule it is looked for only if the rule says
    // outright that it is forbidden.
    bool lookForTelecine = !rule || rule->telecineForbidden.value_or(false);
    std::string expected =
        std::string("no duplicate frames") + (lookForTelecine ? ", no telecine cadence" : "");
    if (!media.signal)
        return row(id, title, Verdict::info, "signal pass skipped", expected);
    if (!media.signal->cadence)
        return row(id, title, Verdict::info, "not measured", expected);
    const FrameCadence& cadence = *media.signal->cadence;
    double rate = frameRate(media);
    Verdict gated = gate ? Verdict::fail : Verdict::warn;

    if (auto period = cadence.periodDescription()) {
        // The pattern can be known while the list of frames is empty, and the row then names the
        // start of the file.
        std::int64_t first = cadence.duplicateFrames.empty() ? 0 : cadence.duplicateFrames.front();
        return row(
            id, title, gated,
            std::to_string(cadence.duplicateCount) + " duplicated frames, " + *period + "; first at " +
                timecodeOfFrame(first, rate),
            expected,
            "Export at the content's native rate, or conform in the NLE from the original master. A delivery "
            "file that was converted by repeating frames stutters on every platform.");
    }
    // Fewer than ten frames are too few for a share to mean much. With 12 top and 12 bottom
    // repeats and 76 frames without, the share is 24 of 100, which is over the 20% limit.
    if (lookForTelecine && cadence.frameCountSeen >= 10) {
        double repeated = static_cast<double>(cadence.repeatedFieldsTop + cadence.repeatedFieldsBottom);
        double all = repeated + static_cast<double>(cadence.repeatedFieldsNeither);
        if (repeated > 0 && all > 0 && repeated / all >= 0.2)
            return row(
                id, title, gated,
                Text::format("repeated fields on %.0f%% of frames (telecine cadence)", repeated / all * 100),
                expected,
                "Remove the pulldown (inverse telecine) and deliver progressive at the native rate.");
    }
    auto retime = cadence.retimeDescription();
    // Both the description and the span are needed, since the text names the first and last frame.
    // If either is missing, the repeats are listed one by one below.
    if (retime && cadence.duplicateSpan)
        return row(
            id, title, Verdict::warn,
            std::to_string(cadence.duplicateCount) + " duplicated frames between " +
                timecodeOfFrame(cadence.duplicateSpan->first, rate) + " and " +
                timecodeOfFrame(cadence.duplicateSpan->last, rate) + ": " + *retime,
            expected,
            "If the slow motion is intended, the file is fine, though the shot will judder. Optical-flow "
            "retiming, or higher-rate source footage, gives new frames instead of repeats.");
    if (cadence.duplicateCount > 0) {
        std::vector<std::string> items;
        for (std::int64_t frame : cadence.duplicateFrames)
            items.push_back(timecodeOfFrame(frame, rate));
        // The total is the count of duplicates and not the length of the list, so the row stays
        // right when fewer frames were kept than counted: a count of 10 names four and adds "and 6
        // more".
        std::string measured = std::to_string(cadence.duplicateCount) + " duplicated frame" +
                               (cadence.duplicateCount == 1 ? "" : "s") + " at " +
                               listWithMore(items, 4, cadence.duplicateCount);
        return row(id, title, Verdict::warn, measured, expected,
                   "A frame repeated inside motion is usually a dropped render frame or a hold left on the "
                   "timeline. Step to each one and check the edit.");
    }
    // Repeated fields are mentioned only when they were looked for, so the row claims nothing that
    // was not tested.
    return row(id, title, Verdict::pass,
               std::string("no duplicate frames") + (lookForTelecine ? ", no repeated fields" : ""),
               expected);
}

// MARK: sound and bits

std::optional<CheckResult> phaseRow(const MediaInfo& media) {
    // Correlation needs two channels, so a mono programme gets no row.
    if (!media.audio || media.programme().channels < 2 || !media.signal)
        return std::nullopt;
    static const char* id = "stereo-phase";
    static const char* title = "Stereo phase";
    static const char* expected = "left and right add in mono (correlation above 0)";
    if (!media.signal->phase)
        return row(id, title, Verdict::info, "not measured", expected);
    const StereoPhase& phase = *media.signal->phase;
    // Less than half a second of sound gives no correlation worth grading. This comes before the
    // other tests so that silence is not reported as a phase result.
    if (phase.audibleSeconds < 0.5)
        return row(id, title, Verdict::info, "mix is silent", expected);
    if (phase.dualMono)
        return row(id, title, Verdict::info, "left and right are the same signal (dual mono)", expected);
    // Both conditions are needed: a mix that averages +0.60 but holds one inverted stretch still
    // warns. An average of exactly 0 passes.
    if (phase.outOfPhaseRuns.empty() && phase.meanCorrelation >= 0)
        return row(id, title, Verdict::pass,
                   Text::format(
                       "left and right add up in mono (correlation %+.2f average, lowest half-second %+.2f)",
                       phase.meanCorrelation, phase.minWindowCorrelation),
                   expected);
    std::string measured = Text::format(
        "left and right are inverted (correlation %+.2f average, lowest half-second %+.2f). Summed to "
        "mono on a TV, phone or laptop speaker they cancel, and the mix drops or disappears",
        phase.meanCorrelation, phase.minWindowCorrelation);
    if (!phase.outOfPhaseRuns.empty()) {
        double rate = frameRate(media);
        std::vector<std::string> runs;
        // Names the first three stretches at most, and does not count the rest.
        for (std::size_t i = 0; i < phase.outOfPhaseRuns.size() && i < 3; ++i) {
            const auto& run = phase.outOfPhaseRuns[i];
            runs.push_back(timecodeAt(run.start, rate) + " for " + seconds(run.duration()));
        }
        measured += "; inverted at " + Text::join(runs, ", ");
    }
    return row(id, title, Verdict::warn, measured, expected,
               "Inverted channels cancel on a TV or phone speaker summing to mono. Check the polarity of one "
               "channel "
               "(a flipped cable, an inverted stem) and listen to the mix in mono.");
}

// Lists the level of each channel, or of each track where the programme is joined from several,
// and warns when some are silent while others play.
std::optional<CheckResult> channelLevelsRow(const MediaInfo& media) {
    if (!media.audio || !media.signal || !media.signal->channelLevels || media.signal->channelLevels->empty())
        return std::nullopt;
    const auto& levels = *media.signal->channelLevels;
    const std::vector<std::string> names = ChannelNames::levelLabels(media);
    // Falls back to a number counted from 1 when there are more levels than names.
    auto label = [&](std::size_t i) { return i < names.size() ? names[i] : std::to_string(i + 1); };
    // Separate tracks are listed with their peaks too: each is a delivery of its own.
    const bool tracks = media.programme().joined();

    std::vector<std::string> items;
    bool anyAudible = false;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const auto& rms = levels[i].rmsDb;
        const auto& peak = levels[i].peakDb;
        // An unknown level shows as "?", and -99 dB or lower as "silent".
        std::string level = !rms ? "?" : *rms <= -99 ? "silent" : Text::format("%.1f dBFS RMS", *rms);
        if (tracks && rms && *rms > -99 && peak)
            level += Text::format(", %.1f dBFS peak", *peak);
        items.push_back(label(i) + " " + level);
        // The bar for audible sound is higher than the one for "silent": a channel at -70 dB is
        // listed with its level but does not count as audible. An unknown level does not count
        // either.
        anyAudible = anyAudible || (rms && *rms > -60);
    }
    std::string list = Text::join(items, tracks ? "; " : ", ");
    static const char* id = "channel-levels";
    static const char* title = "Channel levels";
    const char* expected = tracks ? "signal on every track" : "signal on every channel the layout declares";
    // Tested before the dead channels, so a file without any sound is stated once and not blamed
    // on single channels.
    if (!anyAudible)
        return row(id, title, Verdict::info,
                   tracks ? "every track is silent: the file carries no mix"
                          : "every channel is silent: the file carries no mix",
                   expected);
    auto dead = ChannelAnalyzer::deadChannels(media);
    if (dead.empty())
        return row(id, title, Verdict::pass, list, expected);
    std::vector<std::string> deadNames;
    for (auto index : dead)
        deadNames.push_back(label(static_cast<std::size_t>(index)));
    return row(id, title, Verdict::warn,
               Text::join(deadNames, ", ") + " silent for the whole file while the rest play (" + list + ")",
               expected,
               tracks ? "A silent track leaves its channel out of the mix it belongs to. Check the export's "
                        "track mapping and the source stems."
                      : "A silent channel in a stereo pair plays as one-sided audio. Check the export's "
                        "channel mapping and the source stems.");
}

// Compares the declared bit depth with the bits the samples use, for picture and sound apart. The
// row is always info, and there is none if neither part has a depth to state.
std::optional<CheckResult> bitsRow(const MediaInfo& media) {
    std::vector<std::string> parts;
    if (media.video && media.video->bitDepth) {
        std::int64_t depth = *media.video->bitDepth;
        std::optional<std::int64_t> used;
        if (media.signal && media.signal->detail)
            used = media.signal->detail->lumaBitsInUse;
        // A 10-bit picture whose luma varies in only 8 bits is described as carrying 8-bit values.
        // Without a measurement only the declared depth is stated.
        if (used && depth > *used)
            parts.push_back(std::to_string(depth) + "-bit picture carrying " + std::to_string(*used) +
                            "-bit values (the source was " + std::to_string(*used) + "-bit)");
        else
            parts.push_back(std::to_string(depth) + "-bit picture");
    }
    // Only PCM sound is compared; other codecs add nothing to the row.
    if (media.audio && media.audio->codec == "pcm" && media.audio->bitDepth && media.signal &&
        media.signal->channelLevels) {
        std::int64_t depth = *media.audio->bitDepth;
        std::optional<std::int64_t> most;
        // Takes the highest figure of all channels, because one channel that uses the full depth
        // shows that the file carries it. Channels of 16 and 20 bits in a 24-bit file give "24-bit
        // PCM carrying 20-bit audio".
        for (const auto& channel : *media.signal->channelLevels)
            if (channel.bitsInUse && (!most || *channel.bitsInUse > *most))
                most = channel.bitsInUse;
        // No bits in use, as in digital silence, says nothing about the depth of the source, so
        // the sound is then left out.
        if (most && *most > 0) {
            if (*most < depth)
                parts.push_back(std::to_string(depth) + "-bit PCM carrying " + std::to_string(*most) +
                                "-bit audio");
            else
                parts.push_back(std::to_string(depth) + "-bit audio");
        }
    }
    if (parts.empty())
        return std::nullopt;
    return row("bits-in-use", "Bits in use", Verdict::info, Text::join(parts, ", "),
               "stated, not graded: which bits the samples actually vary in");
}

} // namespace trellmoor::SignalChecks
