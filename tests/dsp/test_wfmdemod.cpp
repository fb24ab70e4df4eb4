#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "dsp/decimate.h"
#include "dsp/wfmdemod.h"
#include "filterreference.h"

namespace {

using cplx = std::complex<double>;
using filterref::ProcessInBlocks;
using filterref::ToneMagnitude;

QStringList g_Messages;
void Capture(QtMsgType, const QMessageLogContext&, const QString& msg) { g_Messages << msg; }

// Thresholds and table lengths of the chain, in processing order.
const double kThresholds[7] = {1024000, 512000, 256000, 128000, 64000, 32000, 16000};
const int kLengths[7] = {23, 27, 31, 35, 39, 43, 51};

// Response of the decimation chain at f (Hz) for an input rate: each stage
// is an FIR filter at its own input rate.
cplx ChainResponse(double inRate, double f)
{
    cplx h(1.0, 0.0);
    double rate = inRate;
    for (int s = 0; s < 7; ++s) {
        if (inRate <= kThresholds[s])
            continue;
        const float* taps = CDecimate::HalfBandTaps(kLengths[s]);
        cplx hs(0.0, 0.0);
        for (int k = 0; k < kLengths[s]; ++k)
            hs += double(taps[k]) * std::polar(1.0, -2.0 * K_PI * f / rate * k);
        h *= hs;
        rate /= 2.0;
    }
    return h;
}

// One-pole de-emphasis y = (1 - a) y + a x at the audio rate, times 2.
double DeemphasisGain(double outRate, double tau, double f)
{
    const double a = 1.0 - std::exp(-1.0 / (outRate * tau));
    const cplx z1 = std::polar(1.0, -2.0 * K_PI * f / outRate);
    return std::abs(2.0 * a / (1.0 - (1.0 - a) * z1));
}

// FM signal: carrier at fc, deviated by dev * cos(2 pi fm t); phase in double.
std::vector<CplxSample> FmSignal(int n, double rate, double fc, double fm, double dev, double amp)
{
    std::vector<CplxSample> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double t = i / rate;
        const double ph = 2.0 * K_PI * fc * t + dev / fm * std::sin(2.0 * K_PI * fm * t);
        x[size_t(i)] = CplxSample{float(amp * std::cos(ph)), float(amp * std::sin(ph))};
    }
    return x;
}

double Mean(const std::vector<float>& y, size_t start, size_t len)
{
    double s = 0.0;
    for (size_t i = 0; i < len; ++i)
        s += y[start + i];
    return s / double(len);
}

} // namespace

TEST(WFmDemod, RatesAndStages)
{
    struct Case {
        float rate;
        int stages;
        float out;
        const char* line;
    } cases[] = {
        {2000000.f, 7, 15625.f, "WFW Rates = 2000000 15625 7"},
        {1200000.f, 7, 9375.f, "WFW Rates = 1200000 9375 7"},
        {300000.f, 5, 9375.f, "WFW Rates = 300000 9375 5"},
        {250000.f, 4, 15625.f, "WFW Rates = 250000 15625 4"},
        {240000.f, 4, 15000.f, "WFW Rates = 240000 15000 4"},
        {200000.f, 4, 12500.f, "WFW Rates = 200000 12500 4"},
        {16000.f, 0, 16000.f, "WFW Rates = 16000 16000 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        g_Messages.clear();
        QtMessageHandler old = qInstallMessageHandler(Capture);
        CWFmDemod d(c.rate);
        qInstallMessageHandler(old);
        EXPECT_EQ(d.GetStageCount(), c.stages);
        EXPECT_EQ(d.GetOutputRate(), c.out);
        EXPECT_TRUE(g_Messages.contains(c.line)) << qPrintable(g_Messages.join('|'));
        // SetSampleRate returns the rate, and a second call builds the same.
        EXPECT_EQ(d.SetSampleRate(c.rate, true), c.out);
        EXPECT_EQ(d.GetStageCount(), c.stages);
    }
}

TEST(WFmDemod, DeemphasisCoefficient)
{
    CWFmDemod d(2000000.f);
    // 1 - exp(-1 / (15625 * 75e-6)) = 1 - exp(-1 / 1.171875)
    EXPECT_NEAR(d.GetDeemphasisAlpha(), 0.57400, 1e-5);
    d.SetSampleRate(2000000.f, false);
    EXPECT_NEAR(d.GetDeemphasisAlpha(), 1.0 - std::exp(-1.0 / (15625.0 * 50e-6)), 1e-6);
}

TEST(WFmDemod, CarrierStepThroughDeemphasisWithoutStages)
{
    // At 16000 S/s there is no stage: a carrier at +1 kHz gives the
    // discriminator 5000 * 2 pi 1000 / 16000 on every sample but the first
    // (the previous sample starts at zero), and the output is the one-pole
    // step response, times 2.
    const double rate = 16000.0;
    CWFmDemod d(static_cast<float>(rate));
    const double x = 5000.0 * 2.0 * K_PI * 1000.0 / rate;
    const double a = 1.0 - std::exp(-1.0 / (rate * 75e-6));
    const std::vector<CplxSample> in = FmSignal(400, rate, 1000.0, 1.0, 0.0, 3000.0);
    std::vector<float> out(in.size());
    ASSERT_EQ(d.Process(int(in.size()), in.data(), out.data()), int(in.size()));
    EXPECT_EQ(out[0], 0.f);
    for (size_t n = 1; n < out.size(); ++n)
        ASSERT_NEAR(out[n], 2.0 * x * (1.0 - std::pow(1.0 - a, double(n))), 2e-3 * x) << n;
}

TEST(WFmDemod, ConstantCarrierAt250k)
{
    // +1 kHz at 250000 S/s: 5000 * 2 pi * 1000 / 250000 = 125.66 per sample
    // before de-emphasis; the half-band stages pass DC with gain 1 and the
    // settled de-emphasis doubles it.
    CWFmDemod d(250000.f);
    const std::vector<CplxSample> in = FmSignal(250000 / 5, 250000.0, 1000.0, 1.0, 0.0, 5000.0);
    const std::vector<float> y = ProcessInBlocks(d, in, 4096);
    ASSERT_GT(y.size(), 2000u);
    const double expected = 2.0 * 5000.0 * 2.0 * K_PI * 1000.0 / 250000.0;
    EXPECT_NEAR(expected / 2.0, 125.66, 0.005);
    for (size_t i = 500; i < y.size(); ++i)
        ASSERT_NEAR(y[i], expected, 1e-3 * expected) << i;
}

struct WFmToneCase {
    const char* name;
    double rate;    // input, S/s
    bool us75;      // de-emphasis 75 us (else 50 us)
    double carrier; // Hz offset
    double tone;    // Hz
    double dev;     // Hz peak
};
void PrintTo(const WFmToneCase& c, std::ostream* os) { *os << c.name; }

class WFmTone : public ::testing::TestWithParam<WFmToneCase>
{
};

TEST_P(WFmTone, AmplitudeAndOffsetMatchAnalysis)
{
    const WFmToneCase& c = GetParam();
    CWFmDemod d(float(c.rate));
    d.SetSampleRate(float(c.rate), c.us75);
    const double outRate = d.GetOutputRate();
    const int block = 8192;
    const int n = int(0.3 * c.rate) / block * block;
    const std::vector<float> y = ProcessInBlocks(d, FmSignal(n, c.rate, c.carrier, c.tone, c.dev, 8000.0), block);

    // The discriminator sees the phase step between samples:
    // 2 pi fc / fs + (dev / fm) 2 sin(pi fm / fs) cos(...), times 5000.
    const double disc = 5000.0 * 2.0 * (c.dev / c.tone) * std::sin(K_PI * c.tone / c.rate);
    const double tau = c.us75 ? 75e-6 : 50e-6;
    const double expected =
        disc * std::abs(ChainResponse(c.rate, c.tone)) * DeemphasisGain(outRate, tau, c.tone);
    const double dc = 2.0 * 5000.0 * 2.0 * K_PI * c.carrier / c.rate;

    // A window of 0.128 s from 0.1 s on: an integer number of periods of each tone.
    const size_t start = size_t(0.1 * outRate);
    const size_t len = size_t(0.128 * outRate);
    ASSERT_GE(y.size(), start + len);
    EXPECT_NEAR(ToneMagnitude(y, start, len, c.tone, outRate), expected, 0.005 * expected);
    EXPECT_NEAR(Mean(y, start, len), dc, 0.005 * std::fabs(dc) + 0.01);
}

INSTANTIATE_TEST_SUITE_P(
    WFmDemod, WFmTone,
    ::testing::Values(WFmToneCase{"r2M_1k_75us", 2000000.0, true, 25000.0, 1000.0, 75000.0},
                      WFmToneCase{"r2M_3125_75us", 2000000.0, true, -40000.0, 3125.0, 50000.0},
                      WFmToneCase{"r2M_6250_50us", 2000000.0, false, 10000.0, 6250.0, 60000.0},
                      WFmToneCase{"r250k_1k_75us", 250000.0, true, 5000.0, 1000.0, 40000.0},
                      WFmToneCase{"r250k_3125_75us", 250000.0, true, -12000.0, 3125.0, 50000.0},
                      WFmToneCase{"r250k_500_50us", 250000.0, false, 0.0, 500.0, 75000.0}),
    [](const ::testing::TestParamInfo<WFmToneCase>& i) { return std::string(i.param.name); });

TEST(WFmDemod, DeemphasisShapesTheResponse)
{
    // Equal deviation at 500 Hz and 5000 Hz: the ratio of the outputs is the
    // ratio of the one-pole responses (the chain is flat there).
    const double rate = 250000.0;
    double amp[2];
    const double tones[2] = {500.0, 5000.0};
    for (int k = 0; k < 2; ++k) {
        CWFmDemod d(static_cast<float>(rate));
        const int n = 75000 / 4096 * 4096;
        const std::vector<float> y = ProcessInBlocks(d, FmSignal(n, rate, 0.0, tones[k], 30000.0, 8000.0), 4096);
        amp[k] = ToneMagnitude(y, 1000, 2000, tones[k], 15625.0) /
                 (2.0 * (30000.0 / tones[k]) * std::sin(K_PI * tones[k] / rate));
    }
    const double expected = DeemphasisGain(15625.0, 75e-6, 5000.0) / DeemphasisGain(15625.0, 75e-6, 500.0);
    EXPECT_NEAR(amp[1] / amp[0], expected, 0.005 * expected);
    EXPECT_LT(amp[1] / amp[0], 0.5); // the highs are cut
}

TEST(WFmDemod, ChunkInvariance)
{
    // Blocks of any multiple of 2^stages (at least 64 x 51 at 2 MS/s) give
    // the same audio as one block.
    const double rate = 2000000.0;
    const std::vector<CplxSample> x = FmSignal(128 * 1000, rate, 30000.0, 1700.0, 60000.0, 7000.0);
    CWFmDemod whole(static_cast<float>(rate));
    std::vector<float> ref(x.size());
    const int m = whole.Process(int(x.size()), x.data(), ref.data());
    ASSERT_EQ(m, 1000);

    CWFmDemod pieces(static_cast<float>(rate));
    const int sizes[] = {3328, 8192, 4096, 16384, 3456, 128 * 60};
    std::vector<float> y;
    std::vector<float> out(x.size());
    size_t pos = 0;
    for (int k = 0; pos < x.size(); ++k) {
        const int n = int(std::min(size_t(sizes[k % 6]), x.size() - pos));
        const int got = pieces.Process(n, x.data() + pos, out.data());
        EXPECT_EQ(got, n / 128);
        y.insert(y.end(), out.begin(), out.begin() + got);
        pos += size_t(n);
    }
    ASSERT_EQ(y.size(), size_t(m));
    for (int i = 0; i < m; ++i)
        ASSERT_FLOAT_EQ(y[size_t(i)], ref[size_t(i)]) << i;
}

TEST(WFmDemod, DiscriminatorCarriesOverBetweenCalls)
{
    // No stage at 16000 S/s: the first sample of the second call uses the
    // last sample of the first, so only the very first output is 0.
    CWFmDemod d(16000.f);
    const std::vector<CplxSample> x = FmSignal(20, 16000.0, -2000.0, 1.0, 0.0, 1000.0);
    std::vector<float> a(10), b(10);
    d.Process(10, x.data(), a.data());
    d.Process(10, x.data() + 10, b.data());
    const double step = 5000.0 * 2.0 * K_PI * -2000.0 / 16000.0;
    EXPECT_EQ(a[0], 0.f);
    // The step response carries on without a restart: b[0] follows a[9].
    const double alpha = 1.0 - std::exp(-1.0 / (16000.0 * 75e-6));
    EXPECT_NEAR(b[0], 2.0 * step * (1.0 - std::pow(1.0 - alpha, 10.0)), 1e-3 * std::fabs(step));
}

TEST(WFmDemod, DiscriminatorOverTheWholeCircle)
{
    // Random phase steps over (-pi, pi) and random magnitudes: every octant of
    // the angle. No stage at 16000 S/s, so the output is the de-emphasised
    // discriminator, modelled here with the library atan2 in double.
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> step(-3.14, 3.14);
    std::uniform_real_distribution<double> mag(10.0, 20000.0);
    const int n = 20000;
    std::vector<CplxSample> x(static_cast<size_t>(n));
    double ph = 0.0;
    for (int i = 0; i < n; ++i) {
        ph += step(rng);
        const double m = mag(rng);
        x[size_t(i)] = CplxSample{float(m * std::cos(ph)), float(m * std::sin(ph))};
    }
    CWFmDemod d(16000.f);
    std::vector<float> y(static_cast<size_t>(n));
    ASSERT_EQ(d.Process(n, x.data(), y.data()), n);
    const double a = 1.0 - std::exp(-1.0 / (16000.0 * 75e-6));
    double state = 0.0;
    double maxErr = 0.0;
    for (int i = 0; i < n; ++i) {
        double disc = 0.0;
        if (i > 0) {
            const cplx s(x[size_t(i)].re, x[size_t(i)].im), p(x[size_t(i) - 1].re, x[size_t(i) - 1].im);
            disc = 5000.0 * std::arg(s * std::conj(p));
        }
        state = (1.0 - a) * state + a * disc;
        maxErr = std::max(maxErr, std::fabs(y[size_t(i)] - 2.0 * state));
    }
    // 5000 pi is 15708: a few float roundings of that size.
    EXPECT_LT(maxErr, 0.02);
}
