// CInterpolate: output counts, the polyphase arithmetic against a direct
// two-stage convolution, chunk invariance, and the stage responses measured
// with a direct DFT.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "dsp/interpolate.h"
#include "dsp/txfiltertables.h"
#include "filterreference.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// |H(f)| of a tap table, by the direct DTFT sum.
double Response(const float* taps, int n, double f, double fs)
{
    // The magnitude of the sum of taps[i]·e^(-j2πfi/fs) gives the table's gain at f, including the
    // interpolation gain.
    std::complex<double> s = 0.0;
    for (int i = 0; i < n; ++i)
        s += static_cast<double>(taps[i]) * std::polar(1.0, -2.0 * kPi * f * i / fs);
    return std::abs(s);
}

double Db(double x) { return 20.0 * std::log10(x); }

// Amplitude of a real sinusoid at f in x[start .. start + n), coherent window.
double RealLine(const std::vector<float>& x, int start, int n, double f, double fs)
{
    return filterref::ToneMagnitude(x, size_t(start), size_t(n), f, fs);
}

// Zero-stuffing by `up` followed by convolution with `taps`, in double.
std::vector<double> UpConvolve(const std::vector<double>& x, int up, const float* taps, int nt)
{
    // Sample j takes taps[t]·x[(j - t) / up] only where j - t is a multiple of up, which is
    // convolution of the zero-stuffed input. For example, up = 2 and j = 3 picks x[1] at t = 1 and
    // x[0] at t = 3.
    std::vector<double> y(x.size() * up, 0.0);
    for (size_t j = 0; j < y.size(); ++j) {
        double acc = 0.0;
        for (int t = 0; t < nt && t <= static_cast<int>(j); ++t) {
            const size_t u = j - t;
            if (u % up == 0)
                acc += taps[t] * x[u / up];
        }
        y[j] = acc;
    }
    return y;
}

std::vector<float> RandomSignal(int n, unsigned seed) { return filterref::UniformRealNoise(n, seed, 1.0f); }

} // namespace

TEST(InterpolateTest, FirstCallLeavesFiveOutputsForTheNext)
{
    CInterpolate ip;
    std::vector<float> in(100, 0.25f), out(600);
    // Only the first call after construction or Reset is 5 short (6 × 100 - 5). Later calls give 6
    // per input.
    EXPECT_EQ(ip.Process(100, in.data(), out.data()), 595);
    for (int call = 0; call < 5; ++call)
        EXPECT_EQ(ip.Process(100, in.data(), out.data()), 600);
    ip.Reset();
    // After Reset, one input gives 6 - 5 = 1 output. An empty call returns 0 without touching that
    // count, and 3 inputs then give 18.
    EXPECT_EQ(ip.Process(1, in.data(), out.data()), 1);
    EXPECT_EQ(ip.Process(1, in.data(), out.data()), 6);
    EXPECT_EQ(ip.Process(0, in.data(), out.data()), 0);
    EXPECT_EQ(ip.Process(3, in.data(), out.data()), 18);
}

TEST(InterpolateTest, StagePrototypes)
{
    double s1 = 0.0, s2 = 0.0;
    for (int i = 0; i < 82; ++i) {
        s1 += kTxInterpStage1Taps[i];
        // Both tables must be symmetric. Their sums match the gains 2 and 3 needed after
        // zero-stuffing by 2 and by 3.
        EXPECT_EQ(kTxInterpStage1Taps[i], kTxInterpStage1Taps[81 - i]) << i;
    }
    for (int i = 0; i < 30; ++i) {
        s2 += CInterpolate::kStage2[i];
        EXPECT_EQ(CInterpolate::kStage2[i], CInterpolate::kStage2[29 - i]) << i;
    }
    EXPECT_NEAR(s1, 2.0, 1e-5);
    EXPECT_NEAR(s2, 3.0, 1e-3);   // the published values sum to 2.99931

    // Stage 2 at 48000 Hz, relative to its gain 3.
    for (double f = 0; f <= 4000; f += 25)
        EXPECT_LE(std::fabs(Db(Response(CInterpolate::kStage2, 30, f, 48000) / 3)), 0.03) << f;
    EXPECT_NEAR(Db(Response(CInterpolate::kStage2, 30, 8000, 48000) / 3), -9.6, 0.1);
    for (double f = 12000; f <= 24000; f += 25)
        EXPECT_LT(Db(Response(CInterpolate::kStage2, 30, f, 48000) / 3), -76.0) << f;

    // Stage 1 at 16000 Hz, relative to its gain 2.
    for (double f = 0; f <= 3500; f += 10)
        EXPECT_LE(std::fabs(Db(Response(kTxInterpStage1Taps, 82, f, 16000) / 2)), 0.05) << f;
    const double at4000 = Db(Response(kTxInterpStage1Taps, 82, 4000, 16000) / 2);
    EXPECT_GT(at4000, -14.0);
    EXPECT_LT(at4000, -11.5);
    // Stage 1 raises 8000 Hz to 16000 Hz, so a 3500 Hz tone images at 8000 - 3500 = 4500 Hz, the
    // start of this stopband check.
    for (double f = 4500; f <= 8000; f += 10)
        EXPECT_LT(Db(Response(kTxInterpStage1Taps, 82, f, 16000) / 2), -75.0) << f;
}

TEST(InterpolateTest, MatchesTwoStageConvolution)
{
    const int n = 300;
    const std::vector<float> x = RandomSignal(n, 7);
    std::vector<double> xd(x.begin(), x.end());
    const std::vector<double> v = UpConvolve(xd, 2, kTxInterpStage1Taps, 82);
    // The double reference runs up by 2 through stage 1 and then up by 3 through stage 2, which is
    // 6n outputs.
    const std::vector<double> ref = UpConvolve(v, 3, CInterpolate::kStage2, 30);

    CInterpolate ip;
    std::vector<float> out(6 * n);
    const int got = ip.Process(n, x.data(), out.data());
    ASSERT_EQ(got, 6 * n - 5);
    // Comparing from j = 0 shows the five held-back outputs are the last ones: the first 6 × 300 -
    // 5 = 1795 values line up with the reference's start.
    for (int j = 0; j < got; ++j)
        ASSERT_NEAR(out[j], ref[j], 2e-6) << j;
}

TEST(InterpolateTest, ChunkInvariantAndComplexMatchesReal)
{
    const int n = 1000;
    const std::vector<float> a = RandomSignal(n, 11);
    const std::vector<float> b = RandomSignal(n, 12);

    CInterpolate whole;
    std::vector<float> ref(6 * n);
    const int total = whole.Process(n, a.data(), ref.data());

    CInterpolate pieces;
    std::vector<float> got(6 * n);
    // The sizes cycle and include 1 and odd counts, and the last chunk is clipped to what remains.
    // The results must match exactly, not within a tolerance.
    const int sizes[] = {1, 7, 13, 2, 64, 5, 333, 1, 100};
    int used = 0, written = 0, s = 0;
    while (used < n) {
        int c = sizes[s++ % 9];
        if (c > n - used)
            c = n - used;
        written += pieces.Process(c, a.data() + used, got.data() + written);
        used += c;
    }
    ASSERT_EQ(written, total);
    for (int j = 0; j < total; ++j)
        ASSERT_EQ(got[j], ref[j]) << j;

    CInterpolate other;
    std::vector<float> refB(6 * n);
    other.Process(n, b.data(), refB.data());
    CInterpolate cplx;
    std::vector<CplxSample> in(n), out(6 * n);
    for (int i = 0; i < n; ++i)
        in[i] = CplxSample{a[i], b[i]};
    // The complex Process must treat re and im as two separate real streams, each equal bit for
    // bit to its own real instance.
    ASSERT_EQ(cplx.Process(n, in.data(), out.data()), total);
    for (int j = 0; j < total; ++j) {
        ASSERT_EQ(out[j].re, ref[j]) << j;
        ASSERT_EQ(out[j].im, refB[j]) << j;
    }
}

struct ToneCase {
    double f;   // Hz at 8000 Hz
};

class InterpolateToneTest : public ::testing::TestWithParam<ToneCase> {};

// A tone keeps its amplitude; its images at k 8000 +- f stay 75 dB down.
TEST_P(InterpolateToneTest, PassesToneAndRejectsImages)
{
    const double f = GetParam().f;
    // n = 1001 gives 6 × 1001 - 5 = 6001 outputs. That is enough for the 1200 settling outputs
    // plus 4800 measured (6000), which holds 100 Hz tones on whole 10 Hz bins.
    const int skip = 200, n = 801 + skip;
    std::vector<float> x(n), y(6 * n);
    for (int i = 0; i < n; ++i)
        x[i] = static_cast<float>(0.9 * std::cos(2.0 * kPi * f * i / 8000.0));
    CInterpolate ip;
    const int got = ip.Process(n, x.data(), y.data());
    const int start = 6 * skip, len = 4800;   // 10 Hz bins at 48000 Hz
    ASSERT_GE(got, start + len);
    EXPECT_NEAR(Db(RealLine(y, start, len, f, 48000) / 0.9), 0.0, 0.06);
    for (int k = 1; k <= 3; ++k) {
        // Images below 24000 Hz are checked. For f = 3500 they are 4500, 11500, 12500, 19500 and
        // 20500 Hz, and 27500 Hz is skipped.
        for (double img : {8000.0 * k - f, 8000.0 * k + f}) {
            if (img >= 24000.0)
                continue;
            SCOPED_TRACE(img);
            EXPECT_LT(Db(RealLine(y, start, len, img, 48000) / 0.9), -75.0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Tones, InterpolateToneTest,
                         ::testing::Values(ToneCase{100}, ToneCase{500}, ToneCase{1000},
                                           ToneCase{2000}, ToneCase{3000}, ToneCase{3500}));
