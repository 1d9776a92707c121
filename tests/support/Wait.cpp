/*
 * Polls a condition until it holds or a deadline passes. One shared loop serves both public waits,
 * which differ only in whether it may run events. The queued-event wait posts a sentinel, then
 * polls for it through the event-running wait.
 */
#include "support/Wait.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QThread>

#include <atomic>
#include <memory>
#include <thread>

namespace trellmoor::test {

namespace {

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout,
               std::chrono::milliseconds poll, bool runEvents) {
    const auto giveUp = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        // The condition gets a last look because it may have turned true since the loop's test; a
        // zero timeout thus tests it up to twice.
        if (std::chrono::steady_clock::now() >= giveUp)
            return done();
        // Only the thread that owns the application runs its event loop.
        QCoreApplication* application = QCoreApplication::instance();
        if (runEvents && application && application->thread() == QThread::currentThread()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, int(poll.count()));
            // processEvents can leave deleteLater objects pending outside a running event loop, so
            // they are flushed explicitly.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        std::this_thread::sleep_for(poll);
    }
    return true;
}

} // namespace

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout,
             std::chrono::milliseconds poll) {
    return waitUntil(done, timeout, poll, true);
}

bool holdUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout,
               std::chrono::milliseconds poll) {
    return waitUntil(done, timeout, poll, false);
}

bool runQueued(std::chrono::milliseconds timeout) {
    // The lambda shares ownership of the flag because after a timeout it may still be queued and
    // run once this function has returned.
    auto reached = std::make_shared<std::atomic<bool>>(false);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [reached] { reached->store(true); }, Qt::QueuedConnection);
    return waitFor([&] { return reached->load(); }, timeout);
}

} // namespace trellmoor::test
