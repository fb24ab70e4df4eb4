/*
 * Tests CWAmDemod, which turns complex samples into a real envelope signal through a chain of
 * halving stages and a DC blocker. Expected tone amplitudes come from a separate model.
 * ChainResponse multiplies the 47-tap half-band responses, each at its own rate, and DcBlockerGain
 * gives the blocker's gain; both are applied to the modulating tone. Further tests check the stage
 * count and output rate for several input rates, the blocker's settling and reset, and that
 * cutting the input into blocks of multiples of 2^stages leaves every output sample unchanged.
 */
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <cmath>
#include <complex>
#include <vector>

#include "dsp/decimate.h"
#include "dsp/wamdemod.h"
#include "filterreference.h"

namespace {

using cplx = std::complex<double>;
using filterref::ProcessInBlocks;
using filterref::ToneMagnitude;

// Collects every text passed to the Qt message handler while Capture is installed; RatesAndStages
// matches whole lines against it.
QStringList g_Messages;
void Capture(QtMsgType, const QMessageLogContext&, const QString& msg) { g_Messages << msg; }

// A half-band stage is counted for each threshold the input rate exceeds: 2000000 passes all six
// (2000000/64 = 31250 out), 500000 passes five (15625), and 16000 passes none.
const double kThresholds[6] = {512000, 256000, 128000, 64000, 32000, 16000};

// Response at f of the chain of 47-tap half-band stages.
cplx ChainResponse(double inRate, double f)
{
    const float* taps = CDecimate::HalfBandTaps(47);
    cplx h(1.0, 0.0);
    double rate = inRate;
    for (double threshold : kThresholds) {
        // A rate at or below a threshold skips it, so 16000 Hz gives an empty chain with h = 1.
        if (inRate <= threshold)
            continue;
        // The stage's response at f is the tap-weighted sum of unit phasors, with f taken relative
        // to the rate at which that stage runs.
        cplx hs(0.0, 0.0);
        for (int k = 0; k < 47; ++k)
            hs += double(taps[k]) * std::polar(1.0, -2.0 * K_PI * f / rate * k);
        h *= hs;
        // Each stage halves the rate seen by the next, so f/rate doubles for each later stage.
        rate /= 2.0;
    }
    return h;
}

// DC blocker out = e - e_prev with e = m + 0.999 e_prev:
// H(z) = (1 - z^-1) / (1 - 0.999 z^-1) at the input rate.
double DcBlockerGain(double rate, double f)
{
    const cplx z1 = std::polar(1.0, -2.0 * K_PI * f / rate);
    return std::abs((1.0 - z1) / (1.0 - 0.999 * z1));
}

// Carrier at fc with envelope amp (1 + depth cos(2 pi fm t)).
std::vector<CplxSample> AmSignal(int n, double rate, double fc, double fm, double depth, double amp)
{
    std::vector<CplxSample> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double t = i / rate;
        const double env = amp * (1.0 + depth * std::cos(2.0 * K_PI * fm * t));
        // The 0.7 rad start phase and the sign of the carrier do not change the magnitude, which
        // equals the envelope while depth stays below 1.
        const double ph = 2.0 * K_PI * fc * t + 0.7;
        x[size_t(i)] = CplxSample{float(env * std::cos(ph)), float(env * std::sin(ph))};
    }
    return x;
}

} // namespace

TEST(WAmDemod, RatesAndStages)
{
    struct Case {
        float rate;
        int stages;
        float out;
        const char* line;
    } cases[] = {
        {2000000.f, 6, 31250.f, "WAM Rates = 2000000 31250 6"},
        {1200000.f, 6, 18750.f, "WAM Rates = 1200000 18750 6"},
        {500000.f, 5, 15625.f, "WAM Rates = 500000 15625 5"},
        {250000.f, 4, 15625.f, "WAM Rates = 250000 15625 4"},
        {240000.f, 4, 15000.f, "WAM Rates = 240000 15000 4"},
        {16000.f, 0, 16000.f, "WAM Rates = 16000 16000 0"},
        {12000.f, 0, 12000.f, "WAM Rates = 12000 12000 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        g_Messages.clear();
        QtMessageHandler old = qInstallMessageHandler(Capture);
        // Only the constructor's messages are captured; the previous handler is restored before
        // the checks.
        CWAmDemod d(c.rate);
        qInstallMessageHandler(old);
        EXPECT_EQ(d.GetStageCount(), c.stages);
        EXPECT_EQ(d.GetOutputRate(), c.out);
        EXPECT_TRUE(g_Messages.contains(c.line)) << qPrintable(g_Messages.join('|'));
        // Setting the same rate again returns the same output rate.
        EXPECT_EQ(d.SetSampleRate(c.rate), c.out);
    }
}

TEST(WAmDemod, ConstantEnvelopeSettles)
{
    // Magnitude 1, no stage: e_n = (1 - 0.999^(n+1)) / 0.001 and the output
    // e_n - e_(n-1) = 0.999^n: 1 first, then falling toward 0.
    CWAmDemod d(16000.f);
    const int n = 3000;
    std::vector<CplxSample> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        x[size_t(i)] = CplxSample{float(std::cos(0.01 * i)), float(std::sin(0.01 * i))};
    std::vector<float> y(static_cast<size_t>(n));
    ASSERT_EQ(d.Process(n, x.data(), y.data()), n);
    // The first output is e_0 - 0 = 1, because the blocker starts from zero state.
    EXPECT_FLOAT_EQ(y[0], 1.f);
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR(y[size_t(i)], std::pow(0.999, i), 3e-4) << i;
    // 0.999^2999 is about e^-3 ≈ 0.05, which is under the 0.06 bound.
    EXPECT_LT(y[n - 1], 0.06f);
}

TEST(WAmDemod, SetSampleRateClearsTheDcState)
{
    CWAmDemod d(16000.f);
    std::vector<CplxSample> x(500, CplxSample{0.f, 2.f});
    std::vector<float> y(500);
    d.Process(500, x.data(), y.data());
    // With magnitude 2, after 500 samples the output has fallen to about 2 · 0.999^499 ≈ 1.21.
    EXPECT_LT(y[499], 1.5f);
    d.SetSampleRate(16000.f);
    d.Process(1, x.data(), y.data());
    // A full 2 again shows that SetSampleRate zeroed the blocker's previous state, even though the
    // rate is unchanged.
    EXPECT_FLOAT_EQ(y[0], 2.f);
}

struct WAmToneCase {
    const char* name;
    double rate, carrier, tone, depth;
};
void PrintTo(const WAmToneCase& c, std::ostream* os) { *os << c.name; }

class WAmTone : public ::testing::TestWithParam<WAmToneCase>
{
};

TEST_P(WAmTone, AmplitudeMatchesAnalysis)
{
    const WAmToneCase& c = GetParam();
    CWAmDemod d(float(c.rate));
    const double outRate = d.GetOutputRate();
    const int block = 8192;
    // The length is cut to whole 8192-sample blocks: at 2 MHz, 600000 becomes 73 · 8192 = 598016
    // samples, which gives 9344 outputs at 31250 Hz.
    const int n = int(0.3 * c.rate) / block * block;
    const double amp = 3000.0;
    const std::vector<float> y = ProcessInBlocks(d, AmSignal(n, c.rate, c.carrier, c.tone, c.depth, amp), block);

    // The tone's amplitude amp · depth (for example 3000 · 0.5 = 1500), scaled by the blocker's
    // gain and the chain's gain at the tone frequency.
    const double expected = amp * c.depth * DcBlockerGain(c.rate, c.tone) *
                            std::abs(ChainResponse(c.rate, c.tone));
    // Skipping the first 0.1 s lets the filters and the blocker settle before the measurement.
    const size_t start = size_t(0.1 * outRate);
    const size_t len = size_t(0.08 * outRate); // whole periods of every tone below
    ASSERT_GE(y.size(), start + len);
    EXPECT_NEAR(ToneMagnitude(y, start, len, c.tone, outRate), expected, 0.005 * expected);
    // The DC blocker has removed the carrier's level.
    double mean = 0.0;
    for (size_t i = 0; i < len; ++i)
        mean += y[start + i];
    // The mean over the window must lie within 1% of amp, which is 30.
    EXPECT_NEAR(mean / double(len), 0.0, 0.01 * amp);
}

INSTANTIATE_TEST_SUITE_P(
    WAmDemod, WAmTone,
    ::testing::Values(WAmToneCase{"r2M_1k", 2000000.0, 150000.0, 1000.0, 0.5},
                      WAmToneCase{"r2M_5k", 2000000.0, -30000.0, 5000.0, 0.8},
                      WAmToneCase{"r2M_12500", 2000000.0, 0.0, 12500.0, 0.3},
                      WAmToneCase{"r250k_1k", 250000.0, 20000.0, 1000.0, 0.5},
                      WAmToneCase{"r250k_5k", 250000.0, -60000.0, 5000.0, 0.9},
                      WAmToneCase{"r250k_250", 250000.0, 0.0, 250.0, 0.5}),
    [](const ::testing::TestParamInfo<WAmToneCase>& i) { return std::string(i.param.name); });

TEST(WAmDemod, ChunkInvariance)
{
    // Multiples of 2^6 samples, each at least 32 x 47: the same audio as one block.
    const double rate = 2000000.0;
    // 128000 samples through six stages give 2000 outputs.
    const std::vector<CplxSample> x = AmSignal(64 * 2000, rate, 70000.0, 2300.0, 0.6, 5000.0);
    CWAmDemod whole(static_cast<float>(rate));
    std::vector<float> ref(x.size());
    const int m = whole.Process(int(x.size()), x.data(), ref.data());
    ASSERT_EQ(m, 2000);

    CWAmDemod pieces(static_cast<float>(rate));
    // Each size is a multiple of 64 (24, 128, 64, 25 and 77 times). The 5888 samples left after
    // six rounds are cut into 1536 and 4352, which are still multiples of 64, so every call
    // returns n/64.
    const int sizes[] = {1536, 8192, 4096, 1600, 64 * 77};
    std::vector<float> y;
    // The output buffer is reused from its start on each call, and the samples produced are
    // appended to y.
    std::vector<float> out(x.size());
    size_t pos = 0;
    for (int k = 0; pos < x.size(); ++k) {
        const int n = int(std::min(size_t(sizes[k % 5]), x.size() - pos));
        const int got = pieces.Process(n, x.data() + pos, out.data());
        EXPECT_EQ(got, n / 64);
        y.insert(y.end(), out.begin(), out.begin() + got);
        pos += size_t(n);
    }
    ASSERT_EQ(y.size(), size_t(m));
    for (int i = 0; i < m; ++i)
        ASSERT_FLOAT_EQ(y[size_t(i)], ref[size_t(i)]) << i;
}
