// Shared main of the test programs: a QApplication (offscreen under CTest) around GoogleTest, and a
// private temporary root, user defaults and keychain of the program's own, so tests never touch the
// user's folders, settings or secrets.
#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "platform/Keychain.h"
#include "platform/PrivateTemp.h"
#include "platform/Settings.h"
#include "tests/support/TestSupport.h"

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir root;
    if (!root.isValid())
        return 3;
    zk::test::isolatePlatform(root.path());
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    zk::platform::setStandardSettings(nullptr);
    zk::platform::setCurrentSecretStore(nullptr);
    return result;
}
