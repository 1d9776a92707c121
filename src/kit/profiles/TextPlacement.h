#pragma once

// On-screen text: what recognition read in one sampled frame, the two measures that judge a text box
// against the picture's edges and a platform's interface zones, the scratch folder and sampling rate every
// text scan shares, and the timeline events of text outside the safe area or under a platform's controls.

#include "kit/base/Geometry.h"
#include "kit/media/MediaInfo.h"
#include "kit/profiles/PlatformZones.h"
#include "kit/profiles/Profile.h"
#include "kit/profiles/Report.h"

#include <filesystem>
#include <string>
#include <vector>

namespace trellmoor {

// What text recognition read in one sampled frame; lives in memory only while a scan runs.
struct TextSample {
    // One piece of text: its box (picture fractions, top-left origin, clipped to the picture) and text.
    struct Box {
        NormalizedRect rect;
        std::string text;
        bool operator==(const Box&) const = default;
    };

    double time = 0;        // seconds
    std::vector<Box> boxes; // in the order recognition returned them
    bool operator==(const TextSample&) const = default;
};

namespace TextPlacement {
// Side of the smallest centred area (as a fraction of the picture) that holds the rectangle: a box lies
// inside the f safe area exactly when its reach is at most f.
double reach(const NormalizedRect& rect);
// Share of the rectangle (0 to 1) hidden by the zone's regions. Overlapping regions are not merged, so
// their common part counts twice; the cap at 1 bounds the sum.
double coverage(const NormalizedRect& rect, const PlatformZone& zone);
} // namespace TextPlacement

namespace TextPlacementReader {
// Frames per second that text scans sample: 1 for media longer than 120 s, else 2.
double sampleRate(double duration);
} // namespace TextPlacementReader

namespace TextEvents {
// Safe-area and safe-zone events of the file's on-screen text regions, in the order made, each with the
// id kind-startFrame; neither sorted nor numbered (the report numbers them once merged).
std::vector<SignalEvent> events(const MediaInfo& media, const std::vector<Profile>& profiles);
} // namespace TextEvents

} // namespace trellmoor
