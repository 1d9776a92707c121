/*
 * Checks the arithmetic behind zooming and panning, with no window involved. setContainerSize
 * derives the fitted picture from the pane and the video; scale multiplies that picture, 1 being
 * fit and 32 the most, and pan moves it away from the centre as far as its edges allow.
 * Percentages count video pixels instead, so pixelScale converts between them and the scale.
 * Toggles, commands and drags all end in a clamped scale and pan, which ZoomMenu turns into labels
 * and check marks.
 */
#include "app/playback/ZoomState.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace trellmoor;
using Size = ZoomState::Size;

namespace {

// A zoom state whose pane shows a video of this size with the fitted picture `fittedWidth` wide.
ZoomState fitted(std::int64_t videoWidth, std::int64_t videoHeight, double fittedWidth) {
    ZoomState zoom;
    // Gives the pane the video's own shape, so the picture fills it without bars: 1920 × 1080 at
    // 960 wide makes a 960 × 540 pane.
    double height = fittedWidth * static_cast<double>(videoHeight) / static_cast<double>(videoWidth);
    EXPECT_TRUE(zoom.setContainerSize({fittedWidth, height}, videoWidth, videoHeight));
    return zoom;
}

// Lets a braced list stand inside EXPECT_EQ: within this call's parentheses its commas do not
// split the macro's arguments.
std::vector<ZoomState::Stop> stops(std::initializer_list<ZoomState::Stop> list) {
    return list;
}

TEST(ZoomState, FittingLetterboxesOrPillarboxes) {
    struct Case {
        Size available;
        std::int64_t videoWidth, videoHeight;
        Size picture;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The tighter side decides: for 1920 × 1080 in 1000 × 1000 the width does, and 1000 × 1080 /
    // 1920 gives 562.5. A zero or NaN side gives an empty picture, never NaN.
    const Case cases[] = {
        {{1000, 1000}, 1920, 1080, {1000, 562.5}},
        {{1000, 1000}, 1080, 1920, {562.5, 1000}},
        {{1600, 900}, 1920, 1080, {1600, 900}},
        {{0, 500}, 1920, 1080, {0, 0}},
        {{nan, 500}, 1920, 1080, {0, 0}},
        {{500, 0}, 1920, 1080, {0, 0}},
        {{500, 500}, 0, 1080, {0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZoomState::fittedPicture(c.available, c.videoWidth, c.videoHeight), c.picture)
            << c.available.width << "x" << c.available.height;
}

TEST(ZoomState, ViewportFollowsThePictureShapeWithinTheHeightCap) {
    struct Case {
        double width;
        std::int64_t videoWidth, videoHeight;
        std::optional<double> maxHeight;
        Size viewport;
    };
    // The cap only cuts the height and leaves the width alone: 960 wide wants 540, so 460 cuts it
    // and 600 does not. A cap of 0 still leaves a height of 1, while a width of 1 gives no
    // viewport at all.
    const Case cases[] = {
        {960, 1920, 1080, std::nullopt, {960, 540}}, {960, 1920, 1080, 460, {960, 460}},
        {960, 1920, 1080, 600, {960, 540}},          {960, 1920, 1080, 0, {960, 1}},
        {1, 1920, 1080, std::nullopt, {0, 0}},       {960, 1920, 0, std::nullopt, {0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZoomState::viewport(c.width, c.videoWidth, c.videoHeight, c.maxHeight), c.viewport)
            << c.width << " cap " << c.maxHeight.value_or(-1);
}

TEST(ZoomState, WideVideoOnAHalfSizePane) {
    ZoomState zoom = fitted(1920, 1080, 960);
    // 1920 video pixels over a picture 960 wide: at scale 2 each video pixel covers one unit of
    // the pane, which is what 100% means.
    EXPECT_EQ(zoom.pixelScale(1920), 2);
    EXPECT_EQ(zoom.stops(1920), stops({{"Fit", 1}, {"100%", 2}, {"200%", 4}, {"400%", 8}}));
    EXPECT_EQ(ZoomMenu::label(zoom, 1920), "Fit");
    EXPECT_FALSE(zoom.showsActualPixels(1920));

    zoom.toggle({0.25, 0.75}, 1920);
    EXPECT_EQ(zoom.scale, 2);
    EXPECT_EQ(ZoomMenu::label(zoom, 1920), "100%");
    EXPECT_TRUE(zoom.showsActualPixels(1920));
    // The clicked point comes to the centre of the pane.
    NormalizedPoint centre = zoom.normalizedPoint({480, 270});
    // At scale 2 the picture is 1920 × 1080 and can move 480 and 270 each way. Centring this point
    // needs exactly that much, so the edge clamp does not get in the way; a point nearer a corner
    // would stop short.
    EXPECT_DOUBLE_EQ(centre.x, 0.25);
    EXPECT_DOUBLE_EQ(centre.y, 0.75);

    auto items = ZoomMenu::items(zoom, 1920);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_FALSE(items[0].checked);
    EXPECT_TRUE(items[1].checked);
    EXPECT_FALSE(items[2].checked);
}

TEST(ZoomState, SmallVideoOnALargePane) {
    ZoomState zoom = fitted(640, 360, 1280);
    EXPECT_EQ(zoom.pixelScale(640), 0.5);
    // 100% (0.5) and 200% (1.0, not above 1.02) would not enlarge anything.
    EXPECT_EQ(zoom.stops(640), stops({{"Fit", 1}, {"400%", 2}}));
    // Actual pixels would be scale 0.5, smaller than fit, so the scale stays at 1.
    zoom.apply(ZoomCommand::actualPixels, 640);
    EXPECT_EQ(zoom.scale, 1);
    // With 100% below fit, toggling goes to scale 2 instead, which is 2 / 0.5 = 400% of this
    // video.
    zoom.toggle({0.5, 0.5}, 640);
    EXPECT_EQ(zoom.scale, 2);
    EXPECT_EQ(ZoomMenu::label(zoom, 640), "400%");
}

TEST(ZoomState, StopsBeforeThePaneHasASize) {
    ZoomState zoom;
    // Without a picture the pixel scale falls back to 1 instead of dividing by zero. 100% then
    // coincides with Fit and drops out of the stops.
    EXPECT_EQ(zoom.pixelScale(1920), 1);
    EXPECT_EQ(zoom.stops(1920), stops({{"Fit", 1}, {"200%", 2}, {"400%", 4}}));
    EXPECT_TRUE(zoom.showsActualPixels(1920));
}

TEST(ZoomState, StopsNeverExceedTheLargestScale) {
    ZoomState zoom = fitted(7680, 4320, 480); // pixel scale 16
    // 400% would be 64; its scale is cut to 32 but the stop keeps its label, so two stops share a
    // scale.
    EXPECT_EQ(zoom.stops(7680), stops({{"Fit", 1}, {"100%", 16}, {"200%", 32}, {"400%", 32}}));
}

TEST(ZoomState, CommandsAreClampedBetweenFitAndThirtyTwo) {
    struct Case {
        double from;
        ZoomCommand command;
        double to;
    };
    const Case cases[] = {
        {20, ZoomCommand::zoomIn, 32},     {1, ZoomCommand::zoomIn, 2}, {1.5, ZoomCommand::zoomOut, 1},
        {1, ZoomCommand::zoomOut, 1},      {8, ZoomCommand::fit, 1},    {1, ZoomCommand::actualPixels, 2},
        {8, ZoomCommand::actualPixels, 2},
    };
    for (const auto& c : cases) {
        ZoomState zoom = fitted(1920, 1080, 960);
        // The off-centre point gives the zoomed cases a pan other than 0, so the recentring check
        // below has something to undo.
        zoom.set(c.from, NormalizedPoint{0.1, 0.1});
        zoom.apply(c.command, 1920);
        EXPECT_EQ(zoom.scale, c.to) << c.from;
        if (c.to == 1) {
            EXPECT_EQ(zoom.pan, Size{}) << "back to fit recentres";
        }
    }
}

TEST(ZoomState, SetKeepsTheScaleUsable) {
    ZoomState zoom = fitted(1920, 1080, 960);
    // NaN compares false with everything, so a plain clamp would let it through; it has to end at
    // fit.
    zoom.set(std::numeric_limits<double>::quiet_NaN(), std::nullopt);
    EXPECT_EQ(zoom.scale, 1);
    zoom.set(std::numeric_limits<double>::infinity(), std::nullopt);
    EXPECT_EQ(zoom.scale, 32);
    zoom.set(-3, std::nullopt);
    EXPECT_EQ(zoom.scale, 1);
}

TEST(ZoomState, DraggingStopsAtThePictureEdges) {
    ZoomState zoom = fitted(1920, 1080, 960);
    zoom.panBy({5000, -5000}, {});
    EXPECT_EQ(zoom.pan, Size{}) << "at fit every drag leaves the pan at 0";

    zoom.set(3, std::nullopt);
    zoom.panBy({5000, -5000}, {100, 100});
    // The picture is 2880 × 1620 in a 960 × 540 pane: it can move 960 and 540 each way.
    EXPECT_EQ(zoom.pan, (Size{960, -540}));
    // The second argument is the pan at the start of the drag, and the first is the whole movement
    // since. The result is 100 − 30 and 100 + 20, whatever the pan was just before.
    zoom.panBy({-30, 20}, {100, 100});
    EXPECT_EQ(zoom.pan, (Size{70, 120}));
    zoom.panBy({std::numeric_limits<double>::quiet_NaN(), 0}, {});
    EXPECT_EQ(zoom.pan, (Size{0, 0}));
}

TEST(ZoomState, ANarrowPictureStaysCentredAcross) {
    // A 9:16 picture in a wide pane is smaller than the pane across until zoomed far enough.
    ZoomState zoom;
    // The fitted picture is 506.25 × 900. At scale 2 it is 1800 high, which leaves 450 to move
    // each way, so 400 passes unclamped.
    zoom.setContainerSize({1600, 900}, 1080, 1920);
    zoom.set(2, std::nullopt);
    zoom.panBy({400, 400}, {});
    EXPECT_EQ(zoom.pan.width, 0) << "1012.5 wide in a 1600 pane";
    EXPECT_EQ(zoom.pan.height, 400);
}

TEST(ZoomState, DoubleClickWhileZoomedReturnsToFit) {
    ZoomState zoom = fitted(1920, 1080, 960);
    // 1.5 lies between the stops: toggling from there goes to fit too, not to the next stop.
    zoom.set(1.5, NormalizedPoint{0.9, 0.9});
    zoom.toggle({0.1, 0.1}, 1920);
    EXPECT_EQ(zoom.scale, 1);
    EXPECT_EQ(zoom.pan, Size{});
}

TEST(ZoomState, ScaleJustAboveFitCountsAsFit) {
    struct Case {
        double scale;
        bool zoomed;
    };
    for (auto c : {Case{1.001, false}, Case{1.0011, true}}) {
        ZoomState zoom = fitted(1920, 1080, 960);
        // Written straight to the field, so that the limit of 1.001 is tested exactly. That value
        // still counts as fit, and toggling from it zooms in to 2.
        zoom.scale = c.scale;
        EXPECT_EQ(zoom.isZoomed(), c.zoomed);
        EXPECT_EQ(ZoomMenu::label(zoom, 1920) == "Fit", !c.zoomed) << c.scale;
        zoom.toggle({0.5, 0.5}, 1920);
        EXPECT_EQ(zoom.scale, c.zoomed ? 1 : 2) << c.scale;
    }
}

TEST(ZoomState, ResizingWhileZoomedKeepsTheScaleAndReclampsThePan) {
    ZoomState zoom = fitted(1920, 1080, 960);
    zoom.set(3, NormalizedPoint{0, 0});
    // Centring the top left corner would take 1440 and 810, but the edges allow only 2880 − 960
    // and 1620 − 540, halved.
    EXPECT_EQ(zoom.pan, (Size{960, 540}));
    EXPECT_TRUE(zoom.setContainerSize({480, 270}, 1920, 1080));
    EXPECT_EQ(zoom.scale, 3);
    EXPECT_EQ(zoom.pictureSize, (Size{480, 270}));
    // Half the pane gives half the room, so the old pan of 960 and 540 is cut to the new limits.
    EXPECT_EQ(zoom.pan, (Size{480, 270}));
}

TEST(ZoomState, ContainerSizeNeedsAPaneAndAKnownVideo) {
    ZoomState zoom = fitted(1920, 1080, 960);
    // Compared as a whole at the end: a call that returns false must leave the state untouched.
    const ZoomState before = zoom;
    EXPECT_FALSE(zoom.setContainerSize({960, 540}, 1920, 1080)) << "same size";
    EXPECT_FALSE(zoom.setContainerSize({0, 540}, 1920, 1080));
    EXPECT_FALSE(zoom.setContainerSize({800, 450}, 0, 1080));
    EXPECT_FALSE(zoom.setContainerSize({800, 450}, 1920, 0));
    EXPECT_EQ(zoom, before);
}

TEST(ZoomState, PercentAndPointsWithoutAPicture) {
    ZoomState zoom;
    EXPECT_EQ(zoom.percent(1920), 100);
    NormalizedPoint centre = zoom.normalizedPoint({10, 10});
    // With no picture to measure against, the answer is the middle, not a division by zero.
    EXPECT_EQ(centre, (NormalizedPoint{0.5, 0.5}));
}

TEST(ZoomState, MenuChecksOnlyTheStopInUse) {
    ZoomState zoom = fitted(1920, 1080, 960);
    auto checked = [&] {
        std::vector<std::string> labels;
        for (const auto& item : ZoomMenu::items(zoom, 1920))
            if (item.checked)
                labels.push_back(item.label);
        return labels;
    };
    EXPECT_EQ(checked(), std::vector<std::string>{"Fit"});
    zoom.set(4.03, std::nullopt); // within 1 % of 4
    EXPECT_EQ(checked(), std::vector<std::string>{"200%"});
    // 1.5 % away from 4, so no stop is checked any more, and the label shows the real value: 4.06
    // / 2 is 203%.
    zoom.set(4.06, std::nullopt);
    EXPECT_TRUE(checked().empty());
    EXPECT_EQ(ZoomMenu::label(zoom, 1920), "203%");
}

} // namespace
