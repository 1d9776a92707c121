/*
 * Turns review data into what the widgets show: timecode texts, normalised drag points, finished
 * strokes, scrubber ticks and sign-off wording. During a drag, each new point goes through
 * normalise and dragPoints, and finishedStroke then decides whether the result is worth keeping.
 * The tick builders give each tick a position in seconds, which tickFraction maps onto the strip
 * once the duration is known. The functions hold no state, so results depend on the arguments
 * alone, apart from the fresh id of a stroke.
 */
#include "app/review/ReviewRules.h"

#include "kit/base/FrameTime.h"
#include "kit/base/Text.h"
#include "kit/base/Timecode.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace trellmoor {

std::string span(const SignalEvent& event, double frameRate) {
    // One rate serves both ends, so they stay comparable: at 25 frames a second, frames 50 to 75
    // read as second 2 to second 3, while an end frame of 50 leaves just the start.
    double rate = FrameTime::rateOr(frameRate, 24);
    std::string start = Timecode(std::max<std::int64_t>(event.frame, 0), rate).text();
    if (event.endFrame && *event.endFrame > event.frame)
        return start + " to " + Timecode(std::max<std::int64_t>(*event.endFrame, 0), rate).text();
    return start;
}

std::string playheadTimecode(double seconds, double frameRate) {
    return Timecode::fromSeconds(seconds, FrameTime::rateOr(frameRate, 25)).text();
}

double normalise(double value, double extent) {
    // An extent below 1 cannot be a side in pixels, so the value is taken as a fraction already:
    // 480 of 1920 gives 0.25, and 0.25 with an extent of 0 stays 0.25 without a division by zero.
    double fraction = extent >= 1 ? value / extent : value;
    // std::clamp keeps a NaN as it is.
    if (std::isnan(fraction))
        return 0;
    return std::clamp(fraction, 0.0, 1.0);
}

std::vector<NormalizedPoint> dragPoints(AnnotationTool tool, const std::vector<NormalizedPoint>& current,
                                        NormalizedPoint start, NormalizedPoint point) {
    switch (tool) {
    case AnnotationTool::pointer:
        return {};
    case AnnotationTool::pen: {
        std::vector<NormalizedPoint> points = current;
        points.push_back(point);
        return points;
    }
    case AnnotationTool::ellipse:
    case AnnotationTool::arrow:
        // Keeping the front point anchors the shape: however often the mouse moves, the list stays
        // at two points and only the second one changes.
        return {current.empty() ? start : current.front(), point};
    }
    return {};
}

std::optional<AnnotationStroke>
finishedStroke(AnnotationTool tool, const std::vector<NormalizedPoint>& current, AnnotationStroke::Ink ink) {
    // strokeTool yields nothing for a tool that leaves no stroke, which ends the drag without a
    // result.
    std::optional<AnnotationStroke::Tool> kind = strokeTool(tool);
    if (!kind || current.empty())
        return std::nullopt;
    if (*kind != AnnotationStroke::Tool::pen) {
        if (current.size() < 2)
            return std::nullopt;
        const NormalizedPoint& first = current.front();
        const NormalizedPoint& last = current.back();
        // Both axes must be short for the shape to be dropped: from (0.20, 0.20), a drag to
        // (0.205, 0.205) is discarded, while one to (0.205, 0.25) is kept as a nearly vertical
        // arrow.
        if (std::abs(last.x - first.x) < 0.01 && std::abs(last.y - first.y) < 0.01)
            return std::nullopt;
    }
    AnnotationStroke stroke;
    stroke.id = makeUUID();
    stroke.tool = *kind;
    stroke.points = current;
    stroke.ink = ink;
    return stroke;
}

Style::ColorRole eventTint(Verdict verdict) {
    switch (verdict) {
    case Verdict::pass:
        return Style::ColorRole::pass;
    case Verdict::warn:
        return Style::ColorRole::warn;
    case Verdict::fail:
        return Style::ColorRole::fail;
    case Verdict::info:
        return Style::ColorRole::secondary;
    }
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // can warn when a new verdict is added.
    return Style::ColorRole::secondary;
}

std::vector<ScrubberTick> eventTicks(const std::vector<SignalEvent>& events, double frameRate,
                                     const std::function<void(const SignalEvent&)>& onSelect) {
    double rate = FrameTime::rateOr(frameRate, 24);
    std::vector<ScrubberTick> ticks;
    ticks.reserve(events.size());
    // Each tick captures its own copy of the event and the callback, so it stays usable after the
    // vector passed in is gone.
    for (const SignalEvent& event : events)
        ticks.push_back(
            {"e-" + event.id, FrameTime::frameStart(event.frame, rate), eventTint(event.verdict), [onSelect, event] {
                 if (onSelect)
                     onSelect(event);
             }});
    return ticks;
}

std::vector<ScrubberTick> commentTicks(const std::vector<ReviewComment>& comments,
                                       const std::function<void(const ReviewComment&)>& onSelect) {
    std::vector<ScrubberTick> ticks;
    ticks.reserve(comments.size());
    for (const ReviewComment& comment : comments) {
        // Stored ids are upper case already; one read from elsewhere may not be.
        std::string id = comment.id;
        // The lambda takes unsigned char because std::toupper is undefined for negative values,
        // which a plain char can hold.
        std::transform(id.begin(), id.end(), id.begin(),
                       [](unsigned char c) { return char(std::toupper(c)); });
        // Only the tick's id is upper-cased; the callback receives the comment with its id as
        // stored.
        ticks.push_back({"c-" + id, comment.seconds(),
                         Style::ColorRole::accent, [onSelect, comment] {
                             if (onSelect)
                                 onSelect(comment);
                         }});
    }
    return ticks;
}

double tickFraction(double seconds, double duration) {
    // Written as a negated comparison so that a NaN duration is caught too. Otherwise 30 s of 120
    // s gives 0.25, and 130 s of 120 s is held at 1.
    if (!(duration > 0))
        return 0;
    double fraction = seconds / duration;
    if (std::isnan(fraction))
        return 0;
    return std::clamp(fraction, 0.0, 1.0);
}

std::string signOffTitle(ReviewSignOff::Decision decision, bool current) {
    return current ? label(decision) : actionLabel(decision);
}

std::string signOffHelp(ReviewSignOff::Decision decision, bool current) {
    if (current)
        return "Clear this decision";
    return "Mark the file " + Text::toLower(label(decision));
}

Style::ColorRole signOffTint(ReviewSignOff::Decision decision) {
    return decision == ReviewSignOff::Decision::approved ? Style::ColorRole::pass : Style::ColorRole::warn;
}

std::string notSignedOffText(std::size_t notes) {
    if (notes == 0)
        return "Not signed off";
    return Text::format("Not signed off. %zu note%s to answer.", notes, notes == 1 ? "" : "s");
}

PanelBody panelBody(std::size_t comments, std::size_t events, bool composing) {
    return comments == 0 && events == 0 && !composing ? PanelBody::emptyState : PanelBody::list;
}

} // namespace trellmoor
