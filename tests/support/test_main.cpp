// Shared entry of every test executable: a Qt application object for sockets,
// timers and queued signals, then GoogleTest.
#include <gtest/gtest.h>
#ifdef HALVEX_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#include "app/leaksuppressions.h"

int main(int argc, char** argv)
{
    // Test discovery runs the binary at build time without the test environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
