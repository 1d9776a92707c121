#pragma once

// What the tests of the player's captions, notes and findings share: controllers on the scripted media
// framework over real files, so the review store names their records by content, and waiting for the
// background caption reads.

#include "PlayerTestSupport.h"

#include "app/playback/PlayerCaptions.h"
#include "app/playback/PlayerController.h"
#include "app/playback/PlayerReview.h"
#include "kit/review/ReviewStore.h"
#include "support/Environment.h"
#include "support/Media.h"

#include <QCoreApplication>
#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace trellmoor::test {

inline VideoSummary videoOf(std::int64_t width, std::int64_t height, double rate, double duration) {
    VideoSummary video;
    video.width = width;
    video.height = height;
    video.frameRate = rate;
    video.durationSeconds = duration;
    return video;
}

class ReviewSideFixture : public ::testing::Test {
protected:
    // A media file of its own for each test: the scripted framework never reads it, the review store
    // only fingerprints it.
    std::filesystem::path uniqueMedia(const std::string& name = "spot.mov") {
        auto file = scratchFolder("media") / name;
        writeAll(file, "not really a movie " + QUuid::createUuid().toString().toStdString());
        return file;
    }

    std::unique_ptr<PlayerController> make(const std::filesystem::path& media, VideoSummary video,
                                           std::optional<FileReport> report = std::nullopt) {
        PlayerController::Services services;
        services.makeBackend = [this] {
            auto backend = std::make_unique<FakePlaybackBackend>();
            fake = backend.get();
            return backend;
        };
        services.stills = RecordingStills().source();
        auto player =
            std::make_unique<PlayerController>(media, std::move(video), std::move(report), services);
        EXPECT_TRUE(waitFor([&] { return !player->review().isLoading(); }, std::chrono::seconds(10)));
        return player;
    }

    // Runs the event loop until every change handed to the writer is on disk or failed.
    static bool written(PlayerController& player) {
        return waitFor([&] { return !player.review().isSaving(); }, std::chrono::seconds(10));
    }

    // Every fingerprint and record read or written by the player happens off the main thread; the
    // test's own look at the disk is the exception.
    void SetUp() override {
        ReviewStore::setAccessObserver([](const std::filesystem::path& path) {
            auto* application = QCoreApplication::instance();
            if (application && QThread::currentThread() == application->thread() && !testLooks())
                ADD_FAILURE() << "the main thread touched " << path;
        });
    }
    void TearDown() override { ReviewStore::setAccessObserver({}); }
    static bool& testLooks() {
        static thread_local bool looking = false;
        return looking;
    }

    // Runs the event loop until no caption read is running
    // and no change waits to be written.
    static bool settle(PlayerController& player) {
        return waitFor([&] { return !player.captions().busy() && !player.review().isSaving(); }, std::chrono::seconds(60));
    }

    // The test's own doings on the disk, allowed on the main thread.
    struct TestLook {
        TestLook() { testLooks() = true; }
        ~TestLook() { testLooks() = false; }
    };
    static void forget(const std::filesystem::path& media) {
        TestLook look;
        ReviewStore::remove(ReviewStore::fingerprint(media));
    }

    static std::optional<FileReview> stored(const std::filesystem::path& media) {
        testLooks() = true;
        auto review = ReviewStore::load(ReviewStore::fingerprint(media));
        testLooks() = false;
        return review;
    }

    FakePlaybackBackend* fake = nullptr;
};

} // namespace trellmoor::test
