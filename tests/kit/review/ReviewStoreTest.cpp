/*
 * Exercises the review store against real files in scratch folders, from fingerprinting a media
 * file to loading, saving, listing and removing the record kept under that fingerprint. Media
 * bytes come from seeded generators, so a test decides by size and seed whether two files count as
 * the same content. Tests then compare the bytes and names in the store's folder as well as the
 * returned values, which exposes leftovers and records moved aside. The fixture points
 * XDG_DATA_HOME at a fresh folder first, and the store calls depend on that.
 */
#include "kit/review/ReviewStore.h"

#include "support/Media.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "support/Environment.h"

using namespace trellmoor;
namespace fs = std::filesystem;

namespace {

using test::readAll;
using test::writeAll;

// The same seed yields the same bytes, and a longer run starts with the whole of a shorter one,
// because one generator step fills one byte. Tests that need an equal head with a different size
// rely on this. Size 0 gives an empty string.
std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (auto& b : bytes)
        b = static_cast<char>(generator() & 0xFF);
    return bytes;
}

// Sorted because directory iteration has no defined order, and callers compare the result with
// exact lists. Every entry is included, so temporary files or folders left behind show up as extra
// names.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Every test gets its own data folder, so the store's folder is a fresh one under it.
class ReviewStoreTest : public ::testing::Test {
protected:
    // The variable holds for the whole process, so it must be set before a test first asks the
    // store for its directory. Media lives in a separate scratch folder and therefore does not
    // appear when the data folder is listed.
    void SetUp() override {
        data = test::scratchFolder("reviews");
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        media = test::scratchFolder("media");
    }

    // Reusing a name overwrites the earlier file. Two files of equal size made with the default
    // seed have identical bytes and hence one shared fingerprint; pass different seeds when
    // separate records are needed.
    fs::path mediaFile(const std::string& name, std::size_t size, unsigned seed = 1) {
        fs::path path = media / name;
        writeAll(path, randomBytes(size, seed));
        return path;
    }

    // The creation time is cut to whole seconds because records write dates without a fraction.
    // With a finer time, a note read back would no longer equal the one that was saved.
    static ReviewComment note(const std::string& text, std::int64_t frame = 10) {
        return {makeUUID(),
                frame,
                25,
                text,
                std::nullopt,
                std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()),
                {}};
    }

    fs::path data, media;
};

TEST_F(ReviewStoreTest, FingerprintMatchesAnIndependentDigestOfSizeHeadAndTail) {
    // The sizes sit on and around the two limits: 65,536 bytes for the head and 131,072 bytes,
    // above which a tail is added. Zero covers the empty file, whose input is just the digit 0.
    for (std::size_t size : {0, 1000, 65536, 131072, 131073, 3 * 1024 * 1024 + 17}) {
        fs::path file = mediaFile("f.bin", size, static_cast<unsigned>(size));
        std::string content = readAll(file);
        // The size goes in as decimal text with no separator before the content: a file of 1000
        // bytes hashes "1000" followed by its 1000 bytes. For shorter files substr simply stops at
        // the end.
        std::string input = std::to_string(size) + content.substr(0, 65536);
        // At exactly 131,072 bytes there is no tail, so the second half stays out. At 131,073 the
        // tail begins at offset 65,537, leaving the single byte at offset 65,536 uncovered.
        if (size > 131072)
            input += content.substr(size - 65536);
        fs::path expectedInput = media / "digest-input";
        writeAll(expectedInput, input);
        std::string out;
        // An external program computes the expected digest, so the check does not lean on the
        // store's own hashing. Its output starts with 64 hex digits followed by the file name,
        // hence the cut below.
        ASSERT_EQ(test::runProgram({"sha256sum", expectedInput.string()}, &out), 0);
        EXPECT_EQ(ReviewStore::fingerprint(file), out.substr(0, 64)) << size;
        EXPECT_TRUE(ReviewStore::isFingerprint(ReviewStore::fingerprint(file)));
    }
}

TEST_F(ReviewStoreTest, FingerprintCoversSizeHeadAndTailButNotTheMiddle) {
    struct Case {
        const char* name;
        std::size_t size;
        std::size_t changedByte; // flipped
        bool changes;
    };
    // Offsets count from zero. The two cases at 131,073 bytes pin the tail's start: offset 65,536
    // lies just past the head and changes nothing, while 65,537 is the tail's first byte and must
    // change the result.
    const Case cases[] = {
        {"second half of a 131,072-byte file", 131072, 100000, false},
        {"byte 65,536 of a 131,073-byte file", 131073, 65536, false},
        {"byte 65,537 of a 131,073-byte file", 131073, 65537, true},
        {"middle of a large file", 1 << 20, 500000, false},
        {"last byte of a large file", 1 << 20, (1 << 20) - 1, true},
        {"first byte", 1 << 20, 0, true},
    };
    for (const auto& c : cases) {
        fs::path file = mediaFile("m.bin", c.size, 7);
        std::string before = ReviewStore::fingerprint(file);
        std::string bytes = readAll(file);
        // XOR with a nonzero mask is certain to alter the byte, whatever the generator put there,
        // and leaves the size as it was.
        bytes[c.changedByte] = static_cast<char>(bytes[c.changedByte] ^ 0x5A);
        writeAll(file, bytes);
        EXPECT_EQ(ReviewStore::fingerprint(file) != before, c.changes) << c.name;
    }
    // Same head, other size.
    fs::path a = mediaFile("a.bin", 70000, 3), b = mediaFile("b.bin", 70001, 3);
    // Seed 3 gives both files the same first 70,000 bytes, and neither is long enough for a tail.
    // The decimal size at the front of the hashed input is what separates them.
    EXPECT_NE(ReviewStore::fingerprint(a), ReviewStore::fingerprint(b));
}

TEST_F(ReviewStoreTest, MissingOrUnreadableMediaHasNoFingerprint) {
    // The second path is the media folder itself, which exists but cannot be read as a file.
    // Looking up a review by path answers "none" in both cases, whereas asking for a fingerprint
    // or a new review throws.
    for (fs::path file : {media / "absent.mov", media}) {
        EXPECT_THROW(ReviewStore::fingerprint(file), ReviewStoreError) << file;
        EXPECT_EQ(ReviewStore::load(file), std::nullopt);
        EXPECT_THROW(ReviewStore::loadOrCreate(file), ReviewStoreError);
    }
    EXPECT_FALSE(fs::exists(ReviewStore::directory()));
}

TEST_F(ReviewStoreTest, SavedNotesFollowTheContentToANewNameAndPlace) {
    fs::path file = mediaFile("spot v1.mov", 200000);
    FileReview fresh = ReviewStore::loadOrCreate(file);
    EXPECT_EQ(fresh.fileName, "spot v1.mov");
    EXPECT_EQ(fresh.fileSizeBytes, 200000);
    EXPECT_TRUE(fresh.comments.empty());
    EXPECT_FALSE(fs::exists(ReviewStore::directory())); // nothing is written until a save

    fresh.comments.push_back(note("Logo too early"));
    // An epoch date makes the later check meaningful: a record read back with a date after the
    // epoch must have been stamped during the save.
    fresh.updatedAt = Text::TimePoint{};
    ReviewStore::save(fresh);
    EXPECT_EQ(fresh.updatedAt, Text::TimePoint{}); // the caller's copy keeps its date
    EXPECT_EQ(ReviewStore::directory(), data / "Trellmoor" / "Reviews");
    // The exact list also shows that no temporary file stays behind after a successful save.
    EXPECT_EQ(namesIn(ReviewStore::directory()), std::vector<std::string>{fresh.fingerprint + ".json"});

    fs::create_directories(media / "moved");
    fs::path moved = media / "moved" / "final.mov";
    fs::rename(file, moved);
    // Renaming leaves the bytes alone, so the fingerprint still leads to the old record. File name
    // and last known path are taken from the path given here, not from what the record had stored.
    FileReview found = ReviewStore::loadOrCreate(moved);
    ASSERT_EQ(found.comments.size(), 1u);
    EXPECT_EQ(found.comments[0], fresh.comments[0]);
    EXPECT_EQ(found.fileName, "final.mov");
    EXPECT_EQ(found.lastKnownPath, moved.string());
    EXPECT_GT(found.updatedAt, Text::TimePoint{});

    // A changed content starts afresh.
    writeAll(moved, readAll(moved) + "x");
    // One appended byte makes the size 200,001 and shifts the tail, so the lookup goes to another
    // fingerprint, for which no record exists.
    EXPECT_TRUE(ReviewStore::loadOrCreate(moved).comments.empty());
}

TEST_F(ReviewStoreTest, RecordFileIsPrettyPrintedWithSortedKeys) {
    FileReview review;
    review.fingerprint = std::string(64, '0');
    review.fileName = "a.mov";
    review.lastKnownPath = "/m/a.mov";
    review.fileSizeBytes = 5;
    ReviewComment c = note("Hi", 3);
    c.id = "0F8FAD5B-D9CB-469F-A165-70867728950E";
    c.createdAt = *Text::parseISO8601("2026-03-14T09:26:53Z");
    review.comments = {c};
    ReviewStore::save(review);
    std::string text = readAll(ReviewStore::directory() / (review.fingerprint + ".json"));
    // Saving stamps the current time, so this field cannot be compared literally. Its shape is
    // matched first, whole seconds with a Z, and then it is replaced by a star.
    static const QRegularExpression stamp("\"updatedAt\": \"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ\"");
    EXPECT_TRUE(stamp.match(QString::fromStdString(text)).hasMatch()) << text;
    text = QString::fromStdString(text).replace(stamp, "\"updatedAt\": \"*\"").toStdString();
    // Besides order and indentation, this fixes three details: the rate is written as 25.0 and not
    // 25, an empty stroke list still has its key, while absent optional values have none, and the
    // text ends with a newline.
    EXPECT_EQ(text, R"({
  "comments": [
    {
      "createdAt": "2026-03-14T09:26:53Z",
      "frame": 3,
      "frameRate": 25.0,
      "id": "0F8FAD5B-D9CB-469F-A165-70867728950E",
      "strokes": [],
      "text": "Hi"
    }
  ],
  "fileName": "a.mov",
  "fileSizeBytes": 5,
  "fingerprint": "0000000000000000000000000000000000000000000000000000000000000000",
  "lastKnownPath": "/m/a.mov",
  "updatedAt": "*"
}
)");
}

TEST_F(ReviewStoreTest, UndecodableRecordIsMovedAsideAndAFreshOneStarts) {
    fs::path file = mediaFile("spot.mov", 1000);
    std::string print = ReviewStore::fingerprint(file);
    fs::path folder = ReviewStore::directory();
    fs::create_directories(folder);
    // The first round is valid JSON without the required fields, the second does not parse at all.
    // Both count as undecodable, so the load returns nothing and clears the record's place.
    for (int round = 0; round < 2; ++round) { // twice within a second: the second keeps the first
        writeAll(folder / (print + ".json"), round == 0 ? "{}" : "not json");
        EXPECT_EQ(ReviewStore::load(print), std::nullopt);
    }
    auto names = namesIn(folder);
    ASSERT_EQ(names.size(), 2u);
    // The time in the name uses hyphens instead of colons. The optional -2 appears when a name for
    // the same second is already taken.
    static const QRegularExpression asideName(
        QString::fromStdString(print) +
        "\\.unreadable-\\d{4}-\\d\\d-\\d\\dT\\d\\d-\\d\\d-\\d\\dZ(-2)?\\.json");
    std::string kept;
    for (const auto& name : names) {
        EXPECT_TRUE(asideName.match(QString::fromStdString(name)).hasMatch()) << name;
        kept += readAll(folder / name);
    }
    // The order depends on the clock. Within one second the -2 name sorts first, since a hyphen
    // comes before a dot, giving "not json{}". If the second ticked over between rounds, the older
    // file comes first and gives "{}not json".
    EXPECT_TRUE(kept == "{}not json" || kept == "not json{}") << kept;

    FileReview fresh = ReviewStore::loadOrCreate(file);
    EXPECT_TRUE(fresh.comments.empty());
    // A record that stopped decoding after the load is moved aside by the save too, not overwritten.
    writeAll(folder / (print + ".json"), "[]");
    fresh.comments.push_back(note("again"));
    ReviewStore::save(fresh);
    EXPECT_EQ(ReviewStore::load(print)->comments.size(), 1u);
    // Two files from the loop, one moved aside by the save, and the newly written record make
    // four.
    EXPECT_EQ(namesIn(folder).size(), 4u);
}

TEST_F(ReviewStoreTest, RecordThatCannotBeReadIsReportedAndNeverReplaced) {
    fs::path file = mediaFile("spot.mov", 1000);
    FileReview review = ReviewStore::loadOrCreate(file);
    review.comments.push_back(note("keep me"));
    ReviewStore::save(review);
    fs::path record = ReviewStore::directory() / (review.fingerprint + ".json");

    // Something that is not a plain file in the record's place cannot be read: a folder here.
    fs::path saved = media / "saved.json";
    fs::rename(record, saved);
    fs::create_directory(record);
    writeAll(record / "inside", "x");
    // Expects the call to throw with the unreadable kind and to name the record's path in the
    // message. A call that returns normally is recorded as a failure, and an exception of another
    // type escapes and fails the test.
    auto expectUnreadable = [&](auto&& call) {
        try {
            call();
            ADD_FAILURE() << "no error";
        } catch (const ReviewStoreError& e) {
            EXPECT_EQ(e.kind, ReviewStoreError::Kind::unreadableRecord);
            EXPECT_NE(std::string(e.what()).find(record.string()), std::string::npos) << e.what();
        }
    };
    expectUnreadable([&] { ReviewStore::load(review.fingerprint); });
    expectUnreadable([&] { ReviewStore::loadOrCreate(file); });
    expectUnreadable([&] { ReviewStore::save(review); });
    EXPECT_TRUE(fs::is_directory(record));
    EXPECT_EQ(readAll(record / "inside"), "x");
    // An unreadable record is treated differently from an undecodable one: it is not moved aside,
    // and the refused save leaves no extra file.
    EXPECT_EQ(namesIn(ReviewStore::directory()), std::vector<std::string>{review.fingerprint + ".json"});
    fs::remove_all(record);
    fs::rename(saved, record);

    // Root can open a file whatever its permission bits say, so the remaining part would fail
    // there without saying anything about the store.
    if (::geteuid() == 0) {
        GTEST_LOG_(INFO) << "running as root: the permission case cannot be shown";
        return;
    }
    // Replacing a file by rename needs write access to the folder, not to the file, so the system
    // alone would not stop a save here. The refusal has to come from the store trying to read the
    // old record.
    fs::permissions(record, fs::perms::none);
    expectUnreadable([&] { ReviewStore::load(review.fingerprint); });
    expectUnreadable([&] { ReviewStore::save(review); });
    fs::permissions(record, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(ReviewStore::load(review.fingerprint)->comments, review.comments);
}

TEST_F(ReviewStoreTest, OnlyFingerprintsNameRecordFiles) {
    // A workspace file could hand in anything; none of these may reach a file outside the folder.
    fs::path folder = ReviewStore::directory();
    fs::create_directories(folder);
    // The first bad name below aims at this file: from Trellmoor/Reviews, "../../x" plus ".json"
    // climbs two levels and lands on x.json in the data folder.
    fs::path outside = data / "x.json";
    writeAll(outside, "{}");
    FileReview review;
    review.fileName = "a";
    // The other strings each break one rule of the form, which is 64 lowercase hex digits:
    // capitals, one character short, one too many, and a g at the end.
    for (std::string bad : {std::string("../../x"), std::string(64, 'A'), std::string(63, 'a'),
                            std::string(65, 'a'), std::string(63, 'a') + "g", std::string("")}) {
        EXPECT_FALSE(ReviewStore::isFingerprint(bad)) << bad;
        // A bad fingerprint is harmless when loading or removing, which behave as if there were no
        // record. Saving must throw instead, since returning quietly would lose the caller's
        // notes.
        EXPECT_EQ(ReviewStore::load(bad), std::nullopt) << bad;
        EXPECT_NO_THROW(ReviewStore::remove(bad)) << bad;
        review.fingerprint = bad;
        try {
            ReviewStore::save(review);
            ADD_FAILURE() << "saved under " << bad;
        } catch (const ReviewStoreError& e) {
            EXPECT_EQ(e.kind, ReviewStoreError::Kind::invalidFingerprint);
        }
    }
    EXPECT_EQ(readAll(outside), "{}");
    EXPECT_TRUE(namesIn(folder).empty());
}

TEST_F(ReviewStoreTest, FailedSaveKeepsThePreviousRecord) {
    fs::path file = mediaFile("spot.mov", 1000);
    FileReview review = ReviewStore::loadOrCreate(file);
    review.comments.push_back(note("first"));
    ReviewStore::save(review);
    fs::path record = ReviewStore::directory() / (review.fingerprint + ".json");
    std::string before = readAll(record);

    review.comments.push_back(note("second"));
    // The malformed id makes writing the review as JSON fail, so the error is a JsonError and not
    // the store's own type. The old record must keep its exact bytes, with no partial file beside
    // it.
    review.comments.back().id = "not a uuid";
    EXPECT_THROW(ReviewStore::save(review), JsonError);
    EXPECT_EQ(readAll(record), before);
    EXPECT_EQ(namesIn(ReviewStore::directory()), std::vector<std::string>{review.fingerprint + ".json"});
}

TEST_F(ReviewStoreTest, AllReviewsListsCommentedRecordsNewestFirstAndDeleteRemovesOne) {
    EXPECT_TRUE(ReviewStore::allReviews().empty()); // no folder yet
    std::vector<FileReview> saved;
    for (int i = 0; i < 3; ++i) {
        // Seeds 1 to 3 give three files of equal size but different content, hence three records.
        // The first gets a sign-off without comments and is expected to be missing from the list.
        FileReview review = ReviewStore::loadOrCreate(mediaFile("f" + std::to_string(i), 100, i + 1));
        if (i > 0)
            review.comments.push_back(note("n" + std::to_string(i)));
        else
            review.signOff =
                ReviewSignOff{ReviewSignOff::Decision::approved, {}, std::nullopt, std::nullopt, {}};
        ReviewStore::save(review);
        saved.push_back(review);
    }
    // Make the dates differ without waiting: rewrite them in the files.
    fs::path folder = ReviewStore::directory();
    for (int i = 1; i < 3; ++i) {
        fs::path path = folder / (saved[i].fingerprint + ".json");
        Json json = parseJson(readAll(path));
        // The review saved second gets the later date, so newest first means saved[1] before
        // saved[2], which is also not the order of saving reversed.
        json["updatedAt"] = i == 1 ? "2026-03-15T10:00:00Z" : "2026-03-14T10:00:00Z";
        writeAll(path, json.dump(2));
    }
    // Two stray names that listing must skip. The second holds a complete, valid record, so the
    // name alone has to rule it out; reading it would list saved[1] twice.
    writeAll(folder / (std::string(64, 'b') + ".unreadable-2026-03-14T09-26-53Z.json"), "{}");
    writeAll(folder / (std::string(64, 'c') + ".json.tmp"),
             readAll(folder / (saved[1].fingerprint + ".json")));

    auto all = ReviewStore::allReviews();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].fingerprint, saved[1].fingerprint);
    EXPECT_EQ(all[1].fingerprint, saved[2].fingerprint);
    // Three records plus the two strays. Unlike a load by fingerprint, listing leaves files it
    // does not use where they are.
    EXPECT_EQ(namesIn(folder).size(), 5u); // listing moves nothing aside

    // Removing a fingerprint without a record is not an error.
    EXPECT_NO_THROW(ReviewStore::remove(std::string(64, 'd')));
    ReviewStore::remove(saved[1].fingerprint);
    EXPECT_EQ(ReviewStore::load(saved[1].fingerprint), std::nullopt);
    EXPECT_EQ(ReviewStore::allReviews().size(), 1u);
}

} // namespace
