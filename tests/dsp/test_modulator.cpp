// CModulator: equaliser, test signals and every mode, measured on the 48000 Hz
// output with a direct DFT over whole periods (10 Hz bins) against analytic
// amplitudes.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "dsp/modulator.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kSkip = 400;      // 8000 Hz inputs dropped while the filters settle
constexpr int kLen = 4800;      // 48000 Hz outputs measured: 10 Hz bins

double Db(double x) { return 20.0 * std::log10(x); }

// Amplitude of the complex line at f (Hz, may be negative) in z[start..start+n).
double Line(const std::vector<CplxSample>& z, int start, int n, double f, double fs = 48000.0)
{
    std::complex<double> s = 0.0;
    for (int i = 0; i < n; ++i)
        s += std::complex<double>(z[start + i].re, z[start + i].im)
             * std::polar(1.0, -2.0 * kPi * f * i / fs);
    return std::abs(s) / n;
}

std::vector<float> Tone(int n, double f, double amp)
{
    std::vector<float> x(n);
    for (int i = 0; i < n; ++i)
        x[i] = static_cast<float>(amp * std::cos(2.0 * kPi * f * i / 8000.0));
    return x;
}

// Modulate and Shift as the worker does, in blocks of 160 (20 ms).
std::vector<CplxSample> Transmit(CModulator& m, std::vector<float> audio)
{
    std::vector<CplxSample> out(6 * audio.size() + 6);
    int written = 0;
    for (size_t i = 0; i < audio.size(); i += 160) {
        const int c = static_cast<int>(std::min<size_t>(160, audio.size() - i));
        const int k = m.Modulate(c, audio.data() + i, out.data() + written);
        m.Shift(k, out.data() + written);
        written += k;
    }
    out.resize(written);
    return out;
}

const int kN = kSkip + kLen / 6 + 10;   // inputs per run

} // namespace

TEST(ModulatorTest, DefaultEqualizerIsFlat)
{
    CModulator m;
    EXPECT_FLOAT_EQ(m.EqualizerGain(), 1.0f);
    std::mt19937 gen(3);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> x(2000), y(2000);
    for (auto& v : x)
        v = d(gen);
    EXPECT_EQ(m.Equalize(2000, x.data(), y.data()), 2000);
    for (int i = 0; i < 2000; ++i)
        ASSERT_NEAR(y[i], x[i], 1e-5) << i;   // float rounding of b = a
    CModulator fresh;
    fresh.Equalize(2000, x.data(), x.data());   // in place
    EXPECT_EQ(x, y);
}

TEST(ModulatorTest, BoostsLowerTheOutputGain)
{
    CModulator m;
    m.SetEqualizer(200, 6, 1000, 0, 2000, 3);
    EXPECT_NEAR(m.EqualizerGain(), 0.3548, 1e-4);
    m.SetEqualizer(200, -6, 1000, -20, 2000, 0);
    EXPECT_FLOAT_EQ(m.EqualizerGain(), 1.0f);
}

struct EqCase {
    const char* name;
    int f1, g1, f2, g2, f3, g3;
    double toneHz;          // 0 = constant, 4000 = alternating signs
    double expectDb;        // band gains plus the output gain
};

class ModulatorEqTest : public ::testing::TestWithParam<EqCase> {};

// A shelf reaches its full gain at DC (low) or at 4000 Hz (high); the peaking
// band has its gain at its centre; a band at 0 dB is transparent.
TEST_P(ModulatorEqTest, BandGains)
{
    const EqCase& c = GetParam();
    SCOPED_TRACE(c.name);
    CModulator m;
    m.SetEqualizer(c.f1, c.g1, c.f2, c.g2, c.f3, c.g3);
    const int n = 8000;
    std::vector<float> x(n), y(n);
    for (int i = 0; i < n; ++i)
        x[i] = static_cast<float>(0.5 * std::cos(2.0 * kPi * c.toneHz * i / 8000.0));
    m.Equalize(n, x.data(), y.data());
    // amplitude over the last 800 samples (whole periods of every tone used)
    std::complex<double> s = 0.0;
    for (int i = n - 800; i < n; ++i)
        s += static_cast<double>(y[i]) * std::polar(1.0, -2.0 * kPi * c.toneHz * i / 8000.0);
    const double scale = (c.toneHz == 0.0 || c.toneHz == 4000.0) ? 1.0 : 2.0;
    EXPECT_NEAR(Db(scale * std::abs(s) / 800 / 0.5), c.expectDb, 0.01);
}

INSTANTIATE_TEST_SUITE_P(Bands, ModulatorEqTest, ::testing::Values(
    EqCase{"low shelf cut at DC", 200, -6, 1000, 0, 2000, 0, 0.0, -6.0},
    EqCase{"low shelf boost at DC", 300, 9, 1000, 0, 2000, 0, 0.0, 0.0},
    EqCase{"low shelf leaves 4000 Hz", 200, -6, 1000, 0, 2000, 0, 4000.0, 0.0},
    EqCase{"peak cut at centre", 200, 0, 1000, -12, 2000, 0, 1000.0, -12.0},
    EqCase{"peak boost at centre", 200, 0, 1500, 5, 2000, 0, 1500.0, 0.0},
    EqCase{"high shelf cut at 4000 Hz", 200, 0, 1000, 0, 2000, -10, 4000.0, -10.0},
    EqCase{"high shelf boost, DC lowered", 200, 0, 1000, 0, 2500, 4, 0.0, -4.0},
    EqCase{"all three at DC", 200, -6, 1000, -12, 2000, 3, 0.0, -9.0},
    // Bands at 0 Hz, 4000 Hz and beyond would be unstable: left flat (the
    // output gain still counts their boosts).
    EqCase{"peak at 0 Hz is flat", 200, 0, 0, -12, 2000, 0, 1000.0, 0.0},
    EqCase{"low shelf at 4000 Hz is flat", 4000, -6, 1000, 0, 2000, 0, 0.0, 0.0},
    EqCase{"high shelf at 6000 Hz is flat", 200, 0, 1000, 0, 6000, 6, 4000.0, -6.0},
    EqCase{"negative frequency is flat", -300, 10, 1000, 0, 2000, 0, 1000.0, -10.0}));

TEST(ModulatorTest, ToneTestSignal)
{
    CModulator m;
    std::vector<float> x(3000, 0.3f);
    m.TestSource(3000, x.data());           // type 0: untouched
    EXPECT_EQ(x, std::vector<float>(3000, 0.3f));
    m.SetTestSignal(2, 1000);
    for (int part = 0; part < 3; ++part)
        m.TestSource(1000, x.data() + 1000 * part);
    for (int i = 0; i < 3000; ++i)
        // a 32-bit phase accumulator drifts by up to half an ulp of 2 pi per step
        ASSERT_NEAR(x[i], std::sin(kPi / 4 * i), 5e-4) << i;
    m.SetTestSignal(2, 1000);               // restarts at sin(0)
    m.TestSource(2, x.data());
    EXPECT_EQ(x[0], 0.0f);
    EXPECT_NEAR(x[1], std::sqrt(0.5), 1e-6);
}

TEST(ModulatorTest, NoiseTestSignalIsGaussianWithSigmaOneTenth)
{
    CModulator m;
    m.SetTestSignal(1, 0);
    std::vector<float> x(40000);
    m.TestSource(40000, x.data());
    double sum = 0, sq = 0, q4 = 0;
    int beyond2 = 0;
    for (float v : x) {
        sum += v;
        sq += v * v;
        q4 += static_cast<double>(v) * v * v * v;
        beyond2 += std::fabs(v) > 0.2f;
    }
    const double mean = sum / x.size(), var = sq / x.size();
    EXPECT_NEAR(mean, 0.0, 0.002);
    EXPECT_NEAR(std::sqrt(var), 0.1, 0.002);
    EXPECT_NEAR(q4 / x.size() / (var * var), 3.0, 0.15);          // Gaussian kurtosis
    EXPECT_NEAR(static_cast<double>(beyond2) / x.size(), 0.0455, 0.004);
}

struct SsbCase {
    int mode;
    double toneHz;
    double wantHz;      // line expected (0: none)
    double otherHz;     // line that must be suppressed
};

class ModulatorSsbTest : public ::testing::TestWithParam<SsbCase> {};

// A 0.5 amplitude tone becomes one line of 0.5 x 30000 on its sideband; the
// other sideband is at least 100 dB below it.
TEST_P(ModulatorSsbTest, OneSideband)
{
    const SsbCase& c = GetParam();
    SCOPED_TRACE(c.toneHz);
    CModulator m;
    m.SetMode(c.mode);
    const auto z = Transmit(m, Tone(kN, c.toneHz, 0.5));
    const double ref = 0.5 * 30000.0;
    if (c.toneHz >= 200.0)
        EXPECT_NEAR(Db(Line(z, 6 * kSkip, kLen, c.wantHz) / ref), 0.0, 0.06);
    else
        EXPECT_GT(Db(Line(z, 6 * kSkip, kLen, c.wantHz) / ref), -7.0);   // 100 Hz: band edge
    EXPECT_LT(Db(Line(z, 6 * kSkip, kLen, c.otherHz) / Line(z, 6 * kSkip, kLen, c.wantHz)), -100.0);
}

INSTANTIATE_TEST_SUITE_P(Sidebands, ModulatorSsbTest, ::testing::Values(
    SsbCase{1, 1000, 1000, -1000}, SsbCase{0, 1000, -1000, 1000},
    SsbCase{1, 100, 100, -100}, SsbCase{1, 300, 300, -300}, SsbCase{1, 2000, 2000, -2000},
    SsbCase{1, 3000, 3000, -3000}, SsbCase{0, 100, -100, 100}, SsbCase{0, 250, -250, 250},
    SsbCase{0, 2500, -2500, 2500}, SsbCase{0, 3000, -3000, 3000}));

TEST(ModulatorTest, DsbGivesBothLinesThreeDecibelsDown)
{
    CModulator m;
    m.SetMode(2);
    const auto z = Transmit(m, Tone(kN, 1000, 0.5));
    const double ssb = 0.5 * 30000.0;
    EXPECT_NEAR(Db(Line(z, 6 * kSkip, kLen, 1000) / ssb), -3.01, 0.06);
    EXPECT_NEAR(Db(Line(z, 6 * kSkip, kLen, -1000) / ssb), -3.01, 0.06);
}

// Tones from 3500 Hz up leave nothing 99 dB above the noise in any sideband mode.
TEST(ModulatorTest, NothingPassesFrom3500Hz)
{
    for (int mode : {0, 1, 2}) {
        for (double f : {3500.0, 3600.0, 3800.0, 3990.0}) {
            SCOPED_TRACE(::testing::Message() << "mode " << mode << " tone " << f);
            CModulator m;
            m.SetMode(mode);
            const auto z = Transmit(m, Tone(kN, f, 0.5));
            const double ref = 0.5 * 30000.0;
            EXPECT_LT(Db(Line(z, 6 * kSkip, kLen, f) / ref), -99.0);
            EXPECT_LT(Db(Line(z, 6 * kSkip, kLen, -f) / ref), -99.0);
        }
    }
}

TEST(ModulatorTest, CwCarrierIgnoresAudio)
{
    for (int mode : {3, 4}) {
        SCOPED_TRACE(mode);
        const double f = (mode == 4) ? 700.0 : -700.0;
        CModulator a, b;
        a.SetMode(mode);
        b.SetMode(mode);
        const auto za = Transmit(a, Tone(kN, 1000, 0.9));
        const auto zb = Transmit(b, std::vector<float>(kN, 0.0f));
        ASSERT_EQ(za.size(), zb.size());
        for (size_t i = 0; i < za.size(); ++i) {
            ASSERT_EQ(za[i].re, zb[i].re) << i;
            ASSERT_EQ(za[i].im, zb[i].im) << i;
        }
        EXPECT_NEAR(Line(za, 6 * kSkip, kLen, f), 30000.0, 30.0);
        EXPECT_LT(Line(za, 6 * kSkip, kLen, -f), 1.0);
        // steady envelope
        for (int i = 6 * kSkip; i < 6 * kSkip + kLen; ++i)
            ASSERT_NEAR(std::hypot(za[i].re, za[i].im), 30000.0, 30.0) << i;
    }
}

// FM with deviation D and a full-scale tone of fm: lines at 10000 + k fm of
// amplitude 30000 |J_k(D / fm)| (Bessel).
TEST(ModulatorTest, FmCentredOn10kHzWithTheSetDeviation)
{
    struct { int dev, tone; double audioHz, audioAmp, modHz, beta; } cases[] = {
        {5000, 0, 1000, 1.0, 1000, 5.0},        // deviation 5000, no sub-tone
        {2500, 0, 500, 1.0, 500, 5.0},
        {5000, 1000, 0, 0.0, 100, 7.5},          // sub-tone 100.0 Hz at 0.15 x 5000 Hz
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "dev " << c.dev << " tone " << c.tone);
        CModulator m;
        m.SetMode(5);
        m.SetFmSetup(c.dev, c.tone);
        const auto z = Transmit(m, Tone(kN, c.audioHz, c.audioAmp));
        double power = 0;
        for (int k = -14; k <= 14; ++k) {
            const double a = Line(z, 6 * kSkip, kLen, 10000.0 + k * c.modHz);
            power += a * a;
            EXPECT_NEAR(a, 30000.0 * std::fabs(std::cyl_bessel_j(std::abs(k), c.beta)), 60.0) << k;
        }
        EXPECT_NEAR(std::sqrt(power), 30000.0, 30.0);    // all the power near 10 kHz
    }
    // The sub-tone step 0 adds no tone: same output as a plain set-up.
    CModulator a, b;
    a.SetMode(5);
    b.SetMode(5);
    a.SetFmSetup(5000, 0);
    const auto za = Transmit(a, Tone(kN, 1000, 1.0));
    const auto zb = Transmit(b, Tone(kN, 1000, 1.0));
    for (size_t i = 0; i < za.size(); ++i)
        ASSERT_EQ(za[i].re, zb[i].re) << i;
}

TEST(ModulatorTest, AmCarrierAndSidebandsAt10kHz)
{
    for (int mode : {6, 7}) {
        SCOPED_TRACE(mode);
        CModulator m;
        m.SetMode(mode);
        const auto z = Transmit(m, Tone(kN, 1000, 0.5));
        // (x + 0.5) / 2 on both I and Q: carrier 0.25 sqrt 2, sidebands 0.125 sqrt 2.
        EXPECT_NEAR(Line(z, 6 * kSkip, kLen, 10000), 0.25 * std::sqrt(2.0) * 30000, 5.0);
        EXPECT_NEAR(Line(z, 6 * kSkip, kLen, 9000), 0.125 * std::sqrt(2.0) * 30000, 5.0);
        EXPECT_NEAR(Line(z, 6 * kSkip, kLen, 11000), 0.125 * std::sqrt(2.0) * 30000, 5.0);
        EXPECT_LT(Line(z, 6 * kSkip, kLen, -10000), 1.0);
    }
}

TEST(ModulatorTest, ModesWithoutASignalSendSilence)
{
    for (int mode : {8, 9, 11, 12, -1}) {
        SCOPED_TRACE(mode);
        CModulator m;
        m.SetMode(mode);
        std::vector<CplxSample> out(6 * 160, CplxSample{123.f, -7.f});
        const std::vector<float> audio = Tone(160, 1000, 0.5);
        EXPECT_EQ(m.Modulate(160, audio.data(), out.data()), 6 * 160);
        for (const auto& s : out) {
            ASSERT_EQ(s.re, 0.0f);
            ASSERT_EQ(s.im, 0.0f);
        }
    }
    CModulator psk;
    psk.SetMode(10);
    std::vector<CplxSample> out(6 * 160, CplxSample{123.f, -7.f});
    const std::vector<float> audio = Tone(160, 1000, 0.5);
    EXPECT_EQ(psk.Modulate(160, audio.data(), out.data()), 160);
    for (int i = 0; i < 160; ++i)
        ASSERT_EQ(out[i].re, 0.0f);
    EXPECT_EQ(out[160].re, 123.f);
}

TEST(ModulatorTest, BlockSizeDoesNotChangeTheSignal)
{
    for (int mode : {1, 5, 6}) {
        SCOPED_TRACE(mode);
        const int n = 5000;
        std::vector<float> audio = Tone(n, 730, 0.4);
        CModulator whole, pieces;
        whole.SetMode(mode);
        pieces.SetMode(mode);
        std::vector<CplxSample> a(6 * n), b(6 * n);
        const int na = whole.Modulate(n, audio.data(), a.data());
        whole.Shift(na, a.data());
        int used = 0, nb = 0, s = 0;
        const int sizes[] = {1, 37, 1500, 3, 160, 999};
        while (used < n) {
            const int c = std::min(sizes[s++ % 6], n - used);
            const int k = pieces.Modulate(c, audio.data() + used, b.data() + nb);
            pieces.Shift(k, b.data() + nb);
            nb += k;
            used += c;
        }
        ASSERT_EQ(na, nb);
        for (int i = 0; i < na; ++i) {
            ASSERT_NEAR(a[i].re, b[i].re, 0.05) << i;
            ASSERT_NEAR(a[i].im, b[i].im, 0.05) << i;
        }
    }
}
