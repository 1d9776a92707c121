#include "support/TestProcessors.h"

#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace trellmoor::test {

namespace {

// CTest names what it gave a test in CTEST_RESOURCE_GROUP_<i> (the kind, "cpus") and
// CTEST_RESOURCE_GROUP_<i>_CPUS ("id:3,slots:1"); the id counts the processors this process may use.
int processorGiven() {
    const char* count = std::getenv("CTEST_RESOURCE_GROUP_COUNT");
    if (!count)
        return -1;
    for (int group = 0, groups = std::atoi(count); group < groups; ++group) {
        const std::string name = "CTEST_RESOURCE_GROUP_" + std::to_string(group);
        const char* kind = std::getenv(name.c_str());
        if (!kind || std::string(kind) != "cpus")
            continue;
        const char* given = std::getenv((name + "_CPUS").c_str());
        int id = -1;
        if (given && std::sscanf(given, "id:%d", &id) == 1 && id >= 0)
            return id;
    }
    return -1;
}

} // namespace

void keepToTheProcessorGiven() {
    const int id = processorGiven();
    if (id < 0)
        return;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof(allowed), &allowed) != 0 || id >= CPU_COUNT(&allowed))
        return;
    // The id-th processor of those allowed, so that a machine that gives the build some of its cores
    // (a container's processor set) is counted from its own first.
    for (int cpu = 0, seen = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed))
            continue;
        if (seen++ == id) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            ::sched_setaffinity(0, sizeof(one), &one);
            return;
        }
    }
}

} // namespace trellmoor::test
