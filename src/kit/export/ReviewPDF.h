#pragma once

// The PDF review report: one section per file with a header (name, sign-off stamp, identifying picture),
// the QC verdict and one line per platform, the review comments with thumbnails of their frames, and the
// full list of check results. Pages are US Letter, measured in points from the top-left corner. Drawing
// needs a QGuiApplication (fonts); everything runs on the calling thread.

#include "kit/base/Error.h"
#include "kit/base/FrameTime.h"
#include "kit/base/Text.h"
#include "kit/profiles/Report.h"
#include "kit/review/LoadedCaptions.h"
#include "kit/review/ReviewComment.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

class QPainter;

namespace trellmoor::ReviewPDF {

// One file's input to the document.
struct FileSection {
    std::optional<FileReview> review;
    std::filesystem::path mediaURL;
    std::optional<FileReport> report;
    std::optional<VideoSummary> video;
    // Where the file's picture starts (MediaInfo::picturePlace): each note's picture is the frame the
    // player shows at the note, black before a picture that starts after its sound.
    FrameTime::PictureStart picture;

    // The captions of the file: the review's caption file or the first caption source inside the media.
    // Blocks while ffmpeg runs; stopping through `stop` throws Stopped.
    std::optional<LoadedCaptions> loadedCaptions(std::stop_token stop = {}) const;
    // The review's file name, else the report's, else the media file's name.
    std::string displayName() const;
};

// The open document that blocks draw into.
struct Context {
    QPainter* painter = nullptr;
    // Whether the device's current page has been started by a section; the next section begins a new one.
    bool pageInUse = false;
    // Pages begun so far in the whole document.
    int pagesBegun = 0;
    // The captions of the section being rendered, looked up once per section.
    std::optional<LoadedCaptions> captions;
    // The document's stop: it ends every ffmpeg the blocks run.
    std::stop_token stop;
};

// One unit of layout.
struct Block {
    double height = 0;
    // Not left alone at the bottom of a page: moves on unless the following block fits after it.
    bool keepWithNext = false;
    // Draws the block with its top edge at the given y.
    std::function<void(double y)> draw;
};

class PDFError : public Error {
public:
    enum class Kind { contextFailed, nothingToExport };
    explicit PDFError(Kind kind);
    Kind kind;
    bool operator==(const PDFError& other) const { return kind == other.kind; }
};

// The destination file could not be written; what() carries the system's reason.
class WriteError : public Error {
public:
    using Error::Error;
};

// ---- Drawing conventions

QFont systemFont(double size, QFont::Weight weight = QFont::Normal);
QFont monospacedFont(double size, QFont::Weight weight = QFont::Normal);
QColor black();
QColor gray();
QColor darkGray();
QColor lightGray();
QColor white(double level);

// Height of a text wrapped to `width` in `font` on the context's device, up to the next whole point;
// 0 for an empty text. The stretches in `commands` are set as commands (see drawText).
double measuredHeight(const std::string& text, const QFont& font, double width, Context& ctx,
                      const std::vector<TextRange>& commands = {});
// Draws a text from the top-left of the box, wrapped to its width; wrapped lines that would run below
// the box are replaced by a shortened text ending in an ellipsis. The stretches in `commands` are drawn
// in the monospaced face, which has no ligatures, and their lines break only after a space, so that a
// command copied out of the document is the command as written.
void drawText(const std::string& text, const QRectF& box, const QFont& font, const QColor& color,
              Context& ctx, const std::vector<TextRange>& commands = {});
// The medium date and short time of the user's locale.
std::string formatDate(Text::TimePoint date);

// ---- Pagination

// Draws the blocks over as many pages as needed, beginning on a new page, with footers and continuation
// headers.
void paginate(const std::vector<Block>& blocks, const FileSection& section, Context& ctx);
void drawFooter(int page, Context& ctx);
// Returns the y at which content continues.
double drawContinuationHeader(const FileSection& section, double y, Context& ctx);

// ---- Header and verdict blocks

Block headerBlock(const FileSection& section, const std::optional<std::string>& reviewer, Context& ctx);
Block verdictBlock(const FileReport& report, Context& ctx);
Block platformLineBlock(const ProfileReport& report, Context& ctx);
std::pair<std::string, QColor> markGlyph(Verdict verdict);
void drawStamp(ReviewSignOff::Decision decision, const QRectF& box, Context& ctx);
// The first of the frames at 0 s and at a quarter of the length (at most 8 s) that is not black, else
// the middle frame; only the first frame for a file of 2 s or less. Read with the video summary's matrix,
// as the player reads the file, and taken where the player shows them (see FileSection::picture).
std::optional<QImage> identifyingFrame(const FileSection& section, std::stop_token stop = {});
bool isEssentiallyBlack(const QImage& image);
void drawFitted(const QImage& image, const QRectF& slot, Context& ctx);
void drawTruncating(const std::string& text, const QRectF& box, const QFont& font, const QColor& color,
                    Context& ctx);
// The text itself when it fits the box, else the longest start of it followed by "…" that does.
std::string truncatedText(const std::string& text, const QRectF& box, const QFont& font, Context& ctx);

// ---- Results, captions and comment blocks

Block sectionHeadingBlock(const std::string& text, Context& ctx, bool keepWithNext);
Block profileHeadingBlock(const ProfileReport& report, Context& ctx);
Block checkBlock(const CheckResult& check, bool advisory, Context& ctx);
Block commentBlock(const ReviewComment& comment, const FileSection& section,
                   const std::optional<std::string>& reviewer, double frameHeight, Context& ctx);
std::pair<std::string, QColor> verdictLabel(Verdict verdict);
// The label and colour a profile heading shows.
std::pair<std::string, QColor> headingLabel(const ProfileReport& report);
double aspectRatio(const FileSection& section);
// The comment's frame read with `reading` (the matrix the player reads the file with) where the player
// shows it (black before a picture that starts after its sound), or a grey "frame unavailable" box.
void drawFrame(const ReviewComment& comment, const std::filesystem::path& media,
               std::optional<ColorMatrix> reading, const QRectF& box, Context& ctx,
               FrameTime::PictureStart picture = {});
// The advisory captions section of a file with captions; nothing without.
std::optional<ProfileReport> captionsSection(const FileSection& section,
                                             const std::optional<LoadedCaptions>& captions);
// The details line under a comment: author, date and marking count.
std::string commentDetails(const ReviewComment& comment, const std::optional<std::string>& reviewer);
// The details line of the header: comment count, reviewer, sign-off and the export date.
std::string headerDetails(const FileSection& section, const std::optional<std::string>& reviewer,
                          Text::TimePoint now);

// ---- Document

// The blocks of one file's section, in order.
std::vector<Block> sectionBlocks(const FileSection& section, const std::optional<std::string>& reviewer,
                                 Context& ctx);
void render(const FileSection& section, const std::optional<std::string>& reviewer, Context& ctx);
// Writes the sections that have comments or a report into one PDF at `destination`, replacing the file
// whole. Throws PDFError or WriteError; nothing is written on failure. Stopping through `stop` kills the
// ffmpeg running for it and throws Stopped, writing nothing.
void write(const std::vector<FileSection>& sections, const std::filesystem::path& destination,
           const std::optional<std::string>& reviewer, std::stop_token stop = {});

} // namespace trellmoor::ReviewPDF
