// CFractResampler: the 14-sample delay, output counts and carried time,
// 16-bit limiting, tones against their analytic values at the output rate,
// seams between calls, and the calls that must leave the state alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "dsp/fractresampler.h"

namespace {

constexpr float kNarrowRate = 15015.015f;

// Deterministic pseudo-random samples in -amp..amp.
std::vector<CplxSample> Noise(int n, float amp, unsigned seed = 1)
{
    std::vector<CplxSample> x(n);
    for (int i = 0; i < n; i++) {
        seed = seed * 1664525u + 1013904223u;
        const float a = static_cast<float>(seed >> 8) / 16777216.0f * 2.0f - 1.0f;
        seed = seed * 1664525u + 1013904223u;
        const float b = static_cast<float>(seed >> 8) / 16777216.0f * 2.0f - 1.0f;
        x[i] = {amp * a, amp * b};
    }
    return x;
}

std::vector<float> RealParts(const std::vector<CplxSample>& x)
{
    std::vector<float> r(x.size());
    for (size_t i = 0; i < x.size(); i++)
        r[i] = x[i].re;
    return r;
}

// Feeds `in` in pieces cycling through `sizes`; collects all outputs.
std::vector<CplxSample> RunComplex(CFractResampler& rs, float ratio, const std::vector<CplxSample>& in,
                                   const std::vector<int>& sizes)
{
    std::vector<CplxSample> out;
    std::vector<CplxSample> buf(in.size() * 4 + 64);
    size_t p = 0;
    for (size_t k = 0; p < in.size(); k++) {
        const int n = static_cast<int>(std::min<size_t>(sizes[k % sizes.size()], in.size() - p));
        const int m = rs.ResampleComplex(n, ratio, in.data() + p, buf.data());
        out.insert(out.end(), buf.begin(), buf.begin() + m);
        p += n;
    }
    return out;
}

std::vector<qint16> RunReal(CFractResampler& rs, float ratio, const std::vector<float>& in,
                            const std::vector<int>& sizes, float gain = 1.0f)
{
    std::vector<qint16> out;
    std::vector<qint16> buf(in.size() * 4 + 64);
    size_t p = 0;
    for (size_t k = 0; p < in.size(); k++) {
        const int n = static_cast<int>(std::min<size_t>(sizes[k % sizes.size()], in.size() - p));
        const int m = rs.ResampleReal(n, ratio, in.data() + p, buf.data(), gain);
        out.insert(out.end(), buf.begin(), buf.begin() + m);
        p += n;
    }
    return out;
}

void ExpectSame(const std::vector<CplxSample>& a, const std::vector<CplxSample>& b)
{
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); i++) {
        ASSERT_EQ(a[i].re, b[i].re) << "i=" << i;
        ASSERT_EQ(a[i].im, b[i].im) << "i=" << i;
    }
}

// --- Delay ------------------------------------------------------------------

// At ratio 1 every output reads the table at whole multiples of 1000, where the
// windowed sinc is 1 at the centre and 0 elsewhere: the input delayed by 14.
TEST(FractResamplerDelay, ImpulseComesOut14Later)
{
    for (int pos : {0, 5, 1009, 1020, 1023}) {
        SCOPED_TRACE(pos);
        CFractResampler rs;
        rs.Prepare(1024);
        std::vector<float> in(3 * 1024, 0.0f);
        in[pos] = 12345.0f;
        const std::vector<qint16> out = RunReal(rs, 1.0f, in, {1024});
        ASSERT_EQ(out.size(), in.size());
        for (size_t i = 0; i < out.size(); i++)
            ASSERT_EQ(out[i], static_cast<int>(i) == pos + 14 ? 12345 : 0) << "i=" << i;
    }
}

TEST(FractResamplerDelay, ComplexStreamDelayedBy14)
{
    CFractResampler rs;
    rs.Prepare(700);
    const std::vector<CplxSample> in = Noise(3000, 20000.0f);
    const std::vector<CplxSample> out = RunComplex(rs, 1.0f, in, {700});
    ASSERT_EQ(out.size(), in.size());
    for (size_t i = 0; i < out.size(); i++) {
        const CplxSample ref = i < 14 ? CplxSample{0.0f, 0.0f} : in[i - 14];
        ASSERT_NEAR(out[i].re, ref.re, 0.05f) << "i=" << i;
        ASSERT_NEAR(out[i].im, ref.im, 0.05f) << "i=" << i;
    }
}

// --- Output counts -----------------------------------------------------------

struct CountCase {
    const char* name;
    double inRate, outRate;
    int block;
    int minPerBlock, maxPerBlock;
};

const CountCase kCountCases[] = {
    {"narrow_to_8000", 15015.015, 8000.0, 1024, 545, 546},
    {"narrow_to_8000_blocks_2048", 15015.015, 8000.0, 2048, 1091, 1092},
    {"narrow_to_16000_raw", 15015.015, 16000.0, 1024, 1091, 1092},
    {"half_16000_to_8000", 16000.0, 8000.0, 1024, 512, 512},
    {"unity", 8000.0, 8000.0, 1024, 1024, 1024},
    {"double_4000_to_8000", 4000.0, 8000.0, 512, 1024, 1024},
    {"wide_to_8000", 12500.0, 8000.0, 1000, 640, 640},
};

class FractResamplerCountTest : public ::testing::TestWithParam<CountCase> {};

// Each block gives floor or ceil of block / ratio outputs, and the carried
// fractional time keeps the long-run count at in rate / out rate. The time is
// a float, whose rounding over a block lets the count wander by a few parts
// in a million; it must not run away.
TEST_P(FractResamplerCountTest, CountsPerBlockAndOnAverage)
{
    const CountCase c = GetParam();
    const float ratio = static_cast<float>(c.inRate / c.outRate);
    CFractResampler rs;
    rs.Prepare(65536);
    std::vector<float> in(c.block, 100.0f);
    std::vector<qint16> out(4 * c.block + 8);
    const int blocks = static_cast<int>(10.0 * c.inRate / c.block);  // 10 seconds
    long total = 0;
    for (int b = 1; b <= blocks; b++) {
        const int m = rs.ResampleReal(c.block, ratio, in.data(), out.data(), 1.0f);
        ASSERT_GE(m, c.minPerBlock) << "block " << b;
        ASSERT_LE(m, c.maxPerBlock) << "block " << b;
        total += m;
        // Output times 0, r, 2r, ... below b * block.
        const double expected = std::ceil(b * static_cast<double>(c.block) / ratio);
        ASSERT_NEAR(static_cast<double>(total), expected, 1.0 + 2e-5 * expected) << "block " << b;
    }
    const double seconds = static_cast<double>(blocks) * c.block / c.inRate;
    EXPECT_NEAR(total / seconds, c.outRate, c.outRate * 2e-5);
}

INSTANTIATE_TEST_SUITE_P(Ratios, FractResamplerCountTest, ::testing::ValuesIn(kCountCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- 16-bit output -------------------------------------------------------------

struct ClipCase {
    const char* name;
    float input, gain;
    int expected;
};

const ClipCase kClipCases[] = {
    {"positive_over", 40000.0f, 1.0f, 32700},
    {"negative_over", -40000.0f, 1.0f, -32700},
    {"gain_pushes_over", 20000.0f, 2.0f, 32700},
    {"just_below_limit", 32699.6f, 1.0f, 32699},
    {"truncates_positive", 1000.7f, 1.0f, 1000},
    {"truncates_negative", -1000.7f, 1.0f, -1000},
    {"gain_scales", 3000.6f, 0.5f, 1500},
    {"tiny_rounds_to_zero", -0.9f, 1.0f, 0},
};

class FractResamplerClipTest : public ::testing::TestWithParam<ClipCase> {};

// A constant input sums to itself over the (unity-sum) kernel; gain * s is
// limited to +-32700 and truncated toward zero.
TEST_P(FractResamplerClipTest, LimitsAndTruncates)
{
    const ClipCase c = GetParam();
    for (float ratio : {1.0f, kNarrowRate / 8000.0f}) {
        SCOPED_TRACE(ratio);
        CFractResampler rs;
        rs.Prepare(2048);
        const std::vector<float> in(2048, c.input);
        const std::vector<qint16> out = RunReal(rs, ratio, in, {2048}, c.gain);
        const int settled = static_cast<int>(std::ceil(28.0 / ratio));  // kernel past the zeroed history
        ASSERT_GT(out.size(), static_cast<size_t>(settled + 10));
        for (size_t i = settled; i < out.size(); i++)
            ASSERT_EQ(out[i], c.expected) << "i=" << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Values, FractResamplerClipTest, ::testing::ValuesIn(kClipCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Tones ---------------------------------------------------------------------

struct ToneCase {
    const char* name;
    double inRate, outRate, freq;
    std::vector<int> sizes;  // input samples per call, cycled
};

const ToneCase kToneCases[] = {
    {"narrow_to_8000_300Hz", 15015.015, 8000.0, 300.0, {1024}},
    {"narrow_to_8000_1kHz", 15015.015, 8000.0, 1000.0, {2048}},
    {"narrow_to_8000_3kHz", 15015.015, 8000.0, 3000.0, {512, 1024}},
    {"narrow_to_8000_1kHz_uneven_calls", 15015.015, 8000.0, 1000.0, {700, 1, 13, 2048, 29}},
    {"narrow_to_16000_2kHz", 15015.015, 16000.0, 2000.0, {1024}},
    {"fm_rate_to_8000", 12012.012, 8000.0, 1234.5, {1000, 333}},
};

// Input position that each output stands for. The output times advance by the
// float ratio and restart at each call's length, as the carried time is kept;
// output at time t stands for input t - 14 of its call.
std::vector<double> OutputPositions(float ratio, const std::vector<int>& sizes, int total)
{
    std::vector<double> pos;
    float t = 0.0f;
    long base = 0;
    for (size_t k = 0; base < total; k++) {
        const int n = std::min(sizes[k % sizes.size()], static_cast<int>(total - base));
        for (; static_cast<int>(t) < n; t += ratio)
            pos.push_back(static_cast<double>(base) + t - 14.0);
        t -= static_cast<float>(n);
        base += n;
    }
    return pos;
}

class FractResamplerToneTest : public ::testing::TestWithParam<ToneCase> {};

// Error bound for a tone of amplitude amp: the table is read at the position
// truncated to 1/1000 of an input sample (a phase error of up to
// 2 pi f/fs * 1e-3), plus the float time and the window's pass-band ripple.
double ToneTolerance(const ToneCase& c, double amp)
{
    return amp * (K_2PI * c.freq / c.inRate * 1.5e-3 + 5e-4);
}

// A complex tone exp(j 2 pi f i / fs) comes out as the tone's value at the
// position each output stands for, also across the seams between calls.
TEST_P(FractResamplerToneTest, ComplexToneReproduced)
{
    const ToneCase& c = GetParam();
    const float ratio = static_cast<float>(c.inRate / c.outRate);
    const double amp = 10000.0;
    const int n = static_cast<int>(2.0 * c.inRate);
    std::vector<CplxSample> in(n);
    for (int i = 0; i < n; i++) {
        const double ph = K_2PI * c.freq * i / c.inRate;
        in[i] = {static_cast<float>(amp * std::cos(ph)), static_cast<float>(amp * std::sin(ph))};
    }
    CFractResampler rs;
    rs.Prepare(65536);
    const std::vector<CplxSample> out = RunComplex(rs, ratio, in, c.sizes);
    const std::vector<double> pos = OutputPositions(ratio, c.sizes, n);
    ASSERT_EQ(out.size(), pos.size());
    EXPECT_NEAR(static_cast<double>(out.size()), n / static_cast<double>(ratio), 1.0 + 2e-5 * n / ratio);

    double worst = 0.0;
    for (size_t k = 0; k < out.size(); k++) {
        if (pos[k] < 14.0)
            continue;  // kernel still reaching into the zeroed history
        const double ph = K_2PI * c.freq * pos[k] / c.inRate;
        worst = std::max(worst, std::hypot(out[k].re - amp * std::cos(ph), out[k].im - amp * std::sin(ph)));
    }
    EXPECT_LT(worst, ToneTolerance(c, amp));
}

// The same through the real path: 16-bit samples of amp * cos(...).
TEST_P(FractResamplerToneTest, RealToneReproduced)
{
    const ToneCase& c = GetParam();
    const float ratio = static_cast<float>(c.inRate / c.outRate);
    const double amp = 20000.0;
    const int n = static_cast<int>(2.0 * c.inRate);
    std::vector<float> in(n);
    for (int i = 0; i < n; i++)
        in[i] = static_cast<float>(amp * std::cos(K_2PI * c.freq * i / c.inRate + 0.3));
    CFractResampler rs;
    rs.Prepare(65536);
    const std::vector<qint16> out = RunReal(rs, ratio, in, c.sizes);
    const std::vector<double> pos = OutputPositions(ratio, c.sizes, n);
    ASSERT_EQ(out.size(), pos.size());
    double worst = 0.0;
    for (size_t k = 0; k < out.size(); k++) {
        if (pos[k] < 14.0)
            continue;
        const double ref = amp * std::cos(K_2PI * c.freq * pos[k] / c.inRate + 0.3);
        worst = std::max(worst, std::fabs(out[k] - ref));
    }
    EXPECT_LT(worst, ToneTolerance(c, amp) + 1.0);  // + 1 for the truncation to 16 bits
}

INSTANTIATE_TEST_SUITE_P(Tones, FractResamplerToneTest, ::testing::ValuesIn(kToneCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Seams between calls ---------------------------------------------------

// With ratios whose multiples are exact in float, the time positions do not
// depend on where a call ends, so any cut gives the same outputs bit for bit.
TEST(FractResamplerChunks, ExactRatiosAreChunkInvariant)
{
    const std::vector<CplxSample> in = Noise(6000, 15000.0f, 7);
    const std::vector<std::vector<int>> patterns = {{1}, {2, 13, 27, 28, 29}, {700, 1, 1024, 333}, {4096}};
    for (float ratio : {1.0f, 1.875f, 2.0f, 0.75f, 3.25f}) {
        SCOPED_TRACE(ratio);
        CFractResampler whole;
        whole.Prepare(6000);
        const std::vector<CplxSample> ref = RunComplex(whole, ratio, in, {6000});
        CFractResampler wholeReal;
        wholeReal.Prepare(6000);
        const std::vector<qint16> refReal = RunReal(wholeReal, ratio, RealParts(in), {6000});
        for (const auto& sizes : patterns) {
            SCOPED_TRACE(sizes.front());
            CFractResampler rs;
            rs.Prepare(4096);
            ExpectSame(RunComplex(rs, ratio, in, sizes), ref);
            CFractResampler rr;
            rr.Prepare(4096);
            EXPECT_EQ(RunReal(rr, ratio, RealParts(in), sizes), refReal);
        }
    }
}

// The real and the complex call share time and history: alternating them on
// one stream gives what either gives alone.
TEST(FractResamplerChunks, RealAndComplexShareState)
{
    const float ratio = 1.875f;
    std::vector<CplxSample> in = Noise(8192, 30000.0f, 3);
    for (CplxSample& s : in)
        s.im = 0.0f;
    CFractResampler refRs;
    refRs.Prepare(1024);
    const std::vector<CplxSample> ref = RunComplex(refRs, ratio, in, {1024});

    CFractResampler rs;
    rs.Prepare(1024);
    std::vector<CplxSample> cbuf(1024);
    std::vector<qint16> rbuf(1024);
    std::vector<float> re = RealParts(in);
    size_t k = 0;
    for (int b = 0; b < 8; b++) {
        int m;
        if (b % 2 == 0) {
            m = rs.ResampleReal(1024, ratio, re.data() + b * 1024, rbuf.data(), 1.0f);
            for (int i = 0; i < m; i++)
                ASSERT_EQ(rbuf[i], static_cast<qint16>(std::max(-32700.0f, std::min(32700.0f, ref[k + i].re))))
                    << "block " << b << " i=" << i;
        } else {
            m = rs.ResampleComplex(1024, ratio, in.data() + b * 1024, cbuf.data());
            for (int i = 0; i < m; i++) {
                ASSERT_EQ(cbuf[i].re, ref[k + i].re) << "block " << b << " i=" << i;
                ASSERT_EQ(cbuf[i].im, 0.0f);
            }
        }
        k += m;
    }
    EXPECT_EQ(k, ref.size());
}

// The worker resamples its work buffer in place, also upward (RAW: to 16000).
TEST(FractResamplerChunks, ComplexInPlace)
{
    for (float ratio : {kNarrowRate / 16000.0f, kNarrowRate / 8000.0f, 1.0f}) {
        SCOPED_TRACE(ratio);
        const std::vector<CplxSample> in = Noise(4096, 5000.0f, 11);
        CFractResampler a, b;
        a.Prepare(65536);
        b.Prepare(65536);
        std::vector<CplxSample> sep(8192), buf(8192);
        int total = 0;
        for (int p = 0; p < 4096; p += 1024) {
            const int m = a.ResampleComplex(1024, ratio, in.data() + p, sep.data());
            std::copy(in.begin() + p, in.begin() + p + 1024, buf.begin());
            ASSERT_EQ(b.ResampleComplex(1024, ratio, buf.data(), buf.data()), m);
            for (int i = 0; i < m; i++) {
                ASSERT_EQ(buf[i].re, sep[i].re);
                ASSERT_EQ(buf[i].im, sep[i].im);
            }
            total += m;
        }
        EXPECT_GT(total, 0);
    }
}

// --- Calls that change nothing ----------------------------------------------

// n = 0, and calls that could never finish or have no room (a ratio that is
// not a positive number of usable size, or no Prepare yet), write nothing and
// leave time and history as they were.
TEST(FractResamplerNoOp, EmptyAndInvalidCallsLeaveState)
{
    const float ratio = kNarrowRate / 8000.0f;
    const std::vector<CplxSample> in = Noise(4096, 8000.0f, 5);
    CFractResampler ref;
    ref.Prepare(1024);
    const std::vector<CplxSample> expected = RunComplex(ref, ratio, in, {1024});

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    CFractResampler rs;
    CplxSample dummyOut[4] = {};
    qint16 dummyReal[4] = {};
    const float dummyIn[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    EXPECT_EQ(rs.ResampleComplex(4, ratio, in.data(), dummyOut), 0);  // before Prepare
    rs.Prepare(1024);
    std::vector<CplxSample> out;
    std::vector<CplxSample> buf(2048);
    for (int p = 0; p < 4096; p += 1024) {
        EXPECT_EQ(rs.ResampleComplex(0, ratio, in.data() + p, dummyOut), 0);
        EXPECT_EQ(rs.ResampleReal(0, ratio, dummyIn, dummyReal, 1.0f), 0);
        EXPECT_EQ(rs.ResampleReal(-3, ratio, dummyIn, dummyReal, 1.0f), 0);
        for (float bad : {0.0f, -1.0f, nan, inf, 1e-6f})
            EXPECT_EQ(rs.ResampleReal(4, bad, dummyIn, dummyReal, 1.0f), 0) << bad;
        const int m = rs.ResampleComplex(1024, ratio, in.data() + p, buf.data());
        out.insert(out.end(), buf.begin(), buf.begin() + m);
    }
    ExpectSame(out, expected);
}

// A call longer than prepared for is worked through in prepared-size pieces:
// the same as making those calls one by one.
TEST(FractResamplerNoOp, LongerThanPreparedIsSplit)
{
    const std::vector<CplxSample> in = Noise(1000, 8000.0f, 9);
    CFractResampler big;
    big.Prepare(1000);
    const std::vector<CplxSample> expected = RunComplex(big, 1.875f, in, {1000});
    CFractResampler small;
    small.Prepare(100);
    ExpectSame(RunComplex(small, 1.875f, in, {1000}), expected);
}

// Prepare restarts the stream: time 0 and a zeroed history.
TEST(FractResamplerNoOp, PrepareRestarts)
{
    const float ratio = kNarrowRate / 8000.0f;
    const std::vector<CplxSample> in = Noise(3000, 8000.0f, 2);
    CFractResampler fresh;
    fresh.Prepare(1024);
    const std::vector<CplxSample> expected = RunComplex(fresh, ratio, in, {1024});
    CFractResampler rs;
    rs.Prepare(512);
    RunComplex(rs, ratio, Noise(777, 9000.0f, 4), {512});
    rs.Prepare(1024);
    ExpectSame(RunComplex(rs, ratio, in, {1024}), expected);
}

}  // namespace
