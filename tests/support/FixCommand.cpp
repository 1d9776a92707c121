#include "support/FixCommand.h"

#include "kit/base/Text.h"
#include "kit/pipeline/Analyzer.h"
#include "support/Media.h"

#include <algorithm>
#include <map>

namespace trellmoor::test {

namespace fs = std::filesystem;

std::optional<std::vector<std::string>> fixOptions(const std::string& fix) {
    const std::vector<TextRange> commands = quotedCommands(fix);
    if (commands.size() < 2)
        return std::nullopt;
    // The first command's options, after the program's name.
    const std::string options = fix.substr(commands[1].start, commands[1].length);
    std::vector<std::string> words;
    std::string word;
    bool quoted = false, inWord = false;
    for (const char c : options) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
            continue;
        }
        if (!quoted) {
            if (c == ' ') {
                if (inWord)
                    words.push_back(word);
                word.clear();
                inWord = false;
                continue;
            }
            if (std::string_view("|&;<>()$`\\*?[]#~'{}").find(c) != std::string_view::npos)
                return std::nullopt; // a shell would not hand this to ffmpeg as written
        }
        word += c;
        inWord = true;
    }
    if (quoted)
        return std::nullopt;
    if (inWord)
        words.push_back(word);
    if (words.empty())
        return std::nullopt;
    return words;
}

std::optional<std::string> namedOutput(const std::vector<std::string>& options) {
    if (options.empty() || options.back().rfind("out.", 0) != 0)
        return std::nullopt;
    return options.back().substr(3);
}

namespace {

const ProfileReport* findReport(const FileReport& report, const std::string& profileID) {
    for (const auto& profile : report.profiles)
        if (profile.profileID == profileID)
            return &profile;
    if (report.sections)
        for (const auto& section : *report.sections)
            if (section.profileID == profileID)
                return &section;
    return nullptr;
}

std::string describe(const CheckResult& row) {
    return row.id + " " + toString(row.verdict) + " \"" + row.measured + "\"";
}

// How the first frames of the picture decode: "interlaced, upper field first", "progressive"; empty
// without a picture.
std::string scanOf(const fs::path& file) {
    std::string out;
    runProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-read_intervals", "%+#3",
                "-show_entries", "frame=interlaced_frame,top_field_first", "-of", "csv=p=0", file.string()},
               &out);
    const std::string first = out.substr(0, out.find('\n'));
    if (first.empty())
        return "";
    if (first.rfind("1,", 0) != 0)
        return "progressive";
    return first.rfind("1,1", 0) == 0 ? "interlaced, upper field first" : "interlaced, lower field first";
}

// The field order the stream declares, read as FFmpeg names field orders (the field coded first, then
// the field shown first): "interlaced, upper field first" for tt and bt, "… lower field first" for bb
// and tb, "progressive", or "unknown".
std::string declaredScanOf(const fs::path& file) {
    std::string out;
    runProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=field_order",
                "-of", "csv=p=0", file.string()},
               &out);
    const std::string order = out.substr(0, out.find_first_of(",\n"));
    if (order == "tt" || order == "bt")
        return "interlaced, upper field first";
    if (order == "bb" || order == "tb")
        return "interlaced, lower field first";
    return order == "progressive" ? order : "unknown";
}

// What the interlace detector makes of the picture's first two seconds, from the fields' motion alone:
// the class most frames fall in, "undetermined" where none does.
std::string detectedScanOf(const fs::path& file) {
    std::string log;
    runProgram({"ffmpeg", "-nostdin", "-v", "info", "-t", "2", "-i", file.string(), "-map", "0:v:0", "-vf",
                "idet", "-f", "null", "-"},
               nullptr, &log);
    const std::size_t at = log.rfind("Multi frame detection:");
    if (at == std::string::npos)
        return "undetermined";
    const auto count = [&](const std::string& label) {
        std::size_t i = log.find(label + ":", at);
        if (i == std::string::npos)
            return std::int64_t(0);
        i += label.size() + 1;
        while (i < log.size() && log[i] == ' ')
            ++i;
        std::int64_t frames = 0;
        for (; i < log.size() && log[i] >= '0' && log[i] <= '9'; ++i)
            frames = frames * 10 + (log[i] - '0');
        return frames;
    };
    const std::int64_t upper = count("TFF"), lower = count("BFF"), progressive = count("Progressive");
    if (upper > lower && upper > progressive)
        return "interlaced, upper field first";
    if (lower > upper && lower > progressive)
        return "interlaced, lower field first";
    return progressive > upper && progressive > lower ? "progressive" : "undetermined";
}

// The number of caption (subtitle) tracks.
std::size_t captionTracks(const fs::path& file) {
    std::string out;
    runProgram({"ffprobe", "-v", "error", "-select_streams", "s", "-show_entries", "stream=index", "-of",
                "csv=p=0", file.string()},
               &out);
    return std::size_t(std::count(out.begin(), out.end(), '\n'));
}

} // namespace

const CheckResult* reportRow(const FileReport& report, const std::string& profileID,
                             const std::string& rowID) {
    if (const ProfileReport* profile = findReport(report, profileID))
        for (const auto& check : profile->checks)
            if (check.id == rowID)
                return &check;
    return nullptr;
}

FileReport score(const fs::path& file, const std::vector<Profile>& profiles) {
    return Analyzer::analyze(file, profiles, false, false, nullptr).report;
}

FixOutcome followFix(const fs::path& source, const FileReport& scored, const std::vector<Profile>& profiles,
                     const std::string& profileID, const std::string& rowID) {
    FixOutcome outcome;
    const CheckResult* mended = reportRow(scored, profileID, rowID);
    if (!mended || (mended->verdict != Verdict::fail && mended->verdict != Verdict::warn)) {
        outcome.problems.push_back("the source has no failing or warning " + rowID + " row");
        return outcome;
    }
    outcome.fix = mended->fix.value_or("");
    const auto options = fixOptions(outcome.fix);
    if (!options) {
        outcome.problems.push_back("the fix quotes no command a shell would run as written");
        return outcome;
    }
    std::vector<std::string> arguments = *options;
    const std::optional<std::string> named = namedOutput(arguments);
    if (named)
        arguments.pop_back();
    const fs::path output = outcome.output =
        scratchFolder("fix") / ("followed" + named.value_or(source.extension().string()));
    outcome.command = {"ffmpeg", "-nostdin", "-y", "-v", "error", "-i", source.string()};
    outcome.command.insert(outcome.command.end(), arguments.begin(), arguments.end());
    outcome.command.push_back(output.string());
    std::string err;
    if (runProgram(outcome.command, nullptr, &err) != 0) {
        outcome.problems.push_back("ffmpeg failed: " + err);
        return outcome;
    }
    // Every picture and sound frame decodes; a container that mislabels its picture gives none.
    std::string decodeErrors;
    if (runProgram({"ffmpeg", "-nostdin", "-v", "error", "-xerror", "-i", output.string(), "-map", "0:v?",
                    "-map", "0:a?", "-f", "null", "-"},
                   nullptr, &decodeErrors) != 0 ||
        !decodeErrors.empty())
        outcome.problems.push_back("the output does not decode: " + decodeErrors);
    if (captionTracks(output) != captionTracks(source))
        outcome.problems.push_back("caption tracks dropped");
    // An interlaced picture keeps the field it shows first: as its frames decode, as the output declares
    // it, and as the fields' motion shows it (where the detector could tell it on the source).
    const std::string scan = scanOf(source), followedScan = scanOf(output);
    if (rowID != "scan-type" && scan != followedScan)
        outcome.problems.push_back("the picture was " + scan + ", is " + followedScan);
    if (rowID != "scan-type" && scan.rfind("interlaced", 0) == 0) {
        // ffmpeg's MOV and MP4 writers declare no field order for AVC-Intra: a picture copied there,
        // where MXF cannot hold the sound a fix writes, keeps its fields but not their declaration.
        std::string profile;
        runProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=profile",
                    "-of", "csv=p=0", output.string()},
                   &profile);
        const bool copiedIntra = profile.find("Intra") != std::string::npos && output.extension() != ".mxf" &&
                                 std::adjacent_find(arguments.begin(), arguments.end(),
                                                    [](const std::string& a, const std::string& b) {
                                                        return a == "-c:v" && b == "copy";
                                                    }) != arguments.end();
        const std::string declared = declaredScanOf(output);
        if (declared != scan && !copiedIntra)
            outcome.problems.push_back("the picture is " + scan + ", the output declares " + declared);
        const std::string detected = detectedScanOf(source), followedDetected = detectedScanOf(output);
        if (followedDetected != detected && followedDetected != scan)
            outcome.problems.push_back("the fields' motion shows " + detected + " in the source, " +
                                       followedDetected + " in the output");
    }

    FileReport followed;
    try {
        followed = score(output, profiles);
    } catch (const std::exception& error) {
        outcome.problems.push_back(std::string("the output cannot be analysed: ") + error.what());
        return outcome;
    }
    if (!findReport(scored, profileID) || !findReport(followed, profileID)) {
        outcome.problems.push_back("no " + profileID + " report for the output");
        return outcome;
    }
    // Every profile and section of the report, not only the one mended.
    std::vector<const ProfileReport*> reports;
    for (const auto& report : followed.profiles)
        reports.push_back(&report);
    if (followed.sections)
        for (const auto& section : *followed.sections)
            reports.push_back(&section);
    for (const ProfileReport* after : reports) {
        std::map<std::string, Verdict> was;
        if (const ProfileReport* before = findReport(scored, after->profileID))
            for (const auto& row : before->checks)
                was.emplace(row.id, row.verdict);
        const std::string where = after->profileID == profileID ? "" : " (" + after->profileID + ")";
        for (const auto& row : after->checks) {
            const bool mendedRow = after->profileID == profileID && row.id == rowID;
            if (mendedRow && row.verdict != Verdict::pass && row.verdict != Verdict::info)
                outcome.problems.push_back("still " + describe(row));
            const auto earlier = was.find(row.id);
            if (!mendedRow && row.verdict == Verdict::fail &&
                (earlier == was.end() || earlier->second != Verdict::fail))
                outcome.problems.push_back("newly " + describe(row) + where);
            if (!mendedRow && row.verdict == Verdict::warn && earlier != was.end() &&
                earlier->second == Verdict::pass)
                outcome.problems.push_back("newly " + describe(row) + where);
        }
    }
    return outcome;
}

} // namespace trellmoor::test
