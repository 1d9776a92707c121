#include "support/TestHome.h"

#include "support/Media.h"

#include <QSettings>
#include <QString>
#include <QtGlobal>

#include <gtest/gtest.h>

namespace trellmoor::test {

namespace {

// Qt reads XDG_DATA_HOME and XDG_CONFIG_HOME on every call for the standard folders, but works out the
// settings' user folder once per process, so that is set for each test too.
void moveToFreshHome() {
    const QByteArray data = QByteArray::fromStdString(scratchFolder("data").string());
    const QByteArray config = QByteArray::fromStdString(scratchFolder("config").string());
    qputenv("XDG_DATA_HOME", data);
    qputenv("XDG_CONFIG_HOME", config);
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, QString::fromLocal8Bit(config));
}

class FreshHomeForEachTest : public ::testing::EmptyTestEventListener {
    // Runs before the test's fixture is made.
    void OnTestStart(const ::testing::TestInfo&) override { moveToFreshHome(); }
};

} // namespace

void giveEachTestItsOwnHome() {
    moveToFreshHome();
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshHomeForEachTest);
}

} // namespace trellmoor::test
