/*
 * Finds processes by reading /proc, ends a child within a time limit, and tracks how many children
 * run at once. The four queries share one walk over /proc and differ only in what they match:
 * parent and name, group and name, or group alone. Each walk reads processes one after another, so
 * a result is a snapshot that may already be out of date. The sampler repeats the child count on
 * its own thread until it is told to finish.
 */
#include "support/Processes.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace trellmoor::test {

namespace {

struct ProcessStat {
    std::string name;
    std::string state;
    long parent = 0;
    long group = 0;
};

// Calls `each` with every process's /proc stat line, read up to its group.
void forEachProcess(const std::function<void(const ProcessStat&)>& each) {
    // With an error code given, a /proc that cannot be opened yields no entries instead of
    // throwing.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        std::ifstream file(entry.path() / "stat");
        std::string stat;
        if (!file || !std::getline(file, stat))
            continue;
        // "pid (comm) state ppid pgrp ...": the name may hold spaces, so it is read up to the last ')'.
        auto open = stat.find('(');
        auto close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open)
            continue;
        ProcessStat process;
        // For "12 (ab) S 3 12", open is 3 and close is 6, so the length is 2 and the name is "ab".
        process.name = stat.substr(open + 1, close - open - 1);
        std::istringstream rest(stat.substr(close + 1));
        rest >> process.state >> process.parent >> process.group;
        each(process);
    }
}

} // namespace

int childProcessCount(const std::string& name) {
    int count = 0;
    forEachProcess([&](const ProcessStat& process) {
        if (process.parent == static_cast<long>(::getpid()) && process.name == name)
            ++count;
    });
    return count;
}

std::vector<pid_t> childGroups(const std::string& name) {
    std::vector<pid_t> groups;
    forEachProcess([&](const ProcessStat& process) {
        if (process.parent == static_cast<long>(::getpid()) && process.name == name)
            groups.push_back(static_cast<pid_t>(process.group));
    });
    return groups;
}

int groupProcessCount(pid_t group, const std::string& name) {
    int count = 0;
    forEachProcess([&](const ProcessStat& process) {
        if (process.group == static_cast<long>(group) && process.name == name && process.state != "Z")
            ++count;
    });
    return count;
}

bool groupRuns(pid_t group) {
    bool runs = false;
    forEachProcess([&](const ProcessStat& process) {
        runs = runs || (process.group == static_cast<long>(group) && process.state != "Z");
    });
    return runs;
}

bool reap(pid_t pid, int& status, std::chrono::milliseconds limit) {
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid)
            return true;
        if (ended < 0 && errno != EINTR)
            return false;
        // Checked after the poll, so even a limit of zero collects a child that has already ended.
        if (std::chrono::steady_clock::now() >= giveUp)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::kill(pid, SIGKILL);
    // A killed child ends at once; only its exit is left to collect.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return false;
}

// The thread starts during construction and reads the other members, so thread_ must stay declared
// last.
ChildSampler::ChildSampler(std::string name)
    : name_(std::move(name)), thread_([this] {
          while (!done_) {
              // Only this thread writes peak_, so a separate load and store lose no update.
              peak_ = std::max(peak_.load(), childProcessCount(name_));
              std::this_thread::sleep_for(std::chrono::milliseconds(2));
          }
      }) {}

ChildSampler::~ChildSampler() {
    finish();
}

// May be called again, as the destructor does: the thread is then no longer joinable and the same
// peak is returned.
int ChildSampler::finish() {
    done_ = true;
    if (thread_.joinable())
        thread_.join();
    return peak_;
}

} // namespace trellmoor::test
