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
    return QMetaObject::invokeMethod(target_, std::move(job), Qt::QueuedConnection);
}

TaskThreads::~TaskThreads() {
    for (auto& [id, task] : tasks_)
        task.stop.requestStop();
    for (auto& [id, task] : tasks_)
        if (task.thread.joinable())
            task.thread.join();
}

TaskThreads::TaskID TaskThreads::start(std::function<void(const StopToken&)> work) {
    TaskID id = next_++;
    Task& task = tasks_[id];
    task.thread = std::thread([work = std::move(work), stop = task.stop, finished = task.finished] {
        work(stop);
        finished->store(true);
    });
    return id;
}

void TaskThreads::stop(TaskID task) {
    auto it = tasks_.find(task);
    if (it != tasks_.end())
        it->second.stop.requestStop();
}

void TaskThreads::reap() {
    for (auto it = tasks_.begin(); it != tasks_.end();) {
        if (it->second.finished->load()) {
            it->second.thread.join();
            it = tasks_.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace trellmoor
