#pragma once

#include "kit/base/Error.h"
#include "kit/base/Json.h"
#include "kit/media/FFTool.h"
#include "kit/media/MediaInfo.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace trellmoor {

// A JSON scalar from ffprobe held as text: ffprobe prints some numbers as strings and some as
// numbers, and both must read alike.
struct FFString {
    std::string value;

    // The text as a decimal integer: an optional sign and digits only.
    std::optional<std::int64_t> intValue() const;
};

// What `ffprobe -show_format -show_streams` prints, keyed by ffprobe's own names.
struct FFProbeOutput {
    struct Format {
        std::optional<std::string> format_name;
        std::optional<FFString> duration;
        std::optional<FFString> size;
        std::optional<FFString> bit_rate;
        std::optional<std::map<std::string, std::string>> tags;
        std::optional<FFString> start_time;
    };
    struct Disposition {
        std::optional<std::int64_t> attached_pic;
    };
    struct Stream {
        std::int64_t index = 0;
        std::optional<std::string> codec_type;
        std::optional<std::string> codec_name;
        std::optional<std::string> codec_tag_string;
        std::optional<std::string> profile;
        std::optional<Disposition> disposition;
        std::optional<std::int64_t> width;
        std::optional<std::int64_t> height;
        std::optional<std::string> pix_fmt;
        std::optional<std::string> sample_aspect_ratio;
        std::optional<std::string> field_order;
        std::optional<std::int64_t> level;
        std::optional<std::string> avg_frame_rate;
        std::optional<std::string> r_frame_rate;
        std::optional<FFString> nb_frames;
        std::optional<FFString> duration;
        std::optional<FFString> bit_rate;
        std::optional<FFString> sample_rate;
        std::optional<std::int64_t> channels;
        std::optional<std::string> channel_layout;
        std::optional<FFString> bits_per_raw_sample;
        std::optional<std::string> color_transfer;
        std::optional<std::string> color_range;
        std::optional<std::string> color_space;
        std::optional<std::string> color_primaries;
        std::optional<std::int64_t> closed_captions;
        std::optional<std::map<std::string, std::string>> tags;
        std::optional<FFString> start_time;
    };

    std::optional<Format> format;
    std::vector<Stream> streams;
};

// What `ffprobe -show_entries packet=pts_time,dts_time,size` prints (with duration_time for sound).
struct FFPacketsOutput {
    struct Packet {
        std::optional<FFString> pts_time;
        std::optional<FFString> dts_time;
        std::optional<FFString> size;
        std::optional<FFString> duration_time;
    };
    std::vector<Packet> packets;
};

void from_json(const Json& j, FFString& v);
void from_json(const Json& j, FFProbeOutput::Format& v);
void from_json(const Json& j, FFProbeOutput::Disposition& v);
void from_json(const Json& j, FFProbeOutput::Stream& v);
void from_json(const Json& j, FFProbeOutput& v);
void from_json(const Json& j, FFPacketsOutput::Packet& v);
void from_json(const Json& j, FFPacketsOutput& v);

namespace Prober {

// The path names something that is not a regular file: a named pipe or a device would keep ffprobe
// waiting or reading for ever, and a folder holds no media. Refused before anything runs.
class NotAFileError : public Error {
public:
    NotAFileError(std::filesystem::path path, std::string kind);
    std::filesystem::path path;
    std::string kind; // "a named pipe", "a device", "a folder", "a socket", "something other than a file"
};

// A file ffprobe could not read, told in plain words: what() is the reason alone, which is what the
// window's failed page and the report command show; the tool's own message stays in `detail`.
class UnreadableFileError : public Error {
public:
    UnreadableFileError(std::string reason, std::string detail);
    std::string reason;
    std::string detail;
};

// The plain reason why ffprobe failed on `file`: "The file is empty." for a file of no bytes, or "This is
// not a media file ffprobe can read, or it is cut short before its index." when ffprobe found no media in
// it. Absent for any other failure (a missing or unreadable file says so itself).
std::optional<std::string> plainReason(const std::filesystem::path& file, const FFToolError& error);

// Describes one media file: runs ffprobe for the container and its streams, then the packet, HRD
// and HDR passes and the atom walk. Throws NotAFileError for anything but a regular file (a missing
// file is left to ffprobe to report), FFToolError (not found, failed, timed out), Error when ffprobe
// cannot be started, and JsonError when its output cannot be read.
MediaInfo probe(const std::filesystem::path& url, std::stop_token stop = {});
// The same, handing `declared` first what the container and its streams declare, as soon as ffprobe
// has listed them: the packet timing, HRD and HDR figures and whatever the stream leaves to its packets
// are absent there. The listings that give them read the whole file and go on meanwhile.
MediaInfo probe(const std::filesystem::path& url, std::stop_token stop,
                const std::function<void(MediaInfo)>& declared);
// Only what the container and its streams declare, from the one short listing: the description `probe`
// hands `declared`, without the listings that read the whole file. Throws as probe does.
MediaInfo declaredStreams(const std::filesystem::path& url, std::stop_token stop = {});

// The short container kind the checks compare: "mp4", "mov", "mxf", "webm", "mkv", "mpg", or the
// format name itself. `ext` is the lower-cased file extension without its dot.
std::string containerKind(const std::string& formatName, const std::string& ext);

// Frames per second from "30000/1001" or "25"; absent for "0/0", "25/0" or text that is no number.
std::optional<double> parseRate(const std::optional<std::string>& text);

struct PacketStats {
    bool verdict = false; // the frame intervals mark the stream as variable frame rate
    std::optional<std::string> detail;
    std::vector<double> perSecondKbps; // kbit in each second that holds packets, ascending
    double totalBits = 0;
    std::int64_t packetCount = 0;
    // The earliest packet time, and the latest end of a packet: its time plus its listed duration, or
    // plus one frame at the nominal rate when none is listed (times are pts, else dts, as listed).
    std::optional<double> firstTime;
    std::optional<double> endTime;
};

// Lists every packet of the first video stream. Throws what the run or the decoding throws.
PacketStats packetStats(const std::filesystem::path& ffprobe, const std::filesystem::path& url,
                        double nominalFPS, std::stop_token stop = {});
// The same figures from an already decoded listing.
PacketStats packetStats(const FFPacketsOutput& listing, double nominalFPS);
// Lists every packet of the first audio stream with its duration: the bits and times of a sound stream
// whose container declares no bit rate or duration (Matroska, WebM). Throws as packetStats does.
PacketStats audioPacketStats(const std::filesystem::path& ffprobe, const std::filesystem::path& url,
                             std::stop_token stop = {});

// The declared HRD parameters of the first video stream, from an ffmpeg header trace of one frame.
std::optional<HRDInfo> hrdInfo(const std::filesystem::path& url, std::stop_token stop = {});
// The same from the trace text.
std::optional<HRDInfo> hrdInfoFromTrace(const std::string& trace);
// The decoded value of a header field in a trace ("name   0101 = 5"); `name` is a regular
// expression fragment, so subscripts come escaped ("cbr_flag\\[0\\]").
std::optional<std::int64_t> field(const std::string& name, const std::string& text);

// HDR light levels and mastering display of the first frame's side data.
std::optional<HDRMetadata> hdrMetadata(const std::filesystem::path& ffprobe, const std::filesystem::path& url,
                                       std::stop_token stop = {});
// The same from ffprobe's `-show_frames` JSON text.
std::optional<HDRMetadata> hdrMetadataFromFrames(const std::string& json);
// How the first frame is coded: "tt" or "bb" for fields, upper or lower first; none for a frame.
std::optional<std::string> codedFieldOrder(const std::filesystem::path& ffprobe,
                                           const std::filesystem::path& url, std::stop_token stop = {});

std::optional<std::string> proresProfile(const std::optional<std::string>& tag,
                                         const std::optional<std::string>& profile);
std::optional<std::string> chroma(const std::optional<std::string>& pixFmt);
std::optional<std::int64_t> pictureBitDepth(const std::optional<std::string>& pixFmt);
std::optional<std::int64_t> bitDepth(const std::string& codecName,
                                     std::optional<std::int64_t> bitsPerRawSample);

// For QuickTime-family files: true when the movie header comes before the media data; absent when
// the top-level atoms cannot tell.
std::optional<bool> moovBeforeMdat(const std::filesystem::path& url);

// The first non-empty "timecode" tag of the container, else of the streams in order.
std::optional<std::string> startTimecode(const FFProbeOutput& probe);
// Stopping through `stop` throws Stopped.
std::optional<std::string> startTimecode(const std::filesystem::path& url, std::stop_token stop = {});

} // namespace Prober

} // namespace trellmoor
