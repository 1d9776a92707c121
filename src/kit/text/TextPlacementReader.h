#pragma once

// Reading on-screen text from frame files: recognition with boxes tightened to their ink, the edge
// narrowing that finds where a tracked text really starts and ends, and the standalone scan that
// samples a file in an ffmpeg pass of its own.

#include "kit/base/Geometry.h"
#include "kit/media/MediaInfo.h"
#include "kit/profiles/TextPlacement.h"
#include "kit/text/TextRecognizer.h"

#include <QImage>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

namespace trellmoor {

class AnalysisProgress;

namespace InkExtent {

// A pixel is ink when its grey value differs from its row's background by this much or more.
constexpr int contrast = 40;

// A frame as 8-bit grey values, top row first, each row left to right.
struct Pixels {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::vector<std::uint8_t> luma;

    // None when the file cannot be opened or decoded.
    static std::optional<Pixels> fromFile(const std::filesystem::path& file);
    // None when the image is empty.
    static std::optional<Pixels> fromImage(const QImage& image);
};

// The rectangle (top-left origin) tightened to the pixels that stand out from their row's background;
// none when the rectangle recognition gave should stand (too small to judge, or too little ink).
std::optional<NormalizedRect> refine(const NormalizedRect& rect, const Pixels& pixels);

} // namespace InkExtent

namespace TextPlacementReader {

// At most this many regions of a file, earliest first, have their edges narrowed.
constexpr int edgeRefinementLimit = 8;

// The pieces of text in an image file, boxes in picture fractions (top-left origin), clipped to the
// picture and tightened to their ink, in the order recognition returned them. Readings without a
// letter or digit are dropped. Never fails: a problem gives fewer boxes or none.
std::vector<TextSample::Box> detect(const std::filesystem::path& image, TextRecognizer::Level level);
std::vector<TextSample::Box> detect(const QImage& image, TextRecognizer::Level level);
// `detect` at the accurate level.
std::vector<TextSample::Box> detectBoxes(const std::filesystem::path& image);
std::vector<TextSample::Box> detectBoxes(const QImage& image);
// `detectBoxes` of a picture cropped closely around a line of text, as the edge windows are: lines that
// touch the picture's edges are found poorly, so the picture is read with its edge pixels repeated
// around it. `part` is the share of the frame the crop shows. Boxes are in fractions of the crop.
std::vector<TextSample::Box> detectInCrop(const QImage& crop, const NormalizedRect& part);

// A frame list: the time of each frame file and the file, in time order.
using FrameList = std::vector<std::pair<double, std::filesystem::path>>;

// The frames of an edge window in time order: each frame's time and how to read its boxes.
using WindowReads = std::vector<std::pair<double, std::function<std::vector<TextSample::Box>()>>>;
// The edge windows of a region that are at hand already, cropped as frames() crops them: the head
// window (before the region's start) or the tail window (from its end). None when it is not; that
// window is then taken from the source.
using HeldWindows = std::function<std::optional<WindowReads>(const TextRegion& region, bool head)>;

// Moves the starts of the first `edgeRefinementLimit` regions earlier and their ends later to the
// frames where the text really shows, searching a window of one sampling interval before and after
// each; returns all regions folded and sorted by start. Blocks until every region is done.
std::vector<TextRegion> narrowEdges(const std::vector<TextRegion>& regions,
                                    const std::filesystem::path& source, double duration, double interval,
                                    double frameRate, AnalysisProgress* progress = nullptr,
                                    std::stop_token stop = {}, const HeldWindows& held = {});
// Narrows one region; `unitDone` is called once per window and once per frame tested.
TextRegion narrowEdges(const TextRegion& region, const std::filesystem::path& source, double duration,
                       double interval, double frameRate, const std::function<void()>& unitDone,
                       std::stop_token stop = {}, const HeldWindows& held = {});
// The region of the frame an edge window shows: `box` widened by 0.01 on every side, inside the frame;
// none when nothing of it is.
std::optional<NormalizedRect> edgeCrop(const NormalizedRect& box);
// Every frame of the window [from, from + span) cropped to `crop` (widened by 0.01) and at most 320
// pixels wide, written into `folder`; empty on any failure.
FrameList frames(const std::filesystem::path& source, double from, double span, double frameRate,
                 const NormalizedRect& crop, const std::filesystem::path& folder, std::stop_token stop = {});
// The ffmpeg arguments of that window (without the program); none when the crop is empty.
std::optional<std::vector<std::string>> frameArguments(const std::filesystem::path& source, double from,
                                                       double span, const NormalizedRect& crop,
                                                       const std::filesystem::path& folder);

// Reads the on-screen text of a file in an ffmpeg pass of its own. None when ffmpeg is missing, the pass
// fails or no frame was read; otherwise the regions (possibly none). Blocks until done.
std::optional<std::vector<TextRegion>> read(const std::filesystem::path& source, double duration,
                                            double frameRate, AnalysisProgress* progress = nullptr,
                                            std::stop_token stop = {});

} // namespace TextPlacementReader

} // namespace trellmoor
