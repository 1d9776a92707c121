/*
 * Requests pass through a single waiting slot, and the running job has a stop source beside it;
 * one mutex guards both. Filling the slot wakes the loop, which moves the job out, runs it
 * unlocked and queues its delivery to the owner. Closing refuses further jobs, asks both the job
 * and the loop to stop, and waits while the loop runs the last callback on its way out.
 */
#include "app/model/LatestRequestWorker.h"

#include <QMetaObject>

namespace trellmoor {

LatestRequestWorker::LatestRequestWorker(QObject* owner)
    : owner_(owner), thread_([this](std::stop_token quit) { loop(quit); }) {}

LatestRequestWorker::~LatestRequestWorker() {
    close();
}

void LatestRequestWorker::submit(Job job, bool stopRunning) {
    {
        std::lock_guard guard(lock_);
        if (closed_)
            return;
        pending_ = std::move(job);
        if (stopRunning && running_)
            running_->request_stop();
    }
    wake_.notify_all();
}

bool LatestRequestWorker::offer(Job job) {
    {
        std::lock_guard guard(lock_);
        if (closed_ || pending_)
            return false;
        pending_ = std::move(job);
    }
    wake_.notify_all();
    return true;
}

void LatestRequestWorker::dropPending() {
    std::lock_guard guard(lock_);
    pending_.reset();
}

void LatestRequestWorker::stopRunning() {
    std::lock_guard guard(lock_);
    if (running_)
        running_->request_stop();
}

void LatestRequestWorker::close(std::function<void()> last) {
    {
        std::lock_guard guard(lock_);
        if (closed_)
            return;
        closed_ = true;
        pending_.reset();
        if (running_)
            running_->request_stop();
        last_ = std::move(last);
    }
    // By now `closed_` and `last_` are set, so the loop finds both when it leaves. The wait in
    // `loop` listens to this stop token, so the request wakes it without a notify.
    thread_.request_stop();
    if (thread_.joinable())
        thread_.join();
}

void LatestRequestWorker::loop(std::stop_token quit) {
    for (;;) {
        Job job;
        std::stop_token stop;
        {
            std::unique_lock guard(lock_);
            // The wait also returns when `quit` is asked, even with an empty slot, so the slot may
            // be read only after the check that follows.
            wake_.wait(guard, quit, [this] { return pending_.has_value(); });
            if (quit.stop_requested() || closed_)
                break;
            job = std::move(*pending_);
            pending_.reset();
            // Each job gets a new stop source, so a stop meant for the previous job cannot reach
            // this one. It is made under the same lock that empties the slot: other threads see
            // the job as either waiting or running.
            running_.emplace();
            stop = running_->get_token();
        }
        Delivery delivery;
        try {
            delivery = job(stop);
        } catch (...) {
            // A job that throws delivers nothing; the next request tries again.
        }
        // What the job holds is let go here, on its own thread.
        job = nullptr;
        bool closed;
        {
            std::lock_guard guard(lock_);
            running_.reset();
            closed = closed_;
        }
        if (delivery && !closed)
            // The owner is the call's context: a call still queued when the owner goes is dropped with it.
            QMetaObject::invokeMethod(owner_, std::move(delivery), Qt::QueuedConnection);
    }
    std::function<void()> last;
    {
        std::lock_guard guard(lock_);
        last = std::move(last_);
    }
    if (last)
        last();
}

} // namespace trellmoor
