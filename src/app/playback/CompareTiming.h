#pragma once

// The arithmetic of the compare screen's shared timeline: which clip time stands at a shared position
// when clips of different lengths line up by their starts or by their ends, how a clip's offset moves
// it, and where and after what delay each clip starts when all of them run together. All values are
// seconds. P is the shared position (0 … L), L the longest duration, D the clip's duration, S the
// length of one frame of the fastest clip (D − S is the start of the clip's last frame), O the clip's
// offset (positive: the clip runs ahead) and R the rate of a run. No result is ever −0.

#include "kit/base/Json.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace trellmoor {

enum class SyncAlignment { fromStart, fromEnd };

inline constexpr std::array<SyncAlignment, 2> allSyncAlignments{SyncAlignment::fromStart,
                                                                SyncAlignment::fromEnd};

// "fromStart", "fromEnd"; also the alignment's id.
std::string toString(SyncAlignment alignment);
template <> std::optional<SyncAlignment> fromString<SyncAlignment>(std::string_view text);
// What the compare transport lists: "Align starts", "Align ends".
std::string label(SyncAlignment alignment);

namespace CompareTiming {

// Where and when one clip starts in a run: after `delay` seconds of shared timeline (divide by |R| for
// wall-clock seconds) it moves from `clipTime`.
struct Entry {
    double delay = 0;
    double clipTime = 0;
    bool operator==(const Entry&) const = default;
};

// The clip time at P before any offset, not clamped: P from the start, D − (L − P) from the end.
double alignedTime(double position, double longest, double duration, SyncAlignment alignment);
// Aligned time plus offset, held between 0 and the last frame's start max(D − S, 0).
double time(double position, double longest, double duration, SyncAlignment alignment, double step,
            double offset);
// The offset that shows `toReach` while the timeline is at P; not clamped.
double offset(double toReach, double position, double longest, double duration, SyncAlignment alignment,
              double step);
// Seconds of shared timeline until the clip's first frame; 0 once it has started.
double timeUntilStart(double position, double longest, double duration, SyncAlignment alignment,
                      double offset);
// Where and after what delay the clip starts when all clips run from P at rate R; nothing when it has
// nothing left to play that way, or R is 0 or not a number.
std::optional<Entry> entry(double position, double longest, double duration, SyncAlignment alignment,
                           double step, double offset, double rate);
// Whether a run at rate R that has reached P is over; a stopped (or not-a-number) rate always is.
bool runFinished(double position, double rate, double longest);

} // namespace CompareTiming

} // namespace trellmoor
