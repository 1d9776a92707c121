/*
 * Checks the caption model and its reader without any drawing. The first group covers cues and
 * tracks in memory: when a cue shows, how cues are ordered, how shifts clamp, and the JSON form.
 * The second follows the reader from small parts to whole files: timestamps, entities and styled
 * runs, then parsing of complete texts, decoding of bytes, and loading from disk. Tables of cases
 * carry most of the small rules, and a failing entry prints its own text or label.
 */
#include "kit/text/Captions.h"

#include "support/Media.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>

using namespace trellmoor;

namespace {

using Placement = CaptionCue::Placement;
using StyledRun = CaptionCue::Run;

// Only the times matter in most of the model tests, so text and placement have defaults.
CaptionCue timedCue(std::int64_t id, double start, double end, const std::string& text = "x",
                    Placement placement = Placement::bottom) {
    return CaptionCue(id, start, end, text, placement);
}

// Returns the ids in the track's own order, so a test can compare the sorting in one line.
std::vector<std::int64_t> ids(const CaptionTrack& track) {
    std::vector<std::int64_t> out;
    for (const auto& c : track.cues)
        out.push_back(c.id);
    return out;
}

// The bytes are written in binary mode, so line endings and invalid UTF-8 reach the reader
// unchanged.
std::filesystem::path writeFile(const std::string& name, const std::string& bytes) {
    auto path = test::scratchFolder("captions") / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

} // namespace

// The start belongs to a cue and the end does not, so two cues that meet at one time are not both
// shown at that moment.
TEST(CaptionsModel, CueShowsFromItsStartUpToButNotAtItsEnd) {
    auto c = timedCue(1, 2.0, 4.0);
    EXPECT_TRUE(c.isShowing(2.0));
    EXPECT_TRUE(c.isShowing(3.999));
    EXPECT_FALSE(c.isShowing(4.0));
    EXPECT_FALSE(c.isShowing(1.999));
    EXPECT_DOUBLE_EQ(c.duration(), 2.0);

    CaptionTrack track(CaptionTrack::Format::srt, {timedCue(1, 0, 3), timedCue(2, 2, 5), timedCue(3, 5, 6)});
    // At 2.5 s the cues 0 to 3 and 2 to 5 overlap and both are returned, in track order. At 7 s
    // the last cue has already ended.
    auto showing = track.cuesAt(2.5);
    ASSERT_EQ(showing.size(), 2u);
    EXPECT_EQ(showing[0].id, 1);
    EXPECT_EQ(showing[1].id, 2);
    EXPECT_TRUE(track.cuesAt(7).empty());
}

TEST(CaptionsModel, TextAndLineCountJoinRunsAndCountEveryBreak) {
    CaptionCue none(1, 0, 1, std::vector<StyledRun>{}, Placement::bottom);
    EXPECT_EQ(none.text(), "");
    // The count is the number of breaks plus one, so even a cue without runs has one line. Two
    // breaks in a row count twice, which makes "one\n\nthree" three lines.
    EXPECT_EQ(none.lineCount(), 1);
    CaptionCue two(2, 0, 1,
                   {StyledRun{"Hello\n", true, false, false}, StyledRun{"world", false, true, false}},
                   Placement::top);
    EXPECT_EQ(two.text(), "Hello\nworld");
    EXPECT_EQ(two.lineCount(), 2);
    EXPECT_EQ(timedCue(3, 0, 1, "one\n\nthree").lineCount(), 3);

    auto plain = timedCue(4, 0, 1, "word");
    ASSERT_EQ(plain.runs.size(), 1u);
    EXPECT_EQ(plain.runs[0], (StyledRun{"word", false, false, false}));
}

TEST(CaptionsModel, CuesStayInStartThenIdOrderThroughBuildingAndShifting) {
    // Cue 4 starts first at 0.5. Cues 1 and 2 both start at 1 and are ordered by id; that cue 2
    // ends earlier plays no part.
    CaptionTrack track(CaptionTrack::Format::srt,
                       {timedCue(3, 5, 6), timedCue(2, 1, 2), timedCue(1, 1, 3), timedCue(4, 0.5, 9)});
    EXPECT_EQ(ids(track), (std::vector<std::int64_t>{4, 1, 2, 3}));
    // After a shift of 10 s every start is clamped to 0; the tie keeps id order.
    auto moved = track.shifted(10);
    // Cue 4 was first before the shift and is last now, so the cues have to be sorted again after
    // their starts are clamped.
    EXPECT_EQ(ids(moved), (std::vector<std::int64_t>{1, 2, 3, 4}));
}

TEST(CaptionsModel, ShiftingClampsAtZeroAndAddsToTheShift) {
    // The 5 is a shift recorded as already applied. The constructor does not move the cues by it:
    // cue 3 goes from 20 to 10 under the new shift of 10 alone.
    CaptionTrack track(CaptionTrack::Format::vtt,
                       {timedCue(1, 4, 12), timedCue(2, 4, 8), timedCue(3, 20, 25)}, 5);
    auto moved = track.shifted(10);
    EXPECT_EQ(moved.format, CaptionTrack::Format::vtt);
    EXPECT_DOUBLE_EQ(moved.shift, 15);
    // Times are looked up by id because clamping creates ties that can change the order.
    std::map<std::int64_t, std::pair<double, double>> times;
    for (const auto& c : moved.cues)
        times[c.id] = {c.start, c.end};
    // Start and end are clamped separately. Cue 1 (4 to 12) keeps the 2 s that remain after zero;
    // cue 2 (4 to 8) ends before zero and stays in the track with no length.
    EXPECT_EQ(times[1], std::make_pair(0.0, 2.0));
    EXPECT_EQ(times[2], std::make_pair(0.0, 0.0));
    EXPECT_EQ(times[3], std::make_pair(10.0, 15.0));
    // A negative shift moves the cues later.
    EXPECT_DOUBLE_EQ(track.shifted(-1).cues.front().start, 5);
}

TEST(CaptionsModel, WholeHourSuggestion) {
    struct Case {
        const char* what;
        std::optional<double> firstStart; // none: an empty track
        double duration;
        std::optional<double> shift;
    };
    const Case cases[] = {
        {"ten hours", 36000.0, 30, 36000.0},
        {"half a second early", 3599.6, 30, 3600.0},
        {"too early for the tolerance", 3599.4, 10, std::nullopt},
        {"already inside the picture", 5.0, 30, std::nullopt},
        {"no duration", 3605.0, 0, std::nullopt},
        {"negative duration", 3605.0, -1, std::nullopt},
        {"empty track", std::nullopt, 30, std::nullopt},
        {"past 23 hours", 24 * 3600.0 + 5, 30, std::nullopt},
        {"one hour", 3602.0, 30, 3600.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CaptionTrack track(CaptionTrack::Format::srt, {});
        // A case without a first start keeps the empty track made above.
        if (c.firstStart)
            track = CaptionTrack(CaptionTrack::Format::srt, {timedCue(1, *c.firstStart, *c.firstStart + 2)});
        EXPECT_EQ(track.suggestedShift(c.duration), c.shift);
        auto moved = track.autoShifted(c.duration);
        if (c.shift) {
            EXPECT_DOUBLE_EQ(moved.shift, *c.shift);
            // The start 3599.6 would become -0.4 and is clamped to 0. The largest result in the
            // table is 3602 - 3600 = 2, which is below the limit.
            EXPECT_GE(moved.cues.front().start, 0);
            EXPECT_LT(moved.cues.front().start, 2.5);
        } else {
            // Without a suggestion the whole track must come back equal, its recorded shift
            // included.
            EXPECT_EQ(moved, track);
        }
    }
}

TEST(CaptionsModel, CueJsonHasItsKeysInOrderAndReadsStrictly) {
    CaptionCue c(7, 1.5, 3.25, {StyledRun{"Hi", true, false, true}}, Placement::top);
    // The dumped text is compared, and not the parsed value, because only the text shows the order
    // of the keys.
    EXPECT_EQ(orderedJson(c).dump(), R"({"id":7,"start":1.5,"end":3.25,"runs":[{"text":"Hi","italic":true,)"
                                     R"("bold":false,"underline":true}],"placement":"top"})");
    EXPECT_EQ(JsonIO::read<CaptionCue>(JsonIO::write(c)), c);
    // An unknown key is ignored. A missing key or an unknown placement throws, and this holds
    // inside a run too: the last bad case lacks only "underline".
    auto extra = parseJson(R"({"id":1,"start":0,"end":1,"runs":[],"placement":"bottom","other":3})");
    EXPECT_EQ(JsonIO::read<CaptionCue>(extra).id, 1);
    for (const char* bad : {R"({"id":1,"start":0,"end":1,"runs":[],"placement":"middle"})",
                            R"({"id":1,"start":0,"end":1,"placement":"top"})",
                            R"({"id":1,"start":0,"end":1,"runs":[{"text":"a","italic":true,"bold":false}],)"
                            R"("placement":"top"})"})
        EXPECT_THROW(JsonIO::read<CaptionCue>(parseJson(bad)), JsonError) << bad;
}

TEST(CaptionsReading, TimestampsAndTimingLines) {
    struct Case {
        const char* line;
        std::optional<std::pair<double, double>> times;
    };
    // A time has two or three fields, with a comma or a dot before the fraction: 1:2:3.5 is 3600 +
    // 120 + 3.5 = 3723.5. Text after the end time is ignored, but a second arrow spoils the line.
    // An end before the start is returned as it stands. Forms that general number parsing often
    // accepts, such as "inf", "0x10" or a minus sign, are refused.
    const Case cases[] = {
        {"00:00:01,000 --> 00:00:02,500", std::make_pair(1.0, 2.5)},
        {"1:2:3.5 --> 1:2:4", std::make_pair(3723.5, 3724.0)},
        {"00:01.000 --> 00:04.000 align:start position:10%", std::make_pair(1.0, 4.0)},
        {"00:01.000-->00:04.000\tline:0", std::make_pair(1.0, 4.0)},
        {"  00:00:01.000   -->   00:00:02.000  ", std::make_pair(1.0, 2.0)},
        {"00:75.5 --> 00:99", std::make_pair(75.5, 99.0)}, // fields over 59 are taken as they are
        {"00:00:05,000 --> 00:00:01,000", std::make_pair(5.0, 1.0)},
        {"00:01 --> 00:02 --> 00:03", std::nullopt},
        {"00:00:00:01 --> 00:00:00:02", std::nullopt},
        {"5 --> 6", std::nullopt},
        {"00:01.000 -->", std::nullopt},
        {"00:-1 --> 00:02", std::nullopt},
        {"-1:00 --> 00:02", std::nullopt},
        {"aa:01 --> 00:02", std::nullopt},
        {"00:inf --> 00:02", std::nullopt},
        {"00:0x10 --> 00:02", std::nullopt},
        {"00:01.000 00:02.000", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CaptionTrack::timing(c.line), c.times) << c.line;
    EXPECT_EQ(CaptionTrack::seconds("01:02:03,250"), 3723.25);
    // A leading plus is accepted although a minus is not: 60 + 5 = 65.
    EXPECT_EQ(CaptionTrack::seconds("+1:05"), 65.0);
}

TEST(CaptionsReading, EntitiesDecodeInOrderWithAmpersandLast) {
    EXPECT_EQ(CaptionTrack::decodeEntities("Tom &amp; Jerry&nbsp;"), "Tom & Jerry\u00A0");
    EXPECT_EQ(CaptionTrack::decodeEntities("&lt;b&gt; &quot;x&quot; it&#39;s"), "<b> \"x\" it's");
    // If the ampersand were decoded first, this would turn into "<" in a second step. Decoded
    // last, the text keeps the entity that its writer had escaped.
    EXPECT_EQ(CaptionTrack::decodeEntities("&amp;lt;"), "&lt;");
    // Names are matched in lower case only, and &apos; is not among the known entities, so both
    // stay as written.
    EXPECT_EQ(CaptionTrack::decodeEntities("&LT; &apos;"), "&LT; &apos;");
}

TEST(CaptionsReading, StyledRuns) {
    struct Case {
        const char* what;
        const char* text;
        std::vector<StyledRun> runs;
        Placement placement;
    };
    // A style tag closes the current run even when the style does not change, which is why "a" and
    // "b" in the nesting case are separate runs. The first closing tag switches the style off,
    // however often it was opened. Line-break, font, voice and timestamp tags do not split a run.
    // The top override counts only at the start of its braces; otherwise the braces are dropped
    // and the cue stays at the bottom.
    const Case cases[] = {
        {"italic, space, bold",
         "<i>Hello</i> <b>world</b>",
         {{"Hello", true, false, false}, {" ", false, false, false}, {"world", false, true, false}},
         Placement::bottom},
        {"flags switch, they do not nest",
         "<i>a<i>b</i>c</i>",
         {{"a", true, false, false}, {"b", true, false, false}, {"c", false, false, false}},
         Placement::bottom},
        {"overlapping tags",
         "<b><i>a</b>b</i>",
         {{"a", true, true, false}, {"b", true, false, false}},
         Placement::bottom},
        {"tag with attributes and upper case",
         "<I class=\"x\">a</I><U>b</u>",
         {{"a", true, false, false}, {"b", false, false, true}},
         Placement::bottom},
        {"top override", "{\\an8}Up here", {{"Up here", false, false, false}}, Placement::top},
        {"override that starts with a position",
         "{\\pos(10,10)\\an8}Text",
         {{"Text", false, false, false}},
         Placement::bottom},
        {"unclosed brackets stay text", "a < b {c", {{"a < b {c", false, false, false}}, Placement::bottom},
        {"line-break tags",
         "one<br>two<br />three<br/>",
         {{"one\ntwo\nthree\n", false, false, false}},
         Placement::bottom},
        {"font, voice and timestamp tags vanish",
         "<font color=\"red\"><v Bob>Hi<00:01.000></v></font>",
         {{"Hi", false, false, false}},
         Placement::bottom},
        {"escaped tag stays visible", "&lt;i&gt;x", {{"<i>x", false, false, false}}, Placement::bottom},
        {"trailing blank runs go", "word<i> &nbsp;</i>", {{"word", false, false, false}}, Placement::bottom},
        {"only a no-break space", "&nbsp;", {}, Placement::bottom},
        {"empty", "", {}, Placement::bottom},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto [runs, placement] = CaptionTrack::styledRuns(c.text);
        EXPECT_EQ(runs, c.runs);
        EXPECT_EQ(placement, c.placement);
    }
}

TEST(CaptionsReading, SubRipNumbersCuesItselfAndSkipsMalformedBlocks) {
    // Three blocks are good: those numbered 7, 10 and 11. The others have two arrows, a time with
    // four fields, or no timing at all, and are dropped without ending the parse.
    const std::string text = "7\n00:00:01,000 --> 00:00:02,500\nFirst <i>line</i>\nsecond line\n\n"
                             "8\n00:00:03,000 --> 00:00:04,000 --> 00:00:05,000\nTwo arrows\n\n"
                             "9\n00:00:00:03,000 --> 00:00:04,000\nFour fields\n\n"
                             "no timing here\n\n"
                             "10\n00:00:05,000 --> 00:00:06,000\n\n"
                             "11\n00:00:04,000 --> 00:00:05,000\n{\\an8}Up top\n";
    auto track = CaptionTrack::parse(text, CaptionTrack::Format::srt, true);
    ASSERT_TRUE(track);
    EXPECT_EQ(track->format, CaptionTrack::Format::srt);
    EXPECT_EQ(track->shift, 0);
    ASSERT_EQ(track->cues.size(), 3u);
    const auto& first = track->cues[0];
    // Ids count the good blocks from 1, so the number 7 written in the text is not used.
    EXPECT_EQ(first.id, 1);
    EXPECT_EQ(first.start, 1.0);
    EXPECT_EQ(first.end, 2.5);
    EXPECT_EQ(first.text(), "First line\nsecond line");
    // The runs are "First ", the italic "line", and the rest from the line break on.
    EXPECT_EQ(first.runs.size(), 3u);
    // The cue at 4 s was the third good block; it sorts before the empty cue at 5 s.
    EXPECT_EQ(track->cues[1].id, 3);
    EXPECT_EQ(track->cues[1].placement, Placement::top);
    EXPECT_EQ(track->cues[2].id, 2);
    // A block with a good timing line but no text still makes a cue, and it uses up id 2.
    EXPECT_TRUE(track->cues[2].runs.empty());

    // With the last argument false the top override no longer moves the cue, yet it is still
    // removed from the text. The format passed in is kept, as the text has no WEBVTT header.
    auto flat = CaptionTrack::parse(text, CaptionTrack::Format::scc, false);
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->format, CaptionTrack::Format::scc);
    EXPECT_EQ(flat->cues[1].placement, Placement::bottom);
    EXPECT_EQ(flat->cues[1].text(), "Up top");

    // A text that gives no cue gives no track either, so callers need not handle an empty one.
    EXPECT_FALSE(CaptionTrack::parse("", CaptionTrack::Format::srt, true));
    EXPECT_FALSE(CaptionTrack::parse("1\nno arrow\n\nWEBVTT\n", CaptionTrack::Format::srt, true));
}

TEST(CaptionsReading, WebVTTSkipsHeaderNotesStylesAndRegions) {
    // The note holds a line that looks like timing, so the block has to be skipped as a whole and
    // not merely searched for an arrow. "intro" is a cue name in front of its timing line.
    const std::string text = "\xEF\xBB\xBFWEBVTT - a title\nKind: captions\n\n"
                             "NOTE written by hand\n00:00.000 --> 00:01.000 looks like a cue\n\n"
                             "STYLE\n::cue { color: red }\n\n"
                             "REGION\nid:fred\n\n"
                             "intro\n00:01.000 --> 00:04.000 align:start line:0\nHello <c.loud>there</c>\n\n"
                             "00:00:05.500 --> 00:00:07.000\n<i>Bye</i>\n";
    // A leading U+FEFF that survived decoding is dropped; the format follows the header, not the caller.
    auto track = CaptionTrack::parse(text, CaptionTrack::Format::srt, true);
    ASSERT_TRUE(track);
    EXPECT_EQ(track->format, CaptionTrack::Format::vtt);
    ASSERT_EQ(track->cues.size(), 2u);
    EXPECT_EQ(track->cues[0].start, 1.0);
    EXPECT_EQ(track->cues[0].end, 4.0);
    EXPECT_EQ(track->cues[0].text(), "Hello there");
    EXPECT_EQ(track->cues[1].runs, (std::vector<StyledRun>{{"Bye", true, false, false}}));

    // Windows and old Mac line endings read the same as "\n".
    std::string crlf, cr;
    // The same text is built again with "\r\n" and with a lone "\r" for each break.
    for (char c : text) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        cr += c == '\n' ? '\r' : c;
    }
    // Whole tracks are compared, so times, ids and runs must match and not only the number of
    // cues.
    EXPECT_EQ(CaptionTrack::parse(crlf, CaptionTrack::Format::srt, true), track);
    EXPECT_EQ(CaptionTrack::parse(cr, CaptionTrack::Format::srt, true), track);
}

TEST(CaptionsReading, OnlyATrulyEmptyLineSeparatesBlocks) {
    // The line between the blocks holds three spaces and therefore does not separate them. The
    // number and timing of the second block become text of the first cue.
    auto track = CaptionTrack::parse(
        "1\n00:00:01,000 --> 00:00:02,000\nOne\n   \n2\n00:00:03,000 --> 00:00:04,000\nTwo\n",
        CaptionTrack::Format::srt, true);
    ASSERT_TRUE(track);
    ASSERT_EQ(track->cues.size(), 1u);
    EXPECT_EQ(track->cues[0].text(), "One\n2\n00:00:03,000 --> 00:00:04,000\nTwo");
}

TEST(CaptionsReading, DecodingTriesMarksThenUtf8ThenLatin1) {
    // The literal is cut after the mark because 'c' is a hex digit and would otherwise be read as
    // part of the escape before it.
    EXPECT_EQ(CaptionTrack::decode("\xEF\xBB\xBF"
                                   "caf\xC3\xA9"),
              "caf\u00E9");
    // A UTF-8 mark settles the encoding: a bad byte after it becomes U+FFFD and does not send the
    // text to Latin 1.
    EXPECT_EQ(CaptionTrack::decode("\xEF\xBB\xBF"
                                   "bad\xFF"),
              "bad\uFFFD");
    // UTF-16 text contains zero bytes, so the length is passed explicitly. This one has its low
    // byte first, the next its high byte first.
    EXPECT_EQ(CaptionTrack::decode(std::string("\xFF\xFE"
                                               "h\0\xE9\0",
                                               6)),
              "h\u00E9");
    EXPECT_EQ(CaptionTrack::decode(std::string("\xFE\xFF\0h\0\xE9", 6)), "h\u00E9");
    EXPECT_EQ(CaptionTrack::decode("caf\xC3\xA9"), "caf\u00E9");
    // Without a mark, bytes that are not valid UTF-8 cause the whole text to be read as Latin 1,
    // where each byte is one character.
    EXPECT_EQ(CaptionTrack::decode("Gr\xFC\xDF"
                                   "e"),
              "Gr\u00FC\u00DF"
              "e");
    // A UTF-16 mark with a lone surrogate is not UTF-16; the bytes are then read as Latin 1.
    EXPECT_EQ(CaptionTrack::decode(std::string("\xFF\xFE\x00\xD8", 4)),
              std::string("\u00FF\u00FE") + '\0' + "\u00D8");
}

TEST(CaptionsReading, LoadingSidecarFiles) {
    auto latin1 = writeFile("latin.srt", "1\r\n00:00:01,000 --> 00:00:02,000\r\nCaf\xE9 cr\xE8me\r\n");
    auto track = CaptionTrack::load(latin1);
    EXPECT_EQ(track.format, CaptionTrack::Format::srt);
    EXPECT_EQ(track.cues.at(0).text(), "Caf\u00E9 cr\u00E8me");

    auto vttText = "WEBVTT\n\n00:01.000 --> 00:02.000\nHi\n";
    // The extension is matched without regard to case. A name that says nothing about the format
    // still loads as WebVTT through its header.
    EXPECT_EQ(CaptionTrack::load(writeFile("a.VTT", vttText)).format, CaptionTrack::Format::vtt);
    EXPECT_EQ(CaptionTrack::load(writeFile("b.txt", vttText)).format, CaptionTrack::Format::vtt);

    // ADD_FAILURE is reached only when load returns instead of throwing. An exception of another
    // type is not caught here and fails the test as well.
    auto expectLoadError = [](const std::filesystem::path& path, CaptionTrack::LoadError::Kind kind) {
        try {
            CaptionTrack::load(path);
            ADD_FAILURE() << path << " loaded";
        } catch (const CaptionTrack::LoadError& error) {
            EXPECT_EQ(error.kind, kind) << path;
        }
    };
    // A file that can be read but holds no cue is reported differently from one that cannot be
    // read. A folder counts as unreadable, like a missing file.
    expectLoadError(writeFile("none.srt", "just some words\n"), CaptionTrack::LoadError::Kind::noCues);
    expectLoadError(test::scratchFolder("captions") / "missing.srt",
                    CaptionTrack::LoadError::Kind::unreadable);
    expectLoadError(test::scratchFolder("captions"), CaptionTrack::LoadError::Kind::unreadable);

    EXPECT_EQ(CaptionTrack::sidecarExtensions(), (std::set<std::string>{"srt", "vtt", "scc"}));
}

// A caption path comes from a stored review record and is opened by background exports: a named pipe
// must not block them and a device must not fill memory.
TEST(CaptionsReading, OnlyRegularFilesOfCaptionSizeAreRead) {
    const auto folder = test::scratchFolder("captions-special");
    const auto fifoSrt = folder / "pipe.srt";
    const auto fifoScc = folder / "pipe.scc";
    // Nobody writes to these pipes, so an ordinary blocking open for reading would wait without
    // end. Both extensions are tried.
    ASSERT_EQ(::mkfifo(fifoSrt.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(fifoScc.c_str(), 0600), 0);
    // Sparse, so the test writes almost nothing; past the 32 MiB that no caption file reaches.
    const auto huge = writeFile("huge.srt", "1\n00:00:01,000 --> 00:00:02,000\nHi\n");
    std::filesystem::resize_file(huge, 32 * 1024 * 1024 + 1);
    const auto device = folder / "zero.srt";
    // The link has an ordinary caption name but leads to a device that never ends, so the check
    // has to look at the target and not at the link.
    std::filesystem::create_symlink("/dev/zero", device);

    for (const auto& path : {fifoSrt, fifoScc, huge, device}) {
        SCOPED_TRACE(path.filename().string());
        // Loading runs on another thread so that a blocked open shows up as a timeout here and
        // does not hang the test. The path is captured by copy, so the thread has its own.
        auto loading = std::async(std::launch::async, [path] {
            try {
                CaptionTrack::load(path);
                return std::string("loaded");
            } catch (const CaptionTrack::LoadError& error) {
                return std::string(error.kind == CaptionTrack::LoadError::Kind::unreadable ? "unreadable"
                                                                                           : "noCues");
            }
        });
        if (loading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            // Let a reader that waits on the pipe go, so the test ends.
            for (const auto& fifo : {fifoSrt, fifoScc}) {
                // Opening the writing end wakes a reader that waits in open, and closing it again
                // gives that reader the end of the file. With O_NONBLOCK the call fails at once on
                // a pipe nobody is reading, so this loop cannot block.
                const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0)
                    ::close(fd);
            }
            ADD_FAILURE() << "loading waits on " << path;
            // The destructor of a future from std::async waits for its thread, so the reader has
            // to be released before the loop moves on. The result is not checked, as the failure
            // is already recorded.
            loading.wait();
            continue;
        }
        // "noCues" would be wrong here too, since it would mean that the content had been read.
        EXPECT_EQ(loading.get(), "unreadable");
    }
}
