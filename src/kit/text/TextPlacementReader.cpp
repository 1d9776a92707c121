/*
 * Finds the places of text in pictures and in a video, and narrows the times between which each
 * text shows. Pictures go through detectIn, which runs the recogniser, turns its boxes to a
 * top-left origin and may tighten them with InkExtent::refine; rectangles leave it as fractions of
 * the picture. For a video, read has ffmpeg write sampled frames while a TextFrameScan gathers the
 * regions. narrowEdges takes regions whose start and end are known only to within one interval,
 * and searches the frames just outside them by reading small crops around the text. Most failures
 * come back as an empty list or the unchanged input, not as an exception.
 */
#include "kit/text/TextPlacementReader.h"
#include "kit/base/ScratchDir.h"

#include "kit/base/FilterEscape.h"
#include "kit/base/ImageFormats.h"
#include "kit/base/Text.h"
#include "kit/media/FFTool.h"
#include "kit/signal/AnalysisProgress.h"
#include "kit/signal/SignalAnalyzer.h"
#include "kit/text/TextFrameScan.h"
#include "kit/text/TextTracking.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <future>
#include <map>
#include <mutex>

namespace trellmoor {

namespace fs = std::filesystem;

namespace InkExtent {

std::optional<Pixels> Pixels::fromFile(const fs::path& file) {
    QImage image;
    if (!image.load(QString::fromStdString(file.string())))
        return std::nullopt;
    return fromImage(image);
}

// An empty image gives nothing, so a result made here has at least one pixel each way. Its luma
// holds the rows back to back, pixel (x, y) at y * width + x, and refine counts on that layout.
std::optional<Pixels> Pixels::fromImage(const QImage& image) {
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return std::nullopt;
    QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    Pixels pixels;
    pixels.width = grey.width();
    pixels.height = grey.height();
    pixels.luma.resize(static_cast<std::size_t>(pixels.width * pixels.height));
    // Rows are copied one at a time because QImage pads its scan lines to a multiple of four
    // bytes; one block copy would shear a picture whose width is not such a multiple.
    for (int row = 0; row < grey.height(); ++row)
        std::copy_n(grey.constScanLine(row), grey.width(),
                    pixels.luma.begin() + std::ptrdiff_t(row) * grey.width());
    return pixels;
}

// Shrinks a box to the rows and columns that hold ink, where ink is a pixel whose grey differs
// enough from the median of its own row within the box. Nothing is returned when the box is too
// small or the ink is too faint or too sparse to judge; the caller then keeps the box it had.
std::optional<NormalizedRect> refine(const NormalizedRect& rect, const Pixels& pixels) {
    const double W = static_cast<double>(pixels.width), H = static_cast<double>(pixels.height);
    // A rectangle may carry a negative width or height, so the edges are sorted before use.
    double x0 = std::min(rect.x, rect.x + rect.width), x1 = std::max(rect.x, rect.x + rect.width);
    double y0 = std::min(rect.y, rect.y + rect.height), y1 = std::max(rect.y, rect.y + rect.height);
    // Edges are rounded outward, so a pixel the box only partly covers still counts, then held
    // inside the picture. With 640 columns, a left edge of 0.101 falls at 64.64 and becomes 64.
    std::int64_t left = std::max<std::int64_t>(0, Text::toInt64Or(std::floor(x0 * W), 0));
    std::int64_t right = std::min<std::int64_t>(pixels.width, Text::toInt64Or(std::ceil(x1 * W), 0));
    std::int64_t top = std::max<std::int64_t>(0, Text::toInt64Or(std::floor(y0 * H), 0));
    std::int64_t bottom = std::min<std::int64_t>(pixels.height, Text::toInt64Or(std::ceil(y1 * H), 0));
    std::int64_t columns = right - left, rows = bottom - top;
    // Besides refusing tiny boxes, this keeps the vectors below from being empty, which the median
    // and the maxima need.
    if (columns < 4 || rows < 4)
        return std::nullopt;

    std::vector<int> rowInk(static_cast<std::size_t>(rows), 0),
        columnInk(static_cast<std::size_t>(columns), 0);
    std::vector<std::uint8_t> sorted(static_cast<std::size_t>(columns));
    for (std::int64_t r = 0; r < rows; ++r) {
        const std::uint8_t* line = pixels.luma.data() + (top + r) * pixels.width + left;
        std::copy_n(line, columns, sorted.begin());
        // The median is taken for each row, so a background that changes from top to bottom does
        // not count as ink. nth_element reorders its input, hence the copy: the column positions
        // in line must stay as they are.
        std::nth_element(sorted.begin(), sorted.begin() + columns / 2, sorted.end());
        int background = sorted[static_cast<std::size_t>(columns / 2)];
        for (std::int64_t c = 0; c < columns; ++c) {
            // The absolute difference lets light text on dark and dark text on light count alike.
            if (std::abs(int(line[c]) - background) >= contrast) {
                ++rowInk[static_cast<std::size_t>(r)];
                ++columnInk[static_cast<std::size_t>(c)];
            }
        }
    }
    int maxRow = *std::max_element(rowInk.begin(), rowInk.end());
    int maxColumn = *std::max_element(columnInk.begin(), columnInk.end());
    // Fewer than four ink pixels in even the fullest row is taken as noise.
    if (maxRow < 4)
        return std::nullopt;
    // A row or column counts only with about 15% of the ink of the fullest one, so specks do not
    // stretch the box. If the fullest row has 40 ink pixels, a row needs 6; if the fullest column
    // has 10, a column needs 2. The lower bounds of 2 and 1 matter when the counts are small.
    double rowThreshold = std::max(2.0, std::ceil(0.15 * maxRow));
    double columnThreshold = std::max(1.0, std::ceil(0.15 * maxColumn));
    // Only the outermost indexes that reach the threshold matter, so gaps between words or letters
    // stay inside the extent.
    auto firstLast = [](const std::vector<int>& counts,
                        double threshold) -> std::optional<std::pair<int, int>> {
        int first = -1, last = -1;
        for (int i = 0; i < int(counts.size()); ++i) {
            if (counts[static_cast<std::size_t>(i)] >= threshold) {
                if (first < 0)
                    first = i;
                last = i;
            }
        }
        if (first < 0)
            return std::nullopt;
        return std::pair{first, last};
    };
    auto inkRowsAt = firstLast(rowInk, rowThreshold);
    auto inkColumnsAt = firstLast(columnInk, columnThreshold);
    if (!inkRowsAt || !inkColumnsAt)
        return std::nullopt;
    int inkRows = inkRowsAt->second - inkRowsAt->first + 1;
    int inkColumns = inkColumnsAt->second - inkColumnsAt->first + 1;
    // Ink that fills too little of the box is more likely a part of the text than all of it. In a
    // box of 200 columns by 40 rows, the ink must span at least 100 columns and 14 rows, or the
    // box is left alone.
    if (inkRows < 0.35 * double(rows) || inkColumns < 0.5 * double(columns))
        return std::nullopt;
    // The ink positions count from the box's corner, so left and top are added before dividing by
    // the picture size.
    return NormalizedRect{(double(left) + inkColumnsAt->first) / W, (double(top) + inkRowsAt->first) / H,
                          inkColumns / W, inkRows / H};
}

} // namespace InkExtent

namespace TextPlacementReader {

namespace {

constexpr double timeout = 600;
// Text lower than this share of the picture is too small to read reliably and is not reported.
constexpr double minimumTextHeight = 0.012;

} // namespace

std::vector<TextSample::Box> detect(const fs::path& image, TextRecognizer::Level level) {
    // One decode serves recognition and the grey plane of the ink search.
    QImage decoded;
    if (!decoded.load(QString::fromStdString(image.string())))
        return {};
    return detect(decoded, level);
}

namespace {

// Shared by the whole-picture and the crop readers; a wholeExtent of 0 means that the picture is
// the whole frame. A picture that cannot be read and one without text both give an empty list, so
// callers cannot tell them apart.
std::vector<TextSample::Box> detectIn(const QImage& decoded, TextRecognizer::Level level,
                                      double wholeExtent) {
    if (decoded.isNull())
        return {};
    TextRecognizer::Options options;
    options.level = level;
    options.languageCorrection = false;
    options.minimumTextHeight = minimumTextHeight;
    options.findLinesFirst = true;
    options.wholeExtent = wholeExtent;
    std::optional<std::vector<TextRecognizer::Line>> lines;
    try {
        lines = TextRecognizer::recognize(decoded, options);
    } catch (const std::exception&) {
        return {};
    }
    if (!lines)
        return {};
    auto pixels = InkExtent::Pixels::fromImage(decoded);

    std::vector<TextSample::Box> boxes;
    for (const auto& line : *lines) {
        // Lines made of punctuation or symbols alone are dropped, since patterns in the picture
        // often read that way.
        if (!Text::hasLetterOrDigit(line.text))
            continue;
        // Recognition boxes have their origin at the bottom left.
        double x0 = std::min(line.box.x, line.box.x + line.box.width);
        double y1 = std::max(line.box.y, line.box.y + line.box.height);
        // The upper edge measured from below becomes the top measured from above: a box at y 0.10
        // with height 0.05 reaches up to 0.15, so its top lands at 0.85.
        NormalizedRect flipped{x0, 1.0 - y1, std::abs(line.box.width), std::abs(line.box.height)};
        double cx0 = std::max(flipped.x, 0.0), cx1 = std::min(flipped.x + flipped.width, 1.0);
        double cy0 = std::max(flipped.y, 0.0), cy1 = std::min(flipped.y + flipped.height, 1.0);
        // Written as a negated comparison so that a box with a NaN coordinate is dropped along
        // with those lying outside the picture.
        if (!(cx1 - cx0 > 0) || !(cy1 - cy0 > 0))
            continue;
        NormalizedRect rect{cx0, cy0, cx1 - cx0, cy1 - cy0};
        // A box measured from the glyphs in the colour plane where they stand out is tight already;
        // judged again on grey alone it would lose the letters that are no brighter than the picture
        // behind them (white over yellow), so only the engine's own boxes are tightened.
        if (pixels && !line.inkBox)
            if (auto tight = InkExtent::refine(rect, *pixels))
                rect = *tight;
        boxes.push_back({rect, line.text});
    }
    return boxes;
}

} // namespace

std::vector<TextSample::Box> detect(const QImage& decoded, TextRecognizer::Level level) {
    return detectIn(decoded, level, 0);
}

std::vector<TextSample::Box> detectBoxes(const fs::path& image) {
    return detect(image, TextRecognizer::Level::accurate);
}

std::vector<TextSample::Box> detectBoxes(const QImage& image) {
    return detect(image, TextRecognizer::Level::accurate);
}

// Reads a crop after surrounding it with a margin, then maps the boxes back to fractions of the
// crop itself. `part` is the share of the whole frame that the crop covers and serves only to work
// out the frame's size at the crop's scale.
std::vector<TextSample::Box> detectInCrop(const QImage& crop, const NormalizedRect& part) {
    if (crop.isNull())
        return {};
    const QImage source = crop.convertToFormat(QImage::Format_RGB32);
    const int w = source.width(), h = source.height();
    // The margin grows with the crop's height: 40 rows get 20 more on each side, while 20 rows get
    // the minimum of 16.
    const int margin = std::max(16, h / 2);
    QImage padded(w + 2 * margin, h + 2 * margin, QImage::Format_RGB32);
    // The margin repeats the nearest edge pixel. A plain colour would draw a hard border around
    // the crop, which could itself be taken for strokes.
    for (int y = 0; y < padded.height(); ++y) {
        const auto* from =
            reinterpret_cast<const QRgb*>(source.constScanLine(std::clamp(y - margin, 0, h - 1)));
        auto* to = reinterpret_cast<QRgb*>(padded.scanLine(y));
        for (int x = 0; x < padded.width(); ++x)
            to[x] = from[std::clamp(x - margin, 0, w - 1)];
    }
    // The crop is a small part of the frame: its letters' strokes are judged against the whole frame,
    // at the crop's scale.
    const double wholeExtent =
        part.width > 0 && part.height > 0 ? std::max(double(w) / part.width, double(h) / part.height) : 0;
    // For a crop of 320 by 40 pixels covering 0.25 by 0.05 of the frame, the extent is the larger
    // of 1280 and 800.
    std::vector<TextSample::Box> boxes = detectIn(padded, TextRecognizer::Level::accurate, wholeExtent);
    for (auto& box : boxes) {
        // Undoes the margin. With w 320 and a margin of 20 the padded width is 360, so a box at x
        // 0.1 starts at pixel 36, which is 16 in the crop and 0.05 of its width. A box lying
        // wholly in the margin stays in the list with no width or no height.
        const double x0 = std::max(box.rect.x * padded.width() - margin, 0.0);
        const double x1 = std::min((box.rect.x + box.rect.width) * padded.width() - margin, double(w));
        const double y0 = std::max(box.rect.y * padded.height() - margin, 0.0);
        const double y1 = std::min((box.rect.y + box.rect.height) * padded.height() - margin, double(h));
        box.rect = {x0 / w, y0 / h, std::max(x1 - x0, 0.0) / w, std::max(y1 - y0, 0.0) / h};
    }
    return boxes;
}

// Widens the box by 0.01 of the frame on each side, within the frame. frameArguments cuts with
// this rectangle and narrowEdges places the text's rows by it, so both must keep using the same
// function.
std::optional<NormalizedRect> edgeCrop(const NormalizedRect& box) {
    const double x0 = std::max(std::min(box.x, box.x + box.width) - 0.01, 0.0);
    const double x1 = std::min(std::max(box.x, box.x + box.width) + 0.01, 1.0);
    const double y0 = std::max(std::min(box.y, box.y + box.height) - 0.01, 0.0);
    const double y1 = std::min(std::max(box.y, box.y + box.height) + 0.01, 1.0);
    if (!(x1 - x0 > 0) || !(y1 - y0 > 0))
        return std::nullopt;
    return NormalizedRect{x0, y0, x1 - x0, y1 - y0};
}

std::optional<std::vector<std::string>> frameArguments(const fs::path& source, double from, double span,
                                                       const NormalizedRect& crop, const fs::path& folder) {
    const auto part = edgeCrop(crop);
    if (!part)
        return std::nullopt;
    // The crop is given in fractions of the input size, so the source's dimensions need not be
    // known. The scale only ever shrinks, to 320 columns at most, and -2 keeps the proportions
    // with an even height. The quotes stop the comma inside min from ending the filter.
    std::string filter = Text::format("crop=iw*%.6f:ih*%.6f:iw*%.6f:ih*%.6f,scale='min(320,iw)':-2",
                                      part->width, part->height, part->x, part->y);
    // Here -ss stands before -i, so ffmpeg seeks in the source instead of decoding everything up
    // to `from`; -t after the input limits the length of the output.
    return std::vector<std::string>{"-hide_banner",
                                    "-loglevel",
                                    "error",
                                    "-y",
                                    "-ss",
                                    Text::format("%.4f", from),
                                    "-i",
                                    source.string(),
                                    "-t",
                                    Text::format("%.4f", span),
                                    "-vf",
                                    filter,
                                    "-pix_fmt",
                                    "rgb24",
                                    "-compression_level",
                                    "1",
                                    "-f",
                                    "image2",
                                    FilterEscape::imageSequencePattern(folder, "%05d.png")};
}

// Writes the frames of a span as pictures and pairs each with its time. The folder should hold no
// earlier PNG files, because every one found there is counted as a frame.
FrameList frames(const fs::path& source, double from, double span, double frameRate,
                 const NormalizedRect& crop, const fs::path& folder, std::stop_token stop) {
    auto tool = FFTool::find("ffmpeg");
    if (!tool || !(span > 0.0001))
        return {};
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return {};
    auto arguments = frameArguments(source, from, span, crop, folder);
    if (!arguments)
        return {};
    try {
        FFTool::run(*tool, *arguments, false, timeout, {}, stop);
    } catch (const Error&) {
        return {};
    }
    std::vector<fs::path> files;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->path().extension() == ".png")
            files.push_back(it->path());
    // Directory order is unspecified, and a frame's time comes from its place in the list. The
    // zero-padded names sort as text in frame order, 00002 before 00010.
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
        return a.filename().string() < b.filename().string();
    });
    if (files.empty())
        return {};
    // With a frame rate of 25 and `from` at 10, the third file gets 10.08. Without a rate the
    // files are spread evenly: 8 files over 2 seconds are 0.25 apart.
    double step = frameRate > 0 ? 1.0 / frameRate : span / double(files.size());
    FrameList list;
    for (std::size_t i = 0; i < files.size(); ++i)
        list.emplace_back(from + double(i) * step, files[i]);
    return list;
}

// Looks for the text in the interval before the region's start and in the one after its end, then
// moves the edges to the outermost frames found. unitDone is called from two threads at once
// during the searches, so it must bear that.
TextRegion narrowEdges(const TextRegion& region, const fs::path& source, double duration, double interval,
                       double frameRate, const std::function<void()>& unitDone, std::stop_token stop,
                       const HeldWindows& held) {
    const NormalizedRect box = TextPlacement::rectOf(region);
    const auto part = edgeCrop(box);
    if (!part)
        return region;
    ImageFormats::load();
    // A window that is not at hand is taken from the source into a folder of its own.
    std::optional<ScratchDir> folder;
    // Frames already held are preferred; the source is read only when there are none. An empty
    // result means that the scratch folder could not be made, while a failed ffmpeg run gives a
    // window without frames.
    auto window = [&](bool head) -> std::optional<WindowReads> {
        if (held)
            if (auto reads = held(region, head))
                return reads;
        if (!folder) {
            try {
                folder.emplace("textedge");
            } catch (const Error&) {
                return std::nullopt;
            }
        }
        FrameList list;
        if (head) {
            // For a region starting at 0 the head has no length, and frames returns an empty list
            // for it.
            const double headStart = std::max(region.start - interval, 0.0);
            list = frames(source, headStart, region.start - headStart, frameRate, box,
                          folder->path() / "head", stop);
        } else {
            const double tailEnd = std::min(region.end + interval, duration);
            list = frames(source, region.end, tailEnd - region.end, frameRate, box, folder->path() / "tail",
                          stop);
        }
        WindowReads reads;
        // Each entry is a promise to read, not a reading: recognition is costly and the search
        // asks for only some frames. The files must therefore outlast the searches, which holds
        // because the folder is declared before them.
        for (const auto& [time, file] : list)
            reads.emplace_back(time, [file = file, part = *part] {
                return detectInCrop(QImage(QString::fromStdString(file.string())), part);
            });
        return reads;
    };
    std::optional<WindowReads> head = window(true);
    if (!head)
        return region;
    unitDone();
    std::optional<WindowReads> tail = window(false);
    if (!tail)
        return region;
    unitDone();

    // The rows the text stands on, in fractions of the cropped frame.
    const double rowsTop = (box.y - part->y) / part->height;
    // For a box at y 0.80 with height 0.05 the crop runs from 0.79 to 0.86, so the text's rows lie
    // between about 0.14 and 0.86 of the crop.
    const double rowsBottom = (box.y + box.height - part->y) / part->height;
    // Whether the text shows on the window's frame at `time`, each frame read at most once.
    auto reader = [&](const WindowReads& window) {
        std::map<double, std::function<std::vector<TextSample::Box>()>> reads(window.begin(), window.end());
        // Each reader owns its frames and its answers, so the two threads share neither and need
        // no lock for them.
        return [&unitDone, stop, rowsTop, rowsBottom, reads = std::move(reads),
                answers = std::map<double, bool>()](double time) mutable {
            if (auto known = answers.find(time); known != answers.end())
                return known->second;
            // Checked before each new frame, so a stop waits for one recognition at most in each
            // search; the exception ends the search.
            throwIfStopped(stop);
            bool seen = false;
            // A time without a frame counts as not showing the text.
            if (auto read = reads.find(time); read != reads.end()) {
                // The frame is cropped to the text, so a box across a quarter of it is the text itself,
                // when it stands on the text's rows: the picture above or below the letters, a sliver
                // of which the crop takes in, can read as a wide line of marks too.
                for (const auto& found : read->second()) {
                    // The height that the found box and the text's rows have in common; it is
                    // negative when they do not meet.
                    const double onRows = std::min(found.rect.y + found.rect.height, rowsBottom) -
                                          std::max(found.rect.y, rowsTop);
                    if (found.rect.width >= 0.25 && onRows >= 0.5 * (rowsBottom - rowsTop)) {
                        seen = true;
                        break;
                    }
                }
            }
            answers[time] = seen;
            unitDone();
            return seen;
        };
    };
    auto times = [](const WindowReads& window) {
        std::vector<double> result;
        for (const auto& entry : window)
            result.push_back(entry.first);
        return result;
    };
    // One frame that recognition misses (a letter lost to the picture behind it) must not mislead the
    // halving. The head and the tail are searched side by side: each waits on recognition in turn.
    auto headSearch = std::async(std::launch::async, [&, shows = reader(*head)]() mutable {
        return TextPlacement::firstShowing(times(*head), shows);
    });
    // A failure here leaves through the head search's future, which waits for that search to end.
    const std::optional<double> last = TextPlacement::lastShowing(times(*tail), reader(*tail));
    const std::optional<double> first = headSearch.get();
    // A search that found no frame leaves its list empty, so that edge gets no new time.
    std::vector<double> before, after;
    if (first)
        before.push_back(*first);
    if (last)
        after.push_back(*last);
    return TextPlacement::narrowed(region, before, after, [](double) { return true; });
}

// Narrows the first regions, up to edgeRefinementLimit, each in its own thread; the others are
// handed on with their times as they were. Without ffmpeg or a positive interval the input comes
// back untouched.
std::vector<TextRegion> narrowEdges(const std::vector<TextRegion>& regions, const fs::path& source,
                                    double duration, double interval, double frameRate,
                                    AnalysisProgress* progress, std::stop_token stop,
                                    const HeldWindows& held) {
    if (!(interval > 0) || regions.empty())
        return regions;
    if (!FFTool::find("ffmpeg"))
        return regions;
    std::size_t m = std::min<std::size_t>(regions.size(), edgeRefinementLimit);
    std::int64_t n = Text::toInt64Or(std::round(interval * frameRate), 0);
    // Halving over n frames, with "none of them" as one more outcome, takes about log2(n + 1)
    // readings. An interval of 1 second at 25 frames gives log2(26), rounded up to 5, so each
    // region counts 2 * 5 readings and 2 windows, 12 units in all.
    auto k = Text::toInt64Or(std::ceil(std::log2(double(std::max<std::int64_t>(n, 1)) + 1)), 1);
    if (progress)
        progress->startTextEdges(std::int64_t(m) * (2 * k + 2));

    // Starting from a copy keeps the order and the regions past the limit.
    std::vector<TextRegion> result = regions;
    std::mutex resultLock;
    std::vector<std::future<void>> items;
    for (std::size_t i = 0; i < m; ++i) {
        items.push_back(std::async(std::launch::async, [&, i] {
            TextRegion region = regions[i];
            TextRegion done = narrowEdges(
                region, source, duration, interval, frameRate,
                [progress] {
                    if (progress)
                        progress->noteTextEdgeUnit();
                },
                stop, held);
            // The lock covers only the store, so the slow reading runs in parallel.
            std::lock_guard guard(resultLock);
            result[i] = done;
        }));
    }
    for (auto& item : items)
        item.wait();
    // Every worker has ended before a stop (or any other failure) leaves this call.
    for (auto& item : items)
        item.get();
    if (progress)
        progress->finishTextEdges();
    return TextPlacement::fold(result);
}

// Passthrough writes each selected frame once. Otherwise ffmpeg could repeat frames to fill the
// gaps that the selection leaves, and the file numbers would no longer follow the selected frames.
std::vector<std::string> readArguments(const fs::path& source,
                                       const SignalAnalyzer::TextFrameRequest& request) {
    std::string filter = request.selectFilter() +
                         Text::format(",scale='min(%lld,iw)':-2", static_cast<long long>(request.maxWidth));
    return {"-hide_banner",
            "-loglevel",
            "error",
            "-y",
            "-i",
            source.string(),
            "-vf",
            filter,
            "-pix_fmt",
            "rgb24",
            "-compression_level",
            "1",
            "-fps_mode",
            "passthrough",
            "-f",
            "image2",
            FilterEscape::imageSequencePattern(request.directory, "%05d.png")};
}

// Gives nothing when ffmpeg is missing, the scratch folder cannot be made or the pass fails; an
// empty list of regions is thus a real answer.
std::optional<std::vector<TextRegion>> read(const fs::path& source, double duration, double frameRate,
                                            AnalysisProgress* progress, std::stop_token stop) {
    auto tool = FFTool::find("ffmpeg");
    if (!tool)
        return std::nullopt;
    std::optional<ScratchDir> folder;
    try {
        folder.emplace("textscan");
    } catch (const Error&) {
        return std::nullopt;
    }
    // The scan and the ffmpeg arguments are both built from this request, so it must be complete
    // before either is made.
    SignalAnalyzer::TextFrameRequest request;
    request.directory = folder->path();
    request.rate = sampleRate(duration);
    request.sourceRate = frameRate;
    request.maxWidth = 960;

    // Declared after the folder, so the scan is destroyed first and its worker never outlives the
    // files it reads.
    TextFrameScan scan(request, progress, source, duration);
    scan.start();
    bool succeeded = true;
    try {
        // Only Error marks the pass as failed; another exception leaves at once, through the
        // scan's destructor.
        FFTool::run(*tool, readArguments(source, request), false, timeout, {}, stop);
    } catch (const Error&) {
        succeeded = false;
    }
    // The worker must end either way (the scan's destructor ends it on a stop); after a failed pass
    // its regions are discarded.
    auto regions = scan.finish(stop);
    if (!succeeded)
        return std::nullopt;
    return regions;
}

} // namespace TextPlacementReader

} // namespace trellmoor
