#include <gtest/gtest.h>

#include <QtGlobal>
#include <cmath>
#include <algorithm>
#include <complex>
#include <random>
#include <vector>

#include "dsp/fmdetector.h"
#include "filterreference.h"

using filterref::kPi;
using cd = std::complex<double>;

namespace {

const double kFs = 60060.06; // the FM mode's processing rate
const float kNoiseRef = 4000.f;

void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// FM source with continuous phase: the phase advances by the instantaneous
// frequency carrier + dev·cos(2π·tone·k/fs) before each sample.
struct FmSource {
    double phase = 0.0;
    long k = 0;
    std::vector<CplxSample> Make(int n, double carrierHz, double devHz, double toneHz, double amp = 1000.0)
    {
        std::vector<CplxSample> x(n);
        for (int i = 0; i < n; ++i, ++k) {
            phase += 2.0 * kPi * (carrierHz + devHz * std::cos(2.0 * kPi * toneHz * double(k) / kFs)) / kFs;
            x[i] = CplxSample{float(amp * std::cos(phase)), float(amp * std::sin(phase))};
        }
        return x;
    }
};

// Small-signal response from the input's instantaneous frequency (radians
// per sample) to the loop frequency less its average. The phase detector is
// an arctangent, so the loop is linear while the error stays within ±π.
// Loop per sample: e = φ + θ; f' = f - β·e; θ' = θ + f' - α·e. In z:
// f' = -β·z²·Ω/((z-1)² + β·z + α·(z-1)); the 1 ms average removes
// a·f'/(1 - (1-a)·z⁻¹).
cd LoopResponse(double f)
{
    const double alpha = 2.0 * kPi * 4242.0 / kFs;
    const double beta = alpha * alpha / 1.999396;
    const double a = 1.0 - std::exp(-1.0 / (kFs * 0.001));
    const cd z = std::polar(1.0, 2.0 * kPi * f / kFs);
    const cd d = (z - 1.0) * (z - 1.0) + beta * z + alpha * (z - 1.0);
    return beta * z * z / d * (1.0 - a / (1.0 - (1.0 - a) / z));
}

cd AudioLowPass(double f)
{
    const int n = filterref::KaiserLength(false, 50.0, 3000.0, 4800.0, kFs);
    return filterref::FirResponse(filterref::KaiserTaps(false, n, 1.0, 50.0, 3000.0, 4800.0, kFs), f, kFs);
}

cd NoiseHighPass(double f, double ref)
{
    const int n = filterref::KaiserLength(true, 50.0, 0.8 * ref, 0.65 * ref, kFs);
    return filterref::FirResponse(filterref::KaiserTaps(true, n, 1.0, 50.0, 0.8 * ref, 0.65 * ref, kFs), f, kFs);
}

// Runs blocks of 2048; returns the audio and whether the squelch was closed
// after the last block.
std::vector<float> RunBlocks(CFmDetector& det, const std::vector<CplxSample>& x, float ref = kNoiseRef,
                       int block = 2048)
{
    std::vector<float> y(x.size());
    for (size_t at = 0; at < x.size(); at += block) {
        const int len = int(std::min<size_t>(block, x.size() - at));
        EXPECT_EQ(det.Process(len, ref, x.data() + at, y.data() + at), len);
    }
    return y;
}

class FmDetectorTest : public ::testing::Test {
protected:
    void SetUp() override { m_Old = qInstallMessageHandler(Quiet); }
    void TearDown() override { qInstallMessageHandler(m_Old); }
    QtMessageHandler m_Old = nullptr;
};

struct ToneCase {
    const char* name;
    double toneHz, devHz, carrierHz;
};

class FmDetectorTone : public FmDetectorTest, public ::testing::WithParamInterface<ToneCase> {
};

} // namespace

// Output = -3 × deviation in Hz, shaped by the loop and the 1 ms average and,
// with the squelch open, by the audio low-pass.
TEST_P(FmDetectorTone, OutputIsMinusThreeTimesTheDeviation)
{
    const ToneCase& c = GetParam();
    CFmDetector det; // squelch setting -160: always open, audio filtered
    det.SetSampleRate(float(kFs));
    FmSource src;
    const int n = 30030;
    const std::vector<float> y = RunBlocks(det, src.Make(n, c.carrierHz, c.devHz, c.toneHz));
    EXPECT_FALSE(det.IsSquelchClosed());
    const size_t len = 6006; // 0.1 s: whole periods of every tone here
    const cd got = filterref::ToneAmplitude(y, n - len, len, c.toneHz, kFs);
    const cd want = -3.0 * c.devHz * LoopResponse(c.toneHz) * AudioLowPass(c.toneHz);
    const double tol = 0.005 * 3.0 * c.devHz;
    EXPECT_NEAR(got.real(), want.real(), tol) << "got " << got << " want " << want;
    EXPECT_NEAR(got.imag(), want.imag(), tol) << "got " << got << " want " << want;
}

INSTANTIATE_TEST_SUITE_P(Cases, FmDetectorTone,
                         ::testing::Values(ToneCase{"slow tone on centre", 300, 1000, 0},
                                           ToneCase{"1 kHz tone, offset carrier", 1000, 3000, 2000},
                                           ToneCase{"2 kHz tone, carrier below", 2000, 2000, -1500},
                                           ToneCase{"large deviation", 500, 5000, 800}),
                         [](const ::testing::TestParamInfo<ToneCase>& info) {
                             std::string s = info.param.name;
                             for (char& ch : s)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return s;
                         });

TEST_F(FmDetectorTest, PositiveDeviationGivesNegativeOutput)
{
    // A step of +1000 Hz: the output jumps to about -3000, then the 1 ms
    // average pulls it back to zero.
    CFmDetector det;
    det.SetSampleRate(float(kFs));
    det.SetSquelch(0); // closed: raw discriminator output
    FmSource src;
    RunBlocks(det, src.Make(6006, 0.0, 0.0, 0.0));
    const std::vector<float> y = RunBlocks(det, src.Make(600, 1000.0, 0.0, 0.0));
    EXPECT_LT(*std::min_element(y.begin(), y.end()), -2000.f);
    EXPECT_LT(*std::max_element(y.begin(), y.begin() + 60), 1.f);
    EXPECT_NEAR(y.back(), 0.f, 20.f);
}

TEST_F(FmDetectorTest, SquelchSettingsMinus160AndZero)
{
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> u(-kPi, kPi);
    std::vector<CplxSample> noise(20480);
    for (CplxSample& s : noise) {
        const double p = u(rng);
        s = CplxSample{float(1000 * std::cos(p)), float(1000 * std::sin(p))};
    }
    FmSource src;
    const std::vector<CplxSample> clean = src.Make(20480, 500.0, 0.0, 0.0);

    const struct {
        const char* name;
        int setting;
        const std::vector<CplxSample>* input;
        bool closed;
    } rows[] = {
        {"-160 open on noise", -160, &noise, false},
        {"-160 open on a clean carrier", -160, &clean, false},
        {"0 closed on a clean carrier", 0, &clean, true},
        {"0 closed on noise", 0, &noise, true},
        {"-100 closed on noise", -100, &noise, true},
        {"-100 open on a clean carrier", -100, &clean, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        CFmDetector det;
        det.SetSampleRate(float(kFs));
        det.SetSquelch(r.setting);
        std::vector<float> y(2048);
        for (int at = 0; at < 20480; at += 2048) {
            det.Process(2048, kNoiseRef, r.input->data() + at, y.data());
            if (r.setting != -100 || at > 8192) {
                ASSERT_EQ(det.IsSquelchClosed(), r.closed) << "block at " << at;
            }
        }
    }
}

TEST_F(FmDetectorTest, ClosedSquelchLeavesTheAudioUnfiltered)
{
    const double tone = 6000.0, dev = 1000.0;
    for (int setting : {0, -160}) {
        SCOPED_TRACE(setting);
        CFmDetector det;
        det.SetSampleRate(float(kFs));
        det.SetSquelch(setting);
        FmSource src;
        const int n = 30030;
        const std::vector<float> y = RunBlocks(det, src.Make(n, 0.0, dev, tone));
        const cd got = filterref::ToneAmplitude(y, n - 6006, 6006, tone, kFs);
        const cd raw = -3.0 * dev * LoopResponse(tone);
        if (setting == 0) {
            EXPECT_NEAR(std::abs(got - raw), 0.0, 0.005 * std::abs(raw));
        } else {
            EXPECT_LT(std::abs(got), 0.004 * std::abs(raw)); // 50 dB low-pass
        }
    }
}

// Deviation of a 5 kHz tone that makes the noise average (the mean magnitude
// of the high-passed audio, 2/π of its amplitude) equal to level.
double DevForNoise(double level)
{
    const double tone = 5000.0;
    const double amp = 3.0 * std::abs(LoopResponse(tone)) * std::abs(NoiseHighPass(tone, kNoiseRef));
    return level * kPi / 2.0 / amp;
}

TEST_F(FmDetectorTest, SquelchHysteresisAroundThreshold2500)
{
    CFmDetector det;
    det.SetSampleRate(float(kFs));
    det.SetSquelch(-100); // T = 2500: closes at 2550, reopens below 2450
    FmSource src;
    const struct {
        const char* name;
        double noise;
        bool closedAfter;
    } phases[] = {
        {"quiet carrier opens", 0.0, false},
        {"2500 keeps it open", 2500.0, false},
        {"2600 closes", 2600.0, true},
        {"2500 keeps it closed", 2500.0, true},
        {"2400 reopens", 2400.0, false},
        {"2520 stays open", 2520.0, false},
    };
    for (const auto& p : phases) {
        SCOPED_TRACE(p.name);
        const double dev = p.noise == 0.0 ? 0.0 : DevForNoise(p.noise);
        RunBlocks(det, src.Make(30720, 0.0, dev, 5000.0)); // 0.5 s: the 20 ms average has settled
        EXPECT_EQ(det.IsSquelchClosed(), p.closedAfter);
    }
}

TEST_F(FmDetectorTest, HysteresisIsFiftyEachSide)
{
    // Steady noise N; move the threshold in steps of 25 (one dB of setting).
    // Open, it closes at the first T ≤ N - 50; closed, it reopens at the first
    // T > N + 50. The two thresholds are 125 apart whatever N is (without
    // hysteresis they would be 25 apart).
    CFmDetector det;
    det.SetSampleRate(float(kFs));
    det.SetSquelch(-120); // T = 3000
    FmSource src;
    const double level = 2512.0;
    const double dev = DevForNoise(level);
    RunBlocks(det, src.Make(30720, 0.0, dev, 5000.0));
    ASSERT_FALSE(det.IsSquelchClosed());
    std::vector<float> y(2048);
    int closeAt = 0;
    for (int s = -119; s <= -80 && closeAt == 0; ++s) {
        det.SetSquelch(s);
        det.Process(2048, kNoiseRef, src.Make(2048, 0.0, dev, 5000.0).data(), y.data());
        if (det.IsSquelchClosed())
            closeAt = -25 * s;
    }
    int openAt = 0;
    for (int s = -closeAt / 25 - 1; s >= -130 && openAt == 0; --s) {
        det.SetSquelch(s);
        det.Process(2048, kNoiseRef, src.Make(2048, 0.0, dev, 5000.0).data(), y.data());
        if (!det.IsSquelchClosed())
            openAt = -25 * s;
    }
    ASSERT_NE(closeAt, 0);
    ASSERT_NE(openAt, 0);
    EXPECT_EQ(openAt - closeAt, 125);
    EXPECT_NEAR(closeAt, level - 50.0, 25.0);
}

TEST_F(FmDetectorTest, NoiseReferenceChoosesTheWatchedBand)
{
    // A 2500 Hz tone lies in the noise band for reference 3000 (pass above
    // 2400) but in the stop band for 4000 (stop below 2600).
    const struct {
        float ref;
        bool closed;
    } rows[] = {{4000.f, false}, {3000.f, true}, {4000.f, false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.ref);
        CFmDetector det;
        det.SetSampleRate(float(kFs));
        det.SetSquelch(-100);
        FmSource src;
        RunBlocks(det, src.Make(30720, 0.0, 3000.0, 2500.0), r.ref);
        EXPECT_EQ(det.IsSquelchClosed(), r.closed);
    }
}

TEST_F(FmDetectorTest, BlocksAbove16384SkipSquelchAndFilter)
{
    FmSource a;
    const std::vector<CplxSample> x = a.Make(20000, 300.0, 1000.0, 6000.0);
    CFmDetector big; // setting -160 would open the squelch and filter
    big.SetSampleRate(float(kFs));
    std::vector<float> yBig(20000);
    EXPECT_EQ(big.Process(20000, kNoiseRef, x.data(), yBig.data()), 20000);
    EXPECT_TRUE(big.IsSquelchClosed()); // no decision was taken

    CFmDetector raw;
    raw.SetSampleRate(float(kFs));
    raw.SetSquelch(0); // closed: unfiltered
    std::vector<float> yRaw(20000);
    raw.Process(10000, kNoiseRef, x.data(), yRaw.data());
    raw.Process(10000, kNoiseRef, x.data() + 10000, yRaw.data() + 10000);
    // The phase is reduced only between blocks, so the long block carries a
    // larger (less precise) phase: allow for that rounding.
    for (int k = 0; k < 20000; ++k)
        ASSERT_NEAR(yBig[k], yRaw[k], 3.f) << k;
    const cd tone = filterref::ToneAmplitude(yBig, 20000 - 6006, 6006, 6000.0, kFs);
    EXPECT_NEAR(std::abs(tone), 3.0 * 1000.0 * std::abs(LoopResponse(6000.0)), 10.0); // unfiltered
}

TEST_F(FmDetectorTest, SetSampleRateKeepsTheLoop)
{
    CFmDetector det;
    det.SetSampleRate(float(kFs));
    FmSource src;
    RunBlocks(det, src.Make(30030, 2000.0, 0.0, 0.0));
    det.SetSampleRate(float(kFs)); // closes the squelch, redesigns, keeps phase and frequency
    EXPECT_TRUE(det.IsSquelchClosed());
    const std::vector<float> y = RunBlocks(det, src.Make(2048, 2000.0, 0.0, 0.0));
    EXPECT_LT(filterref::Rms(y, 0, 2048), 1.0);

    CFmDetector fresh; // a loop starting from zero would see a 2000 Hz step
    fresh.SetSampleRate(float(kFs));
    FmSource src2;
    const std::vector<float> z = RunBlocks(fresh, src2.Make(2048, 2000.0, 0.0, 0.0));
    EXPECT_GT(filterref::Rms(z, 0, 2048), 100.0);
}

TEST_F(FmDetectorTest, BlockSizeDoesNotChangeTheAudio)
{
    FmSource src;
    const std::vector<CplxSample> x = src.Make(12000, 700.0, 2500.0, 900.0);
    CFmDetector a, b;
    a.SetSampleRate(float(kFs));
    b.SetSampleRate(float(kFs));
    const std::vector<float> ya = RunBlocks(a, x, kNoiseRef, 2048);
    const std::vector<float> yb = RunBlocks(b, x, kNoiseRef, 1000);
    for (size_t k = 0; k < x.size(); ++k)
        ASSERT_NEAR(ya[k], yb[k], 0.5f) << k;
}
