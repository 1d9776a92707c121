#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace trellmoor::test {

// How many child processes of this process run the program `name` right now (finished ones not yet
// reaped included).
int childProcessCount(const std::string& name);

// The process groups of this process's children running the program `name` right now: a child started
// in a group of its own leads it, and whatever it starts stays in it.
std::vector<pid_t> childGroups(const std::string& name);

// How many processes of the process group `group` run the program `name` right now (one killed and not
// yet reaped does not).
int groupProcessCount(pid_t group, const std::string& name);

// Whether a process of the process group `group` still runs (one killed and not yet reaped does not).
bool groupRuns(pid_t group);

// Waits at most `limit` for the child `pid` to end; a child still running then is killed (SIGKILL), so
// the wait always ends. Answers whether it ended by itself; `status` gets its wait status either way.
bool reap(pid_t pid, int& status, std::chrono::milliseconds limit);

// Counts this process's children running `name` every 2 ms on a thread of its own and keeps the peak.
class ChildSampler {
public:
    explicit ChildSampler(std::string name = "ffmpeg");
    ~ChildSampler();
    // Stops sampling and answers the peak.
    int finish();

private:
    const std::string name_;
    std::atomic<bool> done_ = false;
    std::atomic<int> peak_ = 0;
    std::thread thread_;
};

} // namespace trellmoor::test
