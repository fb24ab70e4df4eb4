// The whole receive chain of the data processing worker, mode by mode:
// signals synthesised here at the receiver's rate go in as 24-bit datagrams,
// and the audio that reaches the client is measured by a DFT.
#include "dataprocessharness.h"

#include <gtest/gtest.h>
#include <random>

using namespace chaintest;

namespace {

enum class Sig { Am, Ssb, Fm, Psk };

struct ModeCase {
    const char* name;
    int mode;
    unsigned iqRate;
    int loCut, hiCut;
    Sig sig;
    double carrierHz;   // AM/FM carrier, SSB wanted tone (baseband Hz)
    double otherHz;     // SSB: tone on the other side, to be rejected (0: none)
    double deviation;   // FM peak deviation, Hz
    double expectHz;    // audio tone expected
    double minSnrDb;
    double minRejectDb;
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

std::vector<CplxSample> Synthesise(const ModeCase& c, double seconds, unsigned seed)
{
    const double fs = double(AD_RATE) / double(AD_RATE / c.iqRate);
    const size_t n = size_t(seconds * fs);
    std::vector<CplxSample> x(n);
    const double amp = 3000.0;
    for (size_t i = 0; i < n; i++) {
        const double t = double(i) / fs;
        const double mod = std::cos(K_2PI * std::fmod(1000.0 * t, 1.0));
        double a = amp, ph = K_2PI * std::fmod(c.carrierHz * t, 1.0);
        switch (c.sig) {
        case Sig::Am:
            a = amp * (1.0 + 0.5 * mod);
            break;
        case Sig::Fm:
            ph += c.deviation / 1000.0 * std::sin(K_2PI * std::fmod(1000.0 * t, 1.0));
            break;
        default:
            break;
        }
        x[i] = {float(a * std::cos(ph)), float(a * std::sin(ph))};
        if (c.sig == Sig::Ssb && c.otherHz != 0.0) {
            const double po = K_2PI * std::fmod(c.otherHz * t, 1.0);
            x[i].re += float(amp * std::cos(po));
            x[i].im += float(amp * std::sin(po));
        }
    }
    std::mt19937 gen(seed);
    std::normal_distribution<float> noise(0.0f, 10.0f);
    for (auto& s : x) {
        s.re += noise(gen);
        s.im += noise(gen);
    }
    return x;
}

class ChainMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ChainMode, ToneReachesTheClientAtItsFrequency)
{
    const ModeCase c = GetParam();
    Harness h;
    ASSERT_TRUE(h.Start(c.mode, c.iqRate));
    h.m_Dp.SetFilter(c.loCut, c.hiCut, 0);
    h.m_Dp.SetAgc(-100, 0, 200);
    h.m_Dp.SetSquelch(-160);
    ASSERT_TRUE(h.Feed(Synthesise(c, 1.3, 7)));

    const auto audio = h.m_Net.Audio();
    // 8000 samples per second of input, less the chain's start-up.
    ASSERT_GT(audio.size(), 9000u);
    EXPECT_LT(audio.size(), 10500u);
    for (const auto& b : h.m_Net.Blocks()) {
        EXPECT_FALSE(b.squelched);
        EXPECT_FALSE(b.iq);
    }
    const ToneMeasure m = MeasureTone(Tail(audio, 4000), 8000.0);
    std::printf("[ measured ] %s: peak %.1f Hz, SNR %.1f dB", c.name, m.peakHz, m.snrDb);
    EXPECT_NEAR(m.peakHz, c.expectHz, 2.0);
    EXPECT_GT(m.snrDb, c.minSnrDb);
    if (c.otherHz != 0.0) {
        const double reject = 10.0 * std::log10(m.powerAt(c.expectHz) / m.powerAt(std::fabs(c.otherHz)));
        std::printf(", other side %.1f dB down", reject);
        EXPECT_GT(reject, c.minRejectDb);
    }
    std::printf("\n");
}

INSTANTIATE_TEST_SUITE_P(
    DataProcess, ChainMode,
    ::testing::Values(
        ModeCase{"AM_240240", AM, 240240, -2500, 2500, Sig::Am, 150.0, 0.0, 0.0, 1000.0, 45.0, 0.0},
        ModeCase{"AM_2000000", AM, 2000000, -2500, 2500, Sig::Am, -220.0, 0.0, 0.0, 1000.0, 50.0, 0.0},
        ModeCase{"SAM_240240", SAM, 240240, -2500, 2500, Sig::Am, 150.0, 0.0, 0.0, 1000.0, 45.0, 0.0},
        ModeCase{"SAM_2000000", SAM, 2000000, -2500, 2500, Sig::Am, -220.0, 0.0, 0.0, 1000.0, 50.0, 0.0},
        ModeCase{"USB_240240", USB, 240240, 300, 2800, Sig::Ssb, 1000.0, -1500.0, 0.0, 1000.0, 55.0, 40.0},
        ModeCase{"USB_2000000", USB, 2000000, 300, 2800, Sig::Ssb, 1700.0, -2200.0, 0.0, 1700.0, 60.0, 40.0},
        ModeCase{"LSB_240240", LSB, 240240, -2800, -300, Sig::Ssb, -1000.0, 1500.0, 0.0, 1000.0, 55.0, 40.0},
        ModeCase{"LSB_2000000", LSB, 2000000, -2800, -300, Sig::Ssb, -1700.0, 2200.0, 0.0, 1700.0, 60.0, 40.0},
        ModeCase{"CWU_240240", CWU, 240240, 500, 900, Sig::Ssb, 700.0, -800.0, 0.0, 700.0, 60.0, 40.0},
        ModeCase{"DSB_240240", DSB, 240240, -2800, 2800, Sig::Ssb, 1200.0, 0.0, 0.0, 1200.0, 50.0, 0.0},
        ModeCase{"FM_240240", FM, 240240, -6000, 6000, Sig::Fm, 300.0, 0.0, 3000.0, 1000.0, 40.0, 0.0},
        ModeCase{"FM_2000000", FM, 2000000, -6000, 6000, Sig::Fm, -400.0, 0.0, 3000.0, 1000.0, 40.0, 0.0},
        ModeCase{"WFM_2000000", WFM, 2000000, 0, 0, Sig::Fm, 5000.0, 0.0, 50000.0, 1000.0, 65.0, 0.0},
        ModeCase{"WFM_250000", WFM, 250000, 0, 0, Sig::Fm, -3000.0, 0.0, 50000.0, 1000.0, 65.0, 0.0},
        ModeCase{"WAM_2000000", WAM, 2000000, 0, 0, Sig::Am, 2000.0, 0.0, 0.0, 1000.0, 50.0, 0.0},
        ModeCase{"WAM_250000", WAM, 250000, 0, 0, Sig::Am, -1000.0, 0.0, 0.0, 1000.0, 45.0, 0.0}),
    [](const auto& info) { return std::string(info.param.name); });

// RAW: the filtered I/Q at 16000 complex samples per second, positive and
// negative frequencies kept apart; the monitor gets silence.
TEST(DataProcessRaw, ComplexOutputAt16000)
{
    Harness h;
    ASSERT_TRUE(h.Start(RAW, 240240));
    h.m_Dp.SetFilter(-2500, 2500, 0);
    h.m_Dp.SetAgc(-100, 0, 200);
    const double fs = double(AD_RATE) / 333.0;
    auto x = Tone(3000.0, 1300.0, fs, size_t(1.3 * fs));
    ASSERT_TRUE(h.Feed(x));

    const auto iq = h.m_Net.Iq();
    EXPECT_TRUE(h.m_Net.Audio().empty());
    for (const auto& b : h.m_Net.Blocks())
        EXPECT_TRUE(b.iq);
    // 16000 per second of input, less the start-up.
    ASSERT_GT(iq.size(), 18000u);
    EXPECT_LT(iq.size(), 21000u);
    // Complex DFT of the last 8000 samples at +1300 and -1300 Hz, and the
    // total power: the tone is at +1300 and holds nearly all of it.
    const size_t len = 8000;
    auto power = [&](double f) {
        std::complex<double> acc = 0.0;
        for (size_t i = 0; i < len; i++) {
            const auto& s = iq[iq.size() - len + i];
            const double w = 0.5 - 0.5 * std::cos(K_2PI * double(i) / double(len));
            acc += w * std::complex<double>(s.re, s.im) * std::polar(1.0, -K_2PI * f * double(i) / 16000.0);
        }
        return std::norm(acc);
    };
    double total = 0.0;
    for (size_t i = 0; i < len; i++) {
        const auto& s = iq[iq.size() - len + i];
        total += double(s.re) * s.re + double(s.im) * s.im;
    }
    const double plus = power(1300.0), minus = power(-1300.0);
    // A Hann-windowed tone of amplitude A gives |A len / 2|^2 in its bin.
    const double amp = std::sqrt(plus) / (len / 2.0);
    std::printf("[ measured ] RAW: +1300 Hz amplitude %.0f, -1300 Hz %.1f dB down\n", amp,
                10.0 * std::log10(plus / minus));
    EXPECT_GT(10.0 * std::log10(plus / minus), 50.0);
    EXPECT_NEAR(amp * amp, total / len, 0.05 * total / len);
}

} // namespace
