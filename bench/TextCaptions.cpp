// The caption cases that take the text scan longest, run apart from the tests: each background family
// keeps one case in tests/kit/text/TextScanTest.cpp, and the further cases of a family are here. Each
// case is checked as the tests check theirs and timed; the program prints one line a case and exits
// with 1 when any case fails.
//
//   bench_TextCaptions

#include "kit/base/Text.h"
#include "kit/text/TextPlacementReader.h"
#include "kit/text/TextTracking.h"
#include "support/TextMedia.h"

#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

namespace trellmoor {
namespace {

namespace fs = std::filesystem;
using test::lightBox;
using test::overlap;

struct Checked {
    std::string failure; // empty when every check held
    std::string found;
};

// The first region over the caption's true box, and the regions as text.
const TextRegion* captionOf(const std::vector<TextRegion>& regions, const NormalizedRect& truth,
                            std::string& found) {
    const TextRegion* caption = nullptr;
    for (const auto& r : regions) {
        found += Text::format("[%s %.2f-%.2f %.3f,%.3f %.3fx%.3f] ", r.text.c_str(), r.start, r.end, r.x, r.y,
                              r.width, r.height);
        if (!caption && overlap(TextPlacement::rectOf(r), truth) > 0.5)
            caption = &r;
    }
    return caption;
}

// White type over a busy picture from 3 to 8 s: one region over the whole time with the text's own box.
Checked busyPicture(const std::string& background, const std::string& text, const std::string& x,
                    const std::string& y) {
    Checked out;
    fs::path truthPicture;
    const fs::path clip = test::captionOver(background, text, x, y, &truthPicture);
    const auto truth = lightBox(truthPicture);
    const auto regions = TextPlacementReader::read(clip, 10, 25);
    if (!truth || !regions)
        return {"no truth or no scan", ""};
    const TextRegion* caption = captionOf(*regions, *truth, out.found);
    const double frame = 0.045;
    if (!caption)
        out.failure = "no region holds the caption";
    else if (caption->text != text)
        out.failure = "read as \"" + caption->text + "\"";
    else if (std::abs(caption->start - 3.0) > frame || std::abs(caption->end - 8.0) > frame)
        out.failure = "not held over its whole time";
    else if (overlap(TextPlacement::rectOf(*caption), *truth) < 0.85 ||
             std::abs(caption->x - truth->x) > 0.004 ||
             std::abs(caption->x + caption->width - truth->x - truth->width) > 0.004)
        out.failure = "not its own box";
    return out;
}

// A caption over a moving picture: read whole, within two frames of its showing, over its own box.
Checked movingPicture(const test::Caption& c) {
    Checked out;
    fs::path truthPicture;
    const fs::path clip = test::captionClip(c, &truthPicture);
    const auto truth = lightBox(truthPicture);
    const auto regions = TextPlacementReader::read(clip, c.seconds, 25);
    if (!truth || !regions)
        return {"no truth or no scan", ""};
    const TextRegion* caption = captionOf(*regions, *truth, out.found);
    const double frames = 2.0 / 25 + 0.005;
    if (!caption)
        out.failure = "no region holds the caption";
    else if (caption->text.size() < c.text.size() - 2)
        out.failure = "read in part";
    else if (std::abs(caption->start - c.start) > frames || std::abs(caption->end - c.end) > frames)
        out.failure = "edges more than two frames out";
    else if (overlap(TextPlacement::rectOf(*caption), *truth) < 0.8)
        out.failure = "not its own box";
    return out;
}

} // namespace
} // namespace trellmoor

int main() {
    using namespace trellmoor;
    const std::string shadow = ":shadowx=2:shadowy=2:shadowcolor=black@0.7";
    struct Case {
        std::string name;
        std::function<Checked()> run;
    };
    const std::vector<Case> cases = {
        {"busy: centred over the test pattern",
         [] { return busyPicture("testsrc2", "SUMMER SALE", "(w-text_w)/2", "(h-text_h)/2"); }},
        // Plain yellow whose background turns from pink to green along the line.
        {"moving: plain yellow over the fractal",
         [] {
             return movingPicture({"mandelbrot=s=960x540:r=25", "Visit northwind.example",
                                   "DejaVuSansCondensed-Bold", 48, "yellow", "", "w*0.08", "h*0.78"});
         }},
        // Yellow over a black and white pattern: only its colour sets it apart.
        {"moving: yellow over a black and white cellular pattern, upright",
         [shadow] {
             return movingPicture(
                 {"cellauto=s=270x480:r=25:rule=110:random_fill_ratio=0.5:seed=23,scale=1080x1920:"
                  "flags=neighbor,format=yuv420p",
                  "Ends Sunday", "DejaVuSerif-Bold", 48, "yellow", shadow, "(w-text_w)/2", "h*0.07", 1, 3, 4,
                  "1080x1920"});
         }},
    };
    int failures = 0;
    for (const auto& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        Checked checked;
        try {
            checked = c.run();
        } catch (const std::exception& error) {
            checked.failure = error.what();
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!checked.failure.empty())
            ++failures;
        std::printf("%-70s %6.1f s  %s\n", c.name.c_str(), seconds,
                    checked.failure.empty() ? "ok"
                                            : ("FAILED: " + checked.failure + " " + checked.found).c_str());
    }
    return failures == 0 ? 0 : 1;
}
