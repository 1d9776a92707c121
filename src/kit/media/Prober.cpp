#include "kit/media/Prober.h"

#include "kit/base/Regex.h"
#include "kit/base/Text.h"
#include "kit/media/FFTool.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <fcntl.h>
#include <future>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace trellmoor {

namespace fs = std::filesystem;

namespace {

// Every child run of probing gets the same generous limit.
constexpr double toolTimeout = 600;

// Declared ahead of its definition because `videoPackets` already calls it.
template <class T> T decodeListing(const std::string& output);

// The first video stream's packets as ffprobe lists them.
FFPacketsOutput videoPackets(const fs::path& ffprobe, const fs::path& url, std::stop_token stop) {
    // No `duration_time` is requested here, so `packetStats` takes a video packet's length from
    // the nominal frame rate instead.
    auto result = FFTool::run(ffprobe,
                              {"-v", "error", "-print_format", "json", "-select_streams", "v:0",
                               "-show_entries", "packet=pts_time,dts_time,size", url.string()},
                              false, toolTimeout, {}, stop);
    return decodeListing<FFPacketsOutput>(result.out);
}

// The whole text as a finite number: no surrounding white space, no trailing characters. Infinities
// and NaN count as no value, so nothing derived from them reaches a stored description.
std::optional<double> toDouble(std::string_view text) {
    // The ends are tested before parsing, so the rule holds whatever white space the parser itself
    // would accept. The casts are needed because `std::isspace` is undefined for negative `char`
    // values.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front())) ||
        std::isspace(static_cast<unsigned char>(text.back())))
        return std::nullopt;
    auto value = Text::parseDouble(text);
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    return value;
}

// An absent field and a text that is not a finite number give the same result, so callers need
// only one fallback.
std::optional<double> toDouble(const std::optional<FFString>& text) {
    return text ? toDouble(text->value) : std::nullopt;
}

std::optional<std::int64_t> toInt(const std::optional<FFString>& text) {
    return text ? text->intValue() : std::nullopt;
}

std::optional<FFString> ffString(const Json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null())
        return std::nullopt;
    FFString value;
    from_json(*it, value);
    return value;
}

// ffprobe copies names and tags from the file byte for byte; replacing invalid UTF-8 keeps a file with
// an odd name or tag readable instead of failing its whole listing.
template <class T> T decodeListing(const std::string& output) {
    try {
        // Parsing and conversion share one try block, so a `JsonError` from either gets the same
        // prefix and keeps its type.
        return JsonIO::read<T>(parseJson(Text::sanitizeUtf8(output)));
    } catch (const JsonError& e) {
        throw JsonError(std::string("Could not read ffprobe's description of the file: ") + e.what());
    }
}

// The key must match exactly, including its case. An empty tag comes back as an empty string, so a
// caller that wants real text has to test for that, as `startTimecode` does.
std::optional<std::string> tag(const std::optional<std::map<std::string, std::string>>& tags,
                               const char* key) {
    if (!tags)
        return std::nullopt;
    auto it = tags->find(key);
    if (it == tags->end())
        return std::nullopt;
    return it->second;
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// A stream's place on the file's timeline: its listed start, else its first packet's; its end from its
// listed duration, else from its last packet (from its last packet first when the listed duration is only
// an estimate). `fileStart` is the container's own start time. No end lies past the container's duration
// (a last sound packet is padded beyond the samples it carries).
void place(const FFProbeOutput::Stream& s, const std::optional<Prober::PacketStats>& packets,
           double fileStart, double containerDuration, bool durationEstimated, std::optional<double>& start,
           std::optional<double>& end) {
    // Still on the file's own clock here; it is moved to the container's start only after the
    // packets have had their chance to supply it.
    start = toDouble(s.start_time);
    if (!start && packets)
        start = packets->firstTime;
    // A stream listed at 10.5 in a container that starts at 10 is placed at 0.5.
    if (start)
        *start -= fileStart;
    const auto duration = toDouble(s.duration);
    // The packets' end is on the file's clock, so `fileStart` comes off it. The other branch must
    // not subtract again, because `start` has already been shifted.
    if (packets && packets->endTime && (durationEstimated || !duration || !start))
        end = *packets->endTime - fileStart;
    else if (duration && start)
        end = *start + *duration;
    // A container duration of 0 means unknown and sets no limit. With a 10 s container, a last
    // sound packet ending at 10.02 is cut back to 10.
    if (end && containerDuration > 0)
        end = std::min(*end, containerDuration);
}

// The rate of a stream measured from its packets: their bits over the time they span.
std::optional<double> measuredKbps(const Prober::PacketStats& packets, double fallbackSeconds) {
    // The fallback serves when no packet has a time, or when first and last time leave no span;
    // without it a single untimed reading could not be turned into a rate.
    double seconds = fallbackSeconds;
    if (packets.firstTime && packets.endTime && *packets.endTime > *packets.firstTime)
        seconds = *packets.endTime - *packets.firstTime;
    // Written as a negation so that NaN is refused along with zero and negative spans, before the
    // division.
    if (!(seconds > 0))
        return std::nullopt;
    // For example, 40,000,000 bits over 10 seconds give 4000 kbit/s.
    const double kbps = packets.totalBits / seconds / 1000;
    return std::isfinite(kbps) ? std::optional<double>(kbps) : std::nullopt;
}

// Prefers the average rate and turns to `r_frame_rate` when that one is unreadable or "0/0". A
// result of 0 stands for unknown, and `packetStats` then skips its cadence test.
double nominalRate(const FFProbeOutput::Stream& s) {
    auto rate = Prober::parseRate(s.avg_frame_rate);
    if (!rate)
        rate = Prober::parseRate(s.r_frame_rate);
    return rate.value_or(0);
}

// What the packets and the header trace add to a stream's description (absent when not read yet).
struct VideoListings {
    std::optional<Prober::PacketStats> packets;
    // Absent when the headers were not traced or the trace told nothing; set with `present` false
    // when the headers say outright that there are no such parameters.
    std::optional<HRDInfo> hrd;
    bool hdr = false;    // read the HDR metadata a transfer function calls for
    bool fields = false; // read how AVC-Intra codes its pictures where the stream declares no field order
};

// Starts child processes only for the readings that `listed.hdr` and `listed.fields` ask for. With
// a default `VideoListings` it just rearranges what the stream declares, which makes the early
// description quick.
VideoStreamInfo videoInfo(const FFProbeOutput::Stream& s, const fs::path& ffprobe,
                          const VideoListings& listed, const fs::path& path, std::stop_token stop,
                          double containerDuration, double fileStart) {
    VideoStreamInfo v;
    v.codec = s.codec_name.value_or("unknown");
    v.rawCodecName = v.codec;
    v.proresProfile = Prober::proresProfile(s.codec_tag_string, s.profile);
    v.encoderProfile = s.profile;
    v.level = s.level;
    v.width = s.width.value_or(0);
    v.height = s.height.value_or(0);
    v.pixFmt = s.pix_fmt.value_or("unknown");
    v.chroma = Prober::chroma(s.pix_fmt);
    v.sampleAspect = s.sample_aspect_ratio;
    v.fieldOrder = s.field_order;
    // An unknown rate is 0 here, whereas `declaredFrameRate` below stays absent, so the two need
    // different tests.
    v.nominalFrameRate = nominalRate(s);
    v.declaredFrameRate = Prober::parseRate(s.r_frame_rate);

    const std::optional<Prober::PacketStats>& packets = listed.packets;
    // The container's own count wins. The packet count stands in for it and includes packets that
    // carry no time.
    v.frameCount = toInt(s.nb_frames);
    if (!v.frameCount && packets)
        v.frameCount = packets->packetCount;
    // Has to be set before the bit rate, since `measuredKbps` uses it as the span when the
    // packets' times give none.
    v.durationSeconds = toDouble(s.duration).value_or(containerDuration);
    if (auto bitRate = toDouble(s.bit_rate)) {
        // ffprobe lists bits per second; the description holds kilobits, so 8000000 becomes 8000.
        v.bitrateKbps = *bitRate / 1000;
    } else if (packets) {
        v.bitrateKbps = measuredKbps(*packets, v.durationSeconds);
        // The flag tells a measured rate from a declared one, so it is set only when the
        // measurement gave a value.
        if (v.bitrateKbps)
            v.bitrateMeasured = true;
    }
    // The `false` makes a listed video duration win over the packets' end whenever the stream also
    // has a start.
    place(s, packets, fileStart, containerDuration, false, v.startSeconds, v.endSeconds);
    if (packets) {
        v.isVFR = packets->verdict;
        v.vfrDetail = packets->detail;
        v.bitratePerSecondKbps = packets->perSecondKbps;
    }
    v.hrd = listed.hrd;
    v.colorTransfer = s.color_transfer;
    v.colorRange = s.color_range;
    v.colorSpace = s.color_space;
    v.colorPrimaries = s.color_primaries;
    v.closedCaptions = s.closed_captions && *s.closed_captions > 0;
    v.bitDepth = Prober::pictureBitDepth(s.pix_fmt);
    std::string transfer = s.color_transfer.value_or("");
    // `hdr` is set for these two transfer functions even when reading the frame fails, so its
    // presence marks an HDR transfer and its members may still be empty.
    if (listed.hdr && (transfer == "smpte2084" || transfer == "arib-std-b67"))
        v.hdr = Prober::hdrMetadata(ffprobe, path, stop).value_or(HDRMetadata{});
    // AVC-Intra carries no field order of its own, and MOV and MP4 add none: its first frame tells.
    if (listed.fields && v.isAvcIntra() && !v.declaresFields())
        v.codedFieldOrder = Prober::codedFieldOrder(ffprobe, path, stop);
    return v;
}

// `durationEstimated`: the container keeps no duration per stream, so ffprobe estimates a sound stream's.
// `listPackets`: the packets may be listed where the stream leaves out what they tell.
AudioStreamInfo audioInfo(const FFProbeOutput::Stream& s, std::int64_t streamCount, const fs::path& ffprobe,
                          const fs::path& path, std::stop_token stop, double containerDuration,
                          double fileStart, bool durationEstimated, bool listPackets) {
    AudioStreamInfo a;
    a.rawCodecName = s.codec_name.value_or("unknown");
    // The PCM variants share one name for callers, while `rawCodecName` keeps the exact one:
    // "pcm_s24le" becomes "pcm". The bit depth below must therefore be read from the raw name.
    a.codec = Text::startsWith(a.rawCodecName, "pcm") ? "pcm" : a.rawCodecName;
    a.sampleRate = toInt(s.sample_rate).value_or(0);
    a.channels = s.channels.value_or(0);
    a.bitDepth = Prober::bitDepth(a.rawCodecName, toInt(s.bits_per_raw_sample));
    a.streamCount = streamCount;
    // Left absent when not listed, unlike the video duration, because its absence is one of the
    // reasons to list the packets.
    a.durationSeconds = toDouble(s.duration);
    a.channelLayout = s.channel_layout;

    // Matroska and WebM declare neither for a stream, and MPEG streams' durations are estimates: the
    // packets tell both.
    const auto bitRate = toDouble(s.bit_rate);
    std::optional<Prober::PacketStats> packets;
    // Listing reads the stream's packets across the file, so it is skipped when the stream already
    // declares a rate and a duration that is not an estimate.
    if (listPackets && (!bitRate || !a.durationSeconds || durationEstimated)) {
        try {
            packets = Prober::audioPacketStats(ffprobe, path, stop);
        } catch (const std::exception&) {
            // Without the listing the declared figures stand alone.
        }
    }
    if (bitRate) {
        a.bitrateKbps = *bitRate / 1000;
    } else if (packets) {
        // A fallback of 0 means that packets without a usable time span give no rate at all,
        // rather than one over a guessed duration.
        a.bitrateKbps = measuredKbps(*packets, 0);
        if (a.bitrateKbps)
            a.bitrateMeasured = true;
    }
    // With `durationEstimated` set, the packets' end takes precedence over the listed duration; if
    // the packets could not be read, the listed duration is used after all.
    place(s, packets, fileStart, containerDuration, durationEstimated, a.startSeconds, a.endSeconds);
    return a;
}

// A whole number from side data: a JSON integer, or a float without a fraction.
std::optional<std::int64_t> wholeNumber(const Json& entry, const char* key) {
    auto it = entry.find(key);
    if (it == entry.end())
        return std::nullopt;
    // Numbers written as strings are not accepted. 1000 and 1000.0 both give 1000, while 1000.5
    // gives no value.
    if (it->is_number()) {
        double value = it->get<double>();
        if (std::isfinite(value) && value == std::trunc(value))
            return Text::toInt64(value);
    }
    return std::nullopt;
}

// A side-data value that ffprobe prints as "num/den", as a plain number text, or as a JSON number.
std::optional<double> ratio(const Json& entry, const char* key) {
    auto it = entry.find(key);
    if (it == entry.end())
        return std::nullopt;
    if (it->is_number()) {
        double value = it->get<double>();
        return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
    }
    if (!it->is_string())
        return std::nullopt;
    // "34000/50000" splits into two numbers and gives 0.68, while "1000" yields a single number
    // that is returned as it is.
    std::vector<double> numbers;
    for (const auto& piece : Text::split(it->get<std::string>(), '/')) {
        if (auto value = toDouble(piece))
            numbers.push_back(*value);
    }
    if (numbers.empty())
        return std::nullopt;
    if (numbers.size() == 2 && numbers[1] != 0)
        return numbers[0] / numbers[1];
    return numbers[0];
}

// An empty array passes, so a caller that wants the first element must test for emptiness itself.
// Checking each element up front lets callers look up keys without testing kinds again.
bool isListOfObjects(const Json& value) {
    return value.is_array() &&
           std::all_of(value.begin(), value.end(), [](const Json& e) { return e.is_object(); });
}

} // namespace

// MARK: ffprobe listings

std::optional<std::int64_t> FFString::intValue() const {
    // Steps over one leading sign. If nothing follows, the text was empty or a lone sign, and the
    // next test turns both away.
    std::size_t digits = (!value.empty() && (value[0] == '+' || value[0] == '-')) ? 1 : 0;
    if (digits == value.size())
        return std::nullopt;
    // Insisting on digits to the very end refuses fractions, exponents and trailing units, so
    // "48000.5" and "48000 Hz" have no value.
    for (std::size_t i = digits; i < value.size(); ++i) {
        if (value[i] < '0' || value[i] > '9')
            return std::nullopt;
    }
    return Text::parseInt(value);
}

// Accepts a number whether it was printed as a JSON string or as a JSON number, so the rest of the
// code deals with text alone.
void from_json(const Json& j, FFString& v) {
    if (j.is_string()) {
        v.value = j.get<std::string>();
    } else if (j.is_number_unsigned()) {
        // Unsigned is tested before the general integer case, so values above the signed 64-bit
        // maximum keep their digits.
        v.value = std::to_string(j.get<std::uint64_t>());
    } else if (j.is_number_integer()) {
        v.value = std::to_string(j.get<std::int64_t>());
    } else if (j.is_number_float()) {
        // `to_chars` writes the shortest text that reads back as the same double and ignores the
        // locale, so the decimal separator stays a point. 64 characters are ample for that form.
        char buffer[64];
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, j.get<double>());
        v.value = ec == std::errc() ? std::string(buffer, end) : std::string();
    } else {
        // Booleans, arrays, objects and null leave an empty text, which the number readers treat
        // as no value. Clearing also drops whatever the object held before.
        v.value.clear();
    }
}

// Each field is optional, so a sparse container description still decodes.
void from_json(const Json& j, FFProbeOutput::Format& v) {
    v.format_name = jsonOptional<std::string>(j, "format_name");
    v.duration = ffString(j, "duration");
    v.size = ffString(j, "size");
    v.bit_rate = ffString(j, "bit_rate");
    v.tags = jsonOptional<std::map<std::string, std::string>>(j, "tags");
    v.start_time = ffString(j, "start_time");
}

void from_json(const Json& j, FFProbeOutput::Disposition& v) {
    v.attached_pic = jsonOptional<std::int64_t>(j, "attached_pic");
}

// `index` is the one required field: a stream without it fails the whole listing. The others may
// be missing, because which ones ffprobe prints depends on the kind of stream and the container.
void from_json(const Json& j, FFProbeOutput::Stream& v) {
    v.index = jsonRequired<std::int64_t>(j, "index");
    v.codec_type = jsonOptional<std::string>(j, "codec_type");
    v.codec_name = jsonOptional<std::string>(j, "codec_name");
    v.codec_tag_string = jsonOptional<std::string>(j, "codec_tag_string");
    v.profile = jsonOptional<std::string>(j, "profile");
    v.disposition = jsonOptional<FFProbeOutput::Disposition>(j, "disposition");
    v.width = jsonOptional<std::int64_t>(j, "width");
    v.height = jsonOptional<std::int64_t>(j, "height");
    v.pix_fmt = jsonOptional<std::string>(j, "pix_fmt");
    v.sample_aspect_ratio = jsonOptional<std::string>(j, "sample_aspect_ratio");
    v.field_order = jsonOptional<std::string>(j, "field_order");
    v.level = jsonOptional<std::int64_t>(j, "level");
    v.avg_frame_rate = jsonOptional<std::string>(j, "avg_frame_rate");
    v.r_frame_rate = jsonOptional<std::string>(j, "r_frame_rate");
    v.nb_frames = ffString(j, "nb_frames");
    v.duration = ffString(j, "duration");
    v.bit_rate = ffString(j, "bit_rate");
    v.sample_rate = ffString(j, "sample_rate");
    v.channels = jsonOptional<std::int64_t>(j, "channels");
    v.channel_layout = jsonOptional<std::string>(j, "channel_layout");
    v.bits_per_raw_sample = ffString(j, "bits_per_raw_sample");
    v.color_transfer = jsonOptional<std::string>(j, "color_transfer");
    v.color_range = jsonOptional<std::string>(j, "color_range");
    v.color_space = jsonOptional<std::string>(j, "color_space");
    v.color_primaries = jsonOptional<std::string>(j, "color_primaries");
    v.closed_captions = jsonOptional<std::int64_t>(j, "closed_captions");
    v.tags = jsonOptional<std::map<std::string, std::string>>(j, "tags");
    v.start_time = ffString(j, "start_time");
}

// A missing stream list becomes an empty one, so callers can loop without a test. `format` stays
// optional and has to be checked before use.
void from_json(const Json& j, FFProbeOutput& v) {
    v.format = jsonOptional<FFProbeOutput::Format>(j, "format");
    v.streams = jsonOptional<std::vector<FFProbeOutput::Stream>>(j, "streams")
                    .value_or(std::vector<FFProbeOutput::Stream>{});
}

// None of the fields is required; `packetStats` decides packet by packet what can be used.
void from_json(const Json& j, FFPacketsOutput::Packet& v) {
    v.pts_time = ffString(j, "pts_time");
    v.dts_time = ffString(j, "dts_time");
    v.size = ffString(j, "size");
    v.duration_time = ffString(j, "duration_time");
}

// As with the streams, a missing list counts as empty, which makes a file without video give zero
// packets rather than an error.
void from_json(const Json& j, FFPacketsOutput& v) {
    v.packets = jsonOptional<std::vector<FFPacketsOutput::Packet>>(j, "packets")
                    .value_or(std::vector<FFPacketsOutput::Packet>{});
}

namespace Prober {

// The message is built from `kind_` before the member takes it over, because the base class is
// initialised before the members.
NotAFileError::NotAFileError(fs::path path_, std::string kind_)
    : Error("This is " + kind_ + ", not a media file: only regular files can be analysed."),
      path(std::move(path_)), kind(std::move(kind_)) {}

// The base receives `reason_` first and the member moves it afterwards, so both the message and
// `reason` hold the text.
UnreadableFileError::UnreadableFileError(std::string reason_, std::string detail_)
    : Error(reason_), reason(std::move(reason_)), detail(std::move(detail_)) {}

// Puts a failed ffprobe run into words a user can act on. No value means no plain wording fits,
// and the caller still has the original error.
std::optional<std::string> plainReason(const fs::path& file, const FFToolError& error) {
    // The other kinds of tool error say nothing about the file's contents.
    if (error.kind != FFToolError::Kind::failed)
        return std::nullopt;
    // The size is tested before ffprobe's words, so an empty file gets the more exact reason. On
    // failure `file_size` returns a huge value and sets `ec`, so a file that cannot be examined is
    // not called empty.
    std::error_code ec;
    if (fs::file_size(file, ec) == 0 && !ec)
        return "The file is empty.";
    // ffprobe's words when no demuxer finds media in the bytes, or an MP4 or MOV ends before its index.
    if (contains(error.stderrText, "Invalid data found when processing input") ||
        contains(error.stderrText, "moov atom not found"))
        return "This is not a media file ffprobe can read, or it is cut short before its index.";
    return std::nullopt;
}

// MARK: Probe pass

namespace {

// `probe`, or with `listings` false only what the container and its streams declare.
MediaInfo probeFile(const fs::path& url, std::stop_token stop, const std::function<void(MediaInfo)>& declared,
                    bool listings);

} // namespace

// Having no callback makes `probeFile` start the packet listing beside the stream listing, which
// is the quicker order for the complete result.
MediaInfo probe(const fs::path& url, std::stop_token stop) {
    return probeFile(url, stop, {}, true);
}

// `declared` is called once, on the calling thread, after the streams are listed and before the
// slower readings are awaited. An empty function behaves like the overload without one.
MediaInfo probe(const fs::path& url, std::stop_token stop, const std::function<void(MediaInfo)>& declared) {
    return probeFile(url, stop, declared, true);
}

// Leaves out the packets, the header trace and the frame readings, so the fields they would fill
// stay absent or hold only declared figures.
MediaInfo declaredStreams(const fs::path& url, std::stop_token stop) {
    return probeFile(url, stop, {}, false);
}

namespace {

MediaInfo probeFile(const fs::path& url, std::stop_token stop, const std::function<void(MediaInfo)>& declared,
                    bool listings) {
    // An absolute path never starts with "-" or a protocol name, so ffmpeg reads it as a plain file.
    std::error_code ec;
    // The error code keeps a failure here from throwing; the path is then used as it was given.
    fs::path path = fs::absolute(url, ec);
    if (ec)
        path = url;

    // `stat` follows symbolic links, so a link to a regular file passes. If it fails, for instance
    // because the file does not exist, the check is passed over and ffprobe reports the problem.
    struct stat entry {};
    if (::stat(path.c_str(), &entry) == 0 && !S_ISREG(entry.st_mode)) {
        // Decided before any tool opens the path: reading a named pipe, for example, could wait
        // for a writer that never comes.
        const char* kind = S_ISFIFO(entry.st_mode)                            ? "a named pipe"
                           : S_ISCHR(entry.st_mode) || S_ISBLK(entry.st_mode) ? "a device"
                           : S_ISDIR(entry.st_mode)                           ? "a folder"
                           : S_ISSOCK(entry.st_mode)                          ? "a socket"
                                                                              : "something other than a file";
        throw NotAFileError(path, kind);
    }

    auto ffprobe = FFTool::find("ffprobe");
    if (!ffprobe)
        throw FFToolError::notFound("ffprobe");
    // The video packets are listed beside the streams: a file has video more often than not, and the
    // listing of a file without video is empty. A caller waiting for the declared streams gets them
    // sooner with their listing started alone, as starting a program takes much of its time, and the
    // packets' listing starts once it ends.
    std::future<FFPacketsOutput> packetListing;
    // The task refers to `ffprobe`, `path` and `stop` instead of copying them. That holds because
    // the three are declared before `packetListing`, and a future from `std::async` waits for its
    // task when destroyed, even while an exception leaves the function. Keep that order.
    auto startPacketListing = [&] {
        packetListing = std::async(std::launch::async, [&] { return videoPackets(*ffprobe, path, stop); });
    };
    if (listings && !declared)
        startPacketListing();
    // Nothing catches a failure here: without the stream list there is nothing to describe.
    auto listing = FFTool::run(
        *ffprobe, {"-v", "error", "-print_format", "json", "-show_format", "-show_streams", path.string()},
        false, toolTimeout, {}, stop);
    if (listings && declared)
        startPacketListing();
    auto output = decodeListing<FFProbeOutput>(listing.out);

    // 0 stands for an unknown duration from here on, and the code that uses it tests for a value
    // above 0.
    double containerDuration = output.format ? toDouble(output.format->duration).value_or(0) : 0;
    // Stream times count from the container's start; without one, from the earliest stream's.
    double fileStart = std::numeric_limits<double>::infinity();
    // With a container start listed, the streams' own starts are not consulted at all.
    if (output.format && toDouble(output.format->start_time)) {
        fileStart = *toDouble(output.format->start_time);
    } else {
        // A stream without a start leaves the minimum unchanged. With streams at 1.4 and 1.48 the
        // file starts at 1.4, and they are later placed at 0 and about 0.08.
        for (const auto& stream : output.streams)
            fileStart = std::min(fileStart, toDouble(stream.start_time).value_or(fileStart));
    }
    // Still infinite when neither the container nor a stream lists a start; zero then leaves times
    // unshifted.
    if (!std::isfinite(fileStart))
        fileStart = 0;

    // These pointers, like `mainVideo`, point into `output.streams`, so that vector must not
    // change while they are in use.
    std::vector<const FFProbeOutput::Stream*> audioStreams;
    const FFProbeOutput::Stream* mainVideo = nullptr;
    std::vector<SubtitleStreamInfo> subtitles;
    for (const auto& stream : output.streams) {
        std::string type = stream.codec_type.value_or("");
        if (type == "audio") {
            audioStreams.push_back(&stream);
        } else if (type == "video" && !mainVideo) {
            // An attached picture is cover art. Skipping it leaves `mainVideo` null, so a real
            // video stream later in the list can still be chosen.
            bool attached = stream.disposition && stream.disposition->attached_pic.value_or(0) != 0;
            if (!attached)
                mainVideo = &stream;
        } else if (type == "subtitle") {
            subtitles.push_back(
                {stream.index, stream.codec_name.value_or("unknown"), tag(stream.tags, "language")});
        }
    }

    // What the file itself tells, read once for either description.
    MediaInfo file;
    file.url = path;
    // The file system's answer comes first, and ffprobe's printed size serves only if that fails.
    // The cap keeps the conversion to a signed number from overflowing.
    auto size = fs::file_size(path, ec);
    if (!ec)
        file.fileSizeBytes = static_cast<std::int64_t>(std::min<std::uintmax_t>(
            size, static_cast<std::uintmax_t>(std::numeric_limits<std::int64_t>::max())));
    else if (output.format)
        file.fileSizeBytes = toInt(output.format->size).value_or(0);
    file.formatName = output.format ? output.format->format_name.value_or("unknown") : "unknown";
    // "clip.MOV" has the extension ".MOV" and is passed on as "mov". The emptiness test is needed
    // because `substr(1)` throws on an empty string.
    std::string ext = path.extension().string();
    file.containerKind = containerKind(file.formatName, Text::toLower(ext.empty() ? ext : ext.substr(1)));
    // The order of these atoms has a meaning only in MP4 and MOV, so for other containers the
    // field keeps its initial state.
    if (file.containerKind == "mp4" || file.containerKind == "mov")
        file.moovBeforeMdat = moovBeforeMdat(path);
    file.startTimecode = startTimecode(output);
    file.subtitleStreams = std::move(subtitles);
    file.analysisVersion = MediaInfo::currentAnalysisVersion;

    // The description from what the listings have found: the streams alone, or with the rest.
    auto describe = [&](const VideoListings& listed, bool listAudioPackets) {
        // A copy, because `describe` can run twice: once for the caller's callback and once for
        // the final result.
        MediaInfo info = file;
        if (mainVideo)
            info.video = videoInfo(*mainVideo, *ffprobe, listed, path, stop, containerDuration, fileStart);
        if (!audioStreams.empty()) {
            // Only the first audio stream is described in full, which matches the "a:0" that
            // `audioPacketStats` selects. "mpg" marks the listed sound duration as an estimate.
            info.audio = audioInfo(*audioStreams.front(), static_cast<std::int64_t>(audioStreams.size()),
                                   *ffprobe, path, stop, containerDuration, fileStart,
                                   info.containerKind == "mpg", listAudioPackets);
            // Separate tracks may carry one programme between them (broadcast masters' mono tracks).
            if (audioStreams.size() > 1) {
                // Filled only when there are several audio streams, so an absent list means that
                // the main description covers the whole sound.
                info.audio->tracks.emplace();
                for (const auto* stream : audioStreams)
                    info.audio->tracks->push_back(
                        {stream->channels.value_or(0), stream->channel_layout, toDouble(stream->duration)});
            }
        }
        // The container's duration goes first, then the video's. A sound-only file without a
        // container duration keeps the initial value.
        if (containerDuration > 0)
            info.durationSeconds = containerDuration;
        else if (info.video)
            info.durationSeconds = info.video->durationSeconds;
        return info;
    };

    // Returns before further work is started; the packet listing was not started either, since
    // both its conditions require `listings`.
    if (!listings)
        return describe({}, false);
    // Only H.264 and HEVC carry the rate their decoder's buffer is declared for; the headers of their
    // first frame are traced beside the packets' listing, which reads the whole file and ends later.
    std::future<std::optional<HRDInfo>> headerTrace;
    // An empty name when there is no video, which also rules out the header trace below.
    const std::string codec = mainVideo ? mainVideo->codec_name.value_or("") : "";
    const bool declaresRate = codec == "h264" || codec == "hevc";
    // `path` is held by reference, under the same rule as for the packets: it is declared earlier,
    // and the future waits for its task before `path` goes away.
    if (declaresRate)
        headerTrace = std::async(std::launch::async, [&path, stop] { return Prober::hrdInfo(path, stop); });
    // Called while the packets and headers are still being read. The empty listings keep
    // `describe` from starting a tool, so the caller gets its first result without waiting for
    // either.
    if (declared)
        declared(describe({}, false));
    VideoListings listed;
    listed.hdr = true;
    listed.fields = true;
    if (mainVideo) {
        try {
            // `get` rethrows here whatever went wrong on the other thread, and it can be called
            // only once. The nominal rate supplies both the packet length and the expected
            // cadence.
            listed.packets = Prober::packetStats(packetListing.get(), nominalRate(*mainVideo));
        } catch (const std::exception&) {
            // Without the packet listing the declared figures stand alone.
        }
        // Sits outside the try because `hrdInfo` already turns a failed ffmpeg run into an absent
        // value. The condition has to match the one that started the task, as `get` needs a future
        // that holds one.
        if (declaresRate)
            listed.hrd = headerTrace.get();
    }
    // The complete pass also allows the audio packet listing, which runs only now, inside
    // `audioInfo`.
    return describe(listed, true);
}

} // namespace

// ffprobe gives one list of names to a whole family, such as "mov,mp4,m4a,3gp,3g2,mj2", so the
// extension has to tell the members apart. `ext` is expected in lower case and without its dot. A
// name outside these families is returned unchanged.
std::string containerKind(const std::string& formatName, const std::string& ext) {
    if (contains(formatName, "mp4") || contains(formatName, "mov"))
        return ext == "mov" ? "mov" : "mp4";
    if (contains(formatName, "mxf"))
        return "mxf";
    if (contains(formatName, "webm") || contains(formatName, "matroska"))
        return ext == "webm" ? "webm" : "mkv";
    if (contains(formatName, "mpeg"))
        return "mpg";
    return formatName;
}

// Reads "30000/1001" as about 29.97 and "25" as 25. "0/0" is how ffprobe writes an unknown rate,
// so it gives no value.
std::optional<double> parseRate(const std::optional<std::string>& text) {
    if (!text || text->empty() || *text == "0/0")
        return std::nullopt;
    std::vector<std::string> pieces;
    for (auto& piece : Text::split(*text, '/')) {
        if (!piece.empty())
            pieces.push_back(std::move(piece));
    }
    // A fraction with an unreadable part or a zero denominator drops through to the last line,
    // where the slash makes it fail as a plain number. "25/0" therefore has no value.
    if (pieces.size() == 2) {
        auto numerator = toDouble(pieces[0]);
        auto denominator = toDouble(pieces[1]);
        if (numerator && denominator && *denominator != 0)
            return *numerator / *denominator;
    }
    return toDouble(*text);
}

// MARK: Packet pass

PacketStats packetStats(const fs::path& ffprobe, const fs::path& url, double nominalFPS,
                        std::stop_token stop) {
    // Unlike the call in `probeFile`, this one lists and measures in turn on the calling thread,
    // and a failed listing reaches the caller.
    return packetStats(videoPackets(ffprobe, url, stop), nominalFPS);
}

// Asks for each packet's own duration, since sound has no frame rate from which to derive it.
PacketStats audioPacketStats(const fs::path& ffprobe, const fs::path& url, std::stop_token stop) {
    auto result = FFTool::run(ffprobe,
                              {"-v", "error", "-print_format", "json", "-select_streams", "a:0",
                               "-show_entries", "packet=pts_time,dts_time,duration_time,size", url.string()},
                              false, toolTimeout, {}, stop);
    // A rate of 0 turns the cadence test off and leaves a packet without a listed duration with
    // length zero.
    return packetStats(decodeListing<FFPacketsOutput>(result.out), 0);
}

// Makes one pass for times and one for sizes, since a packet may have either without the other. An
// empty listing gives a count of 0 and no first or end time.
PacketStats packetStats(const FFPacketsOutput& listing, double nominalFPS) {
    PacketStats stats;
    stats.packetCount = static_cast<std::int64_t>(listing.packets.size());

    std::vector<double> times;
    for (const auto& packet : listing.packets) {
        // Presentation time comes first because cadence and extent concern what is shown; decoding
        // time only fills the gaps.
        auto time = toDouble(packet.pts_time);
        if (!time)
            time = toDouble(packet.dts_time);
        if (!time)
            continue;
        times.push_back(*time);
        // The length matters for the end: at 25 fps a last frame shown at 9.96 ends at 10, not at
        // 9.96.
        double length = nominalFPS > 0 ? 1 / nominalFPS : 0;
        if (auto listed = toDouble(packet.duration_time); listed && *listed >= 0)
            length = *listed;
        // Keeps the largest end seen, because packets arrive in decoding order and the last one
        // listed need not be the last one shown.
        if (!stats.endTime || *time + length > *stats.endTime)
            stats.endTime = *time + length;
    }
    // Reordered frames put presentation times out of sequence; unsorted, their differences would
    // look like an irregular cadence.
    std::sort(times.begin(), times.end());
    if (!times.empty())
        stats.firstTime = times.front();
    // Eight times or fewer are too few to judge, and a rate of 0 would leave no interval to
    // compare with.
    if (nominalFPS > 0 && times.size() > 8) {
        const double expected = 1.0 / nominalFPS;
        std::size_t deviating = 0;
        for (std::size_t i = 1; i < times.size(); ++i) {
            // At 25 fps the expected interval is 0.04 s and the tolerance 0.0048 s, which absorbs
            // the rounding of container time stamps, so intervals from about 0.0352 to 0.0448 s
            // count as regular.
            if (std::fabs((times[i] - times[i - 1]) - expected) > 0.12 * expected)
                ++deviating;
        }
        // There is one interval fewer than there are times. Of 100 intervals, 2 deviating ones are
        // tolerated, while 3 give a share of 0.03 and set the verdict with the detail "3% of frame
        // intervals…".
        double share = static_cast<double>(deviating) / static_cast<double>(times.size() - 1);
        if (share > 0.02) {
            stats.verdict = true;
            stats.detail = Text::format("%.0f%% of frame intervals deviate from the %.3f fps cadence",
                                        share * 100, nominalFPS);
        }
    }

    // Bits are grouped by whole second: packets timed 3.0 and 3.96 both add to bucket 3. Decoding
    // time comes first here, the reverse of the pass above, since the rate concerns the order in
    // which data is read.
    std::map<std::int64_t, double> buckets;
    for (const auto& packet : listing.packets) {
        auto time = toDouble(packet.dts_time);
        if (!time)
            time = toDouble(packet.pts_time);
        auto size = toDouble(packet.size);
        if (!time || !size)
            continue;
        double bits = *size * 8;
        // The total takes in packets outside the range below, so the average rate covers them even
        // though they have no bucket.
        stats.totalBits += bits;
        // Limits the buckets to one day, which bounds the map however wild the time stamps are.
        // Negative times are left out, because truncation would add -0.5 to second 0.
        if (*time >= 0 && *time < 86400)
            buckets[Text::toInt64Or(*time, 0)] += bits;
    }
    // The map yields the seconds in ascending order. A second without packets has no entry, so a
    // position in this list is not necessarily a second of the file.
    for (const auto& [second, bits] : buckets)
        stats.perSecondKbps.push_back(bits / 1000);
    return stats;
}

// MARK: HRD pass

std::optional<HRDInfo> hrdInfo(const fs::path& url, std::stop_token stop) {
    // A missing ffmpeg only costs this one detail, so it is not an error as a missing ffprobe is
    // in `probeFile`.
    auto ffmpeg = FFTool::find("ffmpeg");
    if (!ffmpeg)
        return std::nullopt;
    try {
        // `trace_headers` prints the header fields at trace level to the error output, hence
        // `result.err`. Copying one frame to the null muxer avoids decoding and writes no file.
        auto result = FFTool::run(*ffmpeg,
                                  {"-v", "trace", "-i", url.string(), "-an", "-sn", "-dn", "-c", "copy",
                                   "-bsf:v", "trace_headers", "-frames:v", "1", "-f", "null", "-"},
                                  true, toolTimeout, {}, stop);
        return hrdInfoFromTrace(Text::sanitizeUtf8(result.err));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Three outcomes must be kept apart: no value when the flag never appears, an `HRDInfo` with
// `present` false when the flag is not 1, and a filled one otherwise.
std::optional<HRDInfo> hrdInfoFromTrace(const std::string& trace) {
    auto present = field("nal_hrd_parameters_present_flag", trace);
    if (!present)
        return std::nullopt;
    HRDInfo info;
    if (*present != 1)
        return info;
    info.present = true;
    // The brackets are escaped because `field` uses the name as part of a regular expression;
    // index 0 is the first schedule.
    if (auto cbr = field("cbr_flag\\[0\\]", trace))
        info.cbrFlag = *cbr == 1;
    auto scale = field("bit_rate_scale", trace);
    auto value = field("bit_rate_value_minus1\\[0\\]", trace);
    // Both parts are needed. A scale of 0 with a value of 312499 gives 312500 × 64 = 20,000,000
    // bit/s, so 20000 kbit/s.
    if (scale && value) {
        // The first schedule's rate as the video usability information defines it, in kbit/s.
        double kbps =
            (static_cast<double>(*value) + 1) * std::pow(2.0, static_cast<double>(*scale) + 6) / 1000;
        // A very large scale read from a damaged header could make the power infinite, and the
        // rate is then left absent.
        if (std::isfinite(kbps))
            info.declaredBitrateKbps = kbps;
    }
    return info;
}

// Matches a trace line's name, its bits and its decimal value: "bit_rate_scale 0010 = 2" gives 2.
// The first match in the text is used. `name` is a pattern, so special characters in it must be
// escaped.
std::optional<std::int64_t> field(const std::string& name, const std::string& text) {
    auto value = Regex::firstMatch(name + "\\s+[01]+\\s+=\\s+(\\d+)", text);
    return value ? Text::parseInt(*value) : std::nullopt;
}

// MARK: HDR pass

std::optional<HDRMetadata> hdrMetadata(const fs::path& ffprobe, const fs::path& url, std::stop_token stop) {
    try {
        // The interval "%+#1" stops after one packet, so the side data comes from the start of the
        // stream without decoding the rest.
        auto result = FFTool::run(ffprobe,
                                  {"-v", "error", "-print_format", "json", "-select_streams", "v:0",
                                   "-read_intervals", "%+#1", "-show_frames", url.string()},
                                  true, toolTimeout, {}, stop);
        return hdrMetadataFromFrames(result.out);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::string> codedFieldOrder(const fs::path& ffprobe, const fs::path& url,
                                           std::stop_token stop) {
    try {
        auto result =
            FFTool::run(ffprobe,
                        {"-v", "error", "-select_streams", "v:0", "-read_intervals", "%+#1", "-show_entries",
                         "frame=interlaced_frame,top_field_first", "-of", "csv=p=0", url.string()},
                        true, toolTimeout, {}, stop);
        // Only the first line counts. Without a line break `find` returns `npos`, and `substr`
        // then takes the whole text.
        const std::string first = result.out.substr(0, result.out.find('\n'));
        // The two columns are the interlaced flag and the top-field-first flag: "1,1" is
        // interlaced with the top field first, "1,0" with the bottom field first. A progressive
        // frame starts with "0" and gives no value.
        if (Text::startsWith(first, "1,1"))
            return "tt";
        if (Text::startsWith(first, "1,0"))
            return "bb";
    } catch (const std::exception&) {
        // Without the frame the stream stays as it declares itself.
    }
    return std::nullopt;
}

// No value means the JSON lacks the expected shape. A side-data list without either known entry
// still gives an `HDRMetadata`, only with nothing in it.
std::optional<HDRMetadata> hdrMetadataFromFrames(const std::string& json) {
    Json root;
    try {
        root = parseJson(Text::sanitizeUtf8(json));
    } catch (const JsonError&) {
        return std::nullopt;
    }
    if (!root.is_object())
        return std::nullopt;
    auto frames = root.find("frames");
    // The emptiness test has to come before `front()` below, which needs at least one element.
    if (frames == root.end() || !isListOfObjects(*frames) || frames->empty())
        return std::nullopt;
    auto sideData = frames->front().find("side_data_list");
    if (sideData == frames->front().end() || !isListOfObjects(*sideData))
        return std::nullopt;

    HDRMetadata hdr;
    // Entries may come in either order, and others are ignored; each known kind fills its own
    // members.
    for (const auto& entry : *sideData) {
        auto type = entry.find("side_data_type");
        if (type == entry.end() || !type->is_string())
            continue;
        if (*type == "Content light level metadata") {
            hdr.maxCLL = wholeNumber(entry, "max_content");
            hdr.maxFALL = wholeNumber(entry, "max_average");
        } else if (*type == "Mastering display metadata") {
            auto redX = ratio(entry, "red_x");
            auto greenX = ratio(entry, "green_x");
            if (redX && greenX) {
                // Red x 34000/50000 = 0.68 and green x 13250/50000 = 0.265 give "P3-D65". The
                // green bands, 0.235 to 0.295 and 0.14 to 0.20, do not overlap, so the order of
                // the tests does not affect the result.
                if (std::fabs(*greenX - 0.265) < 0.03 && std::fabs(*redX - 0.68) < 0.03)
                    hdr.masteringDisplay = "P3-D65";
                else if (std::fabs(*greenX - 0.17) < 0.03)
                    hdr.masteringDisplay = "BT.2020";
                else
                    hdr.masteringDisplay = "custom primaries";
            }
            // Read apart from the primaries, so a peak is kept even when they are missing:
            // "10000000/10000" gives 1000.
            hdr.masteringPeakNits = ratio(entry, "max_luminance");
        }
    }
    return hdr;
}

// MARK: Names and tags

std::optional<std::string> proresProfile(const std::optional<std::string>& tag,
                                         const std::optional<std::string>& profile) {
    // The codec tag identifies the flavour directly, so it wins; a missing or unlisted tag leaves
    // the profile name as ffprobe gave it.
    static const std::map<std::string, std::string> flavours = {
        {"apco", "Proxy"}, {"apcs", "LT"},   {"apcn", "Standard"},
        {"apch", "HQ"},    {"ap4h", "4444"}, {"ap4x", "4444 XQ"},
    };
    if (tag) {
        if (auto it = flavours.find(*tag); it != flavours.end())
            return it->second;
    }
    return profile;
}

std::optional<std::string> chroma(const std::optional<std::string>& pixFmt) {
    if (!pixFmt)
        return std::nullopt;
    // "yuv422p10le" gives "422". A format name without one of these digit groups, such as "rgb24",
    // gives no value.
    for (const char* subsampling : {"444", "422", "420"}) {
        if (contains(*pixFmt, subsampling))
            return subsampling;
    }
    return std::nullopt;
}

std::optional<std::int64_t> pictureBitDepth(const std::optional<std::string>& pixFmt) {
    if (!pixFmt)
        return std::nullopt;
    // Reads the digits after the last "p", with or without a byte order: "yuv420p10le" gives 10
    // and "gbrp12le" gives 12. The anchor at the end keeps digits elsewhere in the name out of it.
    if (auto digits = Regex::firstMatch("p(\\d{1,2})(?:le|be)?$", *pixFmt)) {
        if (auto depth = Text::parseInt(*digits))
            return depth;
    }
    // Handles names without such digits: "yuv420p" is 8 bits and "gray16le" is 16. A name outside
    // these families gives no value rather than an assumed 8.
    for (const char* family : {"yuv", "gray", "rgb", "gbr"}) {
        if (Text::startsWith(*pixFmt, family))
            return contains(*pixFmt, "16") ? 16 : 8;
    }
    return std::nullopt;
}

std::optional<std::int64_t> bitDepth(const std::string& codecName,
                                     std::optional<std::int64_t> bitsPerRawSample) {
    // For these PCM names the sample width is in the name itself, so it outranks the listed
    // figure. Other codecs pass that figure through, absent or not.
    if (Text::startsWith(codecName, "pcm_s16") || Text::startsWith(codecName, "pcm_u16"))
        return 16;
    if (Text::startsWith(codecName, "pcm_s24"))
        return 24;
    if (Text::startsWith(codecName, "pcm_s32") || Text::startsWith(codecName, "pcm_f32"))
        return 32;
    return bitsPerRawSample;
}

// MARK: Atom order

std::optional<bool> moovBeforeMdat(const fs::path& url) {
    // `O_CLOEXEC` keeps the descriptor from being inherited by child programs, which other threads
    // may be starting at the same moment.
    int fd = ::open(url.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    // Closes the descriptor on each of the many returns below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    // Atom sizes are stored with the highest byte first: the bytes 0, 0, 1, 0 give 256.
    auto bigEndian = [](const unsigned char* bytes, int count) {
        std::uint64_t value = 0;
        for (int i = 0; i < count; ++i)
            value = (value << 8) | bytes[i];
        return value;
    };
    std::uint64_t offset = 0;
    // Walks the top-level atoms from header to header without reading their contents. The limit
    // bounds the work on a file made of countless tiny atoms.
    for (int atom = 0; atom < 64; ++atom) {
        // Room for the 8 bytes of size and type plus the 8-byte size that a large atom adds.
        unsigned char header[16];
        std::size_t got = 0;
        // A read may return fewer bytes than asked for or be interrupted by a signal, so it
        // repeats until the header is full or the file ends.
        while (got < sizeof header) {
            ssize_t n = ::pread(fd, header + got, sizeof header - got, static_cast<off_t>(offset + got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return std::nullopt;
            if (n == 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        // Eight bytes are enough for a small last atom. At the exact end of the file none are
        // left, and the walk ends without an answer.
        if (got < 8)
            return std::nullopt;
        // A byte outside ASCII suggests that this is not an atom header, so the walk stops rather
        // than follow a meaningless size.
        if (std::any_of(header + 4, header + 8, [](unsigned char c) { return c >= 0x80; }))
            return std::nullopt;
        std::string type(reinterpret_cast<const char*>(header + 4), 4);
        // The type is judged before the size, so an `mdat` that runs to the end of the file still
        // gives an answer.
        if (type == "moov")
            return true;
        if (type == "mdat")
            return false;
        std::uint64_t size = bigEndian(header, 4);
        // A 32-bit size of 1 says that the real size follows the type as 64 bits, so all 16 header
        // bytes must have been read.
        if (size == 1) {
            if (got < 16)
                return std::nullopt;
            size = bigEndian(header + 8, 8);
        } else if (size == 0) {
            return std::nullopt; // the atom runs to the end of the file
        }
        // An atom cannot be smaller than its own header; accepting such a size could leave the
        // walk standing still or reading inside a header.
        if (size < 8)
            return std::nullopt;
        // Compared by subtraction because `offset + size` could wrap around. `offset` never
        // exceeds `maxOffset`, so the difference cannot wrap either, and the spare 16 keep the
        // header's last byte within `off_t`.
        constexpr auto maxOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) - 16;
        if (size > maxOffset - offset)
            return std::nullopt;
        // A 32-byte first atom at offset 0 puts the next header at 32.
        offset += size;
    }
    return std::nullopt;
}

// MARK: Start timecode

std::optional<std::string> startTimecode(const FFProbeOutput& probe) {
    // The container's tag outranks the streams', and among those the first non-empty one in
    // listing order is used. Empty tags are passed over so that they do not hide a real timecode
    // further on.
    if (probe.format) {
        if (auto value = tag(probe.format->tags, "timecode"); value && !value->empty())
            return value;
    }
    for (const auto& stream : probe.streams) {
        if (auto value = tag(stream.tags, "timecode"); value && !value->empty())
            return value;
    }
    return std::nullopt;
}

// For callers that need only the timecode: it lists the streams itself and answers a missing tool,
// a failed run or unreadable output with no value.
std::optional<std::string> startTimecode(const fs::path& url, std::stop_token stop) {
    auto ffprobe = FFTool::find("ffprobe");
    if (!ffprobe)
        return std::nullopt;
    try {
        // This form of `fs::absolute` can throw, so it belongs inside the try along with the run
        // and the decoding.
        auto result = FFTool::run(*ffprobe,
                                  {"-v", "error", "-print_format", "json", "-show_format", "-show_streams",
                                   fs::absolute(url).string()},
                                  true, toolTimeout, {}, stop);
        return startTimecode(decodeListing<FFProbeOutput>(result.out));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace Prober

} // namespace trellmoor
