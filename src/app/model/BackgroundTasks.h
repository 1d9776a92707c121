#pragma once

// The threads the window model runs its background work on, and the one way their results come back.

#include "kit/review/Workspace.h"

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

namespace trellmoor {

// Hands jobs from any thread to the main thread of one object. Once the owner closes it (first thing in
// its destructor) every later job is dropped; jobs already posted are dropped with the object's events.
class MainThreadMailbox {
public:
    explicit MainThreadMailbox(QObject* target) : target_(target) {}

    void close();
    // Queues `job` to run on the target's thread; false when closed.
    bool post(std::function<void()> job);

private:
    std::mutex lock_;
    QObject* target_;
};

// One thread per task, each with its own stop token. Threads are joined when their owner reaps them
// after they reported back, or when the owner is destroyed, which first stops every task: stopping ends
// any ffmpeg the task runs, so the join is short.
class TaskThreads {
public:
    using TaskID = std::uint64_t;

    TaskThreads() = default;
    ~TaskThreads();
    TaskThreads(const TaskThreads&) = delete;
    TaskThreads& operator=(const TaskThreads&) = delete;

    TaskID start(std::function<void(std::stop_token)> work);
    // Asks one task to stop; it still reports back.
    void stop(TaskID task);
    // Joins the threads whose work has returned.
    void reap();
    std::size_t count() const { return tasks_.size(); }

private:
    struct Task {
        std::thread thread;
        std::stop_source stop;
        std::shared_ptr<std::atomic<bool>> finished = std::make_shared<std::atomic<bool>>(false);
    };
    std::map<TaskID, Task> tasks_;
    TaskID next_ = 1;
};

// Writes the workspace file on a thread of its own, so the main thread never waits for the disk. A save
// handed in while another is written replaces any that still waits, so the newest list is the one left
// on disk. The destructor writes what still waits before it returns. Each write's outcome goes to
// `written` on the writer's thread (nothing, or why it failed); the next change saves again.
class WorkspaceWriter {
public:
    explicit WorkspaceWriter(std::function<void(const std::optional<std::string>& failure)> written = {})
        : written_(std::move(written)) {}
    ~WorkspaceWriter();
    WorkspaceWriter(const WorkspaceWriter&) = delete;
    WorkspaceWriter& operator=(const WorkspaceWriter&) = delete;

    void save(Workspace workspace, std::filesystem::path file);

private:
    struct Job {
        Workspace workspace;
        std::filesystem::path file;
    };
    void loop();

    std::mutex lock_;
    std::condition_variable wake_;
    std::optional<Job> pending_;
    std::function<void(const std::optional<std::string>&)> written_;
    bool closing_ = false;
    std::thread thread_;
};

} // namespace trellmoor
