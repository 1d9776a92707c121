// Qt's main thread stays the program's own when pictures are decoded on threads that end first: Qt
// keeps its image-format plugins on its main thread until the program exits, and a main thread that
// has ended leaves them pointing into freed memory, which corrupts the heap as the program exits.

#include "support/Media.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>

#include <cstdlib>
#include <thread>

using namespace trellmoor;

namespace {

bool mainThreadTaken = false;

void noteMessage(QtMsgType, const QMessageLogContext&, const QString& message) {
    if (message.contains(QStringLiteral("main() thread")))
        mainThreadTaken = true;
}

// Decodes `frame` on a thread that ends, then makes the application object; exits 0 when Qt took this
// thread for its main thread, 1 when it took the ended one, 2 when the picture did not decode.
[[noreturn]] void decodeOnAnEndedThread(const std::filesystem::path& frame) {
    bool decoded = false;
    std::thread worker([&] { decoded = !QImage(QString::fromStdString(frame.string())).isNull(); });
    worker.join();
    qInstallMessageHandler(noteMessage);
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    // Qt warns when its application object is made on a thread other than the one it took for its main
    // thread.
    QCoreApplication application(argc, argv);
    std::_Exit(!decoded ? 2 : mainThreadTaken ? 1 : 0);
}

} // namespace

TEST(ImageFormats, APictureDecodedOnAnEndedThreadLeavesQtsMainThreadToTheProgram) {
    const std::filesystem::path frame = test::makeMedia(
        "image-formats-frame.png", {"-f", "lavfi", "-i", "testsrc2=size=64x36", "-frames:v", "1"});
    // In a fresh process, as the binary starts it: the first thread to use Qt is the one Qt keeps.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(decodeOnAnEndedThread(frame), ::testing::ExitedWithCode(0), "");
}
