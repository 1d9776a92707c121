#pragma once

// The presentation rules of the review side as plain functions: the frame spans and timecodes the rows
// and the composer show, how a drag becomes a stroke, the scrubber's ticks, the sign-off block's texts
// and which body the comments panel shows.

#include "app/playback/AnnotationTool.h"
#include "app/widgets/Style.h"
#include "kit/profiles/Report.h"
#include "kit/review/ReviewComment.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace trellmoor {

// The event row's span: the start timecode, then " to " and the end timecode when the event ends after
// it starts. Counted at `frameRate`, or 24 when that is not above 0; negative frames show as frame 0.
std::string span(const SignalEvent& event, double frameRate);

// The composer's playhead timecode, the frame a saved note is anchored to: seconds × rate rounded half
// away from zero, never below 0, at `frameRate` or 25.
std::string playheadTimecode(double seconds, double frameRate);

// ---- Drawing

// A location along one side of the canvas as a fraction of it: divided by `extent` when that is at
// least 1, then held to 0…1; a value that is not a number becomes 0.
double normalise(double value, double extent);

// The points of the stroke under the mouse after the drag moved to `point` (both normalised): the pen
// keeps every point; the ellipse and the arrow span from where the drag began (`start` when nothing is
// drawn yet) to the point. The pointer draws nothing.
std::vector<NormalizedPoint> dragPoints(AnnotationTool tool, const std::vector<NormalizedPoint>& current,
                                        NormalizedPoint start, NormalizedPoint point);

// The stroke the points make when the drag ends, with a fresh id, or nothing: nothing for the pointer
// and for no points; an ellipse or arrow needs two points apart by 0.01 or more along x or along y; a
// pen keeps even a single point (a dot).
std::optional<AnnotationStroke>
finishedStroke(AnnotationTool tool, const std::vector<NormalizedPoint>& current, AnnotationStroke::Ink ink);

// ---- Scrubber

// The colour of an event's verdict in its row and on the scrubber: info is secondary, not accent.
Style::ColorRole eventTint(Verdict verdict);

struct ScrubberTick {
    std::string id; // unique in one strip: "e-" + event id, "c-" + upper-case comment UUID
    double seconds = 0;
    Style::ColorRole tint = Style::ColorRole::accent;
    std::function<void()> onSelect;
};

// One tick per event, in order, at frame / rate (rate 24 when `frameRate` is not above 0), tinted by
// verdict (info in the secondary colour).
std::vector<ScrubberTick> eventTicks(const std::vector<SignalEvent>& events, double frameRate,
                                     const std::function<void(const SignalEvent&)>& onSelect);
// One accent tick per comment, in order, at frame / the comment's own rate (25 when not above 0).
std::vector<ScrubberTick> commentTicks(const std::vector<ReviewComment>& comments,
                                       const std::function<void(const ReviewComment&)>& onSelect);
// Where a tick lies across the strip: seconds / duration held to 0…1, or 0 when the duration is not
// above 0 or the position is not a number.
double tickFraction(double seconds, double duration);

// ---- Sign-off

// "Approve" or, when current, "Approved"; "Needs revisions" either way.
std::string signOffTitle(ReviewSignOff::Decision decision, bool current);
// "Clear this decision" when current, else "Mark the file approved" / "Mark the file needs revisions".
std::string signOffHelp(ReviewSignOff::Decision decision, bool current);
Style::ColorRole signOffTint(ReviewSignOff::Decision decision);
// "Not signed off", or "Not signed off. N note(s) to answer." with every note counted.
std::string notSignedOffText(std::size_t notes);

// ---- Comments panel

enum class PanelBody { emptyState, list };

// The empty state only when there are no notes, no events and no note is being composed.
PanelBody panelBody(std::size_t comments, std::size_t events, bool composing);

} // namespace trellmoor
