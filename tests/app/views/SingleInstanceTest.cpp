/*
 * Runs several SingleInstance objects in one process against scratch sockets and lock files, in
 * place of separate programs. The socket path decides who can be reached and the lock path who
 * owns the data folder, so the tests share or vary the two independently. Being the running one
 * and holding the lock are separate answers, and both are checked.
 */
#include "app/views/SingleInstance.h"

#include "support/Media.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace trellmoor {
namespace {

namespace fs = std::filesystem;

// A socket file with nobody listening, as a crash leaves it.
void leaveStaleSocket(const fs::path& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    // Closing the descriptor does not remove the name that bind made, so the file stays with no
    // listener behind it.
    ASSERT_TRUE(fs::exists(path));
}

TEST(SingleInstance, AStaleSocketIsTakenOverAndALaterLaunchHandsItsFilesToTheRunningOne) {
    fs::path folder = test::scratchFolder("instance");
    const QString socket = QString::fromStdString((folder / "trellmoor.socket").string());
    const QString lock = QString::fromStdString((folder / "data" / "Trellmoor" / "trellmoor.lock").string());
    leaveStaleSocket(folder / "trellmoor.socket");

    SingleInstance running(socket, lock);
    ASSERT_EQ(running.claim({}, 2000), SingleInstance::Claim::running);
    EXPECT_TRUE(running.holdsLock());
    QSignalSpy arrived(&running, &SingleInstance::filesArrived);

    // The later launch blocks while it hands over, so it runs beside the event loop that answers it.
    const std::vector<fs::path> files = {"/media/Spot one.mov", "/media/caption\nfile.srt"};
    std::atomic<int> outcome{-1};
    std::thread later([&] {
        SingleInstance second(socket, lock);
        outcome = static_cast<int>(second.claim(files, 2000));
    });
    // The wait keeps this thread's event loop turning so that the running one can answer. It is an
    // EXPECT because an ASSERT would return past join, and destroying a joinable thread ends the
    // whole program.
    EXPECT_TRUE(QTest::qWaitFor([&] { return outcome != -1; }, 10000));
    later.join();
    EXPECT_EQ(outcome, static_cast<int>(SingleInstance::Claim::handedOver));
    ASSERT_EQ(arrived.count(), 1);
    // One path holds a space and the other a line break, so this fails if the transfer splits
    // names on either.
    EXPECT_EQ(arrived.front().front().value<std::vector<fs::path>>(), files);
}

TEST(SingleInstance, TheRunningOneHoldsTheDataFolderSoASecondCannotTakeItWhileItRuns) {
    fs::path folder = test::scratchFolder("instance");
    const QString lock = QString::fromStdString((folder / "trellmoor.lock").string());
    auto first =
        std::make_unique<SingleInstance>(QString::fromStdString((folder / "a.socket").string()), lock);
    ASSERT_EQ(first->claim({}, 1000), SingleInstance::Claim::running);
    // Nobody answers on this socket: after its patience the second runs, but without the lock.
    SingleInstance second(QString::fromStdString((folder / "b.socket").string()), lock);
    EXPECT_EQ(second.claim({}, 300), SingleInstance::Claim::running);
    EXPECT_FALSE(second.holdsLock());
    // Destroying the first frees the lock; the second is still alive but never got it, so the
    // third can.
    first.reset();
    SingleInstance third(QString::fromStdString((folder / "c.socket").string()), lock);
    EXPECT_EQ(third.claim({}, 300), SingleInstance::Claim::running);
    EXPECT_TRUE(third.holdsLock());
}

} // namespace
} // namespace trellmoor
