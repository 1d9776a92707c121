#include "support/Wait.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <thread>

namespace trellmoor::test {

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout,
             std::chrono::milliseconds poll) {
    const auto giveUp = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= giveUp)
            return done();
        // Only the thread that owns the application runs its event loop.
        QCoreApplication* application = QCoreApplication::instance();
        if (application && application->thread() == QThread::currentThread()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, int(poll.count()));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        std::this_thread::sleep_for(poll);
    }
    return true;
}

} // namespace trellmoor::test
