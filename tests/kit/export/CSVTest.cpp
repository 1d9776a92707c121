/*
 * Checks how CSV::field quotes text that would break a table row and puts an apostrophe before
 * text that a spreadsheet would run.
 */
#include "kit/export/CSV.h"

#include <gtest/gtest.h>

using namespace trellmoor;

TEST(CSV, FieldsAreQuotedWhereATableBreaksAndGuardedWhereASpreadsheetRunsThem) {
    struct Case {
        std::string text, field;
    } cases[] = {
        {"spot.mp4", "spot.mp4"},
        {"", ""},
        {"a,b.mp4", "\"a,b.mp4\""},
        {"say \"hi\".mov", "\"say \"\"hi\"\".mov\""},
        {"O'Brien.mp4", "\"O'Brien.mp4\""},
        {"two\nlines.mp4", "\"two\nlines.mp4\""},
        {"cr\r.mp4", "\"cr\r.mp4\""},
        {"=HYPERLINK(1).mp4", "\"'=HYPERLINK(1).mp4\""},
        {"+1.mp4", "\"'+1.mp4\""},
        {"-2.mp4", "\"'-2.mp4\""},
        {"@SUM.mp4", "\"'@SUM.mp4\""},
        {"=a,b", "\"'=a,b\""},
        {"a=b", "a=b"},
    };
    // A guarded field is also quoted. The equals sign matters only in first place, so `a=b` stays
    // bare.
    for (const auto& c : cases)
        EXPECT_EQ(CSV::field(c.text), c.field) << c.text;
}
