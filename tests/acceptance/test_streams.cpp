// Every audio coding and every I/Q rate end to end, one simulated receiver and
// one server per signal; halvex-client decodes what arrives and the test
// measures the decoded tone and counts the samples per second of data.
#include "acceptance/rig.h"
#include "acceptance/signalmeasure.h"
#include <gtest/gtest.h>
#include <QTemporaryDir>
#include <cstdio>

using namespace acceptance;

namespace {

class Streams : public ::testing::Test
{
protected:
    void TearDown() override
    {
        const QString problem = m_Rig.Stop();
        EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
    }
    Rig m_Rig;
    QTemporaryDir m_Dir;
};

struct AudioCase {
    int index;
    const char* name;
    int frame;        // samples per packet
    double seconds;   // the coarse formats have long frames: a little more time
    double minSnrDb;  // the coding noise sets it
};

TEST_F(Streams, EveryAudioCodingCarriesTheTone)
{
    const double toneHz = 1200.0;
    const QString failure = m_Rig.Start({"--signal", "usb", "--tone", "1200", "--offset", "0"},
                                        {{"FrequencySpan", 20000}, {"CenterFrequency", 7100000}});
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    // Bounds about 10 dB under the SNR measured for each coding (45, 36, 40,
    // 37, 30 and 23 dB).
    const AudioCase cases[] = {{1, "8-bit linear", 512, 3.5, 35.0},    {2, "G.711 mu-law", 512, 3.5, 26.0},
                               {3, "G.726 40 kbit/s", 768, 3.5, 30.0}, {4, "G.726 32 kbit/s", 1024, 3.5, 27.0},
                               {5, "G.726 24 kbit/s", 1280, 3.5, 20.0}, {6, "G.726 16 kbit/s", 2048, 4.0, 12.0}};
    for (const AudioCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString wav = m_Dir.filePath(QString("audio%1.wav").arg(c.index));
        const ClientRun r = RunClient(m_Rig.server->ClientPort(), c.seconds,
                                      {"--mode", "USB", "--filter", "300,2800,0", "--squelch", "-160", "--audio",
                                       QString::number(c.index), "--wav", wav});
        ASSERT_EQ(r.exitCode, 0) << r.Describe();
        const WavData w = ReadWav(wav);
        ASSERT_TRUE(w.ok) << w.error.toStdString();
        EXPECT_EQ(w.rate, 8000);
        EXPECT_EQ(double(w.samples.size()), r.Value("audio samples"));
        // Samples per second between the first packet's arrival and the last's:
        // the first packet's samples were made before that clock started.
        const double seconds = r.Value("data seconds");
        ASSERT_GT(seconds, 1.0) << r.Describe();
        const double rate = (double(w.samples.size()) - c.frame) / seconds;
        const Tone t = MeasureTone(w.samples, 8000.0, 8000);
        ASSERT_TRUE(t.ok) << "only " << w.samples.size() << " samples";
        std::printf("[ measured ] audio %d (%s): %.2f Hz, SNR %.1f dB, %.0f samples/s\n", c.index, c.name, t.hz,
                    t.snrDb, rate);
        EXPECT_NEAR(rate, 8000.0, 0.15 * 8000.0);
        EXPECT_NEAR(t.hz, toneHz, 3.0);
        EXPECT_GT(t.snrDb, c.minSnrDb);
    }
}

TEST_F(Streams, RawIqHoldsTheComplexToneAtEveryRate)
{
    // A carrier above the tuned centre: it must come out at a positive
    // frequency, inside the narrowest rate's band (500 pairs/s).
    const double toneHz = 150.0;
    const QString failure = m_Rig.Start({"--signal", "carrier", "--offset", "150"},
                                        {{"FrequencySpan", 20000}, {"CenterFrequency", 7100000}});
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    for (int index = 7; index <= 12; index++) {
        const int divider = 1 << (index - 7);
        const double pairRate = 16000.0 / divider;
        SCOPED_TRACE(QString("I/Q at 16000/%1").arg(divider).toStdString());
        // The slow rates need a few seconds for a useful transform.
        const double seconds = index <= 10 ? 3.0 : 4.0;
        const QString iqPath = m_Dir.filePath(QString("stream%1.iq").arg(index));
        const ClientRun r = RunClient(m_Rig.server->ClientPort(), seconds,
                                      {"--mode", "RAW", "--filter", "-5000,5000,0", "--squelch", "-160", "--audio",
                                       QString::number(index), "--iq", iqPath});
        ASSERT_EQ(r.exitCode, 0) << r.Describe();
        const auto iq = ReadIq(iqPath);
        EXPECT_EQ(double(iq.size()), r.Value("iq pairs"));
        const double dataSeconds = r.Value("data seconds");
        ASSERT_GT(dataSeconds, 1.0) << r.Describe();
        const double rate = (double(iq.size()) - 512.0) / dataSeconds;
        const Tone t = MeasureTone(iq, pairRate, size_t(pairRate));
        ASSERT_TRUE(t.ok) << "only " << iq.size() << " pairs";
        std::printf("[ measured ] audio %d (I/Q /%d): %.2f Hz, SNR %.1f dB, %.0f pairs/s over %d\n", index, divider,
                    t.hz, t.snrDb, rate, t.points);
        EXPECT_NEAR(rate, pairRate, 0.15 * pairRate);
        EXPECT_NEAR(t.hz, toneHz, 3.0);
        // 8-bit components leave about 43 dB.
        EXPECT_GT(t.snrDb, 33.0);
    }
}

TEST_F(Streams, Psk31TextReachesTheClient)
{
    const QString text = "HX TEST 73";
    const QString failure = m_Rig.Start({"--signal", "psk31", "--text", text, "--offset", "0"},
                                        {{"FrequencySpan", 20000}, {"CenterFrequency", 7100000}});
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    // The simulator repeats the text after 2 s of idle and 1 s of carrier, so
    // a whole copy falls into this run wherever in the cycle it starts.
    const ClientRun r = RunClient(m_Rig.server->ClientPort(), 11.0,
                                  {"--mode", "PSK", "--filter", "-1000,1000,0", "--squelch", "-160", "--audio", "0"});
    ASSERT_EQ(r.exitCode, 0) << r.Describe();
    std::printf("[ measured ] psk text \"%s\"\n", qPrintable(r.PskText()));
    EXPECT_TRUE(r.PskText().contains(text)) << r.Describe();
}

} // namespace
