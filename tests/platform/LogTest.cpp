#include <gtest/gtest.h>

#include "platform/Log.h"

using zk::platform::ScopedLogCapture;
using zk::platform::consoleLog;

TEST(LogSink, CapturesLinesVerbatimAndRestoresPrevious)
{
    ScopedLogCapture outer;
    {
        ScopedLogCapture inner;
        consoleLog(QStringLiteral("100% %@ %s %n\n"));
        ASSERT_EQ(inner.lines(), QStringList{QStringLiteral("100% %@ %s %n")});
    }
    consoleLog(QStringLiteral("after"));
    EXPECT_EQ(outer.lines(), QStringList{QStringLiteral("after")});
}
