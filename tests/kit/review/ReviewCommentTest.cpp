/*
 * Checks the stored review record: how it is written to and read from JSON, and what its comments
 * and sign-off report about themselves. fullReview supplies a well-filled record that the JSON
 * tests serialise, alter one part at a time and read back. Reading is expected to be strict about
 * values and required keys, but to accept missing optional ones. The later tests work in memory on
 * timecodes, sign-off wording, comment order and lookups by frame, including frames at the limits
 * of the integer type.
 */
#include "kit/review/ReviewComment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace trellmoor;

namespace {

// Dereferences the parse result without a check, so the text must be a valid date. It is called
// with fixed literals.
Text::TimePoint at(const char* iso) {
    return *Text::parseISO8601(iso);
}

// Each call makes a new UUID, so two comments are never equal by accident and the record can be
// written. The date is fixed to keep the rest repeatable.
ReviewComment comment(std::int64_t frame, std::string text = "note") {
    ReviewComment c;
    c.id = makeUUID();
    c.frame = frame;
    c.frameRate = 25;
    c.text = std::move(text);
    c.createdAt = at("2026-03-14T09:26:53Z");
    return c;
}

// Sets the optional fields of the review and its sign-off, so that tests can remove them one by
// one. The second comment has no author and a negative frame, which covers a missing field and a
// position before the start.
FileReview fullReview() {
    FileReview review;
    review.fingerprint = std::string(64, 'a');
    review.fileName = "spot.mov";
    review.lastKnownPath = "/media/spot.mov";
    review.fileSizeBytes = 123456789;
    review.videoWidth = 1920;
    review.videoHeight = 1080;
    ReviewComment first = comment(12, "Logo too early");
    first.author = "Dana";
    // The id is already upper case, so it comes through the round trip unchanged.
    first.strokes.push_back({"0F8FAD5B-D9CB-469F-A165-70867728950E",
                             AnnotationStroke::Tool::arrow,
                             {{0.1, 0.2}, {0.5, 0.75}},
                             AnnotationStroke::Ink::amber});
    review.comments = {first, comment(-3, "Pre-roll")};
    review.signOff = ReviewSignOff{ReviewSignOff::Decision::approved,
                                   at("2026-03-15T10:00:00Z"),
                                   Verdict::fail,
                                   "Fails 2 platforms",
                                   {"Alpha", "Beta"}};
    review.updatedAt = at("2026-03-15T10:00:01Z");
    review.captionsPath = "/media/spot.srt";
    return review;
}

} // namespace

TEST(ReviewComment, RecordRoundTripsWithSortedKeysUpperCaseIdsAndUTCDates) {
    FileReview review = fullReview();
    review.comments[0].id = "7c9e6679-7425-40de-944b-e07fc1f90ae7"; // lower case is written upper case
    // From here on the record is compared as text, because letter case, date format and left-out
    // keys can't be seen once it has been read back.
    Json json = JsonIO::write(review);
    std::string text = json.dump();

    EXPECT_NE(text.find("\"id\":\"7C9E6679-7425-40DE-944B-E07FC1F90AE7\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"decidedAt\":\"2026-03-15T10:00:00Z\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"tool\":\"arrow\""), std::string::npos);
    EXPECT_NE(text.find("\"qcVerdictWhenSigned\":\"fail\""), std::string::npos);
    // Absent optional fields are left out, never written as null.
    EXPECT_EQ(text.find("null"), std::string::npos);
    EXPECT_FALSE(json["comments"][1].contains("author"));
    // Keys come in ascending order at every depth.
    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"captionsPath", "comments", "fileName", "fileSizeBytes",
                                              "fingerprint", "lastKnownPath", "signOff", "updatedAt",
                                              "videoHeight", "videoWidth"}));

    FileReview back = JsonIO::read<FileReview>(parseJson(text));
    // The original still holds the lower-case id. It is brought to the written form first, so that
    // equality tests the remaining fields.
    review.comments[0].id = "7C9E6679-7425-40DE-944B-E07FC1F90AE7";
    EXPECT_EQ(back, review);
}

// One broken value anywhere, even deep inside a stroke, must make the whole read fail with
// JsonError; a partly filled record is not an acceptable result.
TEST(ReviewComment, ReadingRejectsAnyBrokenPartAndToleratesOptionalGaps) {
    const std::string valid = JsonIO::write(fullReview()).dump();
    // Each case makes one kind of change to a valid record and says whether the result should
    // still be readable. With a single change, a failure points at one rule.
    struct Case {
        const char* name;
        std::function<void(Json&)> change;
        bool reads;
    };
    // Dates need whole seconds, a zone and a day that exists, so 30 February is refused. Numbers
    // are not converted either: a frame of 12.5 is an error, not 12. An empty list is allowed, but
    // a missing one is not.
    const Case cases[] = {
        {"unknown tool", [](Json& j) { j["comments"][0]["strokes"][0]["tool"] = "brush"; }, false},
        {"unknown ink", [](Json& j) { j["comments"][0]["strokes"][0]["ink"] = "blue"; }, false},
        {"unknown decision", [](Json& j) { j["signOff"]["decision"] = "rejected"; }, false},
        {"unknown verdict", [](Json& j) { j["signOff"]["qcVerdictWhenSigned"] = "error"; }, false},
        {"fractional seconds", [](Json& j) { j["updatedAt"] = "2026-03-15T10:00:01.500Z"; }, false},
        {"date without zone", [](Json& j) { j["comments"][0]["createdAt"] = "2026-03-14T09:26:53"; }, false},
        {"impossible date", [](Json& j) { j["signOff"]["decidedAt"] = "2026-02-30T10:00:00Z"; }, false},
        {"date as a number", [](Json& j) { j["updatedAt"] = 1773481613; }, false},
        {"short UUID", [](Json& j) { j["comments"][0]["id"] = "7C9E6679-7425-40DE-944B"; }, false},
        {"UUID in braces", [](Json& j) { j["comments"][0]["id"] = "{7C9E6679-7425-40DE-944B-E07FC1F90AE7}"; },
         false},
        {"fractional frame", [](Json& j) { j["comments"][0]["frame"] = 12.5; }, false},
        {"missing comments", [](Json& j) { j.erase("comments"); }, false},
        {"missing strokes", [](Json& j) { j["comments"][0].erase("strokes"); }, false},
        {"missing failing list", [](Json& j) { j["signOff"].erase("failingWhenSigned"); }, false},
        {"null required text", [](Json& j) { j["fileName"] = nullptr; }, false},
        {"point without y", [](Json& j) { j["comments"][0]["strokes"][0]["points"][1].erase("y"); }, false},
        {"author of wrong type", [](Json& j) { j["comments"][0]["author"] = 7; }, false},
        {"optional fields missing",
         [](Json& j) {
             // These keys may be absent altogether, and so may a comment's author.
             for (const char* key : {"captionsPath", "signOff", "videoWidth", "videoHeight"})
                 j.erase(key);
             j["comments"][0].erase("author");
         },
         true},
        {"optional fields null",
         [](Json& j) {
             // For an optional field, null is accepted just like a missing key. For required text
             // such as fileName it is refused above.
             j["captionsPath"] = nullptr;
             j["signOff"]["qcVerdictWhenSigned"] = nullptr;
         },
         true},
        {"unknown keys",
         [](Json& j) {
             // Unknown keys are ignored at the top level and inside a comment.
             j["version"] = 3;
             j["comments"][0]["colour"] = "red";
         },
         true},
        {"offset date", [](Json& j) { j["updatedAt"] = "2026-03-15T11:00:01+01:00"; }, true},
    };
    for (const auto& c : cases) {
        // Parsed afresh for each case, so one case's change can't carry over into the next.
        Json json = parseJson(valid);
        c.change(json);
        if (c.reads)
            EXPECT_NO_THROW(JsonIO::read<FileReview>(json)) << c.name;
        else
            EXPECT_THROW(JsonIO::read<FileReview>(json), JsonError) << c.name;
    }

    // The loop above shows that such a record can be read. This part shows what the gaps become:
    // empty optionals, not zeros or empty strings.
    Json gaps = parseJson(valid);
    for (const char* key : {"captionsPath", "signOff", "videoWidth", "videoHeight"})
        gaps.erase(key);
    gaps["comments"][0].erase("author");
    FileReview read = JsonIO::read<FileReview>(gaps);
    EXPECT_FALSE(read.captionsPath || read.signOff || read.videoWidth || read.videoHeight ||
                 read.comments[0].author);
    // This is a record with just its required keys. The time 11:00:01 at an offset of one hour is
    // the same instant as 10:00:01 UTC, so the offset is applied and not dropped.
    EXPECT_EQ(JsonIO::read<FileReview>(parseJson(R"({"fingerprint":"f","fileName":"a","lastKnownPath":"/a",
        "fileSizeBytes":0,"comments":[],"updatedAt":"2026-03-15T11:00:01+01:00"})"))
                  .updatedAt,
              at("2026-03-15T10:00:01Z"));
}

TEST(ReviewComment, AnIdentifierThatWouldNotReadBackIsNeverWritten) {
    FileReview review = fullReview();
    // The empty id is in the second comment, so the first one is fine, yet the write as a whole
    // must throw. Reading refuses malformed ids, and a record stored with one could not be opened
    // again.
    review.comments[1].id = "";
    EXPECT_THROW(JsonIO::write(review), JsonError);
}

// A timecode can't show a position before the start, so it stops at 0, while seconds() keeps the
// sign for arithmetic.
TEST(ReviewComment, TimecodeClampsTheFrameWhileSecondsKeepItsSign) {
    struct Case {
        std::int64_t frame;
        double rate;
        std::int64_t timecodeFrame;
        double timecodeRate;
        double seconds;
    };
    // Frame -5 at 25 gives timecode frame 0 but -0.2 seconds. Rates of 0, -1 and NaN can't be
    // divided by sensibly and count as 25, so frame 50 is 2 seconds. A usable rate such as 29.97
    // is kept exactly.
    const Case cases[] = {
        {-5, 25, 0, 25, -0.2},           {50, 0, 50, 25, 2.0},  {50, -1, 50, 25, 2.0},
        {50, std::nan(""), 50, 25, 2.0}, {48, 24, 48, 24, 2.0}, {30, 29.97, 30, 29.97, 30 / 29.97},
    };
    for (const auto& c : cases) {
        ReviewComment note = comment(c.frame);
        note.frameRate = c.rate;
        EXPECT_EQ(note.timecode().frame(), c.timecodeFrame) << c.frame << " @ " << c.rate;
        EXPECT_EQ(note.timecode().rate(), c.timecodeRate) << c.frame << " @ " << c.rate;
        EXPECT_DOUBLE_EQ(note.seconds(), c.seconds) << c.frame << " @ " << c.rate;
    }
}

TEST(ReviewComment, OverrideNoteAndDetailLineNameTheFailuresAnApprovalWentOver) {
    using D = ReviewSignOff::Decision;
    // An empty suffix means that the detail line must not mention a failure at all.
    struct Case {
        D decision;
        std::optional<Verdict> verdict;
        std::vector<std::string> failing;
        std::optional<std::string> note;
        std::string suffix;
    };
    // A note appears when the decision is an approval and the verdict at signing was a failure; a
    // listed platform is not enough by itself. With a failure but no platform names, the note is
    // general and the detail line adds nothing.
    const Case cases[] = {
        {D::needsRevisions, Verdict::fail, {"Alpha"}, std::nullopt, ""},
        {D::approved, Verdict::warn, {"Alpha"}, std::nullopt, ""},
        {D::approved, std::nullopt, {"Alpha"}, std::nullopt, ""},
        {D::approved, Verdict::fail, {}, "over a failing check", ""},
        {D::approved, Verdict::fail, {"Alpha"}, "over 1 failing platform", ", signed when it failed Alpha"},
        {D::approved,
         Verdict::fail,
         {"Alpha", "Beta"},
         "over 2 failing platforms",
         ", signed when it failed Alpha, Beta"},
    };
    for (const auto& c : cases) {
        ReviewSignOff signOff{c.decision, at("2026-03-14T09:26:53Z"), c.verdict, std::nullopt, c.failing};
        EXPECT_EQ(signOff.overrideNote(), c.note);
        for (auto style : {DateStyle::shortStyle, DateStyle::medium}) {
            std::string line = signOff.detailLine(style);
            if (c.suffix.empty())
                EXPECT_EQ(line.find("signed when"), std::string::npos) << line;
            else
                EXPECT_TRUE(Text::endsWith(line, c.suffix)) << line;
            // The date is in the middle of March, so the year is 2026 in any time zone the line
            // may be formatted in.
            EXPECT_NE(line.find("2026"), std::string::npos) << line;
        }
    }
    // The label describes a decision already made and the action label names the act of making it.
    // They differ for an approval and are the same for revisions.
    EXPECT_EQ(label(D::approved), "Approved");
    EXPECT_EQ(label(D::needsRevisions), "Needs revisions");
    EXPECT_EQ(actionLabel(D::approved), "Approve");
    EXPECT_EQ(actionLabel(D::needsRevisions), "Needs revisions");
    std::vector<std::string> inks;
    // The order of allInks is part of what is checked here, not just the names.
    for (auto ink : AnnotationStroke::allInks)
        inks.push_back(displayName(ink));
    EXPECT_EQ(inks, (std::vector<std::string>{"Red", "Amber", "White"}));
}

TEST(ReviewComment, SortedCommentsAreStableAndFrameLookupsUseAbsoluteDistance) {
    FileReview review = fullReview();
    // Two comments share frame 50 and two share frame 10. Sorting by frame must keep each pair in
    // its original order, which gives b, d, a, c.
    review.comments = {comment(50, "a"), comment(10, "b"), comment(50, "c"), comment(10, "d")};
    std::string order;
    for (const auto& c : review.sortedComments())
        order += c.text;
    EXPECT_EQ(order, "bdac");

    review.comments.clear();
    for (std::int64_t frame : {98, 99, 100, 101, 102}) {
        review.comments.push_back(comment(frame, std::to_string(frame)));
        // One stroke for each comment, with its own UUID, so a stroke found later can be traced to
        // the comment it came from.
        review.comments.back().strokes = {
            {makeUUID(), AnnotationStroke::Tool::pen, {{0.5, 0.5}}, AnnotationStroke::Ink::red}};
    }
    // Holds the review by reference, so calls made after the comments are replaced below search
    // the new ones.
    auto texts = [&](std::int64_t frame, std::int64_t tolerance) {
        std::vector<std::string> found;
        for (const auto& c : review.commentsAt(frame, tolerance))
            found.push_back(c.text);
        return found;
    };
    // The tolerance counts in both directions and includes its limit: 99 and 101 match at 1, while
    // 98 and 102 do not.
    EXPECT_EQ(texts(100, 1), (std::vector<std::string>{"99", "100", "101"}));
    EXPECT_EQ(texts(100, 0), (std::vector<std::string>{"100"}));
    auto strokes = review.strokesAt(100, 1);
    ASSERT_EQ(strokes.size(), 3u);
    // Strokes come back in the order of their comments, so the first belongs to frame 99 and the
    // last to frame 101.
    EXPECT_EQ(strokes[0], review.comments[1].strokes[0]);
    EXPECT_EQ(strokes[2], review.comments[3].strokes[0]);

    // Extreme frames must neither overflow into a match nor out of one.
    constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
    constexpr auto highest = std::numeric_limits<std::int64_t>::max();
    review.comments = {comment(lowest, "low"), comment(highest, "high")};
    // The true distance between the two extremes is 2^64 - 1. Wrapped into a signed 64-bit value
    // it would be -1, whose absolute value 1 would wrongly match this tolerance.
    EXPECT_EQ(texts(highest, 1), (std::vector<std::string>{"high"}));
    EXPECT_EQ(texts(lowest, 1), (std::vector<std::string>{"low"}));
    EXPECT_EQ(texts(0, highest), (std::vector<std::string>{"high"})); // 0 - lowest is one beyond the range
    // From -1 the lowest frame is 2^63 - 1 away, exactly the tolerance, while the highest is 2^63
    // away and just misses. This mirrors the case above.
    EXPECT_EQ(texts(-1, highest), (std::vector<std::string>{"low"}));
}
