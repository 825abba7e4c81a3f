// Shared main of the test programs: a QApplication (offscreen under CTest) around GoogleTest, and a
// private temporary root of the program's own so tests never touch the user's folders.
#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "platform/PrivateTemp.h"

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir root;
    if (!root.isValid())
        return 3;
    zk::platform::setPrivateTempRootOverride(root.path() + QStringLiteral("/private"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
