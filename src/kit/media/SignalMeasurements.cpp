/*
 * Turns finished picture and sound measurements into answers that can be shown or compared, and
 * carries them to and from JSON. The lookups work on values already held in the structs: a time
 * becomes a window index, a run becomes a length that cannot be negative, and a cause with its
 * period becomes a sentence. Nothing is cached, so each answer follows the fields as they stand at
 * the call. The writers and readers come in pairs that share key names, so a key has to change on
 * both sides at once. Reading also checks what plain types cannot express, such as the order of a
 * frame span and matching channel shapes.
 */
#include "kit/media/SignalMeasurements.h"

#include "kit/base/Text.h"

#include <algorithm>
#include <cmath>

namespace trellmoor {

namespace {

// A span that ends before it starts counts as zero length, so sums and comparisons of durations
// never go backwards. The test is written as d >= 0 so that a NaN difference fails it and gives 0
// too.
double nonNegativeDifference(double start, double end) {
    double d = end - start;
    return d >= 0 ? d : 0;
}

// Index of the window holding a time, held to 0 ... count - 1 (count must be at least 1). The whole
// part is taken towards zero; a time that is not a number reads as the first window.
std::int64_t windowIndex(double seconds, double rate, std::int64_t count) {
    // With 10 windows a second, 2.57 s gives 25.7 and so window 25. If the series has only 20
    // windows, the clamp below answers with the last one, 19, and a negative time answers with
    // window 0.
    std::int64_t i = Text::toInt64Or(seconds * rate, 0);
    return std::clamp<std::int64_t>(i, 0, count - 1);
}

} // namespace

double TimeSpan::duration() const {
    return nonNegativeDifference(start, end);
}

// MARK: ColorMatrix

std::string toString(ColorMatrix matrix) {
    // These spellings are the ones fromString accepts, so a value survives being written and read
    // back; displayName gives the wording for people, which fromString does not accept. The switch
    // has no default, and the return after it is reached only by a value outside the enum.
    switch (matrix) {
    case ColorMatrix::bt709:
        return "bt709";
    case ColorMatrix::bt601:
        return "bt601";
    case ColorMatrix::bt2020:
        return "bt2020";
    }
    return "bt709";
}

template <> std::optional<ColorMatrix> fromString<ColorMatrix>(std::string_view text) {
    if (text == "bt709")
        return ColorMatrix::bt709;
    if (text == "bt601")
        return ColorMatrix::bt601;
    if (text == "bt2020")
        return ColorMatrix::bt2020;
    // The match is exact and case-sensitive. Other text gives nothing rather than a default, which
    // leaves the decision to the caller.
    return std::nullopt;
}

std::string displayName(ColorMatrix matrix) {
    switch (matrix) {
    case ColorMatrix::bt709:
        return "Rec.709";
    case ColorMatrix::bt601:
        return "Rec.601";
    case ColorMatrix::bt2020:
        return "Rec.2020";
    }
    return "Rec.709";
}

// The second member of the result tells whether the matrix was guessed: false when the tag named
// it, true when the height decided.
ResolvedColorMatrix resolveColorMatrix(const std::optional<std::string>& colorSpace, std::int64_t height) {
    if (colorSpace) {
        const std::string& tag = *colorSpace;
        if (tag == "bt709")
            return {ColorMatrix::bt709, false};
        // The three tags are treated as one family here, so the tag's finer distinction is not
        // kept in the result.
        if (tag == "smpte170m" || tag == "bt470bg" || tag == "smpte240m")
            return {ColorMatrix::bt601, false};
        if (tag == "bt2020nc" || tag == "bt2020c")
            return {ColorMatrix::bt2020, false};
    }
    // Reached with no tag, and also with a tag not listed above. The height then decides: 576
    // lines give bt601, while 720 and 1080 give bt709. bt2020 is never assumed, so a 2160-line
    // picture without a usable tag also resolves to bt709.
    return {height < 720 ? ColorMatrix::bt601 : ColorMatrix::bt709, true};
}

// MARK: RawFrames

std::optional<RawFrames> RawFrames::make(std::vector<std::uint8_t> data, std::int64_t width,
                                         std::int64_t height, double sampleRate) {
    // Guard the size arithmetic: a negative or absurd size never makes frames.
    if (width <= 0 || height <= 0 || width > (std::int64_t{1} << 20) || height > (std::int64_t{1} << 20))
        return std::nullopt;
    // Three full-size planes of one byte per sample. At the largest allowed size this is 3 * 2^40,
    // which fits the 64-bit product. A 4 x 2 picture takes 24 bytes, so 72 bytes make three frames
    // and 70 bytes are refused.
    const auto frameBytes = static_cast<std::size_t>(3 * width * height);
    // The first test is what refuses an empty buffer: 0 is a multiple of any frame size, so the
    // remainder alone would let it through with zero frames. A trailing partial frame refuses the
    // whole buffer instead of being dropped.
    if (data.size() < frameBytes || data.size() % frameBytes != 0)
        return std::nullopt;
    RawFrames frames;
    frames.width = width;
    frames.height = height;
    // Counted before the buffer is moved below, because data no longer holds the bytes afterwards.
    frames.frameCount = static_cast<std::int64_t>(data.size() / frameBytes);
    frames.sampleRate = sampleRate;
    frames.data = std::move(data);
    return frames;
}

// Gives byte offsets into data, not pointers. The planes of a frame lie one after another, Y then
// Cb then Cr, each pixelsPerFrame() long. The frame number is not checked here, so it must lie in
// 0 ... frameCount - 1; a negative one would wrap in the unsigned cast.
RawFrames::PlaneOffsets RawFrames::planes(std::int64_t frame) const {
    PlaneOffsets offsets;
    offsets.y = static_cast<std::size_t>(frame) * frameBytes();
    offsets.cb = offsets.y + pixelsPerFrame();
    offsets.cr = offsets.y + 2 * pixelsPerFrame();
    return offsets;
}

// MARK: PictureLevels

double LevelRun::duration() const {
    return nonNegativeDifference(start, end);
}

// Strict runs do not count here, nor in longestRejectRun, so a picture that has only those reports
// no reject run.
bool PictureLevels::hasRejectRun() const {
    return !yRejectRuns.empty() || !rgbRejectRuns.empty();
}

std::optional<LevelRun> PictureLevels::longestRejectRun() const {
    std::optional<LevelRun> best;
    // Luma runs are visited first and only a strictly longer run replaces the best, so on a tie
    // the earlier one in this order wins. Luma runs of 2 s and 3 s with an RGB run of 3 s return
    // the luma run. With both lists empty the result is absent.
    for (const auto* runs : {&yRejectRuns, &rgbRejectRuns})
        for (const auto& run : *runs)
            if (!best || run.duration() > best->duration())
                best = run;
    return best;
}

// MARK: FrameCadence

std::string toString(DuplicateCause cause) {
    // Stored names, matched one for one by the fromString below; a cause added to the enum needs a
    // line in both.
    switch (cause) {
    case DuplicateCause::conversion:
        return "conversion";
    case DuplicateCause::retimedShot:
        return "retimedShot";
    case DuplicateCause::scattered:
        return "scattered";
    }
    return "scattered";
}

template <> std::optional<DuplicateCause> fromString<DuplicateCause>(std::string_view text) {
    if (text == "conversion")
        return DuplicateCause::conversion;
    if (text == "retimedShot")
        return DuplicateCause::retimedShot;
    if (text == "scattered")
        return DuplicateCause::scattered;
    return std::nullopt;
}

std::string FrameCadence::ordinal(std::int64_t n) {
    // Work on the magnitude so the suffix rule also holds for a negative number.
    std::uint64_t m = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
    const char* suffix = "th";
    // The last digit picks the suffix unless the last two digits are 11, 12 or 13: 21 gives
    // "21st", 11 and 111 give "11th" and "111th". The printed number keeps its sign, so -1 gives
    // "-1st".
    if (m % 10 == 1 && m % 100 != 11)
        suffix = "st";
    else if (m % 10 == 2 && m % 100 != 12)
        suffix = "nd";
    else if (m % 10 == 3 && m % 100 != 13)
        suffix = "rd";
    return Text::format("%lld%s", static_cast<long long>(n), suffix);
}

double FrameCadence::repeatedFieldRatio() const {
    // Each count is converted before adding, so large counts cannot overflow an integer sum.
    double repeated = static_cast<double>(repeatedFieldsTop) + static_cast<double>(repeatedFieldsBottom);
    double total = repeated + static_cast<double>(repeatedFieldsNeither);
    // With no fields counted the ratio is 0 instead of a division by zero. For example, 30 top, 10
    // bottom and 60 neither give 40 / 100 = 0.4.
    return total < 1 ? 0 : repeated / total;
}

std::optional<std::string> FrameCadence::periodDescription() const {
    // A period alone is not enough: only duplicates put down to conversion get this sentence. An
    // absent cause compares unequal and also returns nothing, so this and retimeDescription never
    // both answer for the same cadence.
    if (!duplicatePeriod || duplicateCause != DuplicateCause::conversion)
        return std::nullopt;
    // One repeat in every n frames leaves (n - 1) / n of the delivered rate as new pictures: 30 *
    // 5/6 = 25, 30 * 4/5 = 24, and a period of 2 leaves half. Other periods are stated without
    // naming a source rate.
    switch (*duplicatePeriod) {
    case 6:
        return std::string("every 6th frame: 25 fps content delivered at 30 or 29.97");
    case 5:
        return std::string("every 5th frame: 24 or 23.976 fps content delivered at 30 or 29.97");
    case 2:
        return std::string("every 2nd frame: the frame rate was doubled");
    default:
        return "every " + ordinal(*duplicatePeriod) + " frame";
    }
}

std::optional<std::string> FrameCadence::retimeDescription() const {
    if (duplicateCause != DuplicateCause::retimedShot)
        return std::nullopt;
    // A retimed shot may have no steady period. It still gets a sentence, and this check also
    // keeps zero out of the division below.
    if (!duplicatePeriod || *duplicatePeriod <= 0)
        return std::string("a shot slowed by repeating frames");
    double p = static_cast<double>(*duplicatePeriod);
    // The share of frames that are new is the speed left: repeating every 5th frame gives 4 * 100
    // / 5 = 80%, and every 3rd gives 66.7, rounded to 67%.
    std::int64_t percent = Text::toInt64Or(Text::roundHalfAway((p - 1) * 100 / p), 0);
    return Text::format("a shot slowed to about %lld%% by repeating every ",
                        static_cast<long long>(percent)) +
           ordinal(*duplicatePeriod) + " frame";
}

// MARK: StereoPhase

double StereoPhase::negativeSeconds() const {
    // A run whose end precedes its start adds nothing, since its duration is held at zero.
    double total = 0;
    for (const auto& run : outOfPhaseRuns)
        total += run.duration();
    return total;
}

std::optional<float> StereoPhase::correlation(double seconds) const {
    // Written as !(sampleHz > 0) so that a NaN rate is refused together with zero and negative
    // ones. The empty check also meets windowIndex's need for at least one window.
    if (series.empty() || !(sampleHz > 0))
        return std::nullopt;
    // A time beyond either end gets the nearest window's value, not an absent result.
    return series[static_cast<std::size_t>(
        windowIndex(seconds, sampleHz, static_cast<std::int64_t>(series.size())))];
}

// MARK: ChannelLevelSeries

std::vector<ChannelLevelSeries::Levels> ChannelLevelSeries::levels(double seconds) const {
    // One entry comes back per rms channel, in channel order; an empty list means there is no
    // window to read at all.
    std::vector<Levels> out;
    const std::int64_t windows = windowCount();
    if (!(sampleHz > 0) || rms.empty() || windows == 0)
        return out;
    // One index serves rms and peak alike, so both values of a channel describe the same window.
    const auto i = static_cast<std::size_t>(windowIndex(seconds, sampleHz, windows));
    out.reserve(rms.size());
    // A series built in code may break the shape that reading enforces; a missing entry reads as the floor.
    for (std::size_t c = 0; c < rms.size(); ++c) {
        Levels level;
        if (i < rms[c].size())
            level.rms = rms[c][i];
        if (c < peak.size() && i < peak[c].size())
            level.peak = peak[c][i];
        out.push_back(level);
    }
    return out;
}

std::vector<float> ChannelLevelSeries::peakPerChannel() const {
    std::vector<float> out;
    out.reserve(peak.size());
    // A channel without windows still gets an entry, at -99, so positions in the result keep
    // matching channel numbers. The check is needed because max_element on an empty range returns
    // end(), which must not be dereferenced.
    for (const auto& channel : peak)
        out.push_back(channel.empty() ? -99.0f : *std::max_element(channel.begin(), channel.end()));
    return out;
}

// MARK: DetailEstimate

double DetailSegment::duration() const {
    return nonNegativeDifference(start, end);
}

std::optional<std::int64_t> DetailSegment::softLines(std::int64_t frameHeight) const {
    // The quarter test has to come first, because a segment that passes it also passes the half
    // test below. Both figures must reach 47 dB: for 1080 lines, 50 and 48 give 270, while 50 with
    // a quarter figure of 40, or none, gives 540. The division drops any remainder.
    if (quarterResPsnrDb && *quarterResPsnrDb >= 47 && halfResPsnrDb >= 47)
        return frameHeight / 4;
    if (halfResPsnrDb >= 47)
        return frameHeight / 2;
    return std::nullopt;
}

std::vector<DetailSegment> DetailEstimate::softSegments(std::int64_t frameHeight) const {
    std::vector<DetailSegment> out;
    for (const auto& segment : segments)
        if (segment.softLines(frameHeight))
            out.push_back(segment);
    return out;
}

bool DetailEstimate::wholeFileIsSoft(std::int64_t frameHeight) const {
    // The explicit empty check matters: with no segments both sizes are 0 and would compare equal,
    // calling an unmeasured file soft.
    return !segments.empty() && softSegments(frameHeight).size() == segments.size();
}

// MARK: JSON

void to_json(Json& j, const TimeSpan& v) {
    j = Json::object();
    jsonPut(j, "start", v.start);
    jsonPut(j, "end", v.end);
}

void from_json(const Json& j, TimeSpan& v) {
    v.start = jsonRequired<double>(j, "start");
    v.end = jsonRequired<double>(j, "end");
}

void to_json(Json& j, const LevelRun& v) {
    j = Json::object();
    jsonPut(j, "start", v.start);
    jsonPut(j, "end", v.end);
    jsonPut(j, "worstFraction", v.worstFraction);
}

void from_json(const Json& j, LevelRun& v) {
    v.start = jsonRequired<double>(j, "start");
    v.end = jsonRequired<double>(j, "end");
    v.worstFraction = jsonRequired<double>(j, "worstFraction");
}

void to_json(Json& j, const PictureLevels& v) {
    j = Json::object();
    jsonPut(j, "yMinPercent", v.yMinPercent);
    jsonPut(j, "yMaxPercent", v.yMaxPercent);
    jsonPut(j, "sampleRate", v.sampleRate);
    jsonPut(j, "sampleWidth", v.sampleWidth);
    jsonPut(j, "sampleHeight", v.sampleHeight);
    jsonPut(j, "matrix", v.matrix);
    jsonPut(j, "matrixAssumed", v.matrixAssumed);
    jsonPut(j, "fullRange", v.fullRange);
    jsonPut(j, "yRejectRuns", v.yRejectRuns);
    jsonPut(j, "rgbRejectRuns", v.rgbRejectRuns);
    jsonPut(j, "strictRuns", v.strictRuns);
    jsonPut(j, "areaFraction", v.areaFraction);
}

// Each field is read as required, including the run lists, so a picture without faults needs empty
// lists, not missing keys. A field added later and read the same way would make results stored
// before it unreadable.
void from_json(const Json& j, PictureLevels& v) {
    v.yMinPercent = jsonRequired<double>(j, "yMinPercent");
    v.yMaxPercent = jsonRequired<double>(j, "yMaxPercent");
    v.sampleRate = jsonRequired<double>(j, "sampleRate");
    v.sampleWidth = jsonRequired<std::int64_t>(j, "sampleWidth");
    v.sampleHeight = jsonRequired<std::int64_t>(j, "sampleHeight");
    v.matrix = jsonRequired<ColorMatrix>(j, "matrix");
    v.matrixAssumed = jsonRequired<bool>(j, "matrixAssumed");
    v.fullRange = jsonRequired<bool>(j, "fullRange");
    v.yRejectRuns = jsonRequired<std::vector<LevelRun>>(j, "yRejectRuns");
    v.rgbRejectRuns = jsonRequired<std::vector<LevelRun>>(j, "rgbRejectRuns");
    v.strictRuns = jsonRequired<std::vector<LevelRun>>(j, "strictRuns");
    v.areaFraction = jsonRequired<double>(j, "areaFraction");
}

void to_json(Json& j, const FlashFrame& v) {
    j = Json::object();
    jsonPut(j, "frame", v.frame);
    jsonPut(j, "ratio", v.ratio);
}

void from_json(const Json& j, FlashFrame& v) {
    v.frame = jsonRequired<std::int64_t>(j, "frame");
    v.ratio = jsonRequired<double>(j, "ratio");
}

void to_json(Json& j, const FrameCadence& v) {
    j = Json::object();
    jsonPut(j, "duplicateFrames", v.duplicateFrames);
    jsonPut(j, "duplicateCount", v.duplicateCount);
    jsonPut(j, "duplicatePeriod", v.duplicatePeriod);
    jsonPut(j, "duplicateCause", v.duplicateCause);
    // Written as a two-number array, first then last, and the key is left out when there is no
    // span; the reader takes a missing key as none.
    if (v.duplicateSpan)
        j["duplicateSpan"] = Json::array({v.duplicateSpan->first, v.duplicateSpan->last});
    jsonPut(j, "repeatedFieldsTop", v.repeatedFieldsTop);
    jsonPut(j, "repeatedFieldsBottom", v.repeatedFieldsBottom);
    jsonPut(j, "repeatedFieldsNeither", v.repeatedFieldsNeither);
    jsonPut(j, "flashFrames", v.flashFrames);
    jsonPut(j, "interiorBlackRuns", v.interiorBlackRuns);
    jsonPut(j, "frameCountSeen", v.frameCountSeen);
}

void from_json(const Json& j, FrameCadence& v) {
    v.duplicateFrames = jsonRequired<std::vector<std::int64_t>>(j, "duplicateFrames");
    v.duplicateCount = jsonRequired<std::int64_t>(j, "duplicateCount");
    v.duplicatePeriod = jsonOptional<std::int64_t>(j, "duplicatePeriod");
    v.duplicateCause = jsonOptional<DuplicateCause>(j, "duplicateCause");
    // Cleared first so that reading into an object already in use cannot keep its old span when
    // the key is missing.
    v.duplicateSpan.reset();
    if (auto span = jsonOptional<std::vector<std::int64_t>>(j, "duplicateSpan")) {
        if (span->size() != 2)
            throw JsonError("\"duplicateSpan\": expected two frame numbers");
        // Equal numbers are accepted as a span of one frame: [7, 7] passes, [9, 4] is refused.
        // When this throws, the fields read above have already been overwritten in v.
        if ((*span)[0] > (*span)[1])
            throw JsonError("\"duplicateSpan\": the first frame comes after the last");
        v.duplicateSpan = FrameSpan{(*span)[0], (*span)[1]};
    }
    v.repeatedFieldsTop = jsonRequired<std::int64_t>(j, "repeatedFieldsTop");
    v.repeatedFieldsBottom = jsonRequired<std::int64_t>(j, "repeatedFieldsBottom");
    v.repeatedFieldsNeither = jsonRequired<std::int64_t>(j, "repeatedFieldsNeither");
    v.flashFrames = jsonRequired<std::vector<FlashFrame>>(j, "flashFrames");
    v.interiorBlackRuns = jsonRequired<std::vector<TimeSpan>>(j, "interiorBlackRuns");
    v.frameCountSeen = jsonRequired<std::int64_t>(j, "frameCountSeen");
}

void to_json(Json& j, const StereoPhase& v) {
    j = Json::object();
    jsonPut(j, "series", v.series);
    jsonPut(j, "sampleHz", v.sampleHz);
    jsonPut(j, "meanCorrelation", v.meanCorrelation);
    jsonPut(j, "minWindowCorrelation", v.minWindowCorrelation);
    jsonPut(j, "outOfPhaseRuns", v.outOfPhaseRuns);
    jsonPut(j, "dualMono", v.dualMono);
    jsonPut(j, "audibleSeconds", v.audibleSeconds);
}

// The rate and the series are not checked against each other here; correlation() copes with an
// empty series or a rate that is not positive when it is asked.
void from_json(const Json& j, StereoPhase& v) {
    v.series = jsonRequired<std::vector<float>>(j, "series");
    v.sampleHz = jsonRequired<double>(j, "sampleHz");
    v.meanCorrelation = jsonRequired<double>(j, "meanCorrelation");
    v.minWindowCorrelation = jsonRequired<double>(j, "minWindowCorrelation");
    v.outOfPhaseRuns = jsonRequired<std::vector<TimeSpan>>(j, "outOfPhaseRuns");
    v.dualMono = jsonRequired<bool>(j, "dualMono");
    v.audibleSeconds = jsonRequired<double>(j, "audibleSeconds");
}

void to_json(Json& j, const ChannelLevel& v) {
    j = Json::object();
    jsonPut(j, "rmsDb", v.rmsDb);
    jsonPut(j, "peakDb", v.peakDb);
    jsonPut(j, "bitsInUse", v.bitsInUse);
    jsonPut(j, "highBandRmsDb", v.highBandRmsDb);
}

// All four figures may be missing, each independently of the others, so a reader of this struct
// must test each one before use.
void from_json(const Json& j, ChannelLevel& v) {
    v.rmsDb = jsonOptional<double>(j, "rmsDb");
    v.peakDb = jsonOptional<double>(j, "peakDb");
    v.bitsInUse = jsonOptional<std::int64_t>(j, "bitsInUse");
    v.highBandRmsDb = jsonOptional<double>(j, "highBandRmsDb");
}

void to_json(Json& j, const ChannelLevelSeries& v) {
    j = Json::object();
    jsonPut(j, "sampleHz", v.sampleHz);
    jsonPut(j, "rms", v.rms);
    jsonPut(j, "peak", v.peak);
}

void from_json(const Json& j, ChannelLevelSeries& v) {
    v.sampleHz = jsonRequired<double>(j, "sampleHz");
    v.rms = jsonRequired<std::vector<std::vector<float>>>(j, "rms");
    v.peak = jsonRequired<std::vector<std::vector<float>>>(j, "peak");
    // Every later lookup indexes both lists by channel and window, so a stored series of another shape
    // is refused here rather than read out of bounds later.
    if (v.peak.size() != v.rms.size())
        throw JsonError("\"peak\": channel count differs from \"rms\"");
    // The first channel sets the window count the others must match in both lists. Two rms
    // channels of 50 windows with peaks of 50 and 49 are refused. With no channels the loop does
    // not run, and the series is accepted as empty.
    const std::size_t windows = v.rms.empty() ? 0 : v.rms.front().size();
    for (std::size_t c = 0; c < v.rms.size(); ++c)
        if (v.rms[c].size() != windows || v.peak[c].size() != windows)
            throw JsonError("\"rms\"/\"peak\": channels differ in window count");
}

void to_json(Json& j, const DetailSegment& v) {
    j = Json::object();
    jsonPut(j, "start", v.start);
    jsonPut(j, "end", v.end);
    jsonPut(j, "halfResPsnrDb", v.halfResPsnrDb);
    jsonPut(j, "quarterResPsnrDb", v.quarterResPsnrDb);
}

void from_json(const Json& j, DetailSegment& v) {
    v.start = jsonRequired<double>(j, "start");
    v.end = jsonRequired<double>(j, "end");
    v.halfResPsnrDb = jsonRequired<double>(j, "halfResPsnrDb");
    // Optional, unlike the half figure, because softLines can judge a segment from the half figure
    // alone.
    v.quarterResPsnrDb = jsonOptional<double>(j, "quarterResPsnrDb");
}

void to_json(Json& j, const DetailEstimate& v) {
    j = Json::object();
    jsonPut(j, "halfResPsnrDb", v.halfResPsnrDb);
    jsonPut(j, "quarterResPsnrDb", v.quarterResPsnrDb);
    jsonPut(j, "samplesMeasured", v.samplesMeasured);
    jsonPut(j, "lumaBitsInUse", v.lumaBitsInUse);
    jsonPut(j, "segments", v.segments);
}

// The whole-file figures may be absent while the segment list may not, so a file with nothing
// measured is stored with an empty list, for which wholeFileIsSoft answers false.
void from_json(const Json& j, DetailEstimate& v) {
    v.halfResPsnrDb = jsonOptional<double>(j, "halfResPsnrDb");
    v.quarterResPsnrDb = jsonOptional<double>(j, "quarterResPsnrDb");
    v.samplesMeasured = jsonRequired<std::int64_t>(j, "samplesMeasured");
    v.lumaBitsInUse = jsonOptional<std::int64_t>(j, "lumaBitsInUse");
    v.segments = jsonRequired<std::vector<DetailSegment>>(j, "segments");
}

} // namespace trellmoor
