/*
 * Drives ReviewRecords with real media files in a scratch folder and checks the outcome against
 * ReviewStore, which loads and removes records by the media file's fingerprint. Saves and opens
 * answer through callbacks, so a test turns the Qt event loop until its answers are in and only
 * then looks at them. A test that stores a record removes it as its last step.
 */
#include "app/model/ReviewRecords.h"

#include "kit/review/ReviewStore.h"
#include "support/Environment.h"
#include "support/Media.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace trellmoor;
namespace fs = std::filesystem;

namespace {

// Note i sits on frame i, and the number of notes tells which save a stored review came from: the
// last save of the burst holds 20, on frames 0 to 19.
FileReview withNotes(const std::string& fingerprint, int count) {
    FileReview review;
    review.fingerprint = fingerprint;
    for (int i = 0; i < count; ++i) {
        ReviewComment comment;
        comment.id = makeUUID();
        comment.frame = i;
        comment.frameRate = 25;
        comment.text = "note " + std::to_string(i);
        review.comments.push_back(comment);
    }
    return review;
}

TEST(ReviewRecords, SavesInABurstEndWithTheNewestOnDiskAndALaterOpenReadsIt) {
    auto media = test::scratchFolder("records") / "spot.mov";
    // The fresh UUID keeps these bytes different from those of other tests and earlier runs.
    test::writeAll(media, "content of its own " + makeUUID());
    const std::string print = ReviewStore::fingerprint(media);

    ReviewRecords records;
    std::vector<std::optional<std::string>> outcomes;
    int answered = 0;
    // Each save holds one note more than the last, as quick changes of one player do; the writer may
    // drop those that wait behind a newer one, but every one is answered once it is settled.
    for (int count = 1; count <= 20; ++count)
        records.save(withNotes(print, count), nullptr, [&](const std::optional<std::string>& failure) {
            outcomes.push_back(failure);
            ++answered;
        });
    std::optional<ReviewRecords::Opened> opened;
    // Asked for straight after the burst, while saves may still be waiting, yet it must deliver
    // the 20-note review and not an older one.
    records.open(media, nullptr, [&](ReviewRecords::Opened result) { opened = std::move(result); });
    // Waiting for the open alone would not do: the load below goes to the store directly, so all
    // 20 saves must be settled first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered == 20 && opened; }, 10000));
    for (const auto& failure : outcomes)
        EXPECT_FALSE(failure) << *failure;
    EXPECT_EQ(ReviewStore::load(print)->comments.size(), 20u);
    ASSERT_TRUE(opened->review);
    EXPECT_EQ(opened->review->comments.size(), 20u);
    // withNotes sets no path and save is given none, so this one comes from opening the media.
    EXPECT_EQ(opened->review->lastKnownPath, media.string());
    ASSERT_TRUE(records.known(print));
    EXPECT_EQ((*records.known(print))->comments.size(), 20u);
    ReviewStore::remove(print);
}

TEST(ReviewRecords, AMediaFileThatCannotBeReadOpensWithoutARecordAndSaysWhy) {
    ReviewRecords records;
    std::optional<ReviewRecords::Opened> opened;
    records.open(test::scratchFolder("records") / "gone.mov", nullptr,
                 [&](ReviewRecords::Opened result) { opened = std::move(result); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened.has_value(); }, 10000));
    EXPECT_FALSE(opened->review);
    ASSERT_TRUE(opened->failure);
    EXPECT_EQ(*opened->failure, "No such file or directory");
}

TEST(ReviewRecords, WhatWaitsToBeWrittenIsWrittenBeforeTheServiceGoes) {
    auto media = test::scratchFolder("records") / "spot.mov";
    test::writeAll(media, "content of its own " + makeUUID());
    const std::string print = ReviewStore::fingerprint(media);
    {
        ReviewRecords records;
        // With no callback to wait for, leaving the block is the only thing that can get the write
        // done before the load below.
        records.save(withNotes(print, 3), nullptr, nullptr);
    }
    ASSERT_TRUE(ReviewStore::load(print));
    EXPECT_EQ(ReviewStore::load(print)->comments.size(), 3u);
    ReviewStore::remove(print);
}

} // namespace
