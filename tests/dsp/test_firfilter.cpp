/*
 * Checks CFirFilter's Kaiser-window low- and high-pass design and its real, complex and 16-bit
 * filtering against double-precision references from filterref. Each test designs a filter or
 * loads taps with SetTaps, then feeds Process an impulse, a constant or a random block. The output
 * is compared with KaiserTaps, KaiserLength, Convolve or FirResponse. Because Process keeps its
 * delay history between calls, several tests split one block into chunks or run in place and
 * demand bit-identical output, and a redesign must start from an empty history.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "dsp/firfilter.h"
#include "filterreference.h"

using filterref::KaiserLength;
using filterref::KaiserTaps;

namespace {

// One design call with the tap count it must return. With taps 0 the filter picks the length
// itself. For high-pass cases passHz lies above stopHz.
struct DesignCase {
    const char* name;
    bool highPass;
    int taps; // argument: 0 = automatic
    float gain;
    float stopDb;
    float passHz;
    float stopHz;
    float fs;
    int expected;
};

// The cases probe the length rules. An automatic high-pass length is made odd, so "asks 246" is
// capped at 130 and then lands on 129. Explicit lengths, even ones, are kept up to the 130 cap.
// Low-pass lengths run from 3 to 130. The beta cases cover the three ranges of the stop-band
// attenuation.
const DesignCase kDesigns[] = {
    {"am audio 15 taps", false, 0, 1.f, 50.f, 3800.f, 6840.f, 15015.015f, 15},
    {"fm audio 98 taps", false, 0, 1.f, 50.f, 3000.f, 4800.f, 60060.f, 98},
    {"audio high-pass asks 246 gets 129", true, 0, 1.f, 30.f, 250.f, 200.f, 8000.f, 129},
    {"fm noise high-pass 129", true, 0, 1.f, 50.f, 3200.f, 2600.f, 60060.f, 129},
    {"high-pass even estimate made odd", true, 0, 1.f, 50.f, 3000.f, 2000.f, 15000.f, 45},
    {"low-pass shortest is 3", false, 0, 1.f, 10.f, 1000.f, 4000.f, 10000.f, 3},
    {"high-pass shortest is 3", true, 0, 1.f, 10.f, 4000.f, 1000.f, 10000.f, 3},
    {"low-pass longest is 130", false, 0, 1.f, 80.f, 1000.f, 1100.f, 48000.f, 130},
    {"beta between 21 and 50 dB", false, 0, 2.f, 35.f, 1000.f, 2000.f, 8000.f, 16},
    {"beta zero below 21 dB", false, 0, 1.f, 15.f, 500.f, 1500.f, 8000.f, 4},
    {"explicit length", false, 31, 1.f, 60.f, 3000.f, 4000.f, 16000.f, 31},
    {"explicit even high-pass", true, 20, 1.f, 40.f, 3000.f, 2000.f, 16000.f, 20},
    {"explicit length limited to 130", false, 500, 1.f, 60.f, 3000.f, 4000.f, 16000.f, 130},
};

class FirFilterDesign : public ::testing::TestWithParam<DesignCase> {
};

// Output is pre-filled with -1 so a sample Process fails to write would show. On a filter with no
// history the output of a unit impulse is the tap list in order, followed by zeros.
std::vector<float> ImpulseResponse(CFirFilter& fir, int len)
{
    std::vector<float> x(len, 0.f), y(len, -1.f);
    x[0] = 1.f;
    fir.Process(len, x.data(), y.data());
    return y;
}

} // namespace

TEST_P(FirFilterDesign, LengthAndTapsFollowTheKaiserFormulas)
{
    const DesignCase& c = GetParam();
    CFirFilter fir;
    // The returned value is the length actually used after estimation and limiting, which may
    // differ from c.taps.
    const int n = c.highPass ? fir.DesignHighPass(c.taps, c.gain, c.stopDb, c.passHz, c.stopHz, c.fs)
                             : fir.DesignLowPass(c.taps, c.gain, c.stopDb, c.passHz, c.stopHz, c.fs);
    ASSERT_EQ(n, c.expected);
    if (c.taps == 0) {
        // Only an automatic length can be checked against the reference estimate; an explicit one
        // is the caller's.
        EXPECT_EQ(n, KaiserLength(c.highPass, c.stopDb, c.passHz, c.stopHz, c.fs));
    }

    const std::vector<double> h = KaiserTaps(c.highPass, n, c.gain, c.stopDb, c.passHz, c.stopHz, c.fs);
    const std::vector<float> y = ImpulseResponse(fir, n + 5);
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(y[i], h[i], 2e-6) << "tap " << i;
    for (int i = n; i < n + 5; ++i)
        EXPECT_EQ(y[i], 0.f) << "beyond the last tap " << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, FirFilterDesign, ::testing::ValuesIn(kDesigns),
                         [](const ::testing::TestParamInfo<DesignCase>& info) {
                             std::string s = info.param.name;
                             // Test names may hold only letters, digits and underscores, so spaces
                             // and hyphens in the case names become '_'.
                             for (char& ch : s)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return s;
                         });

TEST(FirFilter, OddLowPassHasUnityDcGain)
{
    CFirFilter fir;
    ASSERT_EQ(fir.DesignLowPass(0, 1.f, 50.f, 3800.f, 6840.f, 15015.015f), 15);
    // After 15 samples the 15-tap window is full of ones, so y[59] is the plain sum of the taps.
    std::vector<float> x(60, 1.f), y(60);
    fir.Process(60, x.data(), y.data());
    // 50 dB gives a pass-band ripple of about 0.003
    EXPECT_NEAR(y[59], 1.0, 0.005);
    const std::vector<double> h = KaiserTaps(false, 15, 1.0, 50.0, 3800.0, 6840.0, 15015.015);
    double sum = 0.0;
    for (double v : h)
        sum += v;
    EXPECT_NEAR(y[59], sum, 1e-5);
}

TEST(FirFilter, HighPassBlocksDcAndPassesAbove300Hz)
{
    CFirFilter fir;
    const int n = fir.DesignHighPass(0, 1.f, 30.f, 250.f, 200.f, 8000.f);
    ASSERT_EQ(n, 129);
    const std::vector<float> y = ImpulseResponse(fir, n);
    const std::vector<double> h(y.begin(), y.end());
    // The 30 dB design allows about 0.03 of amplitude at DC. The pass band is checked from 300 Hz
    // up to 3900 Hz, just under the 4000 Hz Nyquist frequency.
    EXPECT_LT(std::abs(filterref::FirResponse(h, 0.0, 8000.0)), 0.035);
    for (double f : {300.0, 400.0, 1000.0, 2000.0, 3000.0, 3900.0}) {
        SCOPED_TRACE(f);
        EXPECT_NEAR(std::abs(filterref::FirResponse(h, f, 8000.0)), 1.0, 0.04);
    }
}

TEST(FirFilter, LowPassAttenuatesTheStopBand)
{
    CFirFilter fir;
    const int n = fir.DesignLowPass(0, 1.f, 50.f, 3000.f, 4800.f, 60060.f);
    const std::vector<float> y = ImpulseResponse(fir, n);
    const std::vector<double> h(y.begin(), y.end());
    for (double f : {4800.0, 6000.0, 10000.0, 20000.0, 30000.0}) {
        SCOPED_TRACE(f);
        // The limit is 2 dB under the 50 dB design, leaving room for the float taps.
        EXPECT_LT(20.0 * std::log10(std::abs(filterref::FirResponse(h, f, 60060.0))), -48.0);
    }
    for (double f : {0.0, 1000.0, 3000.0}) {
        SCOPED_TRACE(f);
        EXPECT_NEAR(std::abs(filterref::FirResponse(h, f, 60060.0)), 1.0, 0.005);
    }
}

TEST(FirFilter, RealFilteringIsTheDirectConvolutionInAnyChunking)
{
    CFirFilter ref;
    const int n = ref.DesignLowPass(0, 1.f, 50.f, 3800.f, 6840.f, 15015.015f);
    const std::vector<double> h = KaiserTaps(false, n, 1.0, 50.0, 3800.0, 6840.0, 15015.015);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1000.f, 1000.f);
    std::vector<float> x(200);
    for (float& v : x)
        v = u(rng);
    // The reference is built from the double taps, so the 2e-3 tolerance covers float round-off on
    // inputs up to ±1000.
    const std::vector<double> expect = filterref::Convolve(h, std::vector<double>(x.begin(), x.end()));

    std::vector<float> whole(200);
    ref.Process(200, x.data(), whole.data());
    for (int i = 0; i < 200; ++i)
        ASSERT_NEAR(whole[i], expect[i], 2e-3) << i;

    // The splits include a zero-length chunk and a 129-sample chunk far longer than the 15 taps.
    // Exact equality means a chunk boundary must not change the arithmetic at all.
    const std::vector<std::vector<int>> splits = {{100, 100}, {1, 199}, {7, 0, 13, 180}, {129, 71}};
    for (const auto& split : splits) {
        CFirFilter fir;
        fir.DesignLowPass(0, 1.f, 50.f, 3800.f, 6840.f, 15015.015f);
        std::vector<float> y(200);
        int at = 0;
        for (int len : split) {
            fir.Process(len, x.data() + at, y.data() + at);
            at += len;
        }
        for (int i = 0; i < 200; ++i)
            ASSERT_EQ(y[i], whole[i]) << "split at " << split[0] << ", sample " << i;
    }

    // in place, 100 + 100
    CFirFilter fir;
    fir.DesignLowPass(0, 1.f, 50.f, 3800.f, 6840.f, 15015.015f);
    // Output overwrites the input it was read from, so the history must hold the previous samples
    // rather than point into the buffer.
    std::vector<float> buf = x;
    fir.Process(100, buf.data(), buf.data());
    fir.Process(100, buf.data() + 100, buf.data() + 100);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(buf[i], whole[i]) << i;
}

TEST(FirFilter, RedesignRestartsTheHistory)
{
    CFirFilter fir;
    std::vector<float> noise(300, 0.f);
    for (int i = 0; i < 300; ++i)
        noise[i] = float((i * 7919) % 201 - 100);
    fir.DesignLowPass(0, 1.f, 50.f, 3000.f, 4800.f, 60060.f);
    fir.Process(300, noise.data(), noise.data());
    const int n = fir.DesignLowPass(0, 1.f, 50.f, 3800.f, 6840.f, 15015.015f);
    const std::vector<double> h = KaiserTaps(false, n, 1.0, 50.0, 3800.0, 6840.0, 15015.015);
    // If any of the old history survived the redesign, the impulse response would differ from the
    // new taps.
    const std::vector<float> y = ImpulseResponse(fir, n + 3);
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(y[i], h[i], 2e-6) << i;
    EXPECT_EQ(y[n], 0.f);
}

TEST(FirFilter, ComplexFilteringUsesITapsForReAndQTapsForIm)
{
    // A Hilbert-like pair: two different tables.
    const int n = 31;
    // iTaps is a pure delay to the centre tap 15. qTaps holds windowed 2/(pi d) values at odd
    // offsets d only. The two tables are deliberately unlike each other.
    std::vector<float> iTaps(n, 0.f), qTaps(n, 0.f);
    iTaps[15] = 1.f;
    for (int k = 0; k < n; ++k) {
        const int d = k - 15;
        if (d % 2 != 0)
            qTaps[k] = float(2.0 / (filterref::kPi * d) * (0.54 + 0.46 * std::cos(filterref::kPi * d / 16.0)));
    }
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-500.f, 500.f);
    std::vector<CplxSample> x(200);
    std::vector<double> xr(200), xi(200);
    for (int i = 0; i < 200; ++i) {
        x[i] = CplxSample{u(rng), u(rng)};
        xr[i] = x[i].re;
        xi[i] = x[i].im;
    }
    // Re output must be iTaps applied to the re input alone, and im output qTaps applied to the im
    // input alone, with no cross terms.
    const std::vector<double> er = filterref::Convolve(std::vector<double>(iTaps.begin(), iTaps.end()), xr);
    const std::vector<double> ei = filterref::Convolve(std::vector<double>(qTaps.begin(), qTaps.end()), xi);

    // A first chunk of 200 leaves a second Process call of length zero.
    for (int first : {200, 100, 37}) {
        SCOPED_TRACE(first);
        CFirFilter fir;
        fir.SetTaps(n, iTaps.data(), qTaps.data(), 48000.f);
        std::vector<CplxSample> y(200);
        fir.Process(first, x.data(), y.data());
        fir.Process(200 - first, x.data() + first, y.data() + first);
        for (int i = 0; i < 200; ++i) {
            ASSERT_NEAR(y[i].re, er[i], 1e-3) << i;
            ASSERT_NEAR(y[i].im, ei[i], 1e-3) << i;
        }
    }
}

TEST(FirFilter, DesignLoadsTheSameTapsForComplexInput)
{
    CFirFilter fir;
    const int n = fir.DesignLowPass(0, 1.f, 50.f, 3800.f, 6840.f, 15015.015f);
    const std::vector<double> h = KaiserTaps(false, n, 1.0, 50.0, 3800.0, 6840.0, 15015.015);
    std::vector<CplxSample> x(n, CplxSample{0.f, 0.f}), y(n);
    // An impulse of 1 - 2i shows both channels hold the same real taps: re reads h and im reads
    // -2h, hence the doubled tolerance.
    x[0] = CplxSample{1.f, -2.f};
    fir.Process(n, x.data(), y.data());
    for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(y[i].re, h[i], 2e-6);
        EXPECT_NEAR(y[i].im, -2.0 * h[i], 4e-6);
    }
}

TEST(FirFilter, SetTapsLimitsTheLengthAndAnEmptyTableGivesZeros)
{
    std::vector<float> ones(200, 1.f);
    CFirFilter fir;
    fir.SetTaps(200, ones.data(), ones.data(), 8000.f);
    std::vector<CplxSample> x(300, CplxSample{1.f, 2.f}), y(300);
    fir.Process(300, x.data(), y.data());
    // 200 taps are cut to 130, so a full window of (1, 2) sums to (130, 260).
    EXPECT_FLOAT_EQ(y[299].re, 130.f);
    EXPECT_FLOAT_EQ(y[299].im, 260.f);
    EXPECT_FLOAT_EQ(y[129].re, 130.f);
    // At y[128] only 129 inputs have arrived, so the sum is still one short of the full 130.
    EXPECT_FLOAT_EQ(y[128].re, 129.f);

    for (int n : {0, -5}) {
        SCOPED_TRACE(n);
        CFirFilter empty;
        // A zero or negative length loads no taps. Both the complex and the real Process must then
        // overwrite the 7s with zeros.
        empty.SetTaps(n, ones.data(), ones.data(), 8000.f);
        std::vector<CplxSample> z(300, CplxSample{7.f, 7.f});
        empty.Process(300, x.data(), z.data());
        std::vector<float> r(300, 7.f);
        empty.Process(300, ones.data(), r.data());
        for (int i = 0; i < 300; ++i) {
            ASSERT_EQ(z[i].re, 0.f);
            ASSERT_EQ(z[i].im, 0.f);
            ASSERT_EQ(r[i], 0.f);
        }
    }
}

TEST(FirFilter, SixteenBitTruncatesTowardZeroAndSaturates)
{
    // 16-bit filtering runs through the real taps. An explicit three-tap
    // low-pass with gain 8 has taps known from the formulas; the expected
    // values follow from them by direct convolution.
    CFirFilter fir;
    const int n = fir.DesignLowPass(3, 8.f, 50.f, 1000.f, 2000.f, 8000.f);
    ASSERT_EQ(n, 3);
    const std::vector<double> h = KaiserTaps(false, 3, 8.0, 50.0, 1000.0, 2000.0, 8000.0);
    double sum = h[0] + h[1] + h[2];
    // With a tap sum above 2, three inputs of 20000 exceed 32767, so the run of equal samples must
    // saturate.
    ASSERT_GT(sum, 2.0); // so that 20000 saturates

    const std::vector<qint16> in = {100, -100, 20000, 20000, 20000, -20000, -20000, -20000, 7, -7, 0};
    std::vector<double> xd(in.begin(), in.end());
    const std::vector<double> y = filterref::Convolve(h, xd);
    std::vector<qint16> out(in.size());
    fir.Process(int(in.size()), in.data(), out.data());
    for (size_t i = 0; i < in.size(); ++i) {
        double e = y[i];
        // The expected value saturates outside the int16 range and otherwise truncates toward
        // zero, e.g. -3.7 gives -3.
        const double lim = e > 32767.0 ? 32767.0 : (e < -32768.0 ? -32768.0 : std::trunc(e));
        // An exact value within 1e-3 of an integer could be truncated to either side by float
        // rounding, so such an input set is rejected rather than left to chance.
        if (std::fabs(e) < 32767.0) { // a float sum could round across an integer
            ASSERT_GT(std::fabs(e - std::round(e)), 1e-3) << "ambiguous case " << i;
        }
        EXPECT_EQ(out[i], qint16(lim)) << "sample " << i << " exact " << e;
    }
    // Index 4 is the first sample whose three-tap window holds only 20000s; index 7 likewise holds
    // only -20000s.
    EXPECT_EQ(out[4], 32767);
    EXPECT_EQ(out[7], -32768);

    // in place, 16-bit, chunked like one block
    CFirFilter a, b;
    a.DesignLowPass(3, 8.f, 50.f, 1000.f, 2000.f, 8000.f);
    b.DesignLowPass(3, 8.f, 50.f, 1000.f, 2000.f, 8000.f);
    std::vector<qint16> whole(in.size()), buf = in;
    a.Process(int(in.size()), in.data(), whole.data());
    // Filter b runs in place in chunks of 5 and 6 and must match filter a's single out-of-place
    // call exactly.
    b.Process(5, buf.data(), buf.data());
    b.Process(int(in.size()) - 5, buf.data() + 5, buf.data() + 5);
    EXPECT_EQ(buf, whole);
}
