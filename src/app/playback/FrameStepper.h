#pragma once

// Stills of single frames, for files the media framework cannot play or place exactly. The stepper's
// worker reads the file and answers the newest request; the request before it is dropped, and
// a request for a far-off time stops the read in progress. Between requests the thread reads ahead in
// the direction the requests travel, so the next step is usually already there. Results come back on
// the stepper's thread of creation.

#include "app/model/LatestRequestWorker.h"
#include "kit/base/FrameTime.h"

#include <QImage>
#include <QObject>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace trellmoor {

class FrameStepper : public QObject {
    Q_OBJECT
public:
    // The frames of one file, used only on the stepper's thread.
    class Reader {
    public:
        virtual ~Reader() = default;
        // The still of the frame that covers `seconds` from the file's start (the file's first frame for
        // times before it); null when no frame does (past the end). `direction` is where the requests
        // travel: 1 forward, -1 backward. May throw. Once `stop` is asked it may end early with anything.
        virtual QImage still(double seconds, int direction, std::stop_token stop) = 0;
        // A little work towards the stills that follow `seconds` in `direction`; false when there is
        // nothing left to do. Ends early once `stop` is asked.
        virtual bool readAhead(double, int, std::stop_token) { return false; }
        // Where the picture's first frame starts in the file, as the stills place its frames: on the
        // sound's timeline when it starts well after its sound, else counted from that frame. Nothing
        // for a picture that starts with the file.
        virtual FrameTime::PictureStart picturePlace() const { return {}; }
    };
    // Opens a file's frames; `closing` is asked when the stepper goes, to end a read that is stuck.
    // May throw: every still of that file is then null.
    using Source =
        std::function<std::unique_ptr<Reader>(const std::filesystem::path& url, std::stop_token closing)>;
    // One still at a time, for a source without a file of its own to keep open.
    using StillFunction =
        std::function<QImage(const std::filesystem::path& url, double seconds, std::stop_token stop)>;

    // The width of every still: the player shows stills, the still export makes full-size frames.
    static constexpr std::int64_t stillWidth = 960;
    // The height of a still of a width × height picture, as ffmpeg's `scale=960:-2` gives it: the
    // picture's proportions, rounded to an even number.
    static int stillHeight(int width, int height);
    // The still of the black shown before a picture that starts after its sound.
    static QImage blackStill(int width, int height);
    // The file decoded in this process with a bounded cache of stills (see StillDecoder); a file the
    // libraries cannot open goes to `ffmpegStills`.
    static Source decoder();
    // One ffmpeg run per still: the frame that covers the time asked for, as the decoder answers, with
    // a picture that starts after its sound placed as the decoder and the findings place it.
    static Source ffmpegStills();
    // A source that answers each still with one call of `still`.
    static Source eachStill(StillFunction still);

    FrameStepper(std::filesystem::path url, Source source, QObject* parent = nullptr);
    // Stops the read in progress and waits for the thread, which closes the file.
    ~FrameStepper() override;

    // Asks for the still at `seconds` and answers the request's number. A pending request is dropped;
    // a running one is stopped when the new time lies far from its own, else left to finish unseen
    // (what it read serves the new one).
    std::uint64_t request(double seconds);
    // Drops the pending request, stops the running one and the reading ahead; nothing more is
    // delivered for them.
    void cancel();

    // Times within this distance of a running request let it finish.
    static constexpr double nearSeconds = 1.0;

signals:
    // The still of request `id`: null when there is no frame there or the file cannot be read.
    // Overtaken and cancelled requests deliver nothing.
    void finished(std::uint64_t id, const QImage& image);
    // The file's picture starts after the file's start, where `picture` says (Reader::picturePlace);
    // told once, before the first still delivered, and only when it does.
    void pictureFound(trellmoor::FrameTime::PictureStart picture);

private:
    struct Job {
        std::uint64_t id = 0;
        double seconds = 0;
        int direction = 1;
    };
    // The still of `job`, and a step of reading ahead, as jobs of the worker.
    LatestRequestWorker::Delivery still(const Job& job, std::stop_token stop);
    LatestRequestWorker::Delivery readAhead(std::stop_token stop);
    void offerReadAhead();
    // Opens the file on the worker's first job, never on the thread that made the stepper: opening a
    // file may wait on the disk.
    void open();

    const std::filesystem::path url_;
    const Source source_;
    // The worker's jobs alone touch the reader, one at a time; it is let go on the worker's thread.
    std::unique_ptr<Reader> reader_;
    bool opened_ = false;
    // The picture's place has been handed over (worker's jobs only).
    bool placeTold_ = false;
    std::mutex mutex_;
    // The running job: a still at `runningSeconds_`, or reading ahead without it.
    bool running_ = false;
    std::optional<double> runningSeconds_;
    // Reading ahead of the newest still answered, in the direction of travel.
    bool readingAhead_ = false;
    double aheadSeconds_ = 0;
    int direction_ = 1;
    std::optional<double> lastSeconds_;
    std::uint64_t lastId_ = 0;
    std::uint64_t cancelledUpTo_ = 0;
    std::stop_source closing_;
    LatestRequestWorker worker_;
};

} // namespace trellmoor
