// Each demodulator end to end: the simulated receiver sends a modulated tone,
// the server demodulates it and halvex-client records the audio it gets; the
// tone is found again in the WAV file at its frequency and well above the rest.
#include "acceptance/rig.h"
#include "acceptance/signalmeasure.h"
#include <gtest/gtest.h>
#include <QTemporaryDir>
#include <cstdio>

using namespace acceptance;

namespace {

struct ModeCase {
    const char* name;
    QStringList simArgs;
    int span;            // spectrum span setting; it sets the receiver's I/Q rate
    const char* mode;
    const char* filter;  // LO,HI,OFFSET
    double toneHz;
    double minSnrDb;  // about 10 dB under what G.711 coding leaves (36-39 dB measured)
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class Demodulation : public ::testing::TestWithParam<ModeCase>
{
protected:
    void TearDown() override
    {
        const QString problem = m_Rig.Stop();
        EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
    }
    Rig m_Rig;
};

TEST_P(Demodulation, ToneComesThroughAtItsFrequency)
{
    const ModeCase c = GetParam();
    const QString failure = m_Rig.Start(c.simArgs, {{"FrequencySpan", c.span}, {"CenterFrequency", 7100000}});
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    QTemporaryDir dir;
    const QString wav = dir.filePath("audio.wav");
    const ClientRun r = RunClient(m_Rig.server->ClientPort(), 3.5,
                                  {"--mode", c.mode, "--filter", c.filter, "--squelch", "-160", "--audio", "2",
                                   "--wav", wav});
    ASSERT_EQ(r.exitCode, 0) << r.Describe();
    const WavData w = ReadWav(wav);
    ASSERT_TRUE(w.ok) << w.error.toStdString();
    EXPECT_EQ(w.rate, 8000);
    // The first second holds the AGC's and the filters' settling.
    const Tone t = MeasureTone(w.samples, 8000.0, 8000);
    ASSERT_TRUE(t.ok) << "only " << w.samples.size() << " samples";
    std::printf("[ measured ] %s: %.2f Hz, SNR %.1f dB over %d samples\n", c.name, t.hz, t.snrDb, t.points);
    EXPECT_NEAR(t.hz, c.toneHz, 3.0);
    EXPECT_GT(t.snrDb, c.minSnrDb);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, Demodulation,
    ::testing::Values(
        ModeCase{"AM", {"--signal", "am", "--tone", "1000", "--offset", "400"}, 20000, "AM", "-3000,3000,0",
                 1000.0, 26.0},
        ModeCase{"USB", {"--signal", "usb", "--tone", "1500", "--offset", "0"}, 20000, "USB", "300,2800,0",
                 1500.0, 26.0},
        ModeCase{"NFM", {"--signal", "nfm", "--tone", "800", "--offset", "-1000"}, 20000, "FM", "-6000,6000,0",
                 800.0, 26.0},
        // A span for 250000 I/Q samples/s, an exact divider of the 80 MHz A/D
        // rate: the server takes the rate as A/D rate over a whole divider.
        ModeCase{"WFM", {"--signal", "wfm", "--tone", "1200", "--offset", "5000"}, 208334, "WFM", "-3000,3000,0",
                 1200.0, 26.0}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
