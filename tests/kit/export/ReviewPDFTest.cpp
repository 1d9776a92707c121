/*
 * Checks the PDF review document at two levels: the heights, labels and page positions that single
 * layout functions work out, and the text and pixels of finished files. The layout tests use the
 * fixture's in-memory Letter page, opened before a test and ended after it, where one unit is one
 * point. Tests of finished files call write and hand the result to pdftotext, pdfinfo or pdftoppm,
 * then search the text or count coloured pixels. Small builders supply the comments, reviews and
 * reports for both levels. Extracted text must go through squeeze before expectInOrder or count
 * search it, because those two squeeze only their needles.
 */
#include "kit/export/ReviewPDF.h"

#include "support/Environment.h"
#include "support/Media.h"
#include "support/Processes.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace trellmoor;
using namespace trellmoor::ReviewPDF;
namespace fs = std::filesystem;

namespace {

// Gives a test a live painter on a PDF page, since text can only be measured against a paint
// device. The device chain is data, buffer, writer, painter, and ctx points at its end.
class ReviewPDFTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // Fonts and painting need a QGuiApplication. One that already exists in the process is
        // kept, and a new one is left alive for the suites that follow.
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            // QGuiApplication keeps references to argc and argv for as long as it lives, so these
            // are static; plain locals would dangle once this function returns.
            static int argc = 1;
            static char name[] = "review-pdf";
            static char* argv[] = {name, nullptr};
            // The last argument 0 keeps a platform the caller has already set; otherwise the
            // offscreen one lets the tests run without a display.
            setenv("QT_QPA_PLATFORM", "offscreen", 0);
            new QGuiApplication(argc, argv);
        }
    }

    // An open document to measure and draw blocks in.
    void SetUp() override {
        buffer = std::make_unique<QBuffer>(&data);
        buffer->open(QIODevice::WriteOnly);
        writer = std::make_unique<QPdfWriter>(buffer.get());
        // At 72 dots per inch one painter unit equals one point, so the page measures 612 x 792
        // units and the heights expected in the tests are points. The margins are zero, so y = 0
        // is the top edge of the paper.
        writer->setResolution(72);
        writer->setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF(),
                                          QPageLayout::Point));
        painter = std::make_unique<QPainter>(writer.get());
        ctx.painter = painter.get();
    }
    // Ending the painter finishes the PDF while the writer and the buffer beneath it still exist.
    void TearDown() override { painter->end(); }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // painter goes before its writer, the writer before its buffer and the buffer before the bytes
    // it writes into.
    QByteArray data;
    std::unique_ptr<QBuffer> buffer;
    std::unique_ptr<QPdfWriter> writer;
    std::unique_ptr<QPainter> painter;
    // Built anew for each test along with the fixture, so the page count it carries does not run
    // on from one test to the next.
    Context ctx;
};

// The rate is fixed at 25, so frame 25 is 1 s and frame 10 shows as 00:00:00:10. The fixed
// creation time keeps the date text the same from run to run.
ReviewComment comment(std::int64_t frame, std::string text, std::vector<AnnotationStroke> strokes = {},
                      std::optional<std::string> author = std::nullopt) {
    ReviewComment c;
    c.id = makeUUID();
    c.frame = frame;
    c.frameRate = 25;
    c.text = std::move(text);
    c.author = std::move(author);
    c.createdAt = Text::TimePoint(std::chrono::seconds(1'800'000'000));
    c.strokes = std::move(strokes);
    return c;
}

// The two points are opposite corners. Callers give them as fractions between 0 and 1, so the same
// stroke fits a picture of any size.
AnnotationStroke ellipse(double x0, double y0, double x1, double y1) {
    return AnnotationStroke{
        makeUUID(), AnnotationStroke::Tool::ellipse, {{x0, y0}, {x1, y1}}, AnnotationStroke::Ink::red};
}

FileReview review(std::string fileName, std::vector<ReviewComment> comments) {
    FileReview r;
    r.fingerprint = "abc";
    r.fileName = std::move(fileName);
    r.comments = std::move(comments);
    return r;
}

CheckResult check(std::string id, std::string title, Verdict verdict, std::string measured,
                  std::string expected, std::optional<std::string> fix = std::nullopt) {
    return CheckResult{std::move(id),       std::move(title),    verdict,
                       std::move(measured), std::move(expected), std::move(fix)};
}

// The advisory flag has three states: unset, false and true. The label test passes all three to
// show that false gives the same kind of label as unset.
ProfileReport profile(std::string id, std::string name, std::vector<CheckResult> checks,
                      std::optional<bool> advisory = std::nullopt, bool inferred = false) {
    ProfileReport p;
    p.profileID = id;
    p.profileName = name;
    p.profileShortName = name;
    p.inferred = inferred;
    p.advisory = advisory;
    p.checks = std::move(checks);
    return p;
}

// The sample mixes the cases the document treats differently: a profile that fails, an inferred
// advisory profile that falls short, and an advisory section that passes. The loudness texts agree
// with each other: from -16.2 to -23 is a drop of 6.8 dB. The passing frame-rate check carries a
// fix on purpose, so that a later test can prove it stays out of the document.
FileReport report(std::string fileName) {
    FileReport r;
    r.fileName = std::move(fileName);
    r.summaryLine = "H.264 1280x720 25 fps  ·  AAC stereo  ·  2.0 s";
    r.profiles = {
        profile("broadcast-uk", "Broadcast UK",
                {check("loudness", "Loudness", Verdict::fail, "-16.2 LKFS", "-23 LUFS ±1",
                       "Lower the mix by 6.8 dB"),
                 check("frame-rate", "Frame rate", Verdict::pass, "25 fps", "25 fps", "Never shown")}),
        profile("social", "Social feeds",
                {check("duration", "Duration", Verdict::fail, "2.0 s", "6 s or more")}, true, true),
    };
    r.sections = std::vector<ProfileReport>{profile(
        "signal", "Picture and sound", {check("levels", "Levels", Verdict::pass, "0-100 %", "")}, true)};
    return r;
}

// Runs of spaces squeezed to one: the text extraction does not keep the document's double spaces.
std::string squeeze(const std::string& text) {
    // A space is dropped only when the last character kept is a space too, so "25 fps  ·  AAC"
    // becomes "25 fps · AAC". Line breaks are kept, which lets a needle ending in a line break
    // match the end of a line.
    std::string out;
    for (char c : text)
        if (c != ' ' || out.empty() || out.back() != ' ')
            out += c;
    return out;
}

std::string pdfText(const fs::path& pdf) {
    std::string out;
    // EXPECT rather than ASSERT, because an ASSERT needs a function that returns nothing. When the
    // tool fails, the test is marked as failed and the caller goes on with whatever text there is.
    EXPECT_EQ(test::runProgram({"pdftotext", "-layout", pdf.string(), "-"}, &out), 0);
    return squeeze(out);
}

// Offsets of each needle in order; fails the test when one is missing or out of order.
void expectInOrder(const std::string& text, const std::vector<std::string>& needles) {
    // The search resumes one character after the start of the last match, so a needle listed twice
    // has to occur twice. "Broadcast UK" in the document test must therefore be found in the
    // summary and again in the full results.
    std::size_t at = 0;
    for (const auto& needle : needles) {
        // The ASSERT below leaves only this helper; the calling test goes on with its next
        // statement.
        auto found = text.find(squeeze(needle), at);
        ASSERT_NE(found, std::string::npos) << "missing after offset " << at << ": " << needle << "\n"
                                            << text;
        at = found + 1;
    }
}

int count(const std::string& text, const std::string& needle) {
    // Steps on by one character after a hit, so overlapping matches count as well. The needle is
    // squeezed here, but the text has to be squeezed by the caller.
    int n = 0;
    for (auto at = text.find(squeeze(needle)); at != std::string::npos;
         at = text.find(squeeze(needle), at + 1))
        ++n;
    return n;
}

TEST_F(ReviewPDFTest, HeaderWithoutPictureOrSignOffIsTitleDetailsAndRule) {
    FileSection section{review("spot.mov", {comment(10, "a")}), "/nonexistent/spot.mov", std::nullopt,
                        std::nullopt};
    // 516 is the width between two margins of 48 on the 612-point page: 612 - 2 * 48. The title is
    // measured instead of written as a number, because its height depends on the fonts installed.
    double title = measuredHeight("spot.mov", systemFont(16, QFont::DemiBold), 516, ctx);
    EXPECT_GT(title, 0);
    Block header = headerBlock(section, std::nullopt, ctx);
    EXPECT_EQ(header.height, title + 4 + 14 + 16);
    // Without this flag the header could stay at the foot of a page while its first block moves to
    // the next one.
    EXPECT_TRUE(header.keepWithNext);

    // A sign-off adds the stamp beside the title and the override note under it.
    section.review->signOff = ReviewSignOff{
        ReviewSignOff::Decision::approved, Text::TimePoint{}, Verdict::fail, std::nullopt, {"UK"}};
    // The 12 points expected below belong to the override note, so the test first makes sure that
    // an approval over a failed verdict does produce one.
    ASSERT_TRUE(section.review->signOff->overrideNote());
    // The stamp takes 106 points from the title, 516 - 410, so the title is measured at the
    // narrower width, where a longer name would wrap sooner.
    double narrower = measuredHeight("spot.mov", systemFont(16, QFont::DemiBold), 410, ctx);
    EXPECT_EQ(headerBlock(section, std::nullopt, ctx).height, narrower + 4 + 14 + 12 + 16);
}

TEST_F(ReviewPDFTest, LongTitlesAreShortenedWithAnEllipsis) {
    std::string longName;
    for (int i = 0; i < 40; ++i)
        longName += "very_long_name ";
    QFont font = systemFont(16, QFont::DemiBold);
    // Runs the same 600-character name against two height limits, so the cut must follow the limit
    // and not a fixed length.
    for (double limit : {46.0, 64.0}) {
        std::string shown = truncatedText(longName, QRectF(0, 0, 410, limit), font, ctx);
        EXPECT_TRUE(shown.ends_with("\u2026")) << shown;
        EXPECT_LE(measuredHeight(shown, font, 410, ctx), limit);
        // The ellipsis takes three bytes in UTF-8, so removing three bytes leaves the part taken
        // from the name, which must be an unchanged beginning of it.
        EXPECT_TRUE(longName.starts_with(shown.substr(0, shown.size() - 3)));
        // One more letter before the ellipsis has to break the limit. This proves the cut is as
        // late as possible, which a result that merely fits would not.
        EXPECT_GT(measuredHeight(shown.substr(0, shown.size() - 3) + "v\u2026", font, 410, ctx), limit);
    }
    EXPECT_EQ(truncatedText("short", QRectF(0, 0, 410, 46), font, ctx), "short");
    // A limit of 2 points is too low for even one line, yet the result is the ellipsis and not an
    // empty string, so a shortened title always leaves a visible trace.
    EXPECT_EQ(truncatedText("anything", QRectF(0, 0, 410, 2), font, ctx), "\u2026");
}

TEST_F(ReviewPDFTest, DetailLinesNameCountsPeopleAndDates) {
    // The current time is passed in, and the expected dates come from the same formatDate, so the
    // test depends on neither the clock nor the date style of the machine.
    auto now = Text::TimePoint(std::chrono::seconds(1'900'000'000));
    FileSection one{review("a.mov", {comment(1, "x")}), "a.mov", std::nullopt, std::nullopt};
    EXPECT_EQ(headerDetails(one, std::nullopt, now), "1 comment  \u00b7  " + formatDate(now));
    // An empty reviewer name counts as no name; otherwise the line would read "reviewed by" with
    // nothing after it.
    EXPECT_EQ(headerDetails(one, std::string(), now), "1 comment  \u00b7  " + formatDate(now));

    FileSection signedOff{review("a.mov", {comment(1, "x"), comment(2, "y"), comment(3, "z")}), "a.mov",
                          std::nullopt, std::nullopt};
    ReviewSignOff signOff{ReviewSignOff::Decision::needsRevisions, now, std::nullopt, std::nullopt, {}};
    signedOff.review->signOff = signOff;
    EXPECT_EQ(headerDetails(signedOff, "Ana", now),
              "3 comments  \u00b7  reviewed by Ana  \u00b7  needs revisions " +
                  signOff.detailLine(DateStyle::medium) + "  \u00b7  " + formatDate(now));

    // The steps below build on one comment: no markings leave the count out, one is singular, two
    // are plural. The reviewer's name fills in only while the comment has no author, so "Ben"
    // replaces "Ana" at the end.
    auto c = comment(1, "x");
    std::string date = formatDate(c.createdAt);
    EXPECT_EQ(commentDetails(c, std::nullopt), date);
    c.strokes = {ellipse(0, 0, 1, 1)};
    EXPECT_EQ(commentDetails(c, std::nullopt), date + "  \u00b7  1 marking");
    c.strokes.push_back(ellipse(0, 0, 1, 1));
    EXPECT_EQ(commentDetails(c, "Ana"), "Ana  \u00b7  " + date + "  \u00b7  2 markings");
    c.author = "Ben";
    EXPECT_EQ(commentDetails(c, "Ana"), "Ben  \u00b7  " + date + "  \u00b7  2 markings");
}

TEST_F(ReviewPDFTest, VerdictAndCheckRowsMeasureTheirTexts) {
    FileReport r = report("a.mov");
    EXPECT_EQ(verdictBlock(r, ctx).height, 58); // names the failing profile
    FileReport clean;
    clean.profiles = {profile("p", "P", {check("c", "C", Verdict::pass, "ok", "ok")})};
    // Without a second line the block is 12 points lower: 58 - 12 = 46.
    EXPECT_EQ(verdictBlock(clean, ctx).height, 46);
    FileReport advisoryOnly;
    advisoryOnly.profiles = {profile("g", "G", {check("c", "C", Verdict::pass, "x", "y")}),
                             profile("p", "P", {check("c", "C", Verdict::fail, "x", "y")}, true)};
    ASSERT_TRUE(advisoryOnly.advisoryNote());
    // No failing profile is named here, so the subhead is empty. The block is still 58 high
    // because the advisory note fills that second line.
    EXPECT_EQ(advisoryOnly.summarySubhead(3), "");
    EXPECT_EQ(verdictBlock(advisoryOnly, ctx).height, 58);

    double line = measuredHeight("x", monospacedFont(8.5), 338, ctx);
    // The sums below count 12 points for the first line of a row. That holds only while one line
    // of the monospaced font is no taller than 12, so a machine with a taller font stops here
    // instead of failing in an obscure way.
    ASSERT_LE(line, 12);
    // A passing check shows no detail, even with a fix.
    EXPECT_EQ(checkBlock(check("c", "C", Verdict::pass, "x", "y", "fix it"), false, ctx).height, 18);
    double expectedOnly = measuredHeight("Expected: y", systemFont(8), 496, ctx);
    // The height adds up from the 12-point line, the detail text, 3 between them and 6 of spacing.
    // The passing row above has no detail and keeps only 12 + 6 = 18.
    EXPECT_EQ(checkBlock(check("c", "C", Verdict::fail, "x", "y"), false, ctx).height,
              12 + expectedOnly + 3 + 6);
    double withFix = measuredHeight("Expected: y\nfix it", systemFont(8), 496, ctx);
    EXPECT_GT(withFix, expectedOnly);
    EXPECT_EQ(checkBlock(check("c", "C", Verdict::warn, "x", "y", "fix it"), true, ctx).height,
              12 + withFix + 3 + 6);
    // 400 letters without a space force a break inside the word. The measured text then sets the
    // row height in place of the 12-point minimum, and an info row adds no "Expected" line.
    std::string longMeasured(400, 'm');
    EXPECT_EQ(checkBlock(check("c", "C", Verdict::info, longMeasured, "y"), false, ctx).height,
              measuredHeight(longMeasured, monospacedFont(8.5), 338, ctx) + 6);
    EXPECT_GT(measuredHeight(longMeasured, monospacedFont(8.5), 338, ctx), 30);
}

TEST_F(ReviewPDFTest, LabelsAndMarksFollowTheShownVerdict) {
    // Label colours are compared with those of the marks, so a heading and its rows cannot drift
    // apart when a colour changes.
    QColor pass = markGlyph(Verdict::pass).second, warn = markGlyph(Verdict::warn).second,
           fail = markGlyph(Verdict::fail).second;
    EXPECT_EQ(markGlyph(Verdict::pass).first, "\u2713");
    EXPECT_EQ(markGlyph(Verdict::fail).first, "\u2715");
    EXPECT_EQ(markGlyph(Verdict::info).first, "\u00b7");
    EXPECT_EQ(fail, QColor::fromRgbF(0.78f, 0.1f, 0.1f));
    // The cases cover three families of labels. The signal and captions sections read OK or
    // REVIEW, other advisory profiles MEETS or BELOW, and the rest PASS, PASS* or FAIL. An
    // advisory failure takes the warning colour, so the failure colour is left to profiles that
    // are not advisory.
    struct Case {
        std::string id;
        std::optional<bool> advisory;
        Verdict checkVerdict;
        std::string label;
        QColor color;
    } cases[] = {
        {"signal", true, Verdict::pass, "OK", pass},       {"signal", true, Verdict::fail, "REVIEW", warn},
        {"captions", true, Verdict::warn, "REVIEW", warn}, {"social", true, Verdict::pass, "MEETS", pass},
        {"social", true, Verdict::fail, "BELOW", warn},    {"uk", std::nullopt, Verdict::fail, "FAIL", fail},
        {"uk", false, Verdict::warn, "PASS*", warn},       {"uk", std::nullopt, Verdict::pass, "PASS", pass},
    };
    for (const auto& c : cases) {
        auto p = profile(c.id, "P", {check("c", "C", c.checkVerdict, "", "")}, c.advisory);
        EXPECT_EQ(headingLabel(p), std::make_pair(c.label, c.color)) << c.id << " " << c.label;
    }
}

TEST_F(ReviewPDFTest, CommentBlocksTakeTheTallerOfTextAndThumbnail) {
    // Lists the order of sources for the picture shape: the measured video first, then the size
    // stored in the review, then 16:9. A zero counts as unknown in both places, which avoids a
    // division by zero; a stored 1080 x 1920 gives 0.5625.
    struct AspectCase {
        std::optional<VideoSummary> video;
        std::optional<std::int64_t> storedWidth, storedHeight;
        double aspect;
    } aspects[] = {
        {VideoSummary{1920, 1080}, std::nullopt, std::nullopt, 16.0 / 9},
        {VideoSummary{0, 0}, 1080, 1920, 0.5625},
        {std::nullopt, 1080, 1920, 0.5625},
        {std::nullopt, 0, 1920, 16.0 / 9},
        {std::nullopt, std::nullopt, std::nullopt, 16.0 / 9},
    };
    for (const auto& c : aspects) {
        FileSection s{review("a.mov", {}), "a.mov", std::nullopt, c.video};
        s.review->videoWidth = c.storedWidth;
        s.review->videoHeight = c.storedHeight;
        EXPECT_DOUBLE_EQ(aspectRatio(s), c.aspect);
    }

    FileSection section{review("a.mov", {}), "/nonexistent/a.mov", std::nullopt, std::nullopt};
    // A note of nothing but white space is treated as empty, so the thumbnail alone sets the
    // height. 121.5 is a 216-point width at 16:9, and the 384 used next is the same width at 9:16.
    EXPECT_EQ(commentBlock(comment(0, " \n\t "), section, std::nullopt, 121.5, ctx).height, 121.5 + 18);
    EXPECT_EQ(commentBlock(comment(0, ""), section, std::nullopt, 384, ctx).height, 384 + 18);
    // A thumbnail of 10 points does not shrink the block below 30, which equals the 18 + 12
    // counted beside the note text in the last sum of this test.
    EXPECT_EQ(commentBlock(comment(0, ""), section, std::nullopt, 10, ctx).height, 30 + 18);
    std::string longText;
    for (int i = 0; i < 80; ++i)
        longText += "The logo flickers here. ";
    // The text column is what remains of the 516 points after the 216-point thumbnail and a gap of
    // 16: 516 - 216 - 16 = 284.
    double textHeight = measuredHeight(longText, systemFont(10), 284, ctx);
    EXPECT_GT(textHeight, 121.5);
    // The spaces before the note and the line break after it must not add to the height, so the
    // block is expected to match the note measured without them.
    EXPECT_EQ(commentBlock(comment(0, "  " + longText + "\n"), section, std::nullopt, 121.5, ctx).height,
              textHeight + 6 + 18 + 12 + 18);
}

TEST_F(ReviewPDFTest, PaginationKeepsHeadingsWithTheirNextBlockAndLetsOversizedBlocksRun) {
    std::vector<std::tuple<std::string, int, double>> drawn; // name, page, y
    // Makes a block that records where it is drawn instead of painting. The name is captured by
    // value because the draw function runs later, inside paginate, when the argument no longer
    // exists.
    auto block = [&](std::string name, double height, bool keep = false) {
        return Block{height, keep,
                     [&drawn, name, this](double y) { drawn.emplace_back(name, ctx.pagesBegun, y); }};
    };
    FileSection section{std::nullopt, "/x/clip.mov", report("report-name.mov"), std::nullopt};
    std::vector<Block> blocks{block("tall", 900), block("a", 600), block("heading", 26, true),
                              block("b", 100), block("c", 20)};
    paginate(blocks, section, ctx);
    // "tall" exceeds the 792-point page but is still drawn, at the top margin of 48. Later pages
    // start at 80, below the continuation header. After "a" the position is 680; the heading alone
    // would end at 706, but with "b" it would reach 806, past the paper, so both move to page 3.
    // There "b" starts at 80 + 26 = 106 and "c" at 206.
    std::vector<std::tuple<std::string, int, double>> expected{
        {"tall", 1, 48}, {"a", 2, 80}, {"heading", 3, 80}, {"b", 3, 106}, {"c", 3, 206}};
    EXPECT_EQ(drawn, expected);

    // A later section begins on a page of its own.
    drawn.clear();
    paginate({block("d", 10)}, section, ctx);
    // The page count in ctx runs on to 4 across sections, while y is 48 again, because the first
    // page of a section has no continuation header.
    EXPECT_EQ(drawn, (std::vector<std::tuple<std::string, int, double>>{{"d", 4, 48}}));
    // With no review present, the name comes from the report and not from the path, which ends in
    // clip.mov.
    EXPECT_EQ(section.displayName(), "report-name.mov");
}

TEST_F(ReviewPDFTest, BlackTestUsesTheMeanLumaOfASmallCopy) {
    struct Case {
        // Levels 7 and 8 sit on either side of the limit: a mean below 8 is black, and 8 itself is
        // not.
        int level;
        bool black;
    } cases[] = {{0, true}, {7, true}, {8, false}, {200, false}};
    for (const auto& c : cases) {
        QImage image(64, 36, QImage::Format_RGB32);
        image.fill(QColor(c.level, c.level, c.level));
        EXPECT_EQ(isEssentiallyBlack(image), c.black) << c.level;
    }
    // Mean luma 7.9: most pixels at 8, some at 0.
    QImage mixed(24, 24, QImage::Format_RGB32);
    mixed.fill(QColor(8, 8, 8));
    // Eight of the 576 pixels become 0, so the mean is 568 * 8 / 576 = 7.89. Rounding the mean to
    // a whole number would give 8 and the wrong answer, as would judging by the most common pixel.
    for (int x = 0; x < 8; ++x)
        mixed.setPixel(x, 0, qRgb(0, 0, 0));
    EXPECT_TRUE(isEssentiallyBlack(mixed));
}

TEST_F(ReviewPDFTest, IdentifyingFrameSkipsBlackOpenings) {
    auto shortBlack = test::makeMedia(
        "black-1.5s.mp4", {"-f", "lavfi", "-i", "color=black:s=160x90:d=1.5:r=25", "-pix_fmt", "yuv420p"});
    auto blackThenRed = test::makeMedia("black-then-red.mp4",
                                        {"-f", "lavfi", "-i", "color=black:s=160x90:d=1.5:r=25", "-f",
                                         "lavfi", "-i", "color=red:s=160x90:d=2.5:r=25", "-filter_complex",
                                         "[0][1]concat=n=2:v=1:a=0", "-pix_fmt", "yuv420p"});

    FileSection one{std::nullopt, shortBlack, std::nullopt, VideoSummary{160, 90, 25, 1.5}};
    auto first = identifyingFrame(one);
    ASSERT_TRUE(first);
    // The frame comes back 480 wide although the clip has only 160, so the picture is enlarged as
    // well as reduced. When the whole clip is black, a black frame is still returned rather than
    // none.
    EXPECT_EQ(first->width(), 480);
    EXPECT_TRUE(isEssentiallyBlack(*first));

    // 4 s: 0 s and 1 s are black, the middle frame at 2 s is red.
    FileSection two{std::nullopt, blackThenRed, std::nullopt, VideoSummary{160, 90, 25, 4}};
    auto middle = identifyingFrame(two);
    ASSERT_TRUE(middle);
    // The centre of the 480 x 270 frame. The bounds are loose because the clip went through lossy
    // coding and does not hold pure red.
    QColor centre = middle->pixelColor(240, 135);
    EXPECT_GT(centre.red(), 200);
    EXPECT_LT(centre.green(), 60);

    // The summary claims 30 s of video, but the file cannot be opened, so the result is empty
    // rather than an error.
    FileSection none{std::nullopt, "/nonexistent/clip.mov", std::nullopt, VideoSummary{160, 90, 25, 30}};
    EXPECT_FALSE(identifyingFrame(none));
}

// An untagged HD picture is read as the analysis and the player read it, Rec.709, in the header's
// picture and in a note's thumbnail: within 2 levels of ffmpeg's exactly rounded conversion (its default
// reading, Rec.601, is 10 levels off in the orange).
TEST_F(ReviewPDFTest, FramesShowAnUntaggedHDPictureInTheColoursThePlayerShows) {
    // The left half is orange and the right half teal, 640 pixels each, converted to YUV with the
    // Rec.709 matrix. Reading them back with another matrix shifts both colours.
    const auto clip = test::makeMedia(
        "pdf-untagged-hd.mp4",
        {"-f", "lavfi", "-i", "color=c=0xC04020:r=25:d=1:s=640x720", "-f", "lavfi", "-i",
         "color=c=0x20A0C0:r=25:d=1:s=640x720", "-filter_complex",
         "[0]format=rgb24[a];[1]format=rgb24[b];[a][b]hstack,scale=out_color_matrix=bt709:out_range=tv,"
         "format=yuv420p",
         "-c:v", "libx264", "-preset", "ultrafast", "-an"});
    std::string raw;
    ASSERT_EQ(
        test::runProgram({"ffmpeg", "-v", "error", "-i", clip.string(), "-frames:v", "1", "-vf",
                          "scale=flags=accurate_rnd+full_chroma_int:in_color_matrix=bt709,format=rgb48le",
                          "-f", "rawvideo", "-"},
                         &raw),
        0);
    // Three channels of two bytes make 6 bytes a pixel. The size is checked first because the
    // lookup below indexes into the buffer without a bounds check.
    ASSERT_EQ(raw.size(), 1280u * 720 * 6);
    // Reads one pixel from the middle row, 360, and brings its 16-bit little-endian channels down
    // to 8 bits. Since 65535 / 257 = 255, adding 128 before the division rounds to the nearest
    // level: 49344 becomes 192. The reference comes from the encoded clip, so coding losses affect
    // both sides alike.
    auto wanted = [&](double fx) {
        const std::size_t at = (360 * 1280 + static_cast<std::size_t>(fx * 1280)) * 6;
        std::array<int, 3> rgb{};
        for (std::size_t c = 0; c < 3; ++c)
            rgb[c] = ((static_cast<unsigned char>(raw[at + 2 * c]) |
                       static_cast<unsigned char>(raw[at + 2 * c + 1]) << 8) +
                      128) /
                     257;
        return rgb;
    };
    auto expectColours = [&](const QImage& image, const QRect& area, const char* where) {
        // A quarter and three quarters across lie in the middle of the two halves, far from the
        // seam where scaling blends the colours.
        for (double fx : {0.25, 0.75}) {
            const QRgb shown = image.pixel(area.x() + static_cast<int>(fx * area.width()), area.center().y());
            const auto rgb = wanted(fx);
            EXPECT_NEAR(qRed(shown), rgb[0], 2) << where << " at " << fx;
            EXPECT_NEAR(qGreen(shown), rgb[1], 2) << where << " at " << fx;
            EXPECT_NEAR(qBlue(shown), rgb[2], 2) << where << " at " << fx;
        }
    };

    VideoSummary video{1280, 720, 25, 1};
    video.matrix = ColorMatrix::bt709; // what the analysis makes of an untagged picture of 720 lines
    FileSection section{std::nullopt, clip, std::nullopt, video};
    auto header = identifyingFrame(section);
    ASSERT_TRUE(header);
    expectColours(*header, header->rect(), "header");

    // The thumbnail is 121.5 points high, so the image has 122 rows, and the area sampled below
    // leaves out the last one, which is only half covered.
    QImage page(216, 122, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter onPage(&page);
    // A context of its own, because the fixture's painter draws into the PDF, where pixels cannot
    // be read back.
    Context thumbnails;
    thumbnails.painter = &onPage;
    drawFrame(comment(12, "note"), clip, video.matrix, QRectF(0, 0, 216, 121.5), thumbnails);
    onPage.end();
    expectColours(page, QRect(0, 0, 216, 121), "thumbnail");
}

TEST_F(ReviewPDFTest, WritesOnlySectionsWithCommentsOrAReport) {
    fs::path folder = test::scratchFolder("pdf-empty");
    fs::path out = folder / "review.pdf";
    // One section has a review without comments and the other has neither review nor report;
    // neither counts as something to export.
    std::vector<FileSection> nothing{{review("a.mov", {}), "a.mov", std::nullopt, std::nullopt},
                                     {std::nullopt, "b.mov", std::nullopt, std::nullopt}};
    // Caught by hand because EXPECT_THROW checks only the type, and the kind and the message
    // matter here.
    try {
        write(nothing, out, std::nullopt);
        FAIL() << "expected nothingToExport";
    } catch (const PDFError& error) {
        EXPECT_EQ(error.kind, PDFError::Kind::nothingToExport);
        EXPECT_STREQ(error.what(), "There is nothing to export.");
    }
    EXPECT_STREQ(PDFError(PDFError::Kind::contextFailed).what(), "Could not create the PDF context.");
    // The refusal must come before any file is created, temporary ones included.
    EXPECT_TRUE(fs::is_empty(folder));

    // A destination that cannot be written fails and leaves nothing behind; an older file stays.
    std::vector<FileSection> one{
        {review("a.mov", {comment(1, "note")}), "/nonexistent/a.mov", std::nullopt, std::nullopt}};
    EXPECT_THROW(write(one, folder / "missing" / "review.pdf", std::nullopt), WriteError);
    fs::create_directory(folder / "locked");
    { std::ofstream(folder / "locked" / "review.pdf") << "old"; }
    // Removes the write permission from the folder, not from the file in it. The failure expected
    // below therefore means that write needs a new entry in the folder and does not overwrite the
    // old file in place.
    fs::permissions(folder / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    // Root is not held back by permission bits, so the write would succeed and the check would say
    // nothing.
    if (::geteuid() != 0) {
        EXPECT_THROW(write(one, folder / "locked" / "review.pdf", std::nullopt), WriteError);
        std::ifstream old(folder / "locked" / "review.pdf");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "old");
    }
    // Gives the permissions back, since the contents of a folder without write permission cannot
    // be deleted.
    fs::permissions(folder / "locked", fs::perms::owner_all);
}

TEST_F(ReviewPDFTest, AStopKillsTheRunningFfmpegAndWritesNothing) {
    fs::path folder = test::scratchFolder("pdf-stop");
    // A stand-in ffmpeg that would run for long, so the stop comes while it runs.
    const fs::path tools = test::scratchFolder("pdf-stop-tools");
    // The temporary stream closes at the end of this statement. The script must be closed before
    // it runs, because Linux refuses to execute a file that is still open for writing. It lives in
    // a separate folder so that the output folder can be checked for being empty.
    std::ofstream(tools / "ffmpeg") << "#!/bin/sh\nsleep 30\n";
    ::chmod((tools / "ffmpeg").c_str(), 0755);
    test::ScopedEnv dir("TRELLMOOR_FFMPEG_DIR", tools.c_str());

    // The report alone makes the section worth exporting. The clip is never created, since the
    // script does not look at its arguments.
    std::vector<FileSection> one{{std::nullopt, folder / "a.mov", report("a.mov"), std::nullopt}};
    std::stop_source stop;
    // Written by the other thread and read only after join, which orders the two accesses, so a
    // plain bool is enough.
    bool ran = false;
    std::thread stopper([&] {
        // The stop is requested even when the wait runs out, so write is not left waiting on the
        // script; the flag then tells that case apart.
        ran = test::waitFor([] { return test::childProcessCount("ffmpeg") == 1; }, std::chrono::seconds(30));
        stop.request_stop();
    });
    EXPECT_THROW(write(one, folder / "review.pdf", std::nullopt, stop.get_token()), Stopped);
    stopper.join();
    EXPECT_TRUE(ran) << "no ffmpeg ran for the document";
    // No child may remain once write has thrown: the process has to be ended and collected before
    // the exception leaves.
    EXPECT_EQ(test::childProcessCount("ffmpeg"), 0);
    EXPECT_TRUE(fs::is_empty(folder));

    // Stopped before it starts: nothing runs and nothing is written.
    EXPECT_THROW(write(one, folder / "review.pdf", std::nullopt, stop.get_token()), Stopped);
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(ReviewPDFTest, DocumentReadsInOrderWithPagesAndDrawingsOnThumbnails) {
    auto blue = test::makeMedia(
        "blue-2s.mp4", {"-f", "lavfi", "-i", "color=0x2040c0:s=320x180:d=2:r=25", "-pix_fmt", "yuv420p"});
    fs::path folder = test::scratchFolder("pdf-doc");
    fs::path srt = folder / "captions.srt";
    { std::ofstream(srt) << "1\n00:00:00,000 --> 00:00:01,500\nHello there\n\n"; }

    // The comments are given out of order, at frames 25, -5 and 10, and are expected sorted by
    // frame. The negative frame shows as 00:00:00:00, and its blank note still counts and appears
    // under the reviewer's name.
    FileReview first =
        review("blue-2s.mp4", {comment(25, "Logo is too small", {ellipse(0.3, 0.3, 0.7, 0.7)}, "Ana"),
                               comment(-5, "   "), comment(10, "Check the grade")});
    // The report holds no captions section, so the "Captions" entries expected below can only come
    // from this file.
    first.captionsPath = srt.string();
    FileReport firstReport = report("blue-2s.mp4");
    std::vector<FileSection> sections{
        {first, blue, firstReport, VideoSummary{320, 180, 25, 2}},
        {std::nullopt, "/nonexistent/second.mov", report("second.mov"), std::nullopt},
        {review("ignored.mov", {}), "ignored.mov", std::nullopt, std::nullopt},
    };
    fs::path out = folder / "review.pdf";
    write(sections, out, std::string("Reviewer"));

    std::string info;
    ASSERT_EQ(test::runProgram({"pdfinfo", out.string()}, &info), 0);
    EXPECT_NE(info.find("612 x 792 pts (letter)"), std::string::npos) << info;

    std::string text = pdfText(out);
    // The list follows the page from top to bottom: header, summary, comments, full results, then
    // the next file. Profile names appear twice because the summary and the full results both show
    // them.
    expectInOrder(text, {"blue-2s.mp4",
                         "H.264 1280x720",
                         "3 comments",
                         "reviewed by Reviewer",
                         firstReport.summaryHeadline(),
                         "Broadcast UK",
                         "Social feeds",
                         "Picture and sound",
                         "Captions",
                         "COMMENTS (3)",
                         "00:00:00:00",
                         "Reviewer",
                         "00:00:00:10",
                         "Check the grade",
                         "00:00:01:00",
                         "Logo is too small",
                         "Ana",
                         "1 marking",
                         "FULL QC RESULTS",
                         "Broadcast UK",
                         "FAIL",
                         "Loudness",
                         "-16.2 LKFS",
                         "Expected: -23 LUFS ±1",
                         "Lower the mix by 6.8 dB",
                         "Frame rate",
                         "Social feeds  (spec inferred)",
                         "BELOW",
                         "Picture and sound",
                         "OK",
                         "Captions",
                         "second.mov",
                         "Trellmoor report  ·  page 1"});
    // Each file begins on a new page counted from 1.
    EXPECT_EQ(count(text, "Trellmoor report  ·  page 1\n"), 2);
    // This is the fix of the passing frame-rate check, whose row is listed without any detail.
    EXPECT_EQ(text.find("Never shown"), std::string::npos);
    EXPECT_EQ(text.find("ignored.mov"), std::string::npos);
    EXPECT_EQ(text.find("Hello there"), std::string::npos); // burned into the picture, not text

    // The thumbnail of the comment at 1 s shows the blue frame with the red ellipse drawn over it.
    fs::path png = folder / "page";
    // At 72 dots per inch one pixel is one point, so the layout numbers can be used as pixel
    // positions below.
    ASSERT_EQ(
        test::runProgram({"pdftoppm", "-png", "-r", "72", "-f", "1", "-l", "1", out.string(), png.string()}),
        0);
    // pdftoppm pads the page number to the digits of the page count. The name "page-1" holds only
    // while the document has fewer than ten pages.
    QImage page(QString::fromStdString((folder / "page-1.png").string()));
    ASSERT_FALSE(page.isNull());
    int blueCount = 0, redCount = 0;
    // Columns 48 to 264 are the thumbnail column: the left margin plus its 216 points.
    for (int y = 0; y < page.height(); ++y)
        for (int x = 48; x < 264; ++x) {
            QColor c = page.pixelColor(x, y);
            blueCount += (c.blue() > 150 && c.red() < 80) ? 1 : 0;
            redCount += (c.red() > 200 && c.green() < 80 && c.blue() < 80) ? 1 : 0;
        }
    // The bound is 64,800 pixels. One thumbnail covers 216 * 121.5 = 26,244, so two reach only
    // 52,488 and three 78,732, which leaves room for the ellipsis and the captions drawn over
    // them.
    EXPECT_GT(blueCount, 3 * 216 * 100);
    EXPECT_GT(redCount, 100);
}

// The fix commands copied out of the document are the commands as written: without ligatures ("ff", "fi",
// "fl" as one character) and never cut after the hyphen of an option, wherever a row's text wraps.
TEST_F(ReviewPDFTest, FixCommandsReadOutOfTheDocumentAsWritten) {
    const std::vector<std::string> commands{
        "-map 0 -c:v libx264 -profile:v high -pix_fmt yuv420p -fflags +genpts -c:a copy -c:s mov_text "
        "-movflags +faststart out.mp4",
        "-af \"volume=-6.8dB,afftdn=nf=-25\" -c:v copy -c:a aac -b:a 192k -filter_complex_threads 1 "
        "-movflags +faststart"};
    // Sentences of different lengths before each command move its line breaks along it.
    std::vector<CheckResult> rows;
    // Sixteen shifts, each one exclamation mark longer than the last, give 32 rows, so every
    // command appears 16 times with its line breaks in different places.
    for (std::size_t shift = 0; shift < 16; ++shift)
        for (const std::string& command : commands)
            rows.push_back(check("row-" + std::to_string(rows.size()), "Encoder profile", Verdict::fail,
                                 "Main", "High",
                                 "Re-export" + std::string(shift, '!') +
                                     " as the profile asks (in ffmpeg: " + command + "). Then file it."));
    FileReport scored = report("commands.mp4");
    scored.profiles = {profile("broadcast-uk", "Broadcast UK", rows)};
    fs::path out = test::scratchFolder("pdf-commands") / "commands.pdf";
    write({{std::nullopt, "/nonexistent/commands.mp4", scored, std::nullopt}}, out, std::nullopt);

    std::string text;
    // Without -layout the text comes in reading order, so the lines of one wrapped cell follow
    // each other instead of being mixed with the neighbouring columns.
    ASSERT_EQ(test::runProgram({"pdftotext", out.string(), "-"}, &text), 0);
    // Copied across its lines, a command reads with a space where a line ended.
    std::replace(text.begin(), text.end(), '\n', ' ');
    text = squeeze(text);
    // A break after an option's hyphen would read "- c:v" once line ends have become spaces, and
    // the match would fail. Breaks at spaces in the command leave no trace.
    for (const std::string& command : commands)
        EXPECT_EQ(count(text, "(in ffmpeg: " + command + ")"), 16) << command << "\n" << text;
}

// A file name, a note and the prose around them read out of the document as written: without ligatures
// ("ff", "fi" and "fl" as one character, which a search for the file name does not find), and never cut
// after the hyphen of a word that ends a line, which text extraction takes for a word split.
TEST_F(ReviewPDFTest, NamesNotesAndProseReadOutOfTheDocumentAsWritten) {
    // The name holds "ff", "fi" and "fl" and a hyphen, so it covers the three letter pairs and the
    // line break rule at once.
    const std::string name = "Coffee_final-flat.mov";
    // Words of different lengths between the hyphenated ones move them along the lines: some end one.
    std::string note = "The offline grade is flat:";
    // The filler words grow from 1 to 9 letters and start over, while "off-white" and "8-bit"
    // alternate, which puts the hyphens at many different places along the lines.
    for (int word = 0; word < 40; ++word)
        note += " " + std::string(1 + word % 9, 'a') + (word % 2 ? " 8-bit" : " off-white");
    FileReport scored = report(name);
    std::vector<CheckResult> rows;
    std::vector<std::string> fixes;
    for (int shift = 0; shift < 12; ++shift) {
        fixes.push_back("Re-export" + std::string(shift, '!') +
                        " the 8-bit file with the High profile: efficient, with a well-defined fill-rate.");
        rows.push_back(check("row-" + std::to_string(shift), "Encoder profile", Verdict::fail, "Main", "High",
                             fixes.back()));
    }
    scored.profiles = {profile("broadcast-uk", "Broadcast UK", rows)};
    fs::path out = test::scratchFolder("pdf-letters") / "letters.pdf";
    write({{review(name, {comment(25, note)}), "/nonexistent/" + name, scored, std::nullopt}}, out,
          std::nullopt);

    std::string text;
    ASSERT_EQ(test::runProgram({"pdftotext", out.string(), "-"}, &text), 0);
    // Read across its lines, a text reads with a space where a line ended.
    std::replace(text.begin(), text.end(), '\n', ' ');
    text = squeeze(text);
    // No ligature anywhere: "ff", "fi", "fl", "ffi", "ffl".
    for (const char* ligature : {"\uFB00", "\uFB01", "\uFB02", "\uFB03", "\uFB04"})
        EXPECT_EQ(text.find(ligature), std::string::npos) << ligature;
    // At least one, not exactly one, because a continuation header repeats the file name on later
    // pages.
    EXPECT_GE(count(text, name), 1);
    EXPECT_EQ(count(text, note), 1);
    EXPECT_GE(count(text, "Encoder profile"), 12);
    for (const std::string& fix : fixes)
        EXPECT_EQ(count(text, fix), 1) << fix;
    // Prints the whole extracted text once, and only when a check above has failed.
    EXPECT_FALSE(HasFailure()) << text;
}

TEST_F(ReviewPDFTest, LongSectionsBreakWithContinuationHeaders) {
    std::vector<ReviewComment> comments;
    // 300 letters without a space must wrap inside the word instead of running out of the column.
    for (int i = 0; i < 12; ++i)
        comments.push_back(comment(i * 25, "Note " + std::to_string(i) + ": " + std::string(300, 'x')));
    fs::path folder = test::scratchFolder("pdf-long");
    fs::path out = folder / "long.pdf";
    write({{review("long-spot.mov", comments), "/nonexistent/long-spot.mov", std::nullopt,
            VideoSummary{1080, 1920}}},
          out, std::nullopt);
    std::string text = pdfText(out);
    // The needle ends before the number, so it matches the footer of any page and the hits give
    // the page count.
    int pages = count(text, "Trellmoor report  ·  page ");
    EXPECT_GE(pages, 4);
    // The first page carries the full header, so the short one appears once less than there are
    // pages. The exact page count is left open, since it varies with the fonts.
    EXPECT_EQ(count(text, "long-spot.mov (continued)"), pages - 1);
    // The clip does not exist, so each of the 12 comments shows this text in place of its
    // thumbnail and the export still succeeds.
    EXPECT_EQ(count(text, "frame unavailable"), 12);
    // The footer of page 1 must come before the header that opens page 2.
    expectInOrder(text, {"page 1", "long-spot.mov (continued)", "page 2"});
}

// A file name and a note in Japanese are drawn in letters. Without a font that covers them every
// character becomes the same empty box, which a rendering of characters that no font has shows too.
TEST_F(ReviewPDFTest, JapaneseNamesAndNotesAreDrawnInLettersNotBoxes) {
    fs::path folder = test::scratchFolder("pdf-cjk");
    // Draws one page by itself: the continuation header at 48, then a comment block at the
    // position the header returns. It does not use the fixture's page because its PDF has to be
    // complete before it can be rendered.
    auto renderPage = [&](const std::string& label, const std::string& name, const std::string& note) {
        QByteArray bytes;
        QBuffer out(&bytes);
        out.open(QIODevice::WriteOnly);
        QPdfWriter pdf(&out);
        pdf.setResolution(72);
        pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF(),
                                      QPageLayout::Point));
        QPainter painter(&pdf);
        Context page;
        page.painter = &painter;
        FileSection section{review(name, {}), "/nonexistent/spot.mp4", std::nullopt, std::nullopt};
        double y = drawContinuationHeader(section, 48, page);
        commentBlock(comment(25, note), section, std::nullopt, 60, page).draw(y);
        // The bytes form a complete PDF only after the painter has ended, so this must come before
        // the file is written.
        painter.end();
        fs::path file = folder / (label + ".pdf");
        std::ofstream(file, std::ios::binary).write(bytes.constData(), bytes.size());
        // At 144 dots per inch a point is two pixels, which makes the strokes of small letters
        // countable. With -singlefile the image is named after the label without a page number.
        EXPECT_EQ(test::runProgram({"pdftoppm", "-png", "-gray", "-r", "144", "-singlefile", file.string(),
                                    (folder / label).string()}),
                  0);
        return QImage(QString::fromStdString((folder / (label + ".png")).string()));
    };
    // The same number of characters in each text, so that boxes would fall in the same places.
    const std::string name = "春の新商品ＣＭ.mp4";
    const std::string note = "ロゴが小さすぎます。字幕の位置を確認してください。";
    auto noGlyphs = [](const std::string& text) {
        std::string same;
        // Walks over code points, not bytes, so one character becomes one box. ASCII such as
        // ".mp4" stays and looks the same in both pages.
        for (char32_t c : QString::fromStdString(text).toUcs4())
            same += c < 0x80 ? std::string(1, char(c)) : std::string("\u0378"); // unassigned: no font has it
        return same;
    };
    QImage letters = renderPage("letters", name, note);
    QImage boxes = renderPage("boxes", noGlyphs(name), noGlyphs(note));
    ASSERT_FALSE(letters.isNull());
    // The pixel loops below read both images at the same positions, which is valid only when the
    // sizes agree.
    ASSERT_EQ(letters.size(), boxes.size());
    // The letters are text too: a search of the document finds them.
    std::string text;
    EXPECT_EQ(test::runProgram({"pdftotext", (folder / "letters.pdf").string(), "-"}, &text), 0);
    // The note can be found in one piece because it fits on a line: 25 characters of about 10
    // points make 250, within the 284 of the text column.
    EXPECT_NE(text.find(note), std::string::npos) << text;

    // Only the top of the page holds the name and the note; count inked and differing pixels there.
    int inkLetters = 0, inkBoxes = 0, differing = 0;
    // 400 rows are 200 points, enough for the header, which ends near 80, and the 60-point comment
    // block after it.
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < letters.width(); ++x) {
            int a = qGray(letters.pixel(x, y)), b = qGray(boxes.pixel(x, y));
            inkLetters += a < 128;
            inkBoxes += b < 128;
            // Differences of up to 64 grey levels are ignored, so soft edges of the same shape do
            // not count.
            differing += std::abs(a - b) > 64;
        }
    // Guards the comparison itself: where a missing character left a blank instead of a box, the
    // two pages would differ for the wrong reason.
    EXPECT_GT(inkBoxes, 500) << "the reference shows no boxes, so it proves nothing";
    EXPECT_GT(inkLetters, 500);
    // Had both pages been drawn as boxes they would be nearly identical, so the differing pixels
    // must exceed half of the ink in the boxes.
    EXPECT_GT(differing, inkBoxes / 2) << "the Japanese texts were drawn as boxes";
}

} // namespace
