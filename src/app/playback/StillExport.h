#pragma once

// The frame under the playhead as a PNG file, always decoded by ffmpeg from the media file at its full
// size (black before a picture that starts after its sound, as the screen is): clean, or composed with the
// captions on screen, the guides that are on and the drawings of the frame burned in (captions lowest,
// drawings on top). A still with nothing to burn in is ffmpeg's own PNG, so the clean and an empty composed
// still are the same file. Every call here but `run` is quick; `run` blocks its thread for the life of ffmpeg
// and may run on any thread.

#include "app/playback/Guides.h"
#include "kit/base/Error.h"
#include "kit/media/SignalMeasurements.h"
#include "kit/review/ReviewComment.h"
#include "kit/text/Captions.h"

#include <QSize>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace trellmoor {

// Composing a still failed; what() is the case's name.
class StillExportError : public Error {
public:
    enum class Kind { decodeFailed, encodeFailed };
    explicit StillExportError(Kind kind);
    Kind kind;
};

namespace StillExport {

// The media file's name without its last extension, "_", the frame's timecode with "-" for ":", and
// ".png": frame 1234 of "spot.final.mov" at 25 fps gives "spot.final_00-00-49-09.png". A frame below 0
// counts as 0.
std::string proposedName(const std::filesystem::path& media, std::int64_t frame, double rate);

// The drawings a composed still burns in at `frame`: the saved notes' strokes within one frame either
// side, in stored order, then the strokes of the note being written.
std::vector<AnnotationStroke> strokesAt(const FileReview* review, std::int64_t frame,
                                        const std::vector<AnnotationStroke>& draft);

struct Job {
    std::filesystem::path media;
    // Where the file holds the frame; none before a picture that starts after its sound, where the frame
    // on show is black.
    std::optional<double> seconds = 0;
    std::filesystem::path destination;
    // The file's picture size, at which everything is burned in.
    QSize pixelSize;
    // The matrix the file is read with (its tag, or the one assumed for an untagged file), so the still
    // has the player's colours.
    std::optional<ColorMatrix> matrix;
    std::vector<Guide> guides;
    std::vector<AnnotationStroke> strokes;
    std::vector<CaptionCue> cues;

    bool nothingToBurnIn() const { return guides.empty() && strokes.empty() && cues.empty(); }
};

// Writes the still. Nothing to burn in: ffmpeg writes its PNG beside the destination, which it then
// replaces, so a failed run leaves an existing file alone; a run that writes no frame is decodeFailed.
// Otherwise the frame's PNG is decoded (decodeFailed when it is no image), or a black picture stands in
// without a time, burned in and written whole (encodeFailed when a step gives no picture). Throws
// FFToolError, StillExportError or SaveFileError; stopping through `stop` kills ffmpeg and throws Stopped,
// leaving no file behind.
void run(const Job& job, std::stop_token stop = {});

// "Saved " and the destination's file name.
std::string savedMessage(const std::filesystem::path& destination);
// "Could not export the still: " and the error's text: ffmpeg's description, the case name, or the
// system's reason a write failed.
std::string failureMessage(const std::exception& error);

} // namespace StillExport

} // namespace trellmoor
