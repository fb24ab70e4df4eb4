// CAgc: ring lengths, settled levels from the gain characteristic, attack and
// release against the closed-form one-pole responses, state handling of the
// setters, and independence from the block size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "dsp/agc.h"

namespace {

enum class Variant { Complex, Real };

const char* Name(Variant v) { return v == Variant::Complex ? "complex" : "real"; }

// Runs one variant over a real-valued drive signal: the complex variant gets
// (a[i], 0), the real variant a[i] itself (in place). Returns the real parts.
std::vector<float> RunDrive(CAgc& agc, Variant v, const std::vector<float>& a, int block = 2048)
{
    std::vector<float> out(a.size());
    if (v == Variant::Complex) {
        std::vector<CplxSample> in(a.size()), o(a.size());
        for (size_t i = 0; i < a.size(); i++)
            in[i] = {a[i], 0.0f};
        for (size_t p = 0; p < a.size(); p += block) {
            const int n = static_cast<int>(std::min<size_t>(block, a.size() - p));
            EXPECT_EQ(agc.Process(n, in.data() + p, o.data() + p), n);
        }
        for (size_t i = 0; i < a.size(); i++) {
            EXPECT_EQ(o[i].im, 0.0f);
            out[i] = o[i].re;
        }
    } else {
        out = a;
        for (size_t p = 0; p < a.size(); p += block) {
            const int n = static_cast<int>(std::min<size_t>(block, a.size() - p));
            EXPECT_EQ(agc.Process(n, out.data() + p, out.data() + p), n);
        }
    }
    return out;
}

// Level in bels of a constant magnitude as each variant measures it.
double MeasuredLevel(Variant v, double mag)
{
    if (v == Variant::Complex)
        return 0.5 * std::log10(mag * mag / 1024000000.0 + 1e-16);
    return std::log10(mag + 0.00032767) - std::log10(32000.0);
}

// Gain the characteristic gives at a smoothed level (bels).
double ExpectedGain(double level, int threshold, int slope)
{
    const double knee = threshold / 20.0;
    return 0.7 * std::pow(10.0, std::max(level, knee) * (slope / 100.0 - 1.0));
}

double Alpha(double fs, double tau) { return 1.0 - std::exp(-1.0 / (fs * tau)); }

// --- Delay and window lengths --------------------------------------------

struct LengthCase {
    const char* name;
    float fs;
    int delay;   // floor(fs * 0.015), at most 4095
    int window;  // floor(fs * 0.018), at most 4096
};

const LengthCase kLengthCases[] = {
    {"narrow_15015", 15015.015f, 225, 270},
    {"fm_60060", 60060.06f, 900, 1081},
    {"window_limited_250000", 250000.0f, 3750, 4096},
    {"both_limited_400000", 400000.0f, 4095, 4096},
};

class AgcLengthTest : public ::testing::TestWithParam<std::tuple<LengthCase, Variant>> {};

// A constant weak drive with one full-scale sample at k. The output is the
// input delayed by `delay`. With decay 0 the decay average equals the peak,
// so while the full-scale sample is inside the window the level is exactly
// the peak and the gain stays bit-for-bit constant; it moves as soon as the
// sample leaves the window: the run of equal gains is the window length.
TEST_P(AgcLengthTest, DelayAndWindow)
{
    const LengthCase c = std::get<0>(GetParam());
    const Variant v = std::get<1>(GetParam());
    SCOPED_TRACE(Name(v));
    CAgc agc;
    agc.SetAgcParams(-100, 0, 0);
    agc.SetSampleRate(c.fs);

    const int k = 3 * c.window + 17;
    std::vector<float> a(k + 2 * c.window + c.delay + 50, 32.0f);
    a[k] = 32000.0f;
    const std::vector<float> out = RunDrive(agc, v, a);

    for (int i = 0; i < c.delay; i++)
        ASSERT_EQ(out[i], 0.0f) << "i=" << i;  // zeros leave the delay line first
    ASSERT_NE(out[c.delay], 0.0f);

    std::vector<float> gain(a.size(), 0.0f);
    for (size_t i = c.delay; i < a.size(); i++)
        gain[i] = out[i] / a[i - c.delay];
    // The full-scale sample comes out `delay` samples later, at gain 0.7.
    EXPECT_NEAR(out[k + c.delay], 22400.0f, 22400.0f * 1e-5f);
    EXPECT_GT(gain[k - 1], 100.0f);  // weak drive at level -3: gain near 700
    int run = 1;
    while (k + run < static_cast<int>(a.size()) && gain[k + run] == gain[k])
        run++;
    EXPECT_EQ(run, c.window);
    EXPECT_GT(gain[k + run], gain[k] * 1.001f);  // released, not a rounding step
}

INSTANTIATE_TEST_SUITE_P(Rates, AgcLengthTest,
                         ::testing::Combine(::testing::ValuesIn(kLengthCases),
                                            ::testing::Values(Variant::Complex, Variant::Real)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_"
                                    + Name(std::get<1>(info.param));
                         });

// --- Settled output levels -----------------------------------------------

struct LevelCase {
    const char* name;
    float fs;
    int threshold, slope, decay;
    double magnitude;  // constant input magnitude
};

const LevelCase kLevelCases[] = {
    {"flat_level_minus1", 15015.015f, -100, 0, 200, 3200.0},  // -> 22400
    {"flat_level_minus3", 15015.015f, -100, 0, 200, 32.0},    // -> 22400
    {"below_knee_at_0dB", 15015.015f, 0, 0, 200, 3200.0},     // fixed gain 0.7 -> 2240
    {"slope50_at_knee", 15015.015f, -60, 50, 200, 32.0},
    {"slope50_20dB_above_knee", 15015.015f, -60, 50, 200, 320.0},
    {"slope50_below_knee", 60060.06f, -60, 50, 500, 4.0},
    {"flat_just_above_knee", 15015.015f, -60, 0, 200, 32.4},  // 0.005 bels above: no fixed gain
    {"stored_defaults", 60060.06f, -160, 0, 200, 1000.0},
    {"slope100_no_levelling", 15015.015f, -120, 100, 200, 5000.0},
};

class AgcLevelTest : public ::testing::TestWithParam<std::tuple<LevelCase, Variant>> {};

// Output magnitude = input magnitude * 0.7 * 10^(max(L, knee) * (slope - 1)).
TEST_P(AgcLevelTest, SettlesToCharacteristic)
{
    const LevelCase c = std::get<0>(GetParam());
    const Variant v = std::get<1>(GetParam());
    CAgc agc;
    agc.SetAgcParams(c.threshold, c.slope, c.decay);
    agc.SetSampleRate(c.fs);

    const int n = static_cast<int>(2.0 * c.fs);
    const double expected = c.magnitude * ExpectedGain(MeasuredLevel(v, c.magnitude), c.threshold, c.slope);
    const double w = K_2PI * 1000.0 / c.fs;
    if (v == Variant::Complex) {
        std::vector<CplxSample> in(n), out(n);
        for (int i = 0; i < n; i++)
            in[i] = {static_cast<float>(c.magnitude * std::cos(w * i)), static_cast<float>(c.magnitude * std::sin(w * i))};
        for (int p = 0; p < n; p += 2048)
            agc.Process(std::min(2048, n - p), in.data() + p, out.data() + p);
        for (int i = n - 2000; i < n; i++)
            ASSERT_NEAR(std::hypot(out[i].re, out[i].im), expected, expected * 1e-4) << "i=" << i;
    } else {
        // Square wave: constant |x|, so a constant measured level.
        std::vector<float> a(n);
        for (int i = 0; i < n; i++)
            a[i] = static_cast<float>((i / 7) % 2 ? -c.magnitude : c.magnitude);
        const std::vector<float> out = RunDrive(agc, v, a);
        const int delay = static_cast<int>(c.fs * 0.015);
        for (int i = n - 2000; i < n; i++) {
            ASSERT_NEAR(std::fabs(out[i]), expected, expected * 1e-4) << "i=" << i;
            ASSERT_EQ(out[i] > 0.0f, a[i - delay] > 0.0f) << "i=" << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Characteristic, AgcLevelTest,
                         ::testing::Combine(::testing::ValuesIn(kLevelCases),
                                            ::testing::Values(Variant::Complex, Variant::Real)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_"
                                    + Name(std::get<1>(info.param));
                         });

// The examples worked out by hand, independent of the helper formula above.
TEST(AgcCharacteristic, HandWorkedFigures)
{
    struct Row {
        int threshold, slope;
        double magnitude, output;
    } rows[] = {
        {-100, 0, 3200.0, 22400.0},                       // level -1 above knee -5
        {-100, 0, 32.0, 22400.0},                         // level -3
        {0, 0, 3200.0, 2240.0},                           // fixed gain 0.7
        {-60, 50, 32.0, 32.0 * 0.7 * std::pow(10.0, 1.5)},  // at the knee: 708.4
        {-60, 50, 320.0, 2240.0},                         // 20 dB above: 10 dB more out
    };
    double atKnee = 0.0, above = 0.0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.magnitude);
        CAgc agc;
        agc.SetAgcParams(r.threshold, r.slope, 200);
        agc.SetSampleRate(15015.015f);
        std::vector<CplxSample> in(30000, CplxSample{static_cast<float>(r.magnitude), 0.0f}), out(30000);
        agc.Process(30000, in.data(), out.data());
        EXPECT_NEAR(out.back().re, r.output, r.output * 1e-4);
        if (r.slope == 50)
            (r.magnitude == 32.0 ? atKnee : above) = out.back().re;
    }
    EXPECT_NEAR(20.0 * std::log10(above / atKnee), 10.0, 1e-3);
}

// --- Attack and release ---------------------------------------------------

class AgcStepTest : public ::testing::TestWithParam<Variant> {};

// Silence, then a strong carrier at sample s: the output is exactly zero up
// to s + delay and shows the carrier there already at the reduced gain, as
// the attack average has risen over delay + 1 samples.
TEST_P(AgcStepTest, CarrierAppearsDelayedAtReducedGain)
{
    const Variant v = GetParam();
    const float fs = 15015.015f;
    const int delay = 225;
    CAgc agc;
    agc.SetAgcParams(-100, 0, 500);
    agc.SetSampleRate(fs);

    const int s = 30000;
    const double mag = 16000.0;
    std::vector<float> a(s + 2000, 0.0f);
    std::fill(a.begin() + s, a.end(), static_cast<float>(mag));
    const std::vector<float> out = RunDrive(agc, v, a);

    for (int i = 0; i < s + delay; i++)
        ASSERT_EQ(out[i], 0.0f) << "i=" << i;

    // Closed-form one-pole responses: both averages start at -5, fall to the
    // silence level for s samples, then rise to the carrier level for
    // delay + 1 samples.
    const double ls = MeasuredLevel(v, 0.0), lc = MeasuredLevel(v, mag);
    const double attack = lc + (ls + (-5.0 - ls) * std::pow(1.0 - Alpha(fs, 0.005), s) - lc)
                                   * std::pow(1.0 - Alpha(fs, 0.002), delay + 1);
    const double decay = lc + (ls + (-5.0 - ls) * std::pow(1.0 - Alpha(fs, 0.5), s) - lc)
                                  * std::pow(1.0 - Alpha(fs, 0.15), delay + 1);
    const double gain = ExpectedGain(std::max(attack, decay), -100, 0);
    EXPECT_NEAR(out[s + delay], mag * gain, mag * gain * 1e-4);
    EXPECT_LT(out[s + delay], 22400.0 * 1.05);  // nowhere near the silence gain of 70000
}

// Settled on a weak carrier, a strong burst, then the weak carrier again: the
// decay average rises with 0.3 x the decay time during the burst, and after
// the burst has left the window it governs the release with the decay time.
TEST_P(AgcStepTest, ReleaseFollowsDecayTime)
{
    const Variant v = GetParam();
    const float fs = 15015.015f;
    const int delay = 225, window = 270;
    for (int decayMs : {200, 500}) {
        SCOPED_TRACE(decayMs);
        CAgc agc;
        agc.SetAgcParams(-100, 0, decayMs);
        agc.SetSampleRate(fs);

        const double weak = 320.0, strong = 10000.0;  // levels -2 and about -0.5
        const int burstStart = 40000, burstLen = 1500;
        std::vector<float> a(burstStart + burstLen + 20000, static_cast<float>(weak));
        std::fill(a.begin() + burstStart, a.begin() + burstStart + burstLen, static_cast<float>(strong));
        const std::vector<float> out = RunDrive(agc, v, a);

        const double lw = MeasuredLevel(v, weak), ls = MeasuredLevel(v, strong);
        // The peak is at the burst level from its first sample until its last
        // sample leaves the window.
        const int rise = burstLen + window - 1;
        const double aTop = ls + (lw - ls) * std::pow(1.0 - Alpha(fs, 0.002), rise);
        const double dTop = ls + (lw - ls) * std::pow(1.0 - Alpha(fs, decayMs * 0.001 * 0.3), rise);
        const int firstFall = burstStart + burstLen - 1 + window;
        for (int m : {1, 50, 1000, 3000, 8000}) {
            SCOPED_TRACE(m);
            const int i = firstFall + m - 1;
            const double attack = lw + (aTop - lw) * std::pow(1.0 - Alpha(fs, 0.005), m);
            const double decay = lw + (dTop - lw) * std::pow(1.0 - Alpha(fs, decayMs * 0.001), m);
            const double level = -std::log10(out[i] / a[i - delay] / 0.7);  // gain = 0.7 * 10^-level
            EXPECT_NEAR(level, std::max(attack, decay), 2e-3);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, AgcStepTest, ::testing::Values(Variant::Complex, Variant::Real),
                         [](const auto& info) { return std::string(Name(info.param)); });

// --- State handling --------------------------------------------------------

// Bursts of different strengths, silence and a rotating phase: every branch of
// the peak tracking and both averages get exercised.
std::vector<CplxSample> BurstSignal(int n, float fs)
{
    std::vector<CplxSample> x(n);
    unsigned seed = 12345;
    for (int i = 0; i < n; i++) {
        seed = seed * 1103515245u + 12345u;
        const float noise = static_cast<float>((seed >> 16) & 0x7fff) / 32768.0f - 0.5f;
        const int seg = static_cast<int>(i / (0.07 * fs)) % 5;
        const float amp = seg == 0 ? 0.0f : seg == 1 ? 20000.0f : seg == 2 ? 300.0f : seg == 3 ? 5.0f : 4000.0f;
        const double ph = K_2PI * 700.0 * i / fs;
        x[i] = {amp * (static_cast<float>(std::cos(ph)) + 0.2f * noise), amp * static_cast<float>(std::sin(ph))};
    }
    return x;
}

std::vector<CplxSample> RunComplex(CAgc& agc, const std::vector<CplxSample>& in, const std::vector<int>& sizes)
{
    std::vector<CplxSample> out(in.size());
    size_t p = 0;
    for (size_t k = 0; p < in.size(); k++) {
        const int n = static_cast<int>(std::min<size_t>(sizes[k % sizes.size()], in.size() - p));
        EXPECT_EQ(agc.Process(n, in.data() + p, out.data() + p), n);
        p += n;
    }
    return out;
}

std::vector<float> RunRealInPlace(CAgc& agc, const std::vector<CplxSample>& in, const std::vector<int>& sizes)
{
    std::vector<float> buf(in.size());
    for (size_t i = 0; i < in.size(); i++)
        buf[i] = in[i].re;
    size_t p = 0;
    for (size_t k = 0; p < in.size(); k++) {
        const int n = static_cast<int>(std::min<size_t>(sizes[k % sizes.size()], in.size() - p));
        EXPECT_EQ(agc.Process(n, buf.data() + p, buf.data() + p), n);
        p += n;
    }
    return buf;
}

void ExpectSame(const std::vector<CplxSample>& a, const std::vector<CplxSample>& b, size_t from = 0)
{
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = from; i < a.size(); i++) {
        ASSERT_EQ(a[i].re, b[i].re) << "i=" << i;
        ASSERT_EQ(a[i].im, b[i].im) << "i=" << i;
    }
}

void ExpectSame(const std::vector<float>& a, const std::vector<float>& b)
{
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); i++)
        ASSERT_EQ(a[i], b[i]) << "i=" << i;
}

TEST(AgcState, ChunkInvariance)
{
    for (float fs : {15015.015f, 60060.06f}) {
        SCOPED_TRACE(fs);
        const std::vector<CplxSample> in = BurstSignal(static_cast<int>(1.5 * fs), fs);
        const std::vector<std::vector<int>> patterns = {{1}, {2, 511, 512, 700, 37}, {2048, 1, 1024, 3}, {4096 + 77}};
        CAgc whole;
        whole.SetAgcParams(-60, 30, 200);
        whole.SetSampleRate(fs);
        const std::vector<CplxSample> ref = RunComplex(whole, in, {static_cast<int>(in.size())});
        CAgc wholeReal;
        wholeReal.SetAgcParams(-60, 30, 200);
        wholeReal.SetSampleRate(fs);
        const std::vector<float> refReal = RunRealInPlace(wholeReal, in, {static_cast<int>(in.size())});
        for (const auto& sizes : patterns) {
            SCOPED_TRACE(sizes.front());
            CAgc c;
            c.SetAgcParams(-60, 30, 200);
            c.SetSampleRate(fs);
            ExpectSame(RunComplex(c, in, sizes), ref);
            CAgc r;
            r.SetAgcParams(-60, 30, 200);
            r.SetSampleRate(fs);
            ExpectSame(RunRealInPlace(r, in, sizes), refReal);
        }
    }
}

TEST(AgcState, SameValueSettersLeaveOutputUnchanged)
{
    const float fs = 15015.015f;
    const std::vector<CplxSample> in = BurstSignal(20000, fs);
    CAgc ref;
    ref.SetAgcParams(-80, 20, 300);
    ref.SetSampleRate(fs);
    const std::vector<CplxSample> expected = RunComplex(ref, in, {2048});

    CAgc agc;
    agc.SetAgcParams(-80, 20, 300);
    agc.SetSampleRate(fs);
    std::vector<CplxSample> out(in.size());
    for (size_t p = 0; p < in.size(); p += 2048) {
        const int n = static_cast<int>(std::min<size_t>(2048, in.size() - p));
        agc.SetAgcParams(-80, 20, 300);
        agc.SetSampleRate(fs);
        agc.Process(n, in.data() + p, out.data() + p);
    }
    ExpectSame(out, expected);
}

// Threshold and slope only shape the gain: a change mid-stream continues with
// the same delay line, peak and averages.
TEST(AgcState, ParameterChangeKeepsSignalState)
{
    const float fs = 15015.015f;
    const std::vector<CplxSample> in = BurstSignal(24000, fs);
    CAgc ref;
    ref.SetAgcParams(-40, 60, 250);
    ref.SetSampleRate(fs);
    const std::vector<CplxSample> expected = RunComplex(ref, in, {2000});

    CAgc agc;
    agc.SetAgcParams(-100, 0, 250);
    agc.SetSampleRate(fs);
    std::vector<CplxSample> out(in.size());
    agc.Process(12000, in.data(), out.data());
    agc.SetAgcParams(-40, 60, 250);
    agc.Process(12000, in.data() + 12000, out.data() + 12000);
    ExpectSame(out, expected, 12000);
}

// A rate change restarts the state: after going to another rate and back,
// the object behaves like a fresh one.
TEST(AgcState, RateChangeRestarts)
{
    const float fs = 15015.015f;
    const std::vector<CplxSample> in = BurstSignal(15000, fs);
    CAgc fresh;
    fresh.SetAgcParams(-70, 10, 100);
    fresh.SetSampleRate(fs);
    const std::vector<CplxSample> expected = RunComplex(fresh, in, {1024});

    CAgc agc;
    agc.SetAgcParams(-70, 10, 100);
    agc.SetSampleRate(fs);
    RunComplex(agc, BurstSignal(9000, fs), {1024});
    agc.SetSampleRate(60060.06f);
    agc.SetSampleRate(fs);
    ExpectSame(RunComplex(agc, in, {1024}), expected);
}

}  // namespace
