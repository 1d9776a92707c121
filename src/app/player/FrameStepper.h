#pragma once

// Stills of single frames decoded by ffmpeg, for files the media framework cannot play or place
// exactly. One extraction runs at a time on a thread the stepper owns; the newest request waits as the
// single pending one, and a request that is superseded while it runs is killed with its ffmpeg, so a
// held arrow key never piles up processes. Results come back on the stepper's thread of creation.

#include <QImage>
#include <QObject>

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

namespace trellmoor {

class FrameStepper : public QObject {
    Q_OBJECT
public:
    // Decodes the frame at a time into an image; a null image when there is none. May throw; a stop
    // must end it quickly (the real one kills ffmpeg's process group).
    using Source =
        std::function<QImage(const std::filesystem::path& url, double seconds, std::stop_token stop)>;

    // The width of every still: the player shows stills, the still export makes full-size frames.
    static constexpr std::int64_t stillWidth = 960;
    // ffmpeg's frame at `seconds`, `stillWidth` pixels wide.
    static Source ffmpegSource();

    FrameStepper(std::filesystem::path url, Source source, QObject* parent = nullptr);
    // Kills a running extraction and waits for its thread, which then only has the child to reap.
    ~FrameStepper() override;

    // Asks for the still at `seconds` and answers the request's number. A pending request is dropped,
    // a running one is killed.
    std::uint64_t request(double seconds);
    // Drops the pending request and kills the running one; nothing more is delivered for them.
    void cancel();

signals:
    // The still of request `id`: null when ffmpeg failed or wrote nothing. Overtaken and cancelled
    // requests deliver nothing.
    void finished(std::uint64_t id, const QImage& image);

private:
    struct Job {
        std::uint64_t id = 0;
        double seconds = 0;
    };
    void run();

    const std::filesystem::path url_;
    const Source source_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<Job> pending_;
    std::optional<std::stop_source> running_;
    std::uint64_t lastId_ = 0;
    std::uint64_t cancelledUpTo_ = 0;
    bool quitting_ = false;
    std::thread thread_;
};

} // namespace trellmoor
