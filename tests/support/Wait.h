#pragma once

#include <chrono>
#include <functional>

namespace trellmoor::test {

// Waits until `done` holds or `timeout` passes, and answers done(). While it waits, an application
// object's event loop keeps running (queued results reach their receivers, deferred deletions happen);
// without one it only looks again every `poll`. A test waits for what it expects this way, never for a
// fixed time.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5),
             std::chrono::milliseconds poll = std::chrono::milliseconds(2));

} // namespace trellmoor::test
