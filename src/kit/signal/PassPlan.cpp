#include "kit/signal/PassPlan.h"
#include "PassInternals.h"

#include "kit/base/FilterEscape.h"
#include "kit/base/Text.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace trellmoor::SignalAnalyzer {

namespace fs = std::filesystem;

namespace {

std::string selectEvery(std::int64_t n) {
    return "select='not(mod(n\\," + std::to_string(n) + "))'";
}

// The pixel format the pass measures a picture in: the stream's own, less any alpha plane.
std::string measuredPixFmt(const std::string& pixFmt) {
    if (Text::startsWith(pixFmt, "yuva"))
        return "yuv" + pixFmt.substr(4);
    return pixFmt;
}

} // namespace

std::vector<std::string> mergeChains(const std::vector<AudioTrack>& tracks) {
    std::optional<double> longest;
    for (const AudioTrack& track : tracks)
        if (track.durationSeconds)
            longest = std::max(longest.value_or(*track.durationSeconds), *track.durationSeconds);
    std::vector<std::string> chains;
    std::string inputs;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const std::string stream = "[0:a:" + std::to_string(i) + "]";
        const auto& seconds = tracks[i].durationSeconds;
        if (seconds && longest && *seconds < *longest - 0.0005) {
            const std::string padded = "[atrack" + std::to_string(i) + "]";
            chains.push_back(stream + Text::format("apad=whole_dur=%.6f", *longest) + padded);
            inputs += padded;
        } else {
            inputs += stream;
        }
    }
    chains.push_back(inputs + "amerge=inputs=" + std::to_string(tracks.size()));
    return chains;
}

std::string mixPan(const std::string& layout, std::int64_t firstChannel, std::int64_t channels) {
    std::string pan = "pan=" + layout;
    for (std::int64_t c = 0; c < channels; ++c)
        pan += "|c" + std::to_string(c) + "=c" + std::to_string(firstChannel + c);
    return pan;
}

std::string mixMeterName(std::size_t index) {
    return "mix" + std::to_string(index);
}

std::string mixMeterChain(const AudioProgramme& programme, std::size_t index, const std::string& options) {
    const MixPlace& mix = programme.mixes[index];
    const std::string name = mixMeterName(index);
    return "[" + name + "]" + mixPan(mix.layout, programme.firstChannel(mix), mix.channels) + ",ebur128@" +
           name + "=" + options + "[" + name + "out]";
}

// MARK: Text frames

std::int64_t TextFrameRequest::step() const {
    const double s = sourceRate > 0 ? sourceRate : 25;
    const double r = rate > 0 ? rate : 2;
    return std::max<std::int64_t>(1, Text::toInt64Or(std::floor(s / r), 1));
}

std::string TextFrameRequest::selectFilter() const {
    return selectEvery(step());
}

fs::path TextFrameRequest::path(std::int64_t frame) const {
    return directory / Text::format("%05lld", static_cast<long long>(frame)).append(".png");
}

double TextFrameRequest::time(std::int64_t frame) const {
    const double s = sourceRate > 0 ? sourceRate : 25;
    return double(frame - 1) * double(step()) / s;
}

// MARK: Plan

double levelsSampleRate(double duration) {
    for (double rate : {4.0, 2.0, 1.0, 0.5})
        if (rate * duration <= 1500)
            return rate;
    return 0.25;
}

std::optional<std::pair<std::int64_t, std::int64_t>> previewSize(const MediaInfo& media,
                                                                 std::int64_t wantedWidth) {
    if (!media.video || media.video->width < 1 || media.video->height < 1)
        return std::nullopt;
    const std::int64_t width = std::min(wantedWidth, media.video->width) / 2 * 2;
    if (width < 2)
        return std::nullopt;
    const std::int64_t h = Text::toInt64Or(
        Text::roundHalfAway(double(media.video->height) * double(width) / double(media.video->width)), 2);
    return std::make_pair(width, std::max<std::int64_t>(h, 2) / 2 * 2);
}

bool canStreamFrames(const MediaInfo& media) {
    static const std::set<std::string> formats = {
        "yuv420p",     "yuvj420p",    "yuv422p",     "yuvj422p",    "yuv444p",     "yuvj444p",
        "yuv420p10le", "yuv422p10le", "yuv444p10le", "yuv420p12le", "yuv422p12le", "yuv444p12le",
    };
    return media.video && media.video->width > 0 && media.video->height > 0 &&
           formats.count(media.video->pixFmt) > 0;
}

PassPlan plan(const fs::path& url, const MediaInfo& media, const Options& options, const fs::path& scratch,
              bool previewPipe, bool framesPipe) {
    PassPlan p;
    const auto& video = media.video;
    const auto& audio = media.audio;
    const double r = levelsSampleRate(media.durationSeconds);
    const double f = video && video->nominalFrameRate > 0 ? video->nominalFrameRate : 25;
    p.levelsStep = std::max<std::int64_t>(1, Text::toInt64Or(Text::roundHalfAway(f / r), 1));
    p.levelsRate = f / double(p.levelsStep);
    const std::string levelsSelect = selectEvery(p.levelsStep);

    p.highBitDepth = video && video->bitDepth && *video->bitDepth > 8;
    p.detail = video && options.includeDetail;
    p.text = video && options.textFrames;
    if (previewPipe && options.previewWidth)
        if (auto size = previewSize(media, *options.previewWidth)) {
            p.previewWidth = size->first;
            p.previewHeight = size->second;
        }
    const bool preview = p.previewWidth > 0;
    p.everyFrame = framesPipe && options.everyFrame && canStreamFrames(media);
    p.still = video && options.still;

    // Paths go into filter options: escaped for the option parser, then for the graph parser.
    auto graphPath = [](const fs::path& path) {
        return FilterEscape::escapeFilterGraph(FilterEscape::escapeFilterOptionValue(path.string()));
    };
    const fs::path half = scratch / "half.txt";
    const fs::path quarter = scratch / "quarter.txt";
    const fs::path bits = scratch / "bits.raw";
    const fs::path pipe = scratch / "preview.yuv";
    const fs::path framesPath = scratch / "frames.y4m";

    // The levels and preview frames are read in the range the file says it has: without saying so, the
    // scale filter turns a full-range picture into limited-range samples, which would then be read as
    // full range (washed-out pictures and levels on the live page).
    const std::string range =
        video && video->isFullRange() == true ? ":out_range=full" : ":out_range=limited";
    // No measurement reads an alpha plane, and few of the filters take a picture with one: ffmpeg 5.1
    // puts a scaler in front of each that does not, free to give it any format it takes. With a 12-bit
    // picture (ProRes 4444) the bits branch's extractplanes, which must be offered formats of one
    // depth, then fails the whole graph; idet and signalstats may read a deeper picture than the one
    // their figures are taken in. Dropped at the entry, the alpha leaves the very picture the file
    // would have without it.
    const std::string pixFmt = video ? measuredPixFmt(video->pixFmt) : std::string();
    if (video) {
        p.detectors =
            "cropdetect=limit=24:round=2:reset=0,blackdetect=d=0.02:pix_th=0.10,freezedetect=n=-60dB:d=1.0";
        if (pixFmt != video->pixFmt)
            p.detectors = "format=" + pixFmt + "," + p.detectors;
        p.copyLabels = "[vlv]";
        if (p.highBitDepth)
            p.copyLabels += "[vbits]";
        if (p.detail)
            p.copyLabels += "[vq]";
        if (p.text)
            p.copyLabels += "[vtext]";
        if (preview)
            p.copyLabels += "[vprev]";
        if (p.still)
            p.copyLabels += "[vstill]";
        p.copyChains.push_back("[vlv]" + levelsSelect + ",scale=" + std::to_string(levelsWidth) + ":" +
                               std::to_string(levelsHeight) + ":flags=area" + range +
                               ",format=yuv444p[levels]");
    }
    // FFmpeg 5.1 scales 10- and 12-bit grey wrongly (values change, low bits fill in) unless it works in
    // 16 bits, which would show every file as using all its bits.
    if (p.highBitDepth)
        p.copyChains.push_back(std::string("[vbits]select='not(mod(n\\,48))',extractplanes=y,format=gray16le,"
                                           "scale=64:36:flags=neighbor,format=") +
                               (*video->bitDepth >= 11 ? "gray12le" : "gray10le") + "[bitsout]");
    if (p.detail) {
        const std::string size = std::to_string(video->width) + ":" + std::to_string(video->height);
        p.copyChains.push_back("[vq]select='not(mod(n\\,12))',hqdn3d=0:0:12:12,split=3[da][db][dc]");
        p.copyChains.push_back("[db]scale=iw/2:ih/2:flags=bicubic,scale=" + size + ":flags=bicubic[db2]");
        p.copyChains.push_back("[dc]scale=iw/4:ih/4:flags=bicubic,scale=" + size + ":flags=bicubic[dc2]");
        p.copyChains.push_back("[da]split=2[da1][da2]");
        p.copyChains.push_back("[da1][db2]psnr=stats_file=" + graphPath(half) + "[phalf]");
        p.copyChains.push_back("[da2][dc2]psnr=stats_file=" + graphPath(quarter) + "[pquarter]");
    }
    if (p.text)
        p.copyChains.push_back("[vtext]" + options.textFrames->selectFilter() + ",scale='min(" +
                               std::to_string(options.textFrames->maxWidth) + ",iw)':-2[text]");
    // The one picture passes the select; the frames after it cost a comparison each.
    if (p.still)
        p.copyChains.push_back(Text::format("[vstill]select='gte(t-start_t\\,%.6f)*eq(selected_n\\,0)',",
                                            std::max(options.still->seconds, 0.0)) +
                               "scale='min(" + std::to_string(options.still->maxWidth) + ",iw)':-2[still]");
    if (preview)
        p.copyChains.push_back("[vprev]" + levelsSelect + ",scale=" + std::to_string(p.previewWidth) + ":" +
                               std::to_string(p.previewHeight) + ":flags=area" + range +
                               ",format=yuv444p[preview]");
    if (video) {
        if (video->width > 640)
            p.fieldsFilters += "scale=480:ih:flags=fast_bilinear,";
        if (pixFmt != "unknown" && !pixFmt.empty())
            p.fieldsFilters += "format=" + pixFmt + ",";
    }
    const AudioProgramme programme = audio ? audioProgramme(*audio, nullptr) : AudioProgramme{};
    const bool multichannel = audio && programme.channels > 1;
    if (audio && programme.joined()) {
        // Separate tracks are merged into one stream, every track a channel of it. The per-channel
        // statistics level-check each track, silence is found per track (the programme is silent
        // where all its tracks are), the high band shows which track is an LFE, and every mix the
        // tracks may carry has a loudness meter of its own: what the pass finds chooses the programme
        // (PassLog.h). The windows and the phase meter follow the leading tracks, where the
        // programme starts.
        const std::vector<std::string> merge = mergeChains(programme.tracks);
        p.soundChains.insert(p.soundChains.end(), merge.begin(), merge.end() - 1);
        std::int64_t windowChannels = 2;
        std::string windowLayout = "stereo";
        for (const MixPlace& mix : programme.mixes)
            if (mix.firstTrack == 1 && mix.channels > windowChannels) {
                windowChannels = mix.channels;
                windowLayout = mix.layout;
            }
        const std::optional<MixPlace> provisional = programme.place();
        const bool band =
            std::any_of(programme.mixes.begin(), programme.mixes.end(),
                        [&](const MixPlace& mix) { return mix.channels == 6 && mix != provisional; });
        std::string labels = "[amain][alevels][aphase]";
        if (band)
            labels += "[aband]";
        for (std::size_t i = 0; i < programme.mixes.size(); ++i)
            labels += "[" + mixMeterName(i) + "]";
        p.soundChains.push_back(merge.back() + ",asplit=" +
                                std::to_string(std::count(labels.begin(), labels.end(), '[')) + labels);
        p.soundChains.push_back("[alevels]" + mixPan(windowLayout, 0, windowChannels) +
                                ",asetnsamples=n=4800,astats=metadata=1:reset=1:measure_overall=none:"
                                "measure_perchannel=RMS_level+Peak_level,ametadata=mode=print[levelsout]");
        p.soundChains.push_back("[amain]astats@tracks=measure_overall=none:measure_perchannel=RMS_level+"
                                "Peak_level+Bit_depth,silencedetect=mono=1:n=-50dB:d=0.5[aout]");
        if (band)
            p.soundChains.push_back(Text::format("[aband]highpass=f=%.0f,highpass=f=%.0f,astats@band=measure_"
                                                 "overall=none:measure_perchannel=RMS_level[bandout]",
                                                 AudioProgramme::lfeBandHz, AudioProgramme::lfeBandHz));
        for (std::size_t i = 0; i < programme.mixes.size(); ++i)
            p.soundChains.push_back(mixMeterChain(programme, i, "peak=true:framelog=verbose"));
        for (std::string label : {"[levelsout]", "[aout]"})
            p.soundOutputs.insert(p.soundOutputs.end(), {"-map", label, "-f", "null", "-"});
        if (band)
            p.soundOutputs.insert(p.soundOutputs.end(), {"-map", "[bandout]", "-f", "null", "-"});
        for (std::size_t i = 0; i < programme.mixes.size(); ++i)
            p.soundOutputs.insert(p.soundOutputs.end(),
                                  {"-map", "[" + mixMeterName(i) + "out]", "-f", "null", "-"});
        p.soundOutputs.insert(p.soundOutputs.end(), {"-map", "[phaseout]", "-f", "null", "-"});
    } else if (audio) {
        p.soundChains.push_back("[0:a:0]asplit=" + std::string(multichannel ? "3" : "2") +
                                "[amain][alevels]" + (multichannel ? "[aphase]" : ""));
        p.soundChains.push_back("[alevels]asetnsamples=n=4800,astats=metadata=1:reset=1:measure_overall=none:"
                                "measure_perchannel=RMS_level+Peak_level,ametadata=mode=print[levelsout]");
        p.soundChains.push_back("[amain]astats=measure_overall=none:measure_perchannel=RMS_level+Peak_level+"
                                "Bit_depth,ebur128=peak=true,silencedetect=n=-50dB:d=0.5[aout]");
        for (const char* label : {"[levelsout]", "[aout]", "[phaseout]"})
            if (multichannel || std::string(label) != "[phaseout]")
                p.soundOutputs.insert(p.soundOutputs.end(), {"-map", label, "-f", "null", "-"});
    }
    if (multichannel)
        p.soundChains.push_back("[aphase]pan=stereo|c0=c0|c1=c1,asetnsamples=n=4800,aphasemeter=video=0,"
                                "ametadata=mode=print:key=lavfi.aphasemeter.phase[phaseout]");

    auto& out = p.copyOutputs;
    if (video)
        out.insert(out.end(), {"-map", "[levels]", "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt",
                               "yuv444p", "pipe:1"});
    // Without passthrough the raw muxer repeats the sampled frames up to the full frame rate.
    if (p.highBitDepth)
        out.insert(out.end(),
                   {"-map", "[bitsout]", "-fps_mode", "passthrough", "-f", "rawvideo", bits.string()});
    if (p.text) {
        out.insert(out.end(), {"-map", "[text]", "-pix_fmt", "rgb24", "-compression_level", "1", "-fps_mode",
                               "passthrough"});
        // The encoder works on several frames at once and hands each one out only when as many more
        // have come: the frames pipe, which waits for the text scan, would then hold back the very
        // frame the scan waits for. Two at a time keep that delay short.
        if (p.everyFrame)
            out.insert(out.end(), {"-threads", "2"});
        out.insert(
            out.end(),
            {"-f", "image2", FilterEscape::imageSequencePattern(options.textFrames->directory, "%05d.png")});
    }
    if (preview)
        out.insert(out.end(),
                   {"-map", "[preview]", "-fps_mode", "passthrough", "-f", "rawvideo", pipe.string()});
    // The pictures as they decode, no filter in between: the stream names deep formats only as an
    // extension.
    if (p.everyFrame) {
        // Every other row costs the pass nothing to pick: the field filter only steps the rows.
        const bool halfRows = options.everyFrame->rowStep() == 2;
        if (halfRows)
            p.everyChains.push_back("[vevery]field=top[every]");
        auto& every = p.everyOutputs;
        every = {"-map", halfRows ? "[every]" : "[vevery]", "-fps_mode", "passthrough"};
        if (video->bitDepth && *video->bitDepth > 8)
            every.insert(every.end(), {"-strict", "-1"});
        every.insert(every.end(), {"-f", "yuv4mpegpipe", framesPath.string()});
    }
    if (p.still)
        out.insert(out.end(), {"-map", "[still]", "-frames:v", "1", "-pix_fmt", "rgb24", "-compression_level",
                               "1", "-update", "1", options.still->file.string()});
    if (p.detail)
        for (const char* label : {"[phalf]", "[pquarter]"})
            out.insert(out.end(), {"-map", label, "-f", "null", "-"});

    // The single graph: the detectors split the picture into the sampled copies and [vfull], which
    // goes through idet and signalstats.
    std::vector<std::string> chains;
    if (video) {
        const std::string labels = "[vfull]" + p.copyLabels + (p.everyFrame ? "[vevery]" : "");
        chains.push_back("[0:v:0]" + p.detectors +
                         ",split=" + std::to_string(std::count(labels.begin(), labels.end(), '[')) + labels);
    }
    chains.insert(chains.end(), p.copyChains.begin(), p.copyChains.end());
    chains.insert(chains.end(), p.everyChains.begin(), p.everyChains.end());
    if (video) {
        std::string chain = "[vfull]" + p.fieldsFilters + "idet,signalstats";
        for (const char* key : {"YMIN", "YMAX", "YDIF", "YBITDEPTH"})
            chain += std::string(",metadata=mode=print:key=lavfi.signalstats.") + key;
        chains.push_back(chain + "[vmain]");
    }
    chains.insert(chains.end(), p.soundChains.begin(), p.soundChains.end());
    p.graph = Text::join(chains, ";");

    auto& a = p.arguments;
    a = {"-hide_banner", "-nostats", "-y", "-i", url.string(), "-filter_complex", p.graph};
    a.insert(a.end(), p.copyOutputs.begin(), p.copyOutputs.end());
    a.insert(a.end(), p.everyOutputs.begin(), p.everyOutputs.end());
    if (video)
        a.insert(a.end(), {"-map", "[vmain]", "-f", "null", "-"});
    a.insert(a.end(), p.soundOutputs.begin(), p.soundOutputs.end());
    return p;
}

std::int64_t programmeChannels(const MediaInfo& media) {
    return media.audio ? audioProgramme(*media.audio, nullptr).channels : 0;
}

bool silenceByTrack(const MediaInfo& media) {
    return media.audio && audioProgramme(*media.audio, nullptr).joined();
}

} // namespace trellmoor::SignalAnalyzer
