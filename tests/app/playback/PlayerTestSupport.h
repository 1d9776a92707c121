#pragma once

// What the player's tests share: the application object, a scriptable media framework, still sources
// that say which time they were asked for, and waiting on the event loop.

#include "app/playback/PlaybackBackend.h"
#include "app/playback/PlayerController.h"
#include "app/playback/QtPlaybackBackend.h"
#include "support/Wait.h"

#include <QApplication>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace trellmoor::test {

// One application object for the whole test binary, made with Qt Multimedia's FFmpeg backend.
inline void ensureApplication() {
    if (QCoreApplication::instance())
        return;
    QtPlaybackBackend::chooseFFmpegBackend();
    static int argc = 1;
    static char name[] = "trellmoor-player-tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

// A media framework driven by the test: it records what the controller asks and emits what the test
// tells it to.
class FakePlaybackBackend : public PlaybackBackend {
public:
    struct Call {
        std::string what;
        double value = 0;
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> calls;
    std::function<bool(double)> playable = [](double rate) { return rate > 0 && rate <= 4; };
    bool prepared_ = false;
    bool playing = false;
    double playhead = 0;
    std::optional<double> shownStart;
    QImage shownImage;
    bool loaded = false;
    bool isShutDown = false;

    void load(const std::filesystem::path&) override { loaded = true; }
    bool canPlay(double rate) const override { return prepared_ && playable(rate); }
    void setRate(double rate) override {
        calls.push_back({"rate", rate});
        playing = rate != 0;
    }
    bool isPlaying() const override { return playing; }
    void seek(double seconds) override {
        calls.push_back({"seek", seconds});
        playhead = seconds;
    }
    double position() const override { return playhead; }
    QImage frameImage() const override { return shownImage; }
    std::optional<double> frameStart() const override { return shownStart; }
    void setMuted(bool) override {}
    void shutDown() override {
        calls.push_back({"shutDown", 0});
        isShutDown = true;
        playing = false;
    }

    void finishLoading(bool playable) {
        prepared_ = playable;
        emit prepared(playable);
    }
    // The player shows the frame starting at `seconds` and, when asked, ends a paused seek there. Its
    // picture carries that start (see `startOf`).
    void show(double seconds, bool settle) {
        shownStart = seconds;
        playhead = seconds;
        shownImage = QImage(4, 4, QImage::Format_RGB32);
        shownImage.fill(Qt::green);
        shownImage.setText("start", QString::number(seconds, 'g', 17));
        emit frameChanged();
        if (settle)
            emit seekSettled();
    }
    // The start of the frame a picture of this player shows; nothing for another picture.
    static std::optional<double> startOf(const QImage& image) {
        if (image.text("start").isEmpty())
            return std::nullopt;
        return image.text("start").toDouble();
    }
    void fail() { emit failed(); }
    void reachEnd(double lastFrameSeconds) {
        playing = false;
        show(lastFrameSeconds, false);
        emit stoppedByItself();
    }
};

// A still source that answers at once with a 2x2 image carrying the time it was asked for, and
// remembers every time.
struct RecordingStills {
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<double>> times = std::make_shared<std::vector<double>>();

    FrameStepper::StillFunction still() const {
        return [mutex = mutex, times = times](const std::filesystem::path&, double seconds, std::stop_token) {
            std::lock_guard lock(*mutex);
            times->push_back(seconds);
            return stillFor(seconds);
        };
    }
    FrameStepper::Source source() const { return FrameStepper::eachStill(still()); }
    std::vector<double> asked() const {
        std::lock_guard lock(*mutex);
        return *times;
    }
    static QImage stillFor(double seconds) {
        QImage image(2, 2, QImage::Format_RGB32);
        image.fill(Qt::black);
        image.setText("seconds", QString::number(seconds, 'g', 17));
        return image;
    }
    static double secondsOf(const QImage& image) { return image.text("seconds").toDouble(); }
};

} // namespace trellmoor::test
