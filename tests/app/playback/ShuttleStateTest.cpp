/*
 * Checks the rate arithmetic behind shuttle playback on plain values, without an engine or a
 * clock. press, toggle and stop change the rate in place, and the tests follow it after each call.
 * advance turns one tick at a rate into whole frames and a remainder, and the caller has to hand
 * that remainder back on the next tick, as walk() does.
 */
#include "app/playback/ShuttleState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace trellmoor;
using Direction = ShuttleState::Direction;

namespace {

constexpr double tick = 1.0 / 30;

TEST(ShuttleState, LabelNamesEveryRateButStopAndNormalSpeed) {
    struct Case {
        double rate;
        std::optional<std::string> label;
    };
    // Direction is told by "rev", not by a minus sign. Normal speed has no label in either
    // direction.
    const Case cases[] = {{0, std::nullopt}, {1, std::nullopt},    {-1, std::nullopt},
                          {0.25, "0.25x"},   {-0.25, "0.25x rev"}, {2, "2x"},
                          {-4, "4x rev"},    {16, "16x"},          {-16, "16x rev"}};
    for (const auto& c : cases)
        EXPECT_EQ(ShuttleState{c.rate}.label(), c.label) << c.rate;
}

// Slow means moving at less than normal speed in either direction, so 0 is stopped and not slow.
TEST(ShuttleState, DerivedFlags) {
    EXPECT_TRUE(ShuttleState{0}.isStopped());
    EXPECT_FALSE(ShuttleState{0}.isSlow());
    EXPECT_TRUE(ShuttleState{-0.25}.isSlow());
    EXPECT_TRUE(ShuttleState{-0.25}.isReverse());
    EXPECT_FALSE(ShuttleState{-1}.isSlow());
    EXPECT_FALSE(ShuttleState{2}.isReverse());
}

TEST(ShuttleState, PressesClimbTheLadderAndTurnAround) {
    struct Press {
        Direction direction;
        bool slow;
    };
    struct Case {
        const char* name;
        double start;
        std::vector<Press> presses;
        std::vector<double> rates; // after each press
    };
    const Press L{Direction::forward, false}, J{Direction::backward, false};
    const Press slowL{Direction::forward, true}, slowJ{Direction::backward, true};
    // Presses the same way climb 1, 2, 4, 8, 16 and stay at 16; a press the other way starts again
    // at 1 in that direction. 1.99995 already counts as rung 2: taken strictly, the next rung
    // would be 2 and the press would seem to do nothing.
    const Case cases[] = {
        {"L six times from stop ends at 16", 0, {L, L, L, L, L, L}, {1, 2, 4, 8, 16, 16}},
        {"J three times from stop", 0, {J, J, J}, {-1, -2, -4}},
        {"J while forward at 8 turns to normal speed back", 8, {J}, {-1}},
        {"L while backward at 16 turns to normal speed", -16, {L}, {1}},
        {"slow L at 4 forward creeps", 4, {slowL}, {0.25}},
        {"slow J at 16 forward creeps back", 16, {slowJ}, {-0.25}},
        {"L from a creep goes to normal speed", 0.25, {L}, {1}},
        {"J from a backward creep goes to normal speed", -0.25, {J}, {-1}},
        {"a rate a hair under a rung moves past it", 1.99995, {L}, {4}},
        {"an off-ladder rate goes to the next rung", 3, {L}, {4}},
    };
    for (const auto& c : cases) {
        ShuttleState state{c.start};
        for (std::size_t i = 0; i < c.presses.size(); ++i) {
            state.press(c.presses[i].direction, c.presses[i].slow);
            EXPECT_EQ(state.rate, c.rates[i]) << c.name << ", press " << i + 1;
        }
    }
}

TEST(ShuttleState, ToggleAndStop) {
    ShuttleState state;
    state.toggle();
    EXPECT_EQ(state.rate, 1);
    state.toggle();
    EXPECT_EQ(state.rate, 0);
    // Backward motion is toggled to a stop as well, not to normal speed forward.
    state.rate = -4;
    state.toggle();
    EXPECT_EQ(state.rate, 0);
    state.rate = 8;
    state.stop();
    EXPECT_EQ(state, ShuttleState{0});
}

TEST(ShuttleState, AdvanceKeepsTheCarryWithTheSignOfTheMotion) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double rate, frameRate, seconds, carry;
        std::int64_t frames;
        double newCarry;
    };
    // Frames are rate × frame rate × seconds plus the carry, cut toward zero; what is cut off
    // becomes the new carry. So −1 + 0.5 = −0.5 gives no frame and a carry of −0.5. A NaN or
    // infinite input gives 0 and 0, as does a move of a million frames in either direction, while
    // 999,999 still passes.
    const Case cases[] = {
        {1, 30, tick, 0.5, 1, 0.5},
        {-1, 30, tick, 0.5, 0, -0.5},
        {-1, 30, tick, -0.5, -1, -0.5},
        {16, 25, tick, 0, 13, 16 * 25 * tick - 13},
        {0, 25, tick, 0.25, 0, 0.25},
        {1, nan, tick, 0, 0, 0},
        {1, inf, tick, 0, 0, 0},
        {1, 25, tick, nan, 0, 0},
        {1, 1, 1'000'000, 0, 0, 0},
        {-1, 1, 1'000'000, 0, 0, 0},
        {1, 1, 999'999, 0.5, 999'999, 0.5},
    };
    for (const auto& c : cases) {
        auto result = ShuttleState::advance(c.rate, c.frameRate, c.seconds, c.carry);
        EXPECT_EQ(result.frames, c.frames) << c.rate << " at " << c.frameRate;
        EXPECT_NEAR(result.carry, c.newCarry, 1e-6) << c.rate << " at " << c.frameRate;
    }
}

// Walks `ticks` ticks as the engine does and returns the frames stepped on each.
std::vector<std::int64_t> walk(double rate, double frameRate, int ticks) {
    std::vector<std::int64_t> steps;
    double carry = 0;
    for (int i = 0; i < ticks; ++i) {
        auto result = ShuttleState::advance(rate, frameRate, tick, carry);
        carry = result.carry;
        steps.push_back(result.frames);
    }
    return steps;
}

TEST(ShuttleState, WalkingStepsAtTheRightTicks) {
    // A quarter speed at 24 fps adds 0.2 of a frame a tick: one frame on every fifth tick.
    auto quarter = walk(0.25, 24, 20);
    // Five times 0.2 need not add up to exactly 1 in binary, so a sum a hair short of it must
    // still count as a whole frame.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(quarter[i], (i + 1) % 5 == 0 ? 1 : 0) << "tick " << i + 1;
    auto quarterBack = walk(-0.25, 24, 20);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(quarterBack[i], (i + 1) % 5 == 0 ? -1 : 0) << "tick " << i + 1;

    // Normal speed at 30 fps steps exactly once per tick, however long it runs.
    for (auto step : walk(1, 30, 3000))
        ASSERT_EQ(step, 1);

    // At 25 fps a frame comes on five ticks of six.
    auto normal = walk(1, 25, 60);
    std::int64_t total = 0;
    for (auto step : normal) {
        EXPECT_TRUE(step == 0 || step == 1);
        total += step;
    }
    // 60 × 25 / 30 = 50. Were the remainder dropped, each tick's 0.83 would be cut to 0 and
    // nothing would move.
    EXPECT_EQ(total, 50);

    // 16 × 25 / 30 is 13.33 frames a tick: 13 at first, and 14 once the thirds have added up to
    // one.
    for (auto step : walk(16, 25, 30))
        EXPECT_TRUE(step == 13 || step == 14) << step;
}

} // namespace
