/*
 * Builds the layout blocks of one file's section: header, verdict, platform lines, check results
 * and comments. A block function measures its texts on the context's device first, then returns a
 * fixed height and a closure that paints at the y given to it later by the pagination. Heights and
 * closures must therefore agree on fonts, widths and spacing, or text is cut short or runs into
 * the next block. The closures hold copies of the data they paint but a pointer to the Context, so
 * the Context must outlive them. The header picture is read while the block is built; the frame of
 * a comment is read while it is painted.
 */
#include "kit/base/FrameTime.h"
#include "kit/export/ReviewPDF.h"
#include "kit/media/FrameExporter.h"
#include "kit/review/AnnotationRenderer.h"
#include "kit/review/CaptionReport.h"
#include "kit/text/CaptionRenderer.h"

#include <QPainter>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace trellmoor::ReviewPDF {

namespace {

const std::string dotSeparator = "  \u00b7  ";

QColor rgb(double r, double g, double b) {
    return QColor::fromRgbF(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b));
}

// Any decision other than approved takes the amber colour, which the override note in the header
// repeats.
QColor stampColor(ReviewSignOff::Decision decision) {
    return decision == ReviewSignOff::Decision::approved ? rgb(0.08, 0.5, 0.24) : rgb(0.54, 0.38, 0.0);
}

// Goes through QString because the text is UTF-8: upper-casing it byte by byte would leave
// accented letters unchanged or damage them.
std::string upper(const std::string& text) {
    return QString::fromStdString(text).toUpper().toStdString();
}

// Gives "1 comment", "2 comments" and "0 comments". It just adds an "s", so the noun must have a
// regular plural.
std::string counted(std::size_t count, const char* noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// The save and restore keep the pen from leaking into whatever is painted next; the other drawing
// helpers here do the same.
void strokeLine(Context& ctx, QPointF from, QPointF to, double width, const QColor& color) {
    QPainter& painter = *ctx.painter;
    painter.save();
    painter.setPen(QPen(color, width));
    painter.drawLine(from, to);
    painter.restore();
}

// The line is centred on the edge of the box, so half its width falls outside. The brush is turned
// off so that a picture already painted in the box stays visible.
void outline(Context& ctx, const QRectF& box, double width, const QColor& color) {
    QPainter& painter = *ctx.painter;
    painter.save();
    painter.setPen(QPen(color, width));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(box);
    painter.restore();
}

// A stop is not a missing frame: Stopped goes on to the caller. The frame is read with `reading`, the
// matrix the player and the stills read the file with.
std::optional<QImage> extractFrame(const std::filesystem::path& media, double seconds, std::int64_t width,
                                   std::optional<ColorMatrix> reading, std::stop_token stop) {
    // The handler takes std::exception alone, so a stop passes through only as long as Stopped
    // stays outside that hierarchy. A failed run, empty output and undecodable data all come back
    // as the same empty result.
    try {
        std::string png = FrameExporter::frameData(media, seconds, width, reading, stop);
        if (png.empty())
            return std::nullopt;
        QImage image =
            QImage::fromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size()), "PNG");
        if (image.isNull())
            return std::nullopt;
        return image;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The matrix the analysis found for the file (its tag, or Rec.709 for an untagged picture of 720 lines
// and more); without a report ffmpeg reads the file by its tag alone.
std::optional<ColorMatrix> readingOf(const FileSection& section) {
    if (!section.video)
        return std::nullopt;
    return section.video->matrix;
}

double commentRate(const ReviewComment& comment) {
    return FrameTime::rateOr(comment.frameRate, 25);
}

// The comment's place on the player's timeline: frame 50 at 25 fps is 2 s. It serves the caption
// lookup; where the frame lies inside the file is worked out separately in drawFrame.
double commentSeconds(const ReviewComment& comment) {
    return static_cast<double>(comment.frame) / commentRate(comment);
}

// The black the player shows before a picture that starts after its sound, `width` pixels wide in the
// picture's proportions.
QImage blackPicture(int width, double aspect) {
    // The height is rounded to an even number and is at least 2, however wide the picture. 480
    // wide at 16:9 gives 2 * 135 = 270; at 2.39 it gives 2 * 100 = 200.
    QImage image(width, std::max(2, 2 * static_cast<int>(std::lround(width / aspect / 2))),
                 QImage::Format_RGB32);
    image.fill(Qt::black);
    return image;
}

// The picture the player shows at `seconds` of the file, `width` pixels wide: the file's frame where the
// file holds it, or black before a picture that starts after its sound.
std::optional<QImage> shownPicture(const FileSection& section, double seconds, int width,
                                   std::stop_token stop) {
    const FrameTime::PictureStart& picture = section.picture;
    // Starts out filled with the plain shift by the picture's start. Only the branch below can
    // empty it, so black appears only for a picture that starts after its sound.
    std::optional<double> at = seconds + picture.seconds;
    if (picture.afterSound) {
        const double rate = FrameTime::rateOr(section.video ? section.video->frameRate : 0, 25);
        // The time is first turned into the number of the frame covering it, then into a place in
        // the file. An empty result means that the picture has not begun at that moment.
        at = FrameTime::fileSeconds(FrameTime::coveringFrame(seconds, rate), rate, picture);
    }
    if (!at)
        return blackPicture(width, aspectRatio(section));
    return extractFrame(section.mediaURL, *at, width, readingOf(section), stop);
}

} // namespace

// ---- Header and verdict blocks

std::pair<std::string, QColor> markGlyph(Verdict verdict) {
    // Info leaves the switch and takes the grey dot below it, as would a value outside the
    // enumeration. verdictLabel repeats these colours, so a change here needs the same change
    // there to keep marks and labels alike.
    switch (verdict) {
    case Verdict::pass:
        return {"\u2713", rgb(0.1, 0.48, 0.2)};
    case Verdict::warn:
        return {"!", rgb(0.6, 0.4, 0.0)};
    case Verdict::fail:
        return {"\u2715", rgb(0.78, 0.1, 0.1)};
    case Verdict::info:
        break;
    }
    return {"\u00b7", gray()};
}

void drawStamp(ReviewSignOff::Decision decision, const QRectF& box, Context& ctx) {
    QColor color = stampColor(decision);
    // Inset by half the line width, so the outer edge of the one-point frame lies exactly on the
    // box.
    outline(ctx, box.adjusted(0.5, 0.5, -0.5, -0.5), 1, color);
    QFont font = systemFont(8, QFont::DemiBold);
    // Set before the text is measured, so that the width below includes the extra space between
    // the letters.
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.1);
    QString text = QString::fromStdString(upper(label(decision)));
    QFontMetricsF metrics(font, ctx.painter->device());
    double w = metrics.horizontalAdvance(text), h = metrics.height();
    QPointF mid = box.center();
    // Centred by the measured width, with two spare points on the right: drawText wraps at the box
    // width, and a rounding difference could otherwise push the last letter onto a second line.
    drawText(text.toStdString(), QRectF(mid.x() - w / 2, mid.y() - h / 2, w + 2, h), font, color, ctx);
}

std::optional<QImage> identifyingFrame(const FileSection& section, std::stop_token stop) {
    double d = section.video ? section.video->durationSeconds : 0;
    std::vector<double> times{0};
    // A 20 s file is tried at 0, 5 and 10 s, a 60 s file at 0, 8 and 30 s. The cap of 8 s takes
    // effect above 32 s.
    if (d > 2) {
        times.push_back(std::min(d * 0.25, 8.0));
        times.push_back(d * 0.5);
    }
    for (std::size_t i = 0; i < times.size(); ++i) {
        auto image = shownPicture(section, times[i], 480, stop);
        // A candidate that cannot be read is passed over like a black one. If the last one cannot
        // be read there is no picture, even when an earlier black frame was.
        if (!image)
            continue;
        // The last candidate is accepted even when black, so a file that is dark throughout still
        // gets a picture; for a short file the first frame is also the last.
        if (i + 1 == times.size() || !isEssentiallyBlack(*image))
            return image;
    }
    return std::nullopt;
}

// Scales the picture down to 24 by 24 pixels and compares their mean brightness, on a scale of 0
// to 255, with 8. An even grey of 7 counts as black, one of 10 does not. Small bright details are
// averaged with their surroundings and may not be enough to lift the mean.
bool isEssentiallyBlack(const QImage& image) {
    QImage small(24, 24, QImage::Format_RGBA8888_Premultiplied);
    if (small.isNull())
        return false;
    // A new QImage holds uninitialised memory. Clearing it also makes transparent parts of the
    // source count as black.
    small.fill(Qt::transparent);
    {
        // The painter lives in its own scope so that it has finished before the pixels are read.
        QPainter painter(&small);
        if (!painter.isActive())
            return false;
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(0, 0, 24, 24), image);
    }
    std::int64_t sum = 0;
    for (int y = 0; y < 24; ++y) {
        const uchar* line = small.constScanLine(y);
        for (int x = 0; x < 24; ++x) {
            const uchar* p = line + 4 * x;
            // This format stores red, green, blue and alpha in that byte order on any machine. The
            // weights add up to 1000, so white gives 255.
            sum += (299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000;
        }
    }
    // 576 is the number of pixels, 24 * 24.
    return static_cast<double>(sum) / 576 < 8;
}

// Fits the picture inside the slot without distortion, at its left edge and centred vertically. A
// 480 by 270 picture in a slot of 132 by 76 would be 135.1 wide at full height, so it becomes 132
// by 74.25 and starts 0.875 points lower. A tall picture keeps the full height and leaves the
// right of the slot empty.
void drawFitted(const QImage& image, const QRectF& slot, Context& ctx) {
    double aspect = static_cast<double>(image.width()) / (image.height() == 0 ? 1 : image.height());
    // Keeps the division by the aspect below from dividing by zero for an image without width.
    aspect = std::max(aspect, 0.0001);
    double h = slot.height(), w = h * aspect;
    if (w > slot.width()) {
        w = slot.width();
        h = w / aspect;
    }
    QRectF box(slot.left(), slot.top() + (slot.height() - h) / 2, w, h);
    QPainter& painter = *ctx.painter;
    painter.save();
    painter.setClipRect(box);
    painter.drawImage(box, image);
    painter.restore();
    outline(ctx, box, 0.5, white(0.82));
}

std::string truncatedText(const std::string& text, const QRectF& box, const QFont& font, Context& ctx) {
    // A text that fits comes back unchanged, without an ellipsis. drawText relies on this kind of
    // result to tell how much of the original was kept.
    if (measuredHeight(text, font, box.width(), ctx) <= box.height())
        return text;
    QString string = QString::fromStdString(text);
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, string);
    std::vector<qsizetype> ends;
    // Collects where each grapheme ends, so ends[k - 1] is the length of the first k. Cutting
    // there cannot part a letter from its combining marks or split a surrogate pair. The finder
    // returns -1 after the last boundary, which ends the loop.
    for (qsizetype at = graphemes.toNextBoundary(); at > 0; at = graphemes.toNextBoundary())
        ends.push_back(at);
    // Shortened from the end, one grapheme at a time, until it fits with the ellipsis; heights only grow
    // with length, so a binary search finds the same start.
    auto candidate = [&](std::size_t kept) {
        return kept == 0 ? std::string("\u2026") : string.left(ends[kept - 1]).toStdString() + "\u2026";
    };
    // The whole text is already known not to fit, so the search starts with at least one grapheme
    // dropped. A result of 0 is the ellipsis alone, returned even if the box is too low for it.
    std::size_t low = 0, high = ends.empty() ? 0 : ends.size() - 1;
    while (low < high) {
        // Rounded up so that the range shrinks on every pass: with low 3 and high 4 the middle is
        // 4. Rounded down it would be 3, and setting low to 3 again would loop forever.
        std::size_t mid = (low + high + 1) / 2;
        if (measuredHeight(candidate(mid), font, box.width(), ctx) <= box.height())
            low = mid;
        else
            high = mid - 1;
    }
    return candidate(low);
}

// Shortens before drawing, so the box height binds even a single line, which drawText by itself
// leaves as it is.
void drawTruncating(const std::string& text, const QRectF& box, const QFont& font, const QColor& color,
                    Context& ctx) {
    drawText(truncatedText(text, box, font, ctx), box, font, color, ctx);
}

// Parts without content are left out together with their separator. The export date is added
// unconditionally, so the line is not empty even without a review. The time is passed in, which
// lets a caller fix it.
std::string headerDetails(const FileSection& section, const std::optional<std::string>& reviewer,
                          Text::TimePoint now) {
    std::vector<std::string> details;
    if (section.review && !section.review->comments.empty())
        details.push_back(counted(section.review->comments.size(), "comment"));
    if (reviewer && !reviewer->empty())
        details.push_back("reviewed by " + *reviewer);
    if (section.review && section.review->signOff) {
        const auto& signOff = *section.review->signOff;
        // Lower case because the decision stands in the middle of the line; the stamp shows the
        // same label in capitals.
        details.push_back(QString::fromStdString(label(signOff.decision)).toLower().toStdString() + " " +
                          signOff.detailLine(DateStyle::medium));
    }
    details.push_back(formatDate(now));
    return Text::join(details, dotSeparator);
}

Block headerBlock(const FileSection& section, const std::optional<std::string>& reviewer, Context& ctx) {
    std::string title = section.displayName();
    std::optional<std::string> summary;
    if (section.report)
        summary = section.report->summaryLine;
    auto now = std::chrono::time_point_cast<Text::TimePoint::duration>(std::chrono::system_clock::now());
    std::string details = headerDetails(section, reviewer, now);
    // Read now rather than while painting, because the text column and the block's height depend
    // on whether there is a picture. This may run ffmpeg, and a stop during it leaves the
    // function.
    std::optional<QImage> picture = identifyingFrame(section, ctx.stop);
    std::optional<ReviewSignOff> signOff;
    if (section.review)
        signOff = section.review->signOff;
    std::optional<std::string> overrideNote = signOff ? signOff->overrideNote() : std::nullopt;

    // 194 is the left margin of 48, the picture's 132 and a gap of 14. The column is then 370
    // wide, or 516 without a picture.
    double textLeft = picture ? 194 : 48;
    double columnWidth = 516 - (textLeft - 48);
    double stampWidth = signOff ? 96 : 0;
    double gap = signOff ? 10 : 0;
    // Only the title makes room for the stamp, which sits beside it in the top right corner; the
    // lines below use the full column. With picture and stamp the title has 370 - 96 - 10 = 264
    // points.
    double titleWidth = columnWidth - stampWidth - gap;
    QFont titleFont = systemFont(16, QFont::DemiBold);
    // A title higher than the limit is cut with an ellipsis when drawn. The limit is larger beside
    // a stamp, where the narrower column makes a title wrap sooner.
    double titleHeight =
        title.empty() ? 0
                      : std::min(measuredHeight(title, titleFont, titleWidth, ctx), signOff ? 64.0 : 46.0);
    // Mirrors the steps of the cursor in the closure: title, gap, override note, summary and
    // details. A changed step there needs the same change here.
    double textHeight = titleHeight + 4 + (summary ? 15 : 0) + 14 + (overrideNote ? 12 : 0);
    // 76 is the height of the picture's slot. A title of 20 points with a summary gives 20 + 4 +
    // 15 + 14 = 53, so beside a picture the block is 76 + 16 = 92 high.
    double height = std::max(textHeight, picture ? 76.0 : 0.0) + 16;

    // Capturing the reference by value would copy the whole Context, captions included, and the
    // copy would be const inside the closure. The pointer keeps the closure working on the live
    // document.
    Context* c = &ctx;
    return Block{
        height, true, [=](double y) {
            if (signOff)
                drawStamp(signOff->decision, QRectF(564 - 96, y, 96, 20), *c);
            if (picture)
                drawFitted(*picture, QRectF(48, y, 132, 76), *c);
            drawTruncating(title, QRectF(textLeft, y, titleWidth, titleHeight), titleFont, black(), *c);
            double cursor = y + titleHeight + 4;
            if (overrideNote) {
                drawText(*overrideNote, QRectF(textLeft, cursor, columnWidth, 12),
                         systemFont(9, QFont::Medium), rgb(0.54, 0.38, 0.0), *c);
                cursor += 12;
            }
            if (summary) {
                drawText(*summary, QRectF(textLeft, cursor, columnWidth, 14), monospacedFont(9), darkGray(),
                         *c);
                cursor += 15;
            }
            drawText(details, QRectF(textLeft, cursor, columnWidth, 12), systemFont(8), gray(), *c);
            strokeLine(*c, QPointF(48, y + height - 12), QPointF(564, y + height - 12), 0.5, white(0.8));
        }};
}

Block verdictBlock(const FileReport& report, Context& ctx) {
    auto [mark, color] = markGlyph(report.summaryVerdict());
    std::string headline = report.summaryHeadline();
    std::string subhead = report.summarySubhead(3);
    // The advisory note follows the subhead, or takes its place when that is empty. This must come
    // before the height is chosen, since a note alone also needs the second line.
    if (auto note = report.advisoryNote())
        subhead = subhead.empty() ? *note : subhead + " \u00b7 " + *note;
    double height = subhead.empty() ? 46 : 58;
    Context* c = &ctx;
    return Block{height, true, [=](double y) {
                     drawText(mark, QRectF(48, y + 4, 30, 34), systemFont(26), color, *c);
                     drawText(headline, QRectF(82, y + 8, 482, 22), systemFont(15, QFont::DemiBold), black(),
                              *c);
                     if (!subhead.empty())
                         drawText(subhead, QRectF(82, y + 28, 482, 16), systemFont(10), darkGray(), *c);
                 }};
}

// The mark follows the verdict as displayed for an advisory profile, while the profile's own
// verdict decides whether the status is grey. A long status wraps and makes the block higher; a
// name that wraps is shortened to its single line.
Block platformLineBlock(const ProfileReport& report, Context& ctx) {
    Verdict own = report.verdict();
    auto [mark, color] = markGlyph(ProfileReport::displayVerdict(own, report.isAdvisory()));
    std::string status = report.statusSummary();
    // Font and width must match those in the closure, or the status would be measured with other
    // line breaks than it is drawn with.
    double lineHeight =
        status.empty() ? 12 : std::max(12.0, measuredHeight(status, systemFont(8.5), 280, ctx));
    QColor statusColor = own == Verdict::pass ? gray() : color;
    std::string name = report.profileName;
    Context* c = &ctx;
    return Block{lineHeight + 7, false, [=](double y) {
                     drawText(mark, QRectF(48, y, 14, 12), systemFont(9, QFont::Bold), color, *c);
                     drawText(name, QRectF(64, y, 210, 12), systemFont(9, QFont::Medium), black(), *c);
                     drawText(status, QRectF(284, y, 280, lineHeight), systemFont(8.5), statusColor, *c);
                 }};
}

// ---- Results, captions and comment blocks

std::pair<std::string, QColor> verdictLabel(Verdict verdict) {
    switch (verdict) {
    case Verdict::pass:
        return {"PASS", rgb(0.1, 0.48, 0.2)};
    case Verdict::warn:
        return {"PASS*", rgb(0.6, 0.4, 0.0)};
    case Verdict::fail:
        return {"FAIL", rgb(0.78, 0.1, 0.1)};
    case Verdict::info:
        break;
    }
    return {"\u00b7", gray()};
}

// The word comes from the profile's own verdict and the colour from the displayed one. For the two
// named profiles and the advisory ones, anything but a pass shares one word, so a warning and a
// failure both read "REVIEW" or "BELOW".
std::pair<std::string, QColor> headingLabel(const ProfileReport& report) {
    Verdict own = report.verdict();
    Verdict shown = ProfileReport::displayVerdict(own, report.isAdvisory());
    // Tested before the general advisory case, which would otherwise label an advisory one of
    // these "MEETS" or "BELOW".
    if (report.profileID == "signal" || report.profileID == "captions")
        return {own == Verdict::pass ? "OK" : "REVIEW", verdictLabel(shown).second};
    if (report.isAdvisory())
        return {own == Verdict::pass ? "MEETS" : "BELOW", verdictLabel(shown).second};
    return verdictLabel(own);
}

Block sectionHeadingBlock(const std::string& text, Context& ctx, bool keepWithNext) {
    std::string shown = upper(text);
    Context* c = &ctx;
    return Block{26, keepWithNext, [=](double y) {
                     drawText(shown, QRectF(48, y + 8, 516, 14), systemFont(8, QFont::DemiBold), gray(), *c);
                 }};
}

Block profileHeadingBlock(const ProfileReport& report, Context& ctx) {
    std::string title = report.profileName + (report.inferred ? "  (spec inferred)" : "");
    auto [text, color] = headingLabel(report);
    QFont labelFont = monospacedFont(9, QFont::Bold);
    // Measured so that the label can end at the right margin, 564, whatever its length. The box is
    // two points wider than the label to keep it from wrapping.
    double w =
        QFontMetricsF(labelFont, ctx.painter->device()).horizontalAdvance(QString::fromStdString(text));
    Context* c = &ctx;
    return Block{20, true, [=](double y) {
                     drawText(title, QRectF(48, y + 3, 446, 15), systemFont(10.5, QFont::DemiBold), black(),
                              *c);
                     drawText(text, QRectF(564 - w, y + 4, w + 2, 14), labelFont, color, *c);
                 }};
}

Block checkBlock(const CheckResult& check, bool advisory, Context& ctx) {
    QFont measuredFont = monospacedFont(8.5);
    double measuredTextHeight = measuredHeight(check.measured, measuredFont, 338, ctx);
    double rowHeight = std::max(measuredTextHeight, 12.0);
    std::string detail;
    std::vector<TextRange> commands;
    // Decided by the check's own verdict, so an advisory check that warns or fails still shows
    // what was expected, even though its mark may be toned by the displayed verdict.
    if (check.verdict == Verdict::warn || check.verdict == Verdict::fail) {
        detail = "Expected: " + check.expected;
        if (check.fix && !check.fix->empty()) {
            detail += "\n";
            for (TextRange range : quotedCommands(*check.fix)) {
                // The ranges count from the start of the fix, but the drawn text has the expected
                // value in front of it. With "25 fps" expected, that part is 10 + 6 + 1 = 17
                // bytes, so a command at 4 moves to 21. The shift must happen before the fix is
                // appended, while the size is still that of the part in front.
                range.start += detail.size();
                commands.push_back(range);
            }
            detail += *check.fix;
        }
    }
    // Measured with the commands because the monospaced face and its own break rule change where
    // lines wrap. The 3 points cover the gap of 2 above the detail and one to spare.
    double detailHeight = detail.empty() ? 0 : measuredHeight(detail, systemFont(8), 496, ctx, commands) + 3;
    auto [mark, color] = markGlyph(ProfileReport::displayVerdict(check.verdict, advisory));
    std::string title = check.title, measured = check.measured;
    Context* c = &ctx;
    return Block{rowHeight + detailHeight + 6, false, [=](double y) {
                     drawText(mark, QRectF(48, y, 14, 12), systemFont(9, QFont::Bold), color, *c);
                     drawText(title, QRectF(68, y, 150, 12), systemFont(9), black(), *c);
                     drawText(measured, QRectF(226, y, 338, rowHeight), measuredFont, white(0.15), *c);
                     if (!detail.empty())
                         drawText(detail, QRectF(68, y + rowHeight + 2, 496, detailHeight), systemFont(8),
                                  white(0.42), *c, commands);
                 }};
}

// Takes the size from the analysis, then from the review, then 16:9. Sizes below 1 are passed
// over, so the result is above zero and callers can divide by it: 1920 by 1080 makes a comment
// frame 216 points wide 121.5 high.
double aspectRatio(const FileSection& section) {
    if (section.video && section.video->width >= 1 && section.video->height >= 1)
        return static_cast<double>(section.video->width) / static_cast<double>(section.video->height);
    if (section.review && section.review->videoWidth && section.review->videoHeight &&
        *section.review->videoWidth >= 1 && *section.review->videoHeight >= 1)
        return static_cast<double>(*section.review->videoWidth) /
               static_cast<double>(*section.review->videoHeight);
    return 16.0 / 9.0;
}

void drawFrame(const ReviewComment& comment, const std::filesystem::path& media,
               std::optional<ColorMatrix> reading, const QRectF& box, Context& ctx,
               FrameTime::PictureStart picture) {
    QPainter& painter = *ctx.painter;
    // Empty when the comment lies before the start of the picture. That is a known black moment,
    // unlike a frame that could not be read, which gets the grey box.
    const std::optional<double> seconds =
        FrameTime::fileSeconds(comment.frame, commentRate(comment), picture);
    // 640 pixels across the 216 points of a comment frame come to about 213 pixels per inch in
    // print. The lower bound on the height keeps a flat box from dividing by zero.
    std::optional<QImage> image = seconds ? extractFrame(media, *seconds, 640, reading, ctx.stop)
                                          : blackPicture(640, box.width() / std::max(box.height(), 1.0));
    if (image) {
        painter.save();
        painter.setClipRect(box);
        // Stretched to fill the box, so the proportions are right only when the box has those of
        // the picture; commentBlock's boxes get them from aspectRatio.
        painter.drawImage(box, *image);
        painter.restore();
        return;
    }
    painter.fillRect(box, white(0.9));
    drawText("frame unavailable", QRectF(box.left() + 8, box.center().y() - 6, box.width() - 16, 14),
             systemFont(8), darkGray(), ctx);
}

std::optional<ProfileReport> captionsSection(const FileSection& section,
                                             const std::optional<LoadedCaptions>& captions) {
    if (!section.report || !captions)
        return std::nullopt;
    // Words of the media file's name are handed to the spelling check as ones to ignore.
    auto ignoring = CaptionTrack::nameWords(section.mediaURL.filename().string());
    CaptionSpelling spelling = captions->track.spellingFromAnyThread(captions->language, ignoring);
    double duration = section.video ? section.video->durationSeconds : 0;
    double rate = section.video ? section.video->frameRate : 24;
    return CaptionReport::section(captions->track, captions->title, duration, rate, spelling);
}

std::string commentDetails(const ReviewComment& comment, const std::optional<std::string>& reviewer) {
    std::vector<std::string> details;
    // The reviewer stands in only when the comment has no author at all. An author that is present
    // but empty is not replaced, and the line then starts with the date.
    std::optional<std::string> name = comment.author ? comment.author : reviewer;
    if (name && !name->empty())
        details.push_back(*name);
    details.push_back(formatDate(comment.createdAt));
    if (!comment.strokes.empty())
        details.push_back(counted(comment.strokes.size(), "marking"));
    return Text::join(details, dotSeparator);
}

// Sets the frame on the left and timecode, text and details on the right; the higher of the two
// columns gives the height. A text of 40 points makes the right column 40 + 6 + 18 + 12 = 76, so
// beside a frame of 121.5 the block is 139.5 high.
Block commentBlock(const ReviewComment& comment, const FileSection& section,
                   const std::optional<std::string>& reviewer, double frameHeight, Context& ctx) {
    std::string text = QString::fromStdString(comment.text).trimmed().toStdString();
    QFont textFont = systemFont(10);
    double textHeight = measuredHeight(text, textFont, 284, ctx);
    // 30 is the timecode's 18 and the details' 12, which close up when there is no text.
    double columnHeight = text.empty() ? 30 : textHeight + 6 + 18 + 12;
    double height = std::max(columnHeight, frameHeight) + 18;
    std::vector<CaptionCue> cues;
    // Looked up while the block is built, so the captions must be in the context by then, as
    // render arranges.
    if (ctx.captions)
        cues = ctx.captions->track.cuesAt(commentSeconds(comment));
    std::string timecode = comment.timecode().text();
    std::string details = commentDetails(comment, reviewer);
    std::filesystem::path media = section.mediaURL;
    std::optional<ColorMatrix> reading = readingOf(section);
    FrameTime::PictureStart picture = section.picture;
    std::vector<AnnotationStroke> strokes = comment.strokes;
    // Copied because the closure runs after the caller's loop over the comments has ended, when
    // the reference may no longer be valid.
    ReviewComment shown = comment;
    Context* c = &ctx;
    return Block{height, false, [=](double y) {
                     QRectF box(48, y, 216, frameHeight);
                     // Reading the frame here, not while building, means that the pictures of a
                     // long review are not all held in memory at once. A stop during it ends the
                     // pagination.
                     drawFrame(shown, media, reading, box, *c, picture);
                     QPainter& painter = *c->painter;
                     if (!cues.empty()) {
                         painter.save();
                         // Keeps captions that reach past the frame off the text column beside it;
                         // the markings below are clipped for the same reason.
                         painter.setClipRect(box);
                         CaptionRenderer::draw(cues, painter, box);
                         painter.restore();
                     }
                     painter.save();
                     painter.setClipRect(box);
                     // Painted after the captions, so that a marking over a caption stays visible.
                     // The outline comes last and covers the edges of all three layers.
                     AnnotationRenderer::draw(strokes, painter, box, 0.45);
                     painter.restore();
                     outline(*c, box, 0.5, white(0.75));
                     drawText(timecode, QRectF(280, y, 284, 16), monospacedFont(11, QFont::DemiBold), black(),
                              *c);
                     double cursor = y + 18;
                     if (!text.empty()) {
                         // Font and width repeat those used for measuring above; a different size
                         // here would no longer fit textHeight.
                         drawText(text, QRectF(280, cursor, 284, textHeight), systemFont(10), black(), *c);
                         cursor += textHeight + 6;
                     }
                     drawText(details, QRectF(280, cursor, 284, 12), systemFont(8), gray(), *c);
                 }};
}

} // namespace trellmoor::ReviewPDF
