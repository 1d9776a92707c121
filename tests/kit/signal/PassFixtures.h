#pragma once

// What the tests of the measuring pass's plan, log reading and checks share: a probed file made up
// in a few words, and the loudness summaries of a real log.

#include "kit/media/MediaInfo.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace trellmoor {

inline MediaInfo media(bool withVideo, std::int64_t channels, std::int64_t width = 1920,
                       std::int64_t height = 1080, std::optional<std::int64_t> bitDepth = 8, double fps = 25,
                       double duration = 30) {
    MediaInfo m;
    m.url = "/media/spot.mp4";
    m.durationSeconds = duration;
    if (withVideo) {
        VideoStreamInfo v;
        v.width = width;
        v.height = height;
        v.pixFmt = "yuv420p";
        v.nominalFrameRate = fps;
        v.bitDepth = bitDepth;
        m.video = v;
    }
    if (channels > 0) {
        AudioStreamInfo a;
        a.codec = "aac";
        a.sampleRate = 48000;
        a.channels = channels;
        m.audio = a;
    }
    return m;
}

inline MediaInfo withTracks(MediaInfo m, std::vector<AudioTrack> tracks) {
    m.audio->channels = tracks.front().channels;
    m.audio->channelLayout = tracks.front().channelLayout;
    m.audio->streamCount = std::int64_t(tracks.size());
    m.audio->tracks = std::move(tracks);
    return m;
}

// The head and tail of a real ffmpeg 5.1 log: a placeholder summary when the graph is built, the real
// one when the filters close.
inline const std::string placeholderSummary = R"(  Stream #0:1[0x2]: Audio: pcm_s16le
[Parsed_ebur128_18 @ 0x55acedc06ec0] Summary:

  Integrated loudness:
    I:         -70.0 LUFS
    Threshold:   0.0 LUFS

  Loudness range:
    LRA:         0.0 LU
    Threshold:   0.0 LUFS
    LRA low:     0.0 LUFS
    LRA high:    0.0 LUFS

  True peak:
    Peak:       -inf dBFS
[Parsed_idet_7 @ 0x55acedbfde80] Multi frame detection: TFF:     0 BFF:     0 Progressive:     0 Undetermined:     0
Stream mapping:
  Stream #0:0 (h264) -> cropdetect:default
)";

inline std::string finalSummary(const std::string& integrated, const std::string& range,
                                const std::string& peak) {
    return "[Parsed_ebur128_18 @ 0x55acee4a8640] Summary:\n\n  Integrated loudness:\n    I:         " +
           integrated + " LUFS\n    Threshold: -43.0 LUFS\n\n  Loudness range:\n    LRA:        " + range +
           " LU\n    Threshold: -53.0 LUFS\n\n  True peak:\n    Peak:      " + peak + " dBFS\n";
}

} // namespace trellmoor
