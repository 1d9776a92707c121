#include "support/FixCommand.h"

#include "kit/base/Text.h"
#include "kit/pipeline/Analyzer.h"
#include "support/Media.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>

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

// What ffprobe reads of a file without decoding it whole: its caption (subtitle) tracks, and its first
// picture stream's profile, the field order it declares and how its first frame decodes.
struct Streams {
    std::size_t captionTracks = 0;
    std::string profile;
    // "interlaced, upper field first", "interlaced, lower field first", "progressive"; empty without a
    // picture.
    std::string scan;
    // The field order the stream declares, read as FFmpeg names field orders (the field coded first,
    // then the field shown first): "interlaced, upper field first" for tt and bt, "… lower field first"
    // for bb and tb, "progressive", or "unknown".
    std::string declaredScan;
};

// What ffprobe shows of the file's streams and of the frames its first eight packets decode to, of every
// stream or of the streams `selection` picks.
Json probeStreams(const fs::path& file, const std::vector<std::string>& selection) {
    std::vector<std::string> command = {"ffprobe", "-v", "error"};
    command.insert(command.end(), selection.begin(), selection.end());
    command.insert(command.end(), {"-read_intervals", "%+#8", "-show_entries",
                                   "stream=codec_type,profile,field_order:frame=media_type,interlaced_frame,"
                                   "top_field_first",
                                   "-of", "json", file.string()});
    std::string out;
    runProgram(command, &out);
    const Json read = Json::parse(out, nullptr, false);
    return read.is_object() ? read : Json::object();
}

Streams readStreams(const fs::path& file) {
    Streams streams;
    const Json read = probeStreams(file, {});
    Json picture;
    for (const Json& stream : read.value("streams", Json::array())) {
        const std::string type = stream.value("codec_type", "");
        if (type == "subtitle")
            ++streams.captionTracks;
        if (type == "video" && picture.is_null())
            picture = stream;
    }
    if (picture.is_null())
        return streams;
    streams.profile = picture.value("profile", "");
    const std::string order = picture.value("field_order", "");
    if (order == "tt" || order == "bt")
        streams.declaredScan = "interlaced, upper field first";
    else if (order == "bb" || order == "tb")
        streams.declaredScan = "interlaced, lower field first";
    else
        streams.declaredScan = order == "progressive" ? order : "unknown";
    const auto firstFrame = [](const Json& frames) {
        for (const Json& frame : frames.value("frames", Json::array()))
            if (frame.value("media_type", "") == "video")
                return frame;
        return Json();
    };
    // A file interleaved by time starts its picture within its first packets; where one does not, its
    // picture's own first packets are read.
    Json first = firstFrame(read);
    if (first.is_null())
        first = firstFrame(probeStreams(file, {"-select_streams", "v:0"}));
    if (!first.is_null())
        streams.scan = first.value("interlaced_frame", 0) != 1  ? "progressive"
                       : first.value("top_field_first", 0) == 1 ? "interlaced, upper field first"
                                                                : "interlaced, lower field first";
    return streams;
}

// What decoding a whole file shows: the errors of its pictures and sounds (a container that mislabels
// its picture gives no frame), and, where asked, what the interlace detector makes of the first two
// seconds of its picture from the fields' motion alone: the class most frames fall in, "undetermined"
// where none does.
struct Decoded {
    std::string errors;
    std::string detectedScan;
};

Decoded decode(const fs::path& file, bool detectFields) {
    std::vector<std::string> command = {"ffmpeg", "-nostdin", "-v", "error", "-xerror", "-i", file.string()};
    // The detector's running counts go to standard output with each frame; the last frame's are the
    // totals.
    if (detectFields)
        command.insert(command.end(),
                       {"-filter_complex", "[0:v:0]trim=duration=2,idet,metadata=mode=print:file=-[fields]",
                        "-map", "[fields]", "-f", "null", "-"});
    command.insert(command.end(), {"-map", "0:v?", "-map", "0:a?", "-f", "null", "-"});
    Decoded decoded;
    std::string counts;
    if (runProgram(command, &counts, &decoded.errors) != 0 && decoded.errors.empty())
        decoded.errors = "ffmpeg failed";
    if (!detectFields)
        return decoded;
    const auto count = [&](const std::string& label) {
        const std::string key = "lavfi.idet.multiple." + label + "=";
        const std::size_t at = counts.rfind(key);
        return at == std::string::npos
                   ? 0.0
                   : Text::parseDouble(
                         counts.substr(at + key.size(), counts.find('\n', at) - at - key.size()))
                         .value_or(0);
    };
    const double upper = count("tff"), lower = count("bff"), progressive = count("progressive");
    if (upper > lower && upper > progressive)
        decoded.detectedScan = "interlaced, upper field first";
    else if (lower > upper && lower > progressive)
        decoded.detectedScan = "interlaced, lower field first";
    else
        decoded.detectedScan = progressive > upper && progressive > lower ? "progressive" : "undetermined";
    return decoded;
}

// Answers made once per process for each key, by whichever thread asks first; the others wait for its
// answer (or what it threw).
template <typename T> class Once {
public:
    T get(const std::string& key, const std::function<T()>& make) {
        std::promise<T> promise;
        std::shared_future<T> answer;
        bool mine = false;
        {
            std::lock_guard lock(mutex_);
            auto [at, added] = answers_.try_emplace(key);
            if (added) {
                at->second = promise.get_future().share();
                mine = true;
            }
            answer = at->second;
        }
        if (mine) {
            try {
                promise.set_value(make());
            } catch (...) {
                promise.set_exception(std::current_exception());
            }
        }
        return answer.get();
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::shared_future<T>> answers_;
};

// A file as it is now: its path, size and time of writing.
std::string fileKey(const fs::path& file) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    const auto written = fs::last_write_time(file, ec).time_since_epoch().count();
    return file.string() + "|" + std::to_string(size) + "|" + std::to_string(written);
}

// What a fix's command wrote, or how it failed.
struct Written {
    std::vector<std::string> command;
    fs::path output;
    bool failed = false;
    std::string errors;
};

// The same command on the same master writes the same file: it runs once for every case that quotes it,
// and what is read of a file, master or output, is read once for every case that reads it.
Once<Written> fixesRun;
Once<Streams> streamsRead;
Once<Decoded> filesDecoded;

Streams streamsOf(const fs::path& file) {
    return streamsRead.get(fileKey(file), [&] { return readStreams(file); });
}

Decoded decodedOf(const fs::path& file, bool detectFields) {
    return filesDecoded.get(fileKey(file) + (detectFields ? "|fields" : ""),
                            [&] { return decode(file, detectFields); });
}

// Whether the fields of `source`, interlaced, are to be kept by the fix of `rowID`.
bool fieldsKept(const Streams& source, const std::string& rowID) {
    return rowID != "scan-type" && source.scan.rfind("interlaced", 0) == 0;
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
    static Once<FileReport> scored;
    std::string key = fileKey(file);
    for (const Profile& profile : profiles)
        key += "|" + Json(profile).dump();
    return scored.get(key, [&] { return Analyzer::analyze(file, profiles, false, false, nullptr).report; });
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
    const std::string extension = named.value_or(source.extension().string());
    const Written written =
        fixesRun.get(fileKey(source) + "\n" + Text::join(arguments, "\n") + "\n" + extension, [&] {
            Written run;
            run.output = scratchFolder("fix") / ("followed" + extension);
            run.command = {"ffmpeg", "-nostdin", "-y", "-v", "error", "-i", source.string()};
            run.command.insert(run.command.end(), arguments.begin(), arguments.end());
            run.command.push_back(run.output.string());
            run.failed = runProgram(run.command, nullptr, &run.errors) != 0;
            return run;
        });
    const fs::path output = outcome.output = written.output;
    outcome.command = written.command;
    if (written.failed) {
        outcome.problems.push_back("ffmpeg failed: " + written.errors);
        return outcome;
    }
    // The output is analysed while it is checked.
    std::future<FileReport> analysed =
        std::async(std::launch::async, [&output, &profiles] { return score(output, profiles); });
    // An interlaced picture keeps the field it shows first: as its frames decode, as the output declares
    // it, and as the fields' motion shows it (where the detector could tell it on the source).
    const Streams was = streamsOf(source), is = streamsOf(output);
    const std::string& scan = was.scan;
    const bool keepFields = fieldsKept(was, rowID);
    // Every picture and sound frame decodes; a container that mislabels its picture gives none.
    const Decoded decoded = decodedOf(output, keepFields);
    if (!decoded.errors.empty())
        outcome.problems.push_back("the output does not decode: " + decoded.errors);
    if (is.captionTracks != was.captionTracks)
        outcome.problems.push_back("caption tracks dropped");
    if (rowID != "scan-type" && scan != is.scan)
        outcome.problems.push_back("the picture was " + scan + ", is " + is.scan);
    if (keepFields) {
        // ffmpeg's MOV and MP4 writers declare no field order for AVC-Intra: a picture copied there,
        // where MXF cannot hold the sound a fix writes, keeps its fields but not their declaration.
        const bool copiedIntra = is.profile.find("Intra") != std::string::npos &&
                                 output.extension() != ".mxf" &&
                                 std::adjacent_find(arguments.begin(), arguments.end(),
                                                    [](const std::string& a, const std::string& b) {
                                                        return a == "-c:v" && b == "copy";
                                                    }) != arguments.end();
        if (is.declaredScan != scan && !copiedIntra)
            outcome.problems.push_back("the picture is " + scan + ", the output declares " + is.declaredScan);
        const std::string detected = decodedOf(source, true).detectedScan;
        if (decoded.detectedScan != detected && decoded.detectedScan != scan)
            outcome.problems.push_back("the fields' motion shows " + detected + " in the source, " +
                                       decoded.detectedScan + " in the output");
    }

    FileReport followed;
    try {
        followed = analysed.get();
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

void sideBySide(std::size_t count, const std::function<void(std::size_t)>& work) {
    const std::size_t width =
        std::min(count, std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 1, 4));
    std::atomic<std::size_t> next = 0;
    std::vector<std::future<void>> workers;
    for (std::size_t w = 0; w < width; ++w)
        workers.push_back(std::async(std::launch::async, [&] {
            for (std::size_t i = next++; i < count; i = next++)
                work(i);
        }));
    for (auto& worker : workers)
        worker.get();
}

std::vector<FixOutcome> followAll(const std::vector<FixCase>& cases) {
    std::vector<FixOutcome> followed(cases.size());
    sideBySide(cases.size(), [&](std::size_t i) {
        const FixCase& c = cases[i];
        const std::vector<Profile> profiles = {c.profile};
        // What the checks read of the master is read while it is analysed.
        std::future<void> read = std::async(std::launch::async, [&c] {
            if (fieldsKept(streamsOf(c.file), c.row))
                decodedOf(c.file, true);
        });
        const FileReport scored = score(c.file, profiles);
        read.get();
        followed[i] = followFix(c.file, scored, profiles, c.profileID, c.row);
    });
    return followed;
}

} // namespace trellmoor::test
