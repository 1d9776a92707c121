#pragma once

// Work where only the newest request matters (a still to show, a scope frame, the live picture): one
// job at a time on a thread the worker owns. A job handed in while another waits replaces it unread.
// Each job runs with a stop source of its own, which the owner asks when a newer request makes the
// running one pointless, and which the worker asks when it closes. A job hands back what to do with its
// result; that runs queued on the owner's thread, and is dropped with the owner's events once the owner
// is gone. The worker is a member of its owner and closes in the owner's destructor (or its own): it
// stops the running job and joins the thread, so no job outlives the owner.

#include <QObject>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

namespace trellmoor {

class LatestRequestWorker {
public:
    // Runs on the owner's thread; empty for nothing to deliver.
    using Delivery = std::function<void()>;
    // Runs on the worker's thread. Once `stop` is asked it may end early and deliver nothing.
    using Job = std::function<Delivery(std::stop_token stop)>;

    explicit LatestRequestWorker(QObject* owner);
    ~LatestRequestWorker();
    LatestRequestWorker(const LatestRequestWorker&) = delete;
    LatestRequestWorker& operator=(const LatestRequestWorker&) = delete;

    // Hands in the newest job; one still waiting is dropped. With `stopRunning` the running job is asked
    // to stop, else it is left to finish. Any thread; ignored once closed.
    void submit(Job job, bool stopRunning = false);
    // Hands in `job` only when none waits: work worth doing while nothing newer is asked. False when a
    // job waits or the worker is closed. Any thread, the worker's own included.
    bool offer(Job job);
    // Drops the job that waits.
    void dropPending();
    // Asks the running job to stop; the jobs after it run as usual.
    void stopRunning();
    // Drops the waiting job, stops the running one and joins the thread. `last` runs on the worker's
    // thread before it ends, to let go there what the jobs kept. Later calls do nothing.
    void close(std::function<void()> last = {});

    // The worker's thread (its processor time is measured by the benchmark).
    std::thread::native_handle_type nativeHandle() { return thread_.native_handle(); }

private:
    void loop(std::stop_token quit);

    QObject* const owner_;
    std::mutex lock_;
    std::condition_variable_any wake_;
    std::optional<Job> pending_;
    // The stop of the running job.
    std::optional<std::stop_source> running_;
    std::function<void()> last_;
    bool closed_ = false;
    // Last, so that it starts after the state above exists.
    std::jthread thread_;
};

} // namespace trellmoor
