/*
 * Runs work off the main thread and brings results back through a queue. A task's work can post to
 * the mailbox, and the posted job then runs on the target's thread, where finished threads can be
 * reaped. The workspace writer instead keeps one thread, which sleeps on a condition variable
 * until a save or its destructor wakes it.
 */
#include "app/model/BackgroundTasks.h"

namespace trellmoor {

void MainThreadMailbox::close() {
    std::lock_guard guard(lock_);
    target_ = nullptr;
}

bool MainThreadMailbox::post(std::function<void()> job) {
    // The lock keeps the target alive while the job is queued: its destructor closes the box first.
    std::lock_guard guard(lock_);
    if (!target_)
        return false;
    // Queued even when the caller is already on the target's thread, so the job never runs under
    // lock_ and may itself post.
    return QMetaObject::invokeMethod(target_, std::move(job), Qt::QueuedConnection);
}

TaskThreads::~TaskThreads() {
    // Stop is requested of all tasks before the first join, so they wind down together instead of
    // one after another.
    for (auto& [id, task] : tasks_)
        task.stop.request_stop();
    for (auto& [id, task] : tasks_)
        if (task.thread.joinable())
            task.thread.join();
}

TaskThreads::TaskID TaskThreads::start(std::function<void(std::stop_token)> work) {
    TaskID id = next_++;
    Task& task = tasks_[id];
    task.thread = std::thread(
        [work = std::move(work), stop = task.stop.get_token(), finished = task.finished]() mutable {
            // An exception leaving the work would end the program, so the work must catch its own.
            work(stop);
            // What the work holds is let go here, so whoever joins the thread does not wait for it.
            work = nullptr;
            finished->store(true);
        });
    return id;
}

void TaskThreads::stop(TaskID task) {
    auto it = tasks_.find(task);
    if (it != tasks_.end())
        it->second.stop.request_stop();
}

void TaskThreads::reap() {
    for (auto it = tasks_.begin(); it != tasks_.end();) {
        // A thread that has posted its result but not yet returned is skipped here and stays for a
        // later reap or the destructor.
        if (it->second.finished->load()) {
            it->second.thread.join();
            it = tasks_.erase(it);
        } else {
            ++it;
        }
    }
}

WorkspaceWriter::~WorkspaceWriter() {
    {
        std::lock_guard guard(lock_);
        closing_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void WorkspaceWriter::save(Workspace workspace, std::filesystem::path file) {
    {
        std::lock_guard guard(lock_);
        pending_ = Job{std::move(workspace), std::move(file)};
        if (!thread_.joinable())
            thread_ = std::thread([this] { loop(); });
    }
    wake_.notify_all();
}

void WorkspaceWriter::loop() {
    std::unique_lock guard(lock_);
    for (;;) {
        wake_.wait(guard, [this] { return pending_ || closing_; });
        // Checked before closing_ matters, so a save handed in just before destruction is still
        // written.
        if (!pending_)
            return; // closing with nothing left to write
        Job job = std::move(*pending_);
        pending_.reset();
        // Released during the write, so save() can replace the waiting job without waiting for the
        // disk.
        guard.unlock();
        std::optional<std::string> failure;
        try {
            WorkspaceStore::save(job.workspace, job.file);
        } catch (const std::exception& error) {
            // The system's words, without the path in front.
            failure = error.what();
            const std::string prefix = job.file.string() + ": ";
            if (failure->rfind(prefix, 0) == 0)
                failure->erase(0, prefix.size());
        }
        if (written_)
            written_(failure);
        guard.lock();
    }
}

} // namespace trellmoor
