#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace trellmoor::test {

// How many child processes of this process run the program `name` right now (finished ones not yet
// reaped included).
int childProcessCount(const std::string& name);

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
