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

// Waits as waitFor does, but never runs the event loop: the calling thread stays held up, as a main thread
// busy with long work would, until `done` holds or `timeout` passes; answers done(). For tests of what a
// held-up main thread finds when it comes back.
bool holdUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5),
               std::chrono::milliseconds poll = std::chrono::milliseconds(2));

// Runs every event already queued on the application's loop: a sentinel queued behind them has run when
// it answers true. What a test queued (or a joined thread queued) before the call has then arrived, so
// "nothing happened" is shown by an event, not by a pause.
bool runQueued(std::chrono::milliseconds timeout = std::chrono::seconds(5));

} // namespace trellmoor::test
