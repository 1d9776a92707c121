#include "support/Processes.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace trellmoor::test {

int childProcessCount(const std::string& name) {
    int count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        std::ifstream file(entry.path() / "stat");
        std::string stat;
        if (!file || !std::getline(file, stat))
            continue;
        // "pid (comm) state ppid ...": the name may hold spaces, so it is read up to the last ')'.
        auto open = stat.find('(');
        auto close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open)
            continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        long parent = 0;
        rest >> state >> parent;
        if (parent == static_cast<long>(::getpid()) && stat.substr(open + 1, close - open - 1) == name)
            ++count;
    }
    return count;
}

ChildSampler::ChildSampler(std::string name)
    : name_(std::move(name)), thread_([this] {
          while (!done_) {
              peak_ = std::max(peak_.load(), childProcessCount(name_));
              std::this_thread::sleep_for(std::chrono::milliseconds(2));
          }
      }) {}

ChildSampler::~ChildSampler() {
    finish();
}

int ChildSampler::finish() {
    done_ = true;
    if (thread_.joinable())
        thread_.join();
    return peak_;
}

} // namespace trellmoor::test
