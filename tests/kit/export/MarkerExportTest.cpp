/*
 * Checks the way from a measured report and a reviewer's comments to marker files.
 * MarkerExport::markers merges both into one list ordered by frame, MarkerExport::context gathers
 * the rate, length, start and picture size, and write turns the two into Avid XML, Premiere XML, a
 * Resolve edit list or CSV. Most results are read back by separate means, xmllint for XML and the
 * small readers readEdl and readCsv for the rest, so a mistake in a writer is not repeated in its
 * check. Edit list dates follow the process time zone, so tests that compare them set TZ first.
 */
#include "kit/export/MarkerExport.h"
#include "kit/export/MeasurementCSV.h"
#include "kit/pipeline/Analyzer.h"
#include "kit/media/Prober.h"
#include "kit/profiles/SignalReport.h"
#include "kit/signal/SignalAnalyzer.h"

#include "support/Media.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "support/Environment.h"

using namespace trellmoor;
namespace fs = std::filesystem;

namespace {

// Dereferences the result without a check, so `iso` must be a complete timestamp with its zone. It
// is meant for literals.
Text::TimePoint at(const char* iso) {
    return *Text::parseISO8601(iso);
}

// Sets the process time zone for the life of the object.
struct TimeZone : test::ScopedEnv {
    // tzset makes the C library read TZ again; with the variable changed alone, local times could
    // still be worked out in the old zone.
    explicit TimeZone(const char* zone) : ScopedEnv("TZ", zone, [] { tzset(); }) {}
};

// Gives the comment a fresh id and one single-point pen stroke per drawing. The tests look at the
// number of strokes, not at their shape.
ReviewComment comment(std::int64_t frame, double rate, std::string text, std::optional<std::string> author,
                      int drawings = 0, const char* created = "2026-12-01T10:00:00Z") {
    ReviewComment c;
    c.id = makeUUID();
    c.frame = frame;
    c.frameRate = rate;
    c.text = std::move(text);
    c.author = std::move(author);
    c.createdAt = at(created);
    for (int i = 0; i < drawings; ++i)
        c.strokes.push_back(AnnotationStroke{makeUUID(), AnnotationStroke::Tool::pen, {{0.1, 0.1}}, {}});
    return c;
}

// Builds the kind of marker a review comment turns into: one frame long, with the verdict info.
// The fixed date lets the tests compare written dates literally.
Marker note(std::int64_t frame, std::string author, std::string text) {
    return Marker(frame, 1, std::move(author), std::move(text), Verdict::info, Marker::Kind::note,
                  at("2024-11-05T15:07:12Z"));
}

// The name is fixed because findings are named by the title of their kind, not by an author; the
// caller varies only the span, verdict and text.
Marker finding(std::int64_t frame, std::int64_t duration, Verdict verdict, std::string text) {
    return Marker(frame, duration, "Black frames", std::move(text), verdict, Marker::Kind::finding,
                  at("2024-11-05T15:07:12Z"));
}

// Opened in binary so that the bytes come back exactly as stored, without any translation of line
// ends.
std::string fileText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Goes through MarkerExport::save rather than a stream of its own, so each document given to
// xmllint has also passed through the code that saves real exports.
fs::path writeScratch(const std::string& name, const std::string& text) {
    fs::path file = test::scratchFolder("markers") / name;
    MarkerExport::save(file, text);
    return file;
}

// xmllint's verdict on a document and, when an XPath expression is given, the string value it selects.
struct XmlCheck {
    bool wellFormed = false;
    std::string value;
};

// Adds a test failure with the parser's message when the document is not well formed, so a caller
// that only wants a value still learns of a broken document. --nonet keeps the parser from
// fetching anything that a document type names.
XmlCheck xmllint(const std::string& document, const std::string& xpath = {}) {
    fs::path file = writeScratch("doc.xml", document);
    XmlCheck check;
    std::string err;
    check.wellFormed = test::runProgram({"xmllint", "--noout", "--nonet", file.string()}, nullptr, &err) == 0;
    if (!check.wellFormed)
        ADD_FAILURE() << err;
    if (!xpath.empty()) {
        // string() turns a set of nodes into the text of its first node and a count into digits,
        // so one call serves both sorts of query. A path that matches nothing gives empty text,
        // which then fails the comparison with the expected value.
        test::runProgram({"xmllint", "--nonet", "--xpath", "string(" + xpath + ")", file.string()},
                         &check.value);
        if (Text::endsWith(check.value, "\n")) // xmllint ends its answer with a line feed
            check.value.pop_back();
    }
    return check;
}

// ---- an edit decision list reader of its own, to read back what the writer meant

struct EdlEvent {
    int number = 0;
    // Out points name the first frame after the event, so out minus in is the length. All four are
    // in frames, converted from the timecodes of the event line.
    std::int64_t sourceIn = 0, sourceOut = 0, recordIn = 0, recordOut = 0;
    // `name` comes from the second line of an event and `markerName` from the third; the tests
    // check that both hold the marker's name.
    std::string name, date, comment, colour, markerName;
    std::int64_t duration = 0;
};

// What was read before an error stays in place, so `error` has to be checked before the title or
// the events are relied on.
struct Edl {
    std::string title;
    bool dropFrame = false;
    std::vector<EdlEvent> events;
    std::string error; // empty when the whole file read
};

// Frames of "HH:MM:SS:FF" (or ";FF") at a whole frame rate, counted drop-frame when asked.
std::optional<std::int64_t> edlFrames(const std::string& text, int fps, bool dropFrame) {
    // Three frame digits are allowed for rates above 100. The pattern is static so that it is
    // built once, not for each of the thousands of timecodes the longest test reads.
    static const QRegularExpression form("^(\\d{2}):(\\d{2}):(\\d{2})[:;](\\d{2,3})$");
    auto match = form.match(QString::fromStdString(text));
    if (!match.hasMatch())
        return std::nullopt;
    const std::int64_t h = match.captured(1).toLongLong(), m = match.captured(2).toLongLong(),
                       s = match.captured(3).toLongLong(), f = match.captured(4).toLongLong();
    // The frame field must stay below the whole rate: at 25 the label 00:00:00:25 is refused
    // rather than read as the next second.
    if (m > 59 || s > 59 || f >= fps)
        return std::nullopt;
    // At 25, 01:00:10:00 is (3600 + 10) * 25 = 90,250 frames.
    std::int64_t frames = ((h * 60 + m) * 60 + s) * fps + f;
    if (dropFrame) {
        const std::int64_t dropped = fps / 15; // 2 at 29.97, 4 at 59.94
        const std::int64_t minutes = h * 60 + m;
        if (s == 0 && f < dropped && m % 10 != 0)
            return std::nullopt; // a label drop-frame counting skips
        // Labels are skipped in every minute but each tenth. At 30, 00:10:00;00 is 18,000 - 2 *
        // (10 - 1) = 17,982 real frames.
        frames -= dropped * (minutes - minutes / 10);
    }
    return frames;
}

// Reads strictly and stops at the first line that does not fit: three header lines, then groups of
// four lines for event, name, comment and a blank. `fps` is the whole rate at which timecodes are
// counted, so a 29.97 file is read with 30.
Edl readEdl(const std::string& text, int fps) {
    Edl edl;
    std::vector<std::string> lines = Text::split(text, '\n');
    // Returns a copy of what was read so far with the error set, which lets each check leave the
    // reader in one statement. The index counts from 0 and the message from 1, as an editor shows
    // lines.
    auto fail = [&](std::size_t index, const std::string& why) {
        edl.error = "line " + std::to_string(index + 1) + ": " + why;
        return edl;
    };
    // The size is tested first because the header checks below index the first three lines
    // directly.
    if (lines.size() < 3 || !Text::startsWith(lines[0], "TITLE: "))
        return fail(0, "no title");
    edl.title = lines[0].substr(7);
    if (lines[1] == "FCM: DROP FRAME")
        edl.dropFrame = true;
    else if (lines[1] != "FCM: NON DROP FRAME")
        return fail(1, "no frame counting mode");
    if (!lines[2].empty())
        return fail(2, "no empty line after the header");
    // The constant columns and the double blanks are matched literally, so a change in the layout
    // fails the read. The number has at least three digits and may have more, which event 1000
    // needs.
    static const QRegularExpression eventLine("^(\\d{3,})  001  C  V  (\\S+)  (\\S+)  (\\S+)  (\\S+)$");
    // The date is tied to the end of the line and the name takes all that comes before it, so a
    // name may itself contain a comma and a blank.
    static const QRegularExpression nameLine("^@(.*), ([a-z]{3} \\d{2} \\d{2} \\d{2}:\\d{2}[ap]m)$");
    // The first group takes as much as it can, so a comment holding something like a field mark is
    // split at the last place where the rest of the pattern still fits.
    static const QRegularExpression commentLine("^(.*) \\|C:(ResolveColor[A-Za-z]+) \\|M:(.*) \\|D:(\\d+)$");
    std::size_t i = 3;
    // The file ends with a line feed, so the last piece of the split is empty.
    while (i + 1 < lines.size()) {
        // An event takes four lines, and the matches below index up to i + 3, so a shorter
        // remainder has to stop here.
        if (i + 3 >= lines.size())
            return fail(i, "event cut short");
        EdlEvent event;
        auto ev = eventLine.match(QString::fromStdString(lines[i]));
        if (!ev.hasMatch())
            return fail(i, "not an event line: " + lines[i]);
        event.number = ev.captured(1).toInt();
        // Pointers in the order of the columns, so that captures 2 to 5 of the event line can be
        // converted in one loop with one error path.
        std::int64_t* fields[] = {&event.sourceIn, &event.sourceOut, &event.recordIn, &event.recordOut};
        for (int k = 0; k < 4; ++k) {
            auto frames = edlFrames(ev.captured(k + 2).toStdString(), fps, edl.dropFrame);
            if (!frames)
                return fail(i, "bad timecode " + ev.captured(k + 2).toStdString());
            *fields[k] = *frames;
        }
        auto nm = nameLine.match(QString::fromStdString(lines[i + 1]));
        if (!nm.hasMatch())
            return fail(i + 1, "not a name line: " + lines[i + 1]);
        event.name = nm.captured(1).toStdString();
        event.date = nm.captured(2).toStdString();
        auto cm = commentLine.match(QString::fromStdString(lines[i + 2]));
        if (!cm.hasMatch())
            return fail(i + 2, "not a comment line: " + lines[i + 2]);
        event.comment = cm.captured(1).toStdString();
        event.colour = cm.captured(2).toStdString();
        event.markerName = cm.captured(3).toStdString();
        event.duration = cm.captured(4).toLongLong();
        if (!lines[i + 3].empty())
            return fail(i + 3, "no empty line after the event");
        edl.events.push_back(event);
        i += 4;
    }
    // A file with one event splits into 8 pieces: header 0 to 2, event 3 to 6 and an empty piece
    // at 7, where `i` must stand. If the blank line after the last event is missing, `i` ends one
    // past the last piece and the read fails.
    if (i != lines.size() - 1 || !lines.back().empty())
        return fail(i, "text after the last event");
    return edl;
}

// ---- a CSV reader of its own: quoted fields may hold commas, doubled quotes and line breaks

std::vector<std::vector<std::string>> readCsv(std::string_view text) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    // While this is set, commas and line feeds belong to the field instead of ending it.
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // Has to come before the test for a closing quote: two quotes in a row stand for one
            // in the text, and the second is stepped over so that it does not end the field.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row.push_back(std::move(field));
            // A string that was moved from may hold anything, so it is cleared before the next
            // field is gathered.
            field.clear();
        } else if (c == '\n') {
            row.push_back(std::move(field));
            field.clear();
            rows.push_back(std::move(row));
            row.clear();
        } else {
            field += c;
        }
    }
    // Keeps a last row that has no line feed. Text that ends with one leaves both empty here, so
    // no extra blank row appears.
    if (!field.empty() || !row.empty()) {
        row.push_back(field);
        rows.push_back(row);
    }
    return rows;
}

// The byte order mark at the head of the CSV export. readCsv does not know it, so callers skip its
// three bytes; otherwise it would stick to the first column's name.
const char* const bom = "\xEF\xBB\xBF";

} // namespace

// ---- the marker list

TEST(MarkerList, FindingsBecomeMarkersWithTheirKindTitlesAndSpans) {
    struct Case {
        SignalEvent::Kind kind;
        std::int64_t frame;
        // Left out, or not after `frame`, the event counts as one frame: from 100 to 99 and from
        // 103 to 103 both give a duration of 1.
        std::optional<std::int64_t> endFrame;
        const char* title;
        std::int64_t markerFrame;
        std::int64_t duration;
    };
    using K = SignalEvent::Kind;
    const Case cases[] = {
        // An end frame is the first frame after the event: 101 to 125 covers 24 frames.
        {K::levels, 100, 99, "Picture levels", 100, 1},
        {K::blackFrame, 101, 125, "Black frames", 101, 24},
        {K::flashFrame, 102, std::nullopt, "Flash frame", 102, 1},
        {K::duplicateFrame, 103, 103, "Duplicate frames", 103, 1},
        {K::phase, 104, 105, "Stereo phase", 104, 1},
        {K::deadChannel, 105, std::nullopt, "Channels", 105, 1},
        {K::safeArea, 106, std::nullopt, "Safe area", 106, 1},
        {K::safeZone, 107, std::nullopt, "Safe zones", 107, 1},
        {K::captionSpelling, 108, std::nullopt, "Captions", 108, 1},
        {K::captionDoubled, 109, std::nullopt, "Doubled words", 109, 1},
        {K::blackFrame, -5, 4, "Black frames", 0, 4}, // inside the file it runs from frame 0 to 4
    };
    FileReport report;
    // The event list is optional and starts out absent, so it has to be created before events can
    // be added.
    report.events.emplace();
    for (const auto& c : cases)
        report.events->emplace_back(c.kind, c.frame, c.endFrame, Verdict::warn,
                                    "text " + std::to_string(c.frame));

    // The clock is read on both sides of the call, because a finding has no date of its own and
    // the exact moment of the export cannot be known.
    const auto before = std::chrono::system_clock::now();
    const auto list = MarkerExport::markers(nullptr, &report, 25, true, true);
    const auto after = std::chrono::system_clock::now();

    ASSERT_EQ(list.size(), std::size(cases));
    // The negative frame sorts first; the rest keep their order.
    EXPECT_EQ(list[0].frame, 0);
    EXPECT_EQ(list[0].duration, 4);
    // The last case, frame -5, has moved to the front, so case i is found at list[i + 1] and the
    // loop leaves the last case to the checks above.
    for (std::size_t i = 0; i + 1 < std::size(cases); ++i) {
        const Marker& m = list[i + 1];
        const Case& c = cases[i];
        EXPECT_EQ(m.frame, c.markerFrame) << c.title;
        EXPECT_EQ(m.duration, c.duration) << c.title;
        EXPECT_EQ(m.name, c.title);
        EXPECT_EQ(m.comment, "text " + std::to_string(c.frame));
        EXPECT_EQ(m.verdict, Verdict::warn);
        EXPECT_EQ(m.kind, Marker::Kind::finding);
        EXPECT_TRUE(m.date >= before && m.date <= after) << "a finding is dated at the export";
    }
}

// 50 black frames from frame 250, whose first programme frame is 300: every format marks 50 frames
// and puts the out point on frame 300.
TEST(MarkerFiles, AnEventEndsWhereTheNextFrameStartsInEveryFormat) {
    FileReport report;
    report.events.emplace();
    report.events->emplace_back(SignalEvent::Kind::blackFrame, 250, 300, Verdict::info,
                                "Dip to black for 2.0 s");
    const auto list = MarkerExport::markers(nullptr, &report, 25, true, false);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].duration, 50);
    // The file starts at one hour: 90,000 frames at 25 fps. Frame 250 therefore carries the source
    // timecode of frame 90,250.
    const MarkerContext context("spot.mov", 25, 750, 90000, 1920, 1080);

    // This format stores a length and no out point, so the check looks for the length attribute
    // directly followed by the value 50.
    const std::string avid = MarkerExport::write(list, MarkerExport::Format::avid, context);
    EXPECT_NE(avid.find("name=\"OMFI:ATTB:Name\" type=\"string\">_ATN_CRM_LENGTH</AvProp>\n      <AvProp "
                        "id=\"ATTR\" name=\"OMFI:ATTB:IntAttribute\" type=\"int32\">50</AvProp>"),
              std::string::npos)
        << avid;
    const std::string premiere = MarkerExport::write(list, MarkerExport::Format::premiere, context);
    EXPECT_EQ(xmllint(premiere, "/xmeml/sequence/marker/out").value, "300");
    // The marker is written once on the sequence and once on the clip inside it, and both copies
    // must end on the same frame.
    EXPECT_EQ(xmllint(premiere, "/xmeml/sequence/media/video/track/generatoritem/marker/out").value, "300");

    const Edl edl = readEdl(MarkerExport::write(list, MarkerExport::Format::resolve, context), 25);
    ASSERT_EQ(edl.error, "");
    ASSERT_EQ(edl.events.size(), 1u);
    EXPECT_EQ(edl.events[0].recordIn, 90250);
    EXPECT_EQ(edl.events[0].recordOut, 90300);
    EXPECT_EQ(edl.events[0].duration, 50);

    // The first three bytes are the byte order mark. Columns 5 to 10 run from Frame to Source
    // Timecode Out: frame 250 is 10 s, and the out point at frame 300 is 12 s.
    const auto rows = readCsv(MarkerExport::write(list, MarkerExport::Format::csv, context).substr(3));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(
        std::vector<std::string>(rows[1].begin() + 5, rows[1].begin() + 11),
        (std::vector<std::string>{"250", "50", "00:00:10:00", "00:00:12:00", "01:00:10:00", "01:00:12:00"}));
}

// A picture out of gamut from its first frame to its last: 240 frames (8.0 s) of ProRes at 29.97 fps,
// whose levels are sampled every 7th frame, so the last sample reaches past the file's end. The
// findings end where the file does, and their markers cover every frame of it.
TEST(MarkerList, AFindingToTheLastFrameCoversTheWholeFile) {
    MediaInfo media = Prober::probe(test::makeMedia(
        "gamut-to-the-end.mov", {"-f", "lavfi", "-i", "color=c=gray:size=320x180:rate=30000/1001",
                                 "-frames:v", "240", "-vf", "format=yuv444p,geq=lum=200:cb=40:cr=40", "-c:v",
                                 "prores_ks", "-profile:v", "3", "-pix_fmt", "yuv422p10le"}));
    ASSERT_EQ(media.video->frameCount.value_or(0), 240);
    // The events, the report and the table line below are all derived from `media`, so the
    // measurement is stored in it first.
    media.signal = SignalAnalyzer::analyze(media.url, media);

    FileReport report;
    report.events = SignalEvents::events(media, 0);
    std::vector<std::string> texts;
    for (const SignalEvent& event : *report.events) {
        // The end is 240, one past the last frame 239. The last sample is frame 238, and a full
        // step of 7 from there would reach 245.
        EXPECT_EQ(event.kind, SignalEvent::Kind::levels);
        EXPECT_EQ(event.frame, 0);
        EXPECT_EQ(event.endFrame, 240);
        texts.push_back(event.text);
    }
    // Comparing the whole list also proves that the run was reported once, not split into several
    // findings.
    EXPECT_EQ(texts, std::vector<std::string>{
                         "RGB out of gamut on 100.0% of the picture for 8.0 s (assuming Rec.601)"});

    for (const Marker& marker :
         MarkerExport::markers(nullptr, &report, media.video->nominalFrameRate, true, false)) {
        EXPECT_EQ(marker.frame, 0);
        EXPECT_EQ(marker.duration, 240);
    }

    // The figures of the run stay inside the file too: the report's measurements and the measurement
    // table's longest run of RGB out of gamut.
    const double fileSeconds = 240 / media.video->nominalFrameRate;
    const auto measurements = Analyzer::report(media, {}).measurements;
    ASSERT_TRUE(measurements && measurements->levelsRejectSeconds);
    EXPECT_NEAR(*measurements->levelsRejectSeconds, fileSeconds, 1e-6);
    // 240 frames last 8.008 s, written as 8.01. A run that went on to frame 245 would show about
    // 8.17 s instead.
    const std::string line = MeasurementCSV::line(media, std::nullopt, std::nullopt);
    EXPECT_NE(line.find(",8.01,"), std::string::npos) << line;
}

TEST(MarkerList, NotesMoveToTheMarkerRateAndAreNamedByTheirAuthor) {
    struct Case {
        std::int64_t frame;
        // Comments store the rate they were made at, and the frame is converted through time:
        // frame 50 at 25 is 2 s, which is 59.94 frames at 29.97.
        double commentRate;
        double markerRate;
        std::optional<std::string> author;
        std::int64_t expectedFrame;
        const char* expectedName;
    };
    const Case cases[] = {
        {50, 25, 29.97, "Ziz", 60, "Ziz"},      // 59.94 rounded
        {60, 29.97, 29.9705, "Ziz", 60, "Ziz"}, // rates within 0.001 count as one
        {61, 0, 50, "Ziz", 61, "Ziz"},          // a comment without a rate keeps its frame
        {10, 25, 0, "Ziz", 10, "Ziz"},          // the marker file's rate 0 means 25
        {1, 50, 25, "Ziz", 1, "Ziz"},           // 0.5 rounds away from zero
        {-3, 25, 25, "Ziz", 0, "Ziz"},          // raised to 0
        {5, 25, 25, "  ", 5, "Note"},           // only blanks
        {5, 25, 25, "\t \t", 5, "Note"},        // tabs are blanks
        {5, 25, 25, std::nullopt, 5, "Note"},   // no author
        {5, 25, 25, " Ziz ", 5, " Ziz "},       // a real name is kept as stored
        {5, 25, 25, "\n", 5, "\n"},             // a line break is not a blank here
    };
    for (const auto& c : cases) {
        // A new review for each case, so the list holds exactly one marker and list[0] is the one
        // under test.
        FileReview review;
        review.comments.push_back(
            comment(c.frame, c.commentRate, "text", c.author, 0, "2026-12-01T10:00:07Z"));
        const auto list = MarkerExport::markers(&review, nullptr, c.markerRate, true, true);
        ASSERT_EQ(list.size(), 1u);
        // Compared as a whole, which also fixes the duration of one frame, the info verdict, the
        // kind, and a date taken from the comment rather than from the export.
        const Marker expected(c.expectedFrame, 1, c.expectedName, "text", Verdict::info, Marker::Kind::note,
                              at("2026-12-01T10:00:07Z"));
        EXPECT_EQ(list[0], expected) << c.frame << " @ " << c.commentRate << " -> " << c.markerRate;
    }
}

TEST(MarkerList, NoteTextTrimsAndCountsDrawings) {
    struct Case {
        const char* text;
        int drawings;
        const char* expected;
    };
    // The text is trimmed before the number of drawings is added. The number goes in brackets
    // after remaining text and stands alone when none is left; without drawings nothing is added.
    // The line separator U+2028 is trimmed like other blanks.
    const Case cases[] = {
        {" Check logo\n", 1, "Check logo (1 marking on this frame)"},
        {"Logo too small", 2, "Logo too small (2 markings on this frame)"},
        {" \t\r\n", 3, "3 markings on this frame"},
        {"", 0, ""},
        {"\n  two\nlines \u2028", 0, "two\nlines"}, // inner line breaks stay; the list is not a file yet
    };
    for (const auto& c : cases)
        EXPECT_EQ(MarkerExport::text(comment(0, 25, c.text, "A", c.drawings)), c.expected) << c.text;
}

TEST(MarkerList, OrderSwitchesAndEmptyInputs) {
    FileReport report;
    // Two findings and a further event share frames with each other or with notes, so the order
    // within one frame can be seen as well as the order of the frames.
    report.events = {SignalEvent(SignalEvent::Kind::flashFrame, 20, std::nullopt, Verdict::fail, "flash"),
                     SignalEvent(SignalEvent::Kind::levels, 40, 60, Verdict::warn, "levels")};
    const std::vector<SignalEvent> extra = {
        SignalEvent(SignalEvent::Kind::captionSpelling, 20, 30, Verdict::warn, "Speling")};
    FileReview review;
    // Stored out of frame order on purpose: the early note has to move forward while the two on
    // frame 40 keep their stored order.
    review.comments = {comment(40, 25, "first on 40", "A"), comment(5, 25, "early", "B"),
                       comment(40, 25, "second on 40", "C")};

    auto describe = [](const std::vector<Marker>& list) {
        std::vector<std::string> out;
        for (const auto& m : list)
            out.push_back(std::to_string(m.frame) + " " + m.comment);
        return out;
    };
    // Findings before notes on one frame; report events before the further events; stored note order.
    EXPECT_EQ(describe(MarkerExport::markers(&review, &report, 25, true, true, extra)),
              (std::vector<std::string>{"5 early", "20 flash", "20 Speling", "40 levels", "40 first on 40",
                                        "40 second on 40"}));
    // Switching the findings off also drops the further events, not just those of the report.
    EXPECT_EQ(describe(MarkerExport::markers(&review, &report, 25, false, true, extra)),
              (std::vector<std::string>{"5 early", "40 first on 40", "40 second on 40"}));
    EXPECT_EQ(describe(MarkerExport::markers(&review, &report, 25, true, false, extra)),
              (std::vector<std::string>{"20 flash", "20 Speling", "40 levels"}));

    FileReport bare;
    FileReview empty;
    // A report without an event list and a review without comments add nothing, just as null
    // pointers do on the next line.
    EXPECT_TRUE(MarkerExport::markers(&empty, &bare, 25, true, true).empty());
    EXPECT_TRUE(MarkerExport::markers(nullptr, nullptr, 25, true, true).empty());
    // The further events do not depend on a report being present.
    EXPECT_EQ(MarkerExport::markers(nullptr, nullptr, 25, true, true, extra).size(), 1u);
}

TEST(MarkerList, RecordsCorrectOutOfRangeValues) {
    // The record corrects itself when it is built: a frame below 0 becomes 0 and a duration below
    // 1 becomes 1, so the writers receive an out point after the in point.
    EXPECT_EQ(Marker(-4, 0, "n", "c", Verdict::pass, Marker::Kind::note, {}).frame, 0);
    EXPECT_EQ(Marker(-4, -9, "n", "c", Verdict::pass, Marker::Kind::note, {}).duration, 1);
    // A rate of 0 becomes 25, a length of 0 becomes 1 and a negative start becomes 0, while the
    // picture size is kept.
    const MarkerContext context("a.mov", 0, 0, -10, 640, 360);
    EXPECT_EQ(context, MarkerContext("a.mov", 25, 1, 0, 640, 360));
    EXPECT_EQ(toString(Marker::Kind::note), "note");
    EXPECT_EQ(fromString<Marker::Kind>("finding"), Marker::Kind::finding);
    // Raw values are matched with their case, so a capital letter gives no value.
    EXPECT_EQ(fromString<Marker::Kind>("Note"), std::nullopt);
}

// ---- context

TEST(MarkerContext, TimebaseAndTimecodes) {
    struct Case {
        double rate;
        std::int64_t timebase;
        bool ntsc;
    };
    // The timebase is the rate rounded to a whole number, and the flag tells a slowed rate from a
    // true one: 29.97 and 30 share the timebase 30 but differ in the flag.
    for (const Case& c : {Case{29.97, 30, true}, Case{59.94, 60, true}, Case{23.976, 24, true},
                          Case{30, 30, false}, Case{25, 25, false}, Case{0, 25, false}}) {
        const MarkerContext context("a.mov", c.rate, 100, 0, 1920, 1080);
        EXPECT_EQ(context.timebase(), c.timebase) << c.rate;
        EXPECT_EQ(context.isNTSC(), c.ntsc) << c.rate;
    }
    const MarkerContext hour("a.mov", 25, 100, 90000, 1920, 1080);
    // The start is added first: 90,000 + 30 frames at 25 is one hour, one second and five frames.
    EXPECT_EQ(hour.timecode(30), "01:00:01:05");
    // 90,000 - 95,000 is below zero, and the timecode stops at 0 instead of wrapping round to the
    // day before.
    EXPECT_EQ(hour.timecode(-95000), "00:00:00:00");
    EXPECT_EQ(MarkerContext("a.mov", 29.97, 100, 0, 1, 1).timecode(1800), "00:01:00:00"); // 30 to the second
}

TEST(MarkerContext, ComesFromTheMediaDescription) {
    // Builds a media description in which the rate decides whether there is a video stream at all.
    // Without a rate the count is dropped too, since it lives in the stream.
    auto media = [](std::optional<double> rate, std::optional<std::int64_t> count, double duration,
                    std::optional<std::string> start) {
        MediaInfo info;
        info.url = "/footage/spot final.mov";
        info.durationSeconds = duration;
        info.startTimecode = std::move(start);
        if (rate) {
            info.video.emplace();
            info.video->nominalFrameRate = *rate;
            info.video->frameCount = count;
            info.video->width = 1280;
            info.video->height = 720;
        }
        return info;
    };
    struct Case {
        MediaInfo media;
        MarkerContext expected;
    };
    // A missing frame count is worked out from the duration: 10 s at 29.97 is 299.7 and gives 300,
    // and 2.5 s without a stream counts by 25 to 62.5 and gives 63. Without a stream the size is
    // 1920 x 1080. A start that cannot be read as a timecode counts as 0.
    const Case cases[] = {
        {media(25, 750, 30, "01:00:00:00"), {"spot final.mov", 25, 750, 90000, 1280, 720}},
        {media(29.97, std::nullopt, 10, "00:00:01;00"), {"spot final.mov", 29.97, 300, 30, 1280, 720}},
        {media(0, std::nullopt, 10.4, "00:00:00:00"), {"spot final.mov", 25, 10, 0, 1280, 720}},
        {media(std::nullopt, std::nullopt, 2.5, "00:00:02:00"), {"spot final.mov", 25, 63, 50, 1920, 1080}},
        {media(25, 10, 1, "not a timecode"), {"spot final.mov", 25, 10, 0, 1280, 720}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MarkerExport::context(c.media), c.expected) << c.media.durationSeconds;
}

TEST(MarkerContext, AsksTheFileForItsStartTimecodeWhenTheDescriptionHasNone) {
    // Made with a real start timecode, because this test needs a file that can be asked;
    // `startTimecode` in the description below is left unset.
    const fs::path file =
        test::makeMedia("marker-start.mov", {"-f", "lavfi", "-i", "testsrc=size=64x36:rate=25:duration=1",
                                             "-c:v", "mpeg4", "-timecode", "01:00:00:00"});
    MediaInfo info;
    info.url = file;
    info.durationSeconds = 1;
    info.video.emplace();
    info.video->nominalFrameRate = 25;
    info.video->frameCount = 25;
    // One hour at 25 fps is 90,000 frames, a number that can only have come from the file itself.
    EXPECT_EQ(MarkerExport::context(info).startFrame, 90000);

    // A file that cannot be opened gives a start of 0 and no error, so an export does not fail for
    // want of a start timecode.
    info.url = test::scratchFolder("markers") / "missing.mov";
    EXPECT_EQ(MarkerExport::context(info).startFrame, 0);
}

// ---- formats

TEST(MarkerFormats, NamesSuffixesAndExtensions) {
    struct Case {
        MarkerExport::Format format;
        const char* raw;
        const char* display;
        // Two of the formats end in .xml, so the name in brackets keeps their exports from
        // overwriting each other in one folder.
        const char* fileName;
    };
    using F = MarkerExport::Format;
    const Case cases[] = {
        {F::avid, "avid", "Avid Media Composer", "clip markers (Avid).xml"},
        {F::premiere, "premiere", "Premiere Pro", "clip markers (Premiere).xml"},
        {F::resolve, "resolve", "DaVinci Resolve", "clip markers (Resolve).edl"},
        {F::csv, "csv", "Comma separated", "clip markers.csv"},
    };
    // The size is checked first, because the loop walks the formats and the cases side by side and
    // also fixes the order of the formats.
    ASSERT_EQ(MarkerExport::allFormats.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(MarkerExport::allFormats[i], c.format);
        EXPECT_EQ(toString(c.format), c.raw);
        EXPECT_EQ(fromString<F>(c.raw), c.format);
        EXPECT_EQ(MarkerExport::displayName(c.format), c.display);
        EXPECT_EQ(MarkerExport::suggestedFileName("/work/clip.mov", c.format), c.fileName);
    }
    // Neither a capital letter nor a file extension stands for a format; only the exact raw value
    // does.
    EXPECT_EQ(fromString<F>("Avid"), std::nullopt);
    EXPECT_EQ(fromString<F>("edl"), std::nullopt);
}

TEST(MarkerFormats, WriteChoosesTheWriterOfTheFormat) {
    const std::vector<Marker> markers = {note(3, "A", "one")};
    const MarkerContext context("a.mov", 25, 100, 0, 1920, 1080);
    EXPECT_EQ(MarkerExport::write(markers, MarkerExport::Format::avid, context),
              MarkerExport::avidXML(markers, context));
    EXPECT_EQ(MarkerExport::write(markers, MarkerExport::Format::resolve, context),
              MarkerExport::resolveEDL(markers, context));
    EXPECT_EQ(MarkerExport::write(markers, MarkerExport::Format::csv, context),
              MarkerExport::csv(markers, context));
    // Only the head is compared here, since each Premiere export carries a new id and two calls
    // never give equal text.
    EXPECT_TRUE(Text::startsWith(MarkerExport::write(markers, MarkerExport::Format::premiere, context),
                                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE xmeml>\n"));
}

TEST(MarkerFormats, ColoursFollowKindAndVerdict) {
    struct Case {
        Marker marker;
        const char* avid;
        const char* premiere;
        const char* resolve;
    };
    // A note is green whatever its verdict, which is why the first case is a note marked fail. For
    // findings the verdict decides, and pass and info share one colour.
    const Case cases[] = {
        {Marker(0, 1, "n", "c", Verdict::fail, Marker::Kind::note, {}), "Green", "4283096704",
         "ResolveColorGreen"},
        {Marker(0, 1, "n", "c", Verdict::fail, Marker::Kind::finding, {}), "Red", "4294472049",
         "ResolveColorRed"},
        {Marker(0, 1, "n", "c", Verdict::warn, Marker::Kind::finding, {}), "Yellow", "4294759245",
         "ResolveColorYellow"},
        {Marker(0, 1, "n", "c", Verdict::pass, Marker::Kind::finding, {}), "Cyan", "4285319152",
         "ResolveColorCyan"},
        {Marker(0, 1, "n", "c", Verdict::info, Marker::Kind::finding, {}), "Cyan", "4285319152",
         "ResolveColorCyan"},
    };
    const MarkerContext context("a.mov", 25, 100, 0, 1920, 1080);
    for (const auto& c : cases) {
        const std::vector<Marker> one = {c.marker};
        // The colour is the second attribute of the block, and the value is the third property of
        // an attribute, after its kind and its name.
        EXPECT_EQ(xmllint(MarkerExport::avidXML(one, context), "//ListElem[2]/AvProp[3]").value, c.avid);
        EXPECT_EQ(xmllint(MarkerExport::premiereXML(one, context), "/xmeml/sequence/marker/pproColor").value,
                  c.premiere);
        // at() throws when the edit list could not be read, so a broken file fails the test
        // instead of reading past an empty list.
        EXPECT_EQ(readEdl(MarkerExport::resolveEDL(one, context), 25).events.at(0).colour, c.resolve);
    }
}

// ---- text clean-up

TEST(MarkerText, XmlEscapingGivesOneWellFormedLine) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Line breaks, tabs and control characters turn into blanks, with CR LF counting once, and
    // then the ends are trimmed. U+FFFF may not stand in XML and becomes a blank too. The bell
    // string is written in pieces because a hex escape would take the following `e` as another
    // digit.
    const Case cases[] = {
        {"two\nlines\tand a tab", "two lines and a tab"},
        {"crlf\r\nonce\rcr", "crlf once cr"},
        {"  padded  ", "padded"},
        {"\xC2\xA0 no-break \xE3\x80\x80", "no-break"},
        {"Tom & \"Jerry\" <b>'s</b>", "Tom &amp; &quot;Jerry&quot; &lt;b&gt;'s&lt;/b&gt;"},
        {"bell\x07"
         "esc\x1b"
         "nul",
         "bell esc nul"},
        {"\x01\x02 edge \x1f", "edge"},
        {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
        {"non \xEF\xBF\xBF char", "non   char"},
        {"Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC", "Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MarkerExport::xml(c.in), c.out) << c.in;
}

TEST(MarkerText, TableFieldsAreCleanedGuardedAndQuoted) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Cleaning comes before guarding: the blanks before `=trimmed first` are removed, and only
    // then does the equals sign stand first and need its apostrophe. Line breaks have become
    // blanks by then, so they need no quotes.
    const Case cases[] = {
        {"plain", "plain"},
        {"=SUM(A1)", "\"'=SUM(A1)\""},
        {"-5 dB", "\"'-5 dB\""},
        {"+1", "\"'+1\""},
        {"@user", "\"'@user\""},
        {"  =trimmed first", "\"'=trimmed first\""},
        {"a, b", "\"a, b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"it's", "\"it's\""},
        {"line\r\nbreak\tand\rtab", "line break and tab"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MarkerExport::csvField(c.in), c.out) << c.in;
}

// ---- Avid

TEST(AvidMarkers, WritesOneAttributeBlockPerMarker) {
    // 12,900 ms after the epoch must be written as 12: creation dates are whole seconds with the
    // fraction cut off.
    const Marker marker(250, 3, "Ziz", "Logo small", Verdict::info, Marker::Kind::note,
                        Text::TimePoint(std::chrono::milliseconds(12900)));
    const std::string text =
        MarkerExport::avidXML({marker}, MarkerContext("a.mov", 25, 500, 90000, 1920, 1080));
    // Builds one list element as the writer lays it out. Kind 1 holds a whole number and kind 2 a
    // string, so the value's type follows from the kind, while `type` is the ending of the
    // property's name.
    auto attribute = [](int kind, const char* name, const char* type, const char* value) {
        return std::string("    <ListElem>\n") +
               "      <AvProp id=\"ATTR\" name=\"OMFI:ATTB:Kind\" type=\"int32\">" + std::to_string(kind) +
               "</AvProp>\n" + "      <AvProp id=\"ATTR\" name=\"OMFI:ATTB:Name\" type=\"string\">" + name +
               "</AvProp>\n" + "      <AvProp id=\"ATTR\" name=\"OMFI:ATTB:" + type + "\" type=\"" +
               (kind == 1 ? "int32" : "string") + "\">" + value + "</AvProp>\n" + "    </ListElem>\n";
    };
    // Compared byte for byte, blanks included. The count of 7 covers the filled elements and
    // leaves out the empty one that closes the list.
    const std::string expected =
        std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n") +
        "<!DOCTYPE Avid:StreamItems SYSTEM \"AvidSettingsFile.dtd\">\n" +
        "<Avid:StreamItems xmlns:Avid=\"http://www.avid.com\">\n" + "<Avid:XMLFileData>\n" +
        "<AvProp name=\"DomainMagic\" type=\"string\">Domain</AvProp>\n" +
        "<AvProp name=\"DomainKey\" type=\"char4\">58424a44</AvProp>\n" + "<AvClass id=\"ATTR\">\n" +
        "  <AvProp id=\"ATTR\" name=\"__OMFI:ATTR:NumItems\" type=\"int32\">7</AvProp>\n" +
        "  <List id=\"OMFI:ATTR:AttrRefs\">\n" +
        attribute(1, "_ATN_CRM_LONG_CREATE_DATE", "IntAttribute", "12") +
        attribute(2, "_ATN_CRM_COLOR", "StringAttribute", "Green") +
        attribute(2, "_ATN_CRM_USER", "StringAttribute", "Ziz") +
        attribute(2, "_ATN_CRM_COM", "StringAttribute", "[Ziz] Logo small") +
        attribute(2, "_ATN_CRM_TC", "StringAttribute", "250") + // frames from the first frame, no start
        attribute(2, "_ATN_CRM_TRK", "StringAttribute", "V1") +
        attribute(1, "_ATN_CRM_LENGTH", "IntAttribute", "3") + "    <ListElem/>\n" + "  </List>\n" +
        "</AvClass>\n" + "</Avid:XMLFileData></Avid:StreamItems>\n";
    EXPECT_EQ(text, expected);
    EXPECT_TRUE(xmllint(text).wellFormed);

    // Without markers there is no attribute block at all, yet the frame around it is still a
    // complete document.
    const std::string empty = MarkerExport::avidXML({}, MarkerContext());
    EXPECT_EQ(empty.find("<AvClass"), std::string::npos);
    EXPECT_TRUE(xmllint(empty).wellFormed);
}

// ---- Premiere

TEST(PremiereMarkers, SequenceCarriesRateStartAndMarkersTwice) {
    const std::vector<Marker> markers = {finding(10, 1, Verdict::fail, "first"), note(250, "Ziz", "second")};
    // The picture size differs from the 1920 x 1080 used when a file has no stream, so the width
    // and height queries prove that the context's values are written.
    const MarkerContext context("spot.mov", 25, 750, 90000, 1280, 720);
    const std::string text = MarkerExport::premiereXML(markers, context);
    ASSERT_TRUE(xmllint(text).wellFormed);

    struct Query {
        const char* xpath;
        const char* value;
    };
    // The first two queries together show that all four rates carry the same timebase and flag. An
    // out point is the in point plus the duration, here 10 + 1 = 11, and both marker places hold
    // the list in the same order.
    const Query queries[] = {
        {"count(//rate)", "4"},
        {"count(//rate[timebase='25' and ntsc='FALSE'])", "4"},
        {"/xmeml/@version", "4"},
        {"/xmeml/sequence/duration", "750"},
        {"/xmeml/sequence/name", "spot.mov notes"},
        {"//generatoritem/name", "spot.mov notes"},
        {"//samplecharacteristics/width", "1280"},
        {"//samplecharacteristics/height", "720"},
        {"//generatoritem/out", "750"},
        {"/xmeml/sequence/timecode/string", "01:00:00:00"},
        {"/xmeml/sequence/timecode/frame", "90000"},
        {"/xmeml/sequence/timecode/displayformat", "NDF"},
        {"count(//generatoritem/marker)", "2"},
        {"count(/xmeml/sequence/marker)", "2"},
        {"/xmeml/sequence/marker[1]/in", "10"},
        {"/xmeml/sequence/marker[1]/out", "11"},
        {"/xmeml/sequence/marker[1]/name", "Black frames"},
        {"/xmeml/sequence/marker[2]/in", "250"},
        {"/xmeml/sequence/marker[2]/comment", "second"},
        {"//generatoritem/marker[2]/name", "Ziz"},
    };
    for (const auto& q : queries)
        EXPECT_EQ(xmllint(text, q.xpath).value, q.value) << q.xpath;

    // The fractional rate is written as the timebase 30 with the flag set. All four places must
    // change together, or parts of one sequence would run at different rates.
    const MarkerContext ntsc("spot.mov", 29.97, 750, 0, 1280, 720);
    EXPECT_EQ(
        xmllint(MarkerExport::premiereXML(markers, ntsc), "count(//rate[timebase='30' and ntsc='TRUE'])")
            .value,
        "4");
}

TEST(PremiereMarkers, ExportsDifferInTheirIdOnly) {
    const std::vector<Marker> markers = {note(1, "A", "x")};
    const MarkerContext context("a.mov", 25, 10, 0, 1920, 1080);
    // Split into lines so that the difference can be pinned to a single line and not merely
    // noticed.
    const auto first = Text::split(MarkerExport::premiereXML(markers, context), '\n');
    const auto second = Text::split(MarkerExport::premiereXML(markers, context), '\n');
    ASSERT_EQ(first.size(), second.size());
    int differing = 0;
    for (std::size_t i = 0; i < first.size(); ++i) {
        if (first[i] == second[i])
            continue;
        ++differing;
        // The differing line must be the id in lower case, with its groups of 8, 4, 4, 4 and 12
        // hex digits.
        EXPECT_TRUE(QRegularExpression(
                        "^    <uuid>[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}</uuid>$")
                        .match(QString::fromStdString(first[i]))
                        .hasMatch())
            << first[i];
    }
    // Exactly one: none would mean that two exports share an id, and more would mean that
    // something else varies between runs.
    EXPECT_EQ(differing, 1);

    // Without markers each of the two marker places is an empty line.
    const std::string empty = MarkerExport::premiereXML({}, context);
    EXPECT_NE(empty.find("            </filter>\n\n          </generatoritem>\n"), std::string::npos);
    EXPECT_NE(empty.find("    </timecode>\n\n  </sequence>\n"), std::string::npos);
    EXPECT_TRUE(xmllint(empty).wellFormed);
}

// ---- Resolve

TEST(ResolveMarkers, EventsReadBackAtTheFileRate) {
    struct Case {
        double rate;
        std::int64_t startFrame;
        int fps; // the whole rate a reader counts at
    };
    // 29.97 files are written non-drop, counting 30 frames to the second as the header says.
    for (const Case& c : {Case{25, 90000, 25}, Case{29.97, 108000, 30}, Case{23.976, 0, 24}}) {
        const MarkerContext context("spot.mov", c.rate, 5000, c.startFrame, 1920, 1080);
        // At 30 frames to the second, frame 1800 falls on a full minute. Drop-frame counting skips
        // that label, so this marker would expose a wrong counting mode.
        const std::vector<Marker> markers = {note(0, "Ziz", "Logo small"),
                                             finding(31, 25, Verdict::fail, "black"),
                                             finding(1800, 2, Verdict::warn, "late")};
        // Read at the whole rate of the case, not at the file's own rate, since the timecodes of a
        // non-drop list count whole frames per second.
        const Edl edl = readEdl(MarkerExport::resolveEDL(markers, context), c.fps);
        ASSERT_EQ(edl.error, "") << c.rate;
        EXPECT_EQ(edl.title, "spot.mov");
        EXPECT_FALSE(edl.dropFrame);
        ASSERT_EQ(edl.events.size(), markers.size());
        for (std::size_t i = 0; i < markers.size(); ++i) {
            const EdlEvent& e = edl.events[i];
            const Marker& m = markers[i];
            EXPECT_EQ(e.number, static_cast<int>(i + 1));
            // Events are placed by the file's own timecode, so the start is added: at 25 fps with
            // a start of one hour, frame 31 is read back as 90,031.
            EXPECT_EQ(e.sourceIn, c.startFrame + m.frame) << c.rate;
            EXPECT_EQ(e.sourceOut, c.startFrame + m.frame + m.duration) << c.rate;
            EXPECT_EQ(e.recordIn, e.sourceIn);
            EXPECT_EQ(e.recordOut, e.sourceOut);
            EXPECT_EQ(e.name, m.name);
            EXPECT_EQ(e.markerName, m.name);
            EXPECT_EQ(e.comment, m.comment);
            EXPECT_EQ(e.duration, m.duration);
        }
    }

    // The literal lines of a one-frame note at the start of a 25 fps file starting at one hour.
    const TimeZone utc("UTC");
    // The zone was set to UTC beforehand because the name line carries local time; 15:07 UTC has
    // to appear as 03:07pm on any machine.
    const std::string text = MarkerExport::resolveEDL({note(0, "Ziz", "Logo small")},
                                                      MarkerContext("spot.mov", 25, 100, 90000, 1920, 1080));
    EXPECT_EQ(text, "TITLE: spot.mov\nFCM: NON DROP FRAME\n\n"
                    "001  001  C  V  01:00:00:00  01:00:00:01  01:00:00:00  01:00:00:01\n"
                    "@Ziz, nov 05 24 03:07pm\n"
                    "Logo small |C:ResolveColorGreen |M:Ziz |D:1\n\n");
    EXPECT_EQ(MarkerExport::resolveEDL({}, MarkerContext("spot.mov", 25, 100, 0, 1920, 1080)),
              "TITLE: spot.mov\nFCM: NON DROP FRAME\n\n");
}

TEST(ResolveMarkers, DatesFollowTheTimeZoneAndNumbersGrowPastThreeDigits) {
    struct Case {
        const char* zone;
        const char* iso;
        const char* text;
    };
    // Midnight and noon both show the hour as 12 and differ only in am and pm. The third case
    // crosses midnight backwards: 03:00 UTC is 22:00 of the day before in New York, which changes
    // the day, month and year.
    const Case cases[] = {
        {"UTC", "2024-11-05T00:07:00Z", "nov 05 24 12:07am"},
        {"UTC", "2024-11-05T12:59:59Z", "nov 05 24 12:59pm"},
        {"America/New_York", "2025-01-01T03:00:00Z", "dec 31 24 10:00pm"},
    };
    const MarkerContext context("a.mov", 25, 100, 0, 1920, 1080);
    for (const auto& c : cases) {
        // Made inside the loop so that each zone ends with its case and the next one starts from
        // the original setting.
        const TimeZone zone(c.zone);
        const Marker m(0, 1, "n", "c", Verdict::info, Marker::Kind::note, at(c.iso));
        const Edl edl = readEdl(MarkerExport::resolveEDL({m}, context), 25);
        ASSERT_EQ(edl.error, "");
        EXPECT_EQ(edl.events.at(0).date, c.text) << c.zone << " " << c.iso;
    }

    std::vector<Marker> many;
    // A thousand events are the fewest that show the number growing from three digits to four.
    for (int i = 0; i < 1000; ++i)
        many.push_back(note(i, "A", "n"));
    const std::string text = MarkerExport::resolveEDL(many, context);
    const Edl edl = readEdl(text, 25);
    ASSERT_EQ(edl.error, "");
    ASSERT_EQ(edl.events.size(), 1000u);
    EXPECT_EQ(edl.events[998].number, 999);
    EXPECT_EQ(edl.events[999].number, 1000);
    // The line feed before the number and the blanks after it make sure that the whole number is
    // matched, not the end of a longer one.
    EXPECT_NE(text.find("\n999  001  C  V  "), std::string::npos);
    EXPECT_NE(text.find("\n1000  001  C  V  "), std::string::npos);
}

// ---- CSV

TEST(CsvMarkers, OneRowPerMarkerWithTimecodesFromBothOrigins) {
    const TimeZone utc("UTC");
    const MarkerContext context("spot.mov", 25, 100, 90000, 1920, 1080);
    // The first comment needs the apostrophe guard, and the second needs quotes for its comma and
    // doubled quotes for its own, so both rules pass through the reader.
    const std::vector<Marker> markers = {note(0, "Ziz", "=SUM(A1)"),
                                         finding(30, 25, Verdict::fail, "a, \"b\"")};
    const std::string text = MarkerExport::csv(markers, context);
    ASSERT_TRUE(Text::startsWith(text, bom));
    // Rows end with a bare line feed, without a carriage return.
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_TRUE(Text::endsWith(text, "Z\n"));

    const auto rows = readCsv(std::string_view(text).substr(3));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"File", "Kind", "Verdict", "Name", "Comment", "Frame",
                                                 "Duration", "Timecode In", "Timecode Out",
                                                 "Source Timecode In", "Source Timecode Out", "Created"}));
    // The quotes around the comment disappear on reading, but the apostrophe is part of the field
    // and stays. The in and out points are given twice, once counted from the first frame and once
    // from the file's start.
    EXPECT_EQ(rows[1], (std::vector<std::string>{"spot.mov", "note", "info", "Ziz", "'=SUM(A1)", "0", "1",
                                                 "00:00:00:00", "00:00:00:01", "01:00:00:00", "01:00:00:01",
                                                 "2024-11-05T15:07:12Z"}));
    // Frame 30 is 1 s and 5 frames. With 25 more the out point is frame 55, or 2 s and 5 frames,
    // and the source columns add one hour to both.
    EXPECT_EQ(rows[2], (std::vector<std::string>{"spot.mov", "finding", "fail", "Black frames", "a, \"b\"",
                                                 "30", "25", "00:00:01:05", "00:00:02:05", "01:00:01:05",
                                                 "01:00:02:05", "2024-11-05T15:07:12Z"}));

    EXPECT_EQ(MarkerExport::csv({}, context),
              std::string(bom) +
                  "File,Kind,Verdict,Name,Comment,Frame,Duration,Timecode In,Timecode Out,Source Timecode In,"
                  "Source Timecode Out,Created\n");
}

// ---- every format with hostile texts

TEST(MarkerFiles, HostileNamesAndCommentsSurviveEveryFormat) {
    // Holds accents, quotes, markup, a line break and a control character. The literal is split
    // after \x01 because the `f` of `final` would otherwise be read as another hex digit.
    const std::string fileName = "Caf\xC3\xA9 \"A&B\" <cut>\n\x01"
                                 "final.mov";
    const std::string author = " R\xC3\xA9mi & <Co>\t";
    // The equals sign stands in the middle of the text, so the table must leave the comment
    // without an apostrophe, and the CSV check below expects none.
    const std::string text = "Line one\nline \"two\" & <three>\x0B\x1F end, =1 \xE6\x97\xA5";
    const MarkerContext context(fileName, 29.97, 900, 0, 1920, 1080);
    const std::vector<Marker> markers = {
        Marker(12, 2, author, text, Verdict::fail, Marker::Kind::finding, at("2026-01-02T03:04:05Z")),
        Marker(40, 1, author, text, Verdict::info, Marker::Kind::note, at("2026-01-02T03:04:05Z"))};

    // What each reader should see: one line, blanks trimmed; XML drops the control characters it
    // cannot hold.
    const std::string authorLine = "R\xC3\xA9mi & <Co>";
    // The edit list and the table turn the line break into a blank but keep the other control
    // characters.
    const std::string textLine = "Line one line \"two\" & <three>\x0B\x1F end, =1 \xE6\x97\xA5";
    // The two control characters become one blank each, which with the blank already there makes
    // three.
    const std::string xmlText = "Line one line \"two\" & <three>   end, =1 \xE6\x97\xA5";
    const std::string fileLine = "Caf\xC3\xA9 \"A&B\" <cut> \x01"
                                 "final.mov";

    const std::string avid = MarkerExport::write(markers, MarkerExport::Format::avid, context);
    ASSERT_TRUE(xmllint(avid).wellFormed);
    // Each marker has its own block, so the second block is the note. Its third attribute is the
    // author and its fourth the comment.
    EXPECT_EQ(xmllint(avid, "//AvClass[2]//ListElem[3]/AvProp[3]").value, authorLine);
    // The name goes into the comment as stored, so its blanks stay inside the brackets.
    EXPECT_EQ(xmllint(avid, "//AvClass[2]//ListElem[4]/AvProp[3]").value,
              "[ " + authorLine + " ] " + xmlText);

    const std::string premiere = MarkerExport::write(markers, MarkerExport::Format::premiere, context);
    ASSERT_TRUE(xmllint(premiere).wellFormed);
    EXPECT_EQ(xmllint(premiere, "/xmeml/sequence/name").value, "Caf\xC3\xA9 \"A&B\" <cut>  final.mov notes");
    EXPECT_EQ(xmllint(premiere, "/xmeml/sequence/marker[1]/comment").value, xmlText);
    EXPECT_EQ(xmllint(premiere, "//generatoritem/marker[2]/name").value, authorLine);

    // The file runs at 29.97, so the list is read at 30 frames to the second.
    const Edl edl = readEdl(MarkerExport::write(markers, MarkerExport::Format::resolve, context), 30);
    ASSERT_EQ(edl.error, "");
    EXPECT_EQ(edl.title, fileLine);
    ASSERT_EQ(edl.events.size(), 2u);
    EXPECT_EQ(edl.events[1].number, 2);
    EXPECT_EQ(edl.events[1].recordIn, 40);
    EXPECT_EQ(edl.events[0].name, authorLine);
    EXPECT_EQ(edl.events[0].comment, textLine);
    EXPECT_EQ(edl.events[1].colour, "ResolveColorGreen");

    const std::string table = MarkerExport::write(markers, MarkerExport::Format::csv, context);
    const auto rows = readCsv(std::string_view(table).substr(3));
    ASSERT_EQ(rows.size(), 3u);
    for (std::size_t r = 1; r < 3; ++r) {
        // A comma or quote left without protection would change the number of columns, so this is
        // checked before the columns are read by position.
        ASSERT_EQ(rows[r].size(), 12u);
        EXPECT_EQ(rows[r][0], fileLine);
        EXPECT_EQ(rows[r][3], authorLine);
        EXPECT_EQ(rows[r][4], textLine);
    }
    EXPECT_EQ(rows[1][1], "finding");
    EXPECT_EQ(rows[2][8], "00:00:01:11"); // frame 41 at a 30 timebase

    // Saved whole, byte for byte, replacing what was there.
    const fs::path file = writeScratch("m.csv", "old content that is longer than nothing");
    // The second save goes to the path that writeScratch has just filled, so it has to replace a
    // file and leave nothing of the old text behind.
    MarkerExport::save(file, table);
    EXPECT_EQ(fileText(file), table);
}

TEST(MarkerFiles, SavingIntoAMissingFolderFailsAndNamesTheFile) {
    // The folder is never made, and the saver must not make it either: the save has to fail.
    const fs::path file = test::scratchFolder("markers") / "no such folder" / "m.edl";
    try {
        MarkerExport::save(file, "text");
        FAIL() << "saved into a missing folder";
    } catch (const MarkerExportError& error) {
        // The error carries the path both as a value and inside its message, so a caller that
        // shows only the message still tells which file failed.
        EXPECT_EQ(error.file, file);
        EXPECT_NE(std::string(error.what()).find(file.string()), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(file));
}
