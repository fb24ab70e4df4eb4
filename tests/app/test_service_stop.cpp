// Stopping the server the way a service manager or a terminal does: the
// process is sent SIGTERM or SIGINT and must leave the way a closed window
// does, with every setting written back.
#include "support/simprocess.h"
#include "support/testpaths.h"
#include "support/waituntil.h"
#include <gtest/gtest.h>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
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
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    const QString file = config.path() + "/Talvenor/HalvexServer.conf";
    {
        QSettings seed(file, QSettings::IniFormat);
        seed.setValue("MainWindow/SdrIPAdr", 2130706433u);  // 127.0.0.1
        seed.setValue("MainWindow/SdrPort", uint(sim.Port()));
        seed.setValue("MainWindow/Port", uint(freeTcpPort()));
        seed.setValue("MainWindow/ListServer", "");
        seed.setValue("MainWindow/SNFilter", "kept as it was");
        seed.sync();
    }

    QProcess server;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", config.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    server.setProcessEnvironment(env);
    server.setProcessChannelMode(QProcess::MergedChannels);
    QByteArray log;
    QObject::connect(&server, &QProcess::readyRead, [&] { log += server.readAll(); });
    server.start(binDir() + "/HalvexServer", QStringList());
    ASSERT_TRUE(server.waitForStarted(10000));
    EXPECT_TRUE(waitUntil([&] { return log.contains("Sdr Running"); }, 60000)) << log.constData();

    ASSERT_EQ(::kill(pid_t(server.processId()), GetParam().signalNumber), 0);
    const bool finished = waitUntil([&] { return server.state() == QProcess::NotRunning; }, 60000);
    if (!finished) {
        server.kill();
        server.waitForFinished(5000);
    }
    ASSERT_TRUE(finished) << log.constData();
    EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(server.exitCode(), 0) << log.constData();
    EXPECT_TRUE(log.contains("Stop requested by signal")) << log.constData();

    // Every key of both groups is written, the seeded ones keep their values,
    // and the file stays private to its owner (it holds the passwords).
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
