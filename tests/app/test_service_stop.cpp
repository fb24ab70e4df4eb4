// Stopping the server the way a service manager or a terminal does: the
// process is sent SIGTERM or SIGINT and must leave the way a closed window
// does, with every setting written back.
#include "support/serverprocess.h"
#include "support/simprocess.h"
#include "support/waituntil.h"
#include <gtest/gtest.h>
#include <QFile>
#include <QSettings>
#include <csignal>

namespace {

struct StopCase {
    const char* name;
    int signalNumber;
};

class ServiceStop : public ::testing::TestWithParam<StopCase>
{
};

TEST_P(ServiceStop, SignalClosesCleanlyAndSavesEverySetting)
{
    SimProcess sim;
    ASSERT_TRUE(sim.Started());
    ServerProcess server(sim.Port(), {{"SNFilter", "kept as it was"}});
    ASSERT_TRUE(server.Started());
    EXPECT_TRUE(server.WaitFor("Sdr Running", 60000)) << qPrintable(server.Output());

    ASSERT_EQ(::kill(pid_t(server.Pid()), GetParam().signalNumber), 0);
    const bool finished = waitUntil([&] { return !server.Running(); }, 60000);
    // Stop() only collects the exit code of a server that went by itself.
    const bool cleanExit = server.Stop();
    ASSERT_TRUE(finished) << qPrintable(server.Output());
    EXPECT_TRUE(cleanExit) << qPrintable(server.Output());
    EXPECT_EQ(server.ExitCode(), 0);
    EXPECT_TRUE(server.Output().contains("Stop requested by signal")) << qPrintable(server.Output());

    // Every key of both groups is written, the seeded ones keep their values,
    // and the file stays private to its owner (it holds the passwords).
    const QString file = server.SettingsFile();
    QSettings saved(file, QSettings::IniFormat);
    for (const char* key : {"MainWindow/state", "MainWindow/CenterFrequency", "MainWindow/DemodMode",
                            "MainWindow/TxPassword", "MainWindow/Lon", "ExtRadio/ExtRadioIndex", "ExtRadio/IcomAdr"})
        EXPECT_TRUE(saved.contains(key)) << key;
    EXPECT_EQ(saved.value("MainWindow/SdrPort").toUInt(), uint(sim.Port()));
    EXPECT_EQ(saved.value("MainWindow/SNFilter").toString(), QString("kept as it was"));
    EXPECT_EQ(QFile::permissions(file) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
}

INSTANTIATE_TEST_SUITE_P(Signals, ServiceStop,
                         ::testing::Values(StopCase{"Term", SIGTERM}, StopCase{"Int", SIGINT}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

} // namespace
