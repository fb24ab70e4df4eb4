// The simulated receiver misbehaves on purpose; the server must drop the link,
// take it up again and serve a client as before.
#include "acceptance/levelprobe.h"
#include "acceptance/rig.h"
#include "acceptance/signalmeasure.h"
#include "support/waituntil.h"
#include <gtest/gtest.h>
#include <QTemporaryDir>
#include <cstdio>

using namespace acceptance;

namespace {

struct FaultCase {
    const char* name;
    QStringList simArgs;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class ReceiverFault : public ::testing::TestWithParam<FaultCase>
{
protected:
    void TearDown() override
    {
        const QString problem = m_Rig.Stop();
        EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
    }
    // Audio from a short client run: it succeeds and holds the sent tone.
    void ExpectAudio()
    {
        QTemporaryDir dir;
        const QString wav = dir.filePath("audio.wav");
        const ClientRun r = RunClient(m_Rig.server->ClientPort(), 2.5,
                                      {"--mode", "AM", "--filter", "-3000,3000,0", "--squelch", "-160", "--audio",
                                       "1", "--wav", wav});
        ASSERT_EQ(r.exitCode, 0) << r.Describe() << "--- server:\n" << m_Rig.server->Output().toStdString();
        EXPECT_GT(r.Value("audio samples"), 4000.0) << r.Describe();
        const WavData w = ReadWav(wav);
        ASSERT_TRUE(w.ok) << w.error.toStdString();
        const Tone t = MeasureTone(w.samples, 8000.0, 4000);
        EXPECT_NEAR(t.hz, 1000.0, 5.0);
    }
    Rig m_Rig;
};

TEST_P(ReceiverFault, LinkIsDroppedAndTakenUpAgain)
{
    const FaultCase c = GetParam();
    const QString failure = m_Rig.Start(QStringList{"--signal", "am", "--tone", "1000"} + c.simArgs,
                                        {{"FrequencySpan", 20000}, {"CenterFrequency", 7100000}});
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    ServerProcess& server = *m_Rig.server;
    const int dropsBefore = server.Count("Sdr Not Connected");
    ASSERT_TRUE(server.WaitFor("Sdr Not Connected", 60000, dropsBefore + 1)) << server.Output().toStdString();
    ASSERT_TRUE(server.WaitFor("Sdr Running", kServerRunningMs, 2)) << server.Output().toStdString();
    const QString out = server.Output();
    const int drop = out.indexOf("Sdr Not Connected", out.indexOf("Sdr Running"));
    ASSERT_GE(drop, 0);
    EXPECT_GE(out.indexOf("Sdr Running", drop), 0) << "running again after the drop";
    // The fault strikes again a while into each new link: the run fits before.
    ExpectAudio();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ReceiverFault,
    ::testing::Values(FaultCase{"SilentReceiver", {"--fault-silent-after", "4"}},
                      FaultCase{"ClosedLink", {"--fault-close-after", "8"}}),
    [](const auto& info) { return std::string(info.param.name); });

// An A/D overload report is no link failure: the link stays up, and the
// audio packets of the next moment carry the overload level.
TEST(ReceiverOverload, MarkedInTheStreamWithoutDroppingTheLink)
{
    Rig rig;
    const QString failure = rig.Start({"--signal", "am", "--tone", "1000", "--fault-overload-every", "1"},
                                      {{"FrequencySpan", 20000}, {"CenterFrequency", 7100000}});
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    const int disconnects = rig.server->Count("Listening on ");
    {
        LevelProbe probe(rig.server->ClientPort());
        ASSERT_TRUE(waitUntil([&] { return probe.OverloadPackets() >= 3 && probe.Packets() >= 60; }, 60000))
            << "packets " << probe.Packets() << ", marked " << probe.OverloadPackets();
        std::printf("[ measured ] %d audio packets, %d marked as overload\n", probe.Packets(),
                    probe.OverloadPackets());
        // The mark is short: most packets carry the signal's own level.
        EXPECT_LT(probe.OverloadPackets() * 2, probe.Packets());
    }
    // The probe has gone; the next client is let in once the server saw it go.
    ASSERT_TRUE(rig.server->WaitFor("Listening on ", 30000, disconnects + 1));
    const ClientRun r = RunClient(rig.server->ClientPort(), 2.5,
                                  {"--mode", "AM", "--filter", "-3000,3000,0", "--squelch", "-160", "--audio", "1"});
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_GT(r.Value("audio samples"), 4000.0) << r.Describe();
    const QString out = rig.server->Output();
    EXPECT_FALSE(out.mid(out.indexOf("Sdr Running")).contains("Sdr Not Connected")) << out.toStdString();
    EXPECT_EQ(rig.server->Count("Sdr Running"), 1);
    const QString problem = rig.Stop();
    EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
}

} // namespace
