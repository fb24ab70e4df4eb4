/*
 * Checks the application name and log path MainWindow derives from an executable path, for .exe
 * suffixes in either letter case.
 */
#include "app/mainwindow.h"
#include <gtest/gtest.h>

namespace {

TEST(MainWindowPaths, AppNameAndLogPath)
{
    // With .exe inside the name, the app name loses it while the log path keeps the whole file
    // name and adds .log.
    const struct { const char* exe; const char* name; const char* log; } cases[] = {
        {"/opt/halvex/HalvexServer", "HalvexServer", "/opt/halvex/HalvexServer.log"},
        {"/opt/halvex/HalvexServer.exe", "HalvexServer", "/opt/halvex/HalvexServer.log"},
        {"/opt/halvex/HalvexServer.EXE", "HalvexServer", "/opt/halvex/HalvexServer.log"},
        {"/opt/halvex/Halvex.exeServer", "HalvexServer", "/opt/halvex/Halvex.exeServer.log"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exe);
        EXPECT_EQ(MainWindow::AppNameFromPath(c.exe), QString(c.name));
        EXPECT_EQ(MainWindow::LogPathFromPath(c.exe), QString(c.log));
        EXPECT_NE(MainWindow::LogPathFromPath(c.exe), QString(c.exe));
    }
}

} // namespace
