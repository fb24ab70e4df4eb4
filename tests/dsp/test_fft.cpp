// CFft transforms against a direct DFT of the system's sign convention
// (forward e^{+i 2 pi jk/N}, inverse e^{-i 2 pi jk/N}, neither normalised).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "dsp/cplxsample.h"
#include "dsp/fft.h"
#include "filterreference.h"

namespace {

using cd = std::complex<double>;

std::vector<CplxSample> RandomSignal(int n, unsigned seed) { return filterref::UniformNoise(n, seed, 1.0f); }

// X[k] = sum_j x[j] e^{sign i 2 pi jk/N}, in double; the angle index jk is
// reduced mod N so the table lookup is exact.
std::vector<cd> DirectDft(const std::vector<CplxSample>& x, int sign)
{
    const int n = static_cast<int>(x.size());
    std::vector<cd> rot(n);
    for (int m = 0; m < n; m++)
        rot[m] = std::polar(1.0, sign * K_2PI * m / n);
    std::vector<cd> out(n);
    for (int k = 0; k < n; k++) {
        cd acc = 0.0;
        for (int j = 0; j < n; j++)
            acc += cd(x[j].re, x[j].im) * rot[(static_cast<long long>(j) * k) % n];
        out[k] = acc;
    }
    return out;
}

// Relative RMS error of a float result against a double reference.
double RelativeRmsError(const std::vector<CplxSample>& got, const std::vector<cd>& ref)
{
    double err = 0.0, pow = 0.0;
    for (size_t k = 0; k < ref.size(); k++) {
        err += std::norm(cd(got[k].re, got[k].im) - ref[k]);
        pow += std::norm(ref[k]);
    }
    return std::sqrt(err / pow);
}

// Largest error in one bin, relative to the RMS bin magnitude.
double RelativeMaxError(const std::vector<CplxSample>& got, const std::vector<cd>& ref)
{
    double maxErr = 0.0, pow = 0.0;
    for (size_t k = 0; k < ref.size(); k++) {
        maxErr = std::max(maxErr, std::abs(cd(got[k].re, got[k].im) - ref[k]));
        pow += std::norm(ref[k]);
    }
    return maxErr / std::sqrt(pow / ref.size());
}

// Float FFT round-off grows at most like eps * log2(N) (RMS) with
// eps = 6e-8; the bounds allow about twice that per stage (and five times
// for the worst bin), while a wrong twiddle, sign or permutation gives
// errors of order 1.
double RmsBound(int n) { return 1e-7 * std::log2(n); }
double MaxBound(int n) { return 5e-7 * std::log2(n); }

float* Floats(std::vector<CplxSample>& v) { return reinterpret_cast<float*>(v.data()); }

class FftSizeTest : public ::testing::TestWithParam<int> {};

TEST_P(FftSizeTest, ForwardMatchesDirectDft)
{
    const int n = GetParam();
    CFft fft;
    fft.Configure(n, 0.0f, false);
    ASSERT_EQ(fft.GetFFTSize(), n);
    const std::vector<CplxSample> x = RandomSignal(n, 100 + n);
    std::vector<CplxSample> buf = x;
    fft.Forward(Floats(buf));
    const std::vector<cd> ref = DirectDft(x, +1);
    EXPECT_LT(RelativeRmsError(buf, ref), RmsBound(n));
    EXPECT_LT(RelativeMaxError(buf, ref), MaxBound(n));
}

TEST_P(FftSizeTest, InverseMatchesDirectDft)
{
    const int n = GetParam();
    CFft fft;
    fft.Configure(n, 0.0f, false);
    const std::vector<CplxSample> x = RandomSignal(n, 200 + n);
    std::vector<CplxSample> buf = x;
    fft.Inverse(Floats(buf));
    const std::vector<cd> ref = DirectDft(x, -1);
    EXPECT_LT(RelativeRmsError(buf, ref), RmsBound(n));
    EXPECT_LT(RelativeMaxError(buf, ref), MaxBound(n));
}

// The split-array transforms used by the fast convolution: bin k at index
// BitReverse(k), and the inverse takes that order back to natural samples.
TEST_P(FftSizeTest, SplitTransformsMatchDirectDft)
{
    const int n = GetParam();
    CFft fft;
    fft.Configure(n, 0.0f, false);
    const std::vector<CplxSample> x = RandomSignal(n, 300 + n);
    std::vector<float> re(n), im(n);
    for (int j = 0; j < n; j++) {
        re[j] = x[j].re;
        im[j] = x[j].im;
    }
    fft.ForwardToBitReversed(re.data(), im.data());
    std::vector<CplxSample> bins(n);
    for (int k = 0; k < n; k++) {
        const int p = fft.BitReverse(k);
        ASSERT_GE(p, 0);
        ASSERT_LT(p, n);
        bins[k] = {re[p], im[p]};
    }
    const std::vector<cd> fwdRef = DirectDft(x, +1);
    EXPECT_LT(RelativeRmsError(bins, fwdRef), RmsBound(n));

    // Inverse of x given in bit-reversed order.
    for (int k = 0; k < n; k++) {
        re[fft.BitReverse(k)] = x[k].re;
        im[fft.BitReverse(k)] = x[k].im;
    }
    fft.InverseFromBitReversed(re.data(), im.data());
    std::vector<CplxSample> samples(n);
    for (int j = 0; j < n; j++)
        samples[j] = {re[j], im[j]};
    const std::vector<cd> invRef = DirectDft(x, -1);
    EXPECT_LT(RelativeRmsError(samples, invRef), RmsBound(n));

    // The out-of-place forward from interleaved samples.
    std::fill(re.begin(), re.end(), 0.0f);
    std::fill(im.begin(), im.end(), 0.0f);
    fft.ForwardToBitReversed(x.data(), re.data(), im.data());
    for (int k = 0; k < n; k++)
        bins[k] = {re[fft.BitReverse(k)], im[fft.BitReverse(k)]};
    EXPECT_LT(RelativeRmsError(bins, fwdRef), RmsBound(n));

    // The inverse keeping only samples N/2..N-1; the rest of out is untouched.
    for (int k = 0; k < n; k++) {
        re[fft.BitReverse(k)] = x[k].re;
        im[fft.BitReverse(k)] = x[k].im;
    }
    std::vector<CplxSample> upper(n / 2 + 1, CplxSample{1234.0f, -1234.0f});
    fft.InverseUpperHalf(re.data(), im.data(), upper.data());
    EXPECT_EQ(upper[n / 2].re, 1234.0f);
    EXPECT_EQ(upper[n / 2].im, -1234.0f);
    upper.pop_back();
    EXPECT_LT(RelativeRmsError(upper, std::vector<cd>(invRef.begin() + n / 2, invRef.end())), RmsBound(n));
}

INSTANTIATE_TEST_SUITE_P(Sizes, FftSizeTest, ::testing::Values(512, 1024, 2048, 4096),
                         [](const ::testing::TestParamInfo<int>& info) { return "N" + std::to_string(info.param); });

class FftLargeSizeTest : public ::testing::TestWithParam<int> {};

TEST_P(FftLargeSizeTest, InverseAfterForwardIsNTimesInput)
{
    const int n = GetParam();
    CFft fft;
    fft.Configure(n, 0.0f, false);
    const std::vector<CplxSample> x = RandomSignal(n, 400 + n);
    std::vector<CplxSample> buf = x;
    fft.Forward(Floats(buf));
    fft.Inverse(Floats(buf));
    std::vector<cd> ref(n);
    for (int j = 0; j < n; j++)
        ref[j] = cd(x[j].re, x[j].im) * static_cast<double>(n);
    EXPECT_LT(RelativeRmsError(buf, ref), 2 * RmsBound(n));
    EXPECT_LT(RelativeMaxError(buf, ref), 2 * MaxBound(n));
}

// Tones at the sizes too large for a direct DFT: with the forward exponent
// positive, e^{-i 2 pi k0 j/N} lands in bin k0 with height N, and the inverse
// sends e^{+i 2 pi k0 j/N} there.
TEST_P(FftLargeSizeTest, ToneLandsInItsBin)
{
    const int n = GetParam();
    CFft fft;
    fft.Configure(n, 0.0f, false);
    for (const int k0 : {1, 3, n / 4 + 5, n - 7}) {
        SCOPED_TRACE(k0);
        for (const int sign : {-1, +1}) {
            std::vector<CplxSample> buf(n);
            for (int j = 0; j < n; j++) {
                const double a = sign * K_2PI * ((static_cast<long long>(k0) * j) % n) / n;
                buf[j] = {static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a))};
            }
            if (sign < 0)
                fft.Forward(Floats(buf));
            else
                fft.Inverse(Floats(buf));
            double leak = 0.0;
            for (int k = 0; k < n; k++) {
                if (k != k0)
                    leak = std::max(leak, static_cast<double>(std::hypot(buf[k].re, buf[k].im)));
            }
            EXPECT_NEAR(buf[k0].re, n, n * MaxBound(n));
            EXPECT_NEAR(buf[k0].im, 0.0, n * MaxBound(n));
            EXPECT_LT(leak, n * MaxBound(n));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, FftLargeSizeTest, ::testing::Values(512, 1024, 2048, 8192, 32768, 65536),
                         [](const ::testing::TestParamInfo<int>& info) { return "N" + std::to_string(info.param); });

TEST(FftConfigure, ConstructedForTwoThousandFortyEightPoints)
{
    CFft fft;
    EXPECT_EQ(fft.GetFFTSize(), 2048);
}

TEST(FftConfigure, SizeIsLimitedAndAPowerOfTwo)
{
    struct Case {
        int request;
        int expected;
    };
    const Case cases[] = {
        {100, 512},      {0, 512},        {-5, 512},        {512, 512},   {1024, 1024},
        {2048, 2048},    {65536, 65536},  {100000, 65536},  {1000, 512},  {3000, 2048},
    };
    CFft fft;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        fft.Configure(c.request, 0.0f, false);
        EXPECT_EQ(fft.GetFFTSize(), c.expected);
    }
}

// Reconfiguring to another size and back, or changing only the calibration,
// leaves a working transform of the right size.
TEST(FftConfigure, ReconfiguredTransformStaysCorrect)
{
    CFft fft;
    const std::vector<CplxSample> x = RandomSignal(1024, 7);
    const std::vector<cd> ref = DirectDft(x, +1);
    fft.Configure(1024, 0.0f, false);
    fft.Configure(4096, 0.0f, false);
    fft.Configure(1024, -12.5f, false);
    fft.Configure(1024, -12.5f, true);
    std::vector<CplxSample> buf = x;
    fft.Forward(Floats(buf));
    EXPECT_LT(RelativeRmsError(buf, ref), RmsBound(1024));
}

} // namespace
