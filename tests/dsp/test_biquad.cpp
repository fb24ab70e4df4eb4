/*
 * Checks CBiquad's band-pass and notch designs against AnalyticResponse, the bilinear-transform
 * formula. Each case measures the steady-state complex amplitude of a test tone. A separate check
 * takes the DFT of a long impulse response to confirm the 0 dB peak, the zeros at DC and Nyquist,
 * and the -3 dB points. The last tests check that a notch removes its tone, that designing clears
 * the filter history, that DesignDefault gives the same output as DesignNotch(25000, 1000,
 * 100000), and that in-place processing matches separate buffers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "dsp/biquad.h"
#include "filterreference.h"

namespace {

using cd = std::complex<double>;

// Textbook second-order band-pass (0 dB peak) and notch, from the analogue
// prototypes by the bilinear transform with pre-warping: with K = tan(ω0/2),
// band-pass H(z) = (K/q)(1 - z⁻²)/((1 + K/q + K²) + 2(K² - 1)z⁻¹ + (1 - K/q + K²)z⁻²)
// and notch with numerator (1 + K²) + 2(K² - 1)z⁻¹ + (1 + K²)z⁻².
cd AnalyticResponse(bool notch, double f0, double q, double fs, double f)
{
    // K is tan(ω0/2) with ω0 = 2π f0/fs; for example f0 = 1000 and fs = 8000 give K = tan(π/8) ≈
    // 0.414.
    const double k = std::tan(filterref::kPi * f0 / fs);
    // z1 is z⁻¹ on the unit circle at the tone frequency f, and z2 is z⁻².
    const cd z1 = std::polar(1.0, -2.0 * filterref::kPi * f / fs);
    const cd z2 = z1 * z1;
    const cd den = (1.0 + k / q + k * k) + 2.0 * (k * k - 1.0) * z1 + (1.0 - k / q + k * k) * z2;
    const cd num = notch ? (1.0 + k * k) + 2.0 * (k * k - 1.0) * z1 + (1.0 + k * k) * z2
                         : (k / q) * (1.0 - z2);
    return num / den;
}

struct BiquadCase {
    const char* name;
    bool notch;
    double f0, q, fs;
    double f; // test tone
};

const BiquadCase kCases[] = {
    {"band-pass at centre", false, 1000, 5, 8000, 1000},
    {"band-pass below", false, 1000, 5, 8000, 700},
    {"band-pass above", false, 1000, 5, 8000, 1500},
    {"band-pass far below", false, 1000, 5, 8000, 100},
    {"band-pass wide", false, 3000, 0.7, 48000, 9000},
    {"notch near centre", true, 1000, 10, 8000, 1030},
    {"notch below", true, 1000, 10, 8000, 500},
    {"notch above", true, 1000, 10, 8000, 2500},
    {"notch wide", true, 440, 2, 48000, 300},
};

class BiquadDesignResponse : public ::testing::TestWithParam<BiquadCase> {
};

} // namespace

TEST_P(BiquadDesignResponse, SteadyToneMatchesTheAnalyticResponse)
{
    const BiquadCase& c = GetParam();
    CBiquad bq;
    if (c.notch)
        bq.DesignNotch(float(c.f0), float(c.q), float(c.fs));
    else
        bq.DesignBandPass(float(c.f0), float(c.q), float(c.fs));
    // Every case has settled after one second; the slowest is the Q = 10 notch at 8000 Hz.
    const int n = int(c.fs); // one second: every case has settled
    std::vector<float> x(n), y(n);
    for (int i = 0; i < n; ++i)
        x[i] = float(1000.0 * std::cos(2.0 * filterref::kPi * c.f * i / c.fs));
    bq.Process(n, x.data(), y.data());
    // Half a second always holds whole periods here: for example, 1030 Hz over 4000 samples at
    // 8000 Hz is 515 periods, so ToneAmplitude picks up no leakage.
    const size_t len = size_t(c.fs / 2); // whole periods of every tone here
    // Dividing by the 1000 input amplitude gives the measured complex gain, and both its real and
    // imaginary parts are checked, so phase counts as well as level.
    const cd got = filterref::ToneAmplitude(y, n - len, len, c.f, c.fs) / 1000.0;
    const cd want = AnalyticResponse(c.notch, c.f0, c.q, c.fs, c.f);
    EXPECT_NEAR(got.real(), want.real(), 2e-3);
    EXPECT_NEAR(got.imag(), want.imag(), 2e-3);
}

INSTANTIATE_TEST_SUITE_P(Cases, BiquadDesignResponse, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<BiquadCase>& info) {
                             std::string s = info.param.name;
                             for (char& ch : s)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return s;
                         });

TEST(Biquad, BandPassPeaksAtZeroDbWithBandwidthFOverQ)
{
    CBiquad bq;
    bq.DesignBandPass(1000.f, 4.f, 16000.f);
    std::vector<float> x(16000, 0.f), y(16000);
    // By 16000 samples the Q = 4 impulse response has decayed, so the output can be treated as FIR
    // taps for a direct DFT.
    x[0] = 1.f;
    bq.Process(16000, x.data(), y.data());
    // impulse response → frequency response by a direct DFT
    std::vector<double> h(y.begin(), y.end());
    // The numerator (1 - z⁻²) is zero at z = 1 and z = -1, hence zero response at DC and at 8000
    // Hz.
    EXPECT_NEAR(std::abs(filterref::FirResponse(h, 1000.0, 16000.0)), 1.0, 1e-3);
    EXPECT_NEAR(std::abs(filterref::FirResponse(h, 0.0, 16000.0)), 0.0, 1e-4);
    EXPECT_NEAR(std::abs(filterref::FirResponse(h, 8000.0, 16000.0)), 0.0, 1e-4);
    // the -3 dB points are f0/q apart (geometrically about f0)
    const double bw = 1000.0 / 4.0;
    // lo and hi are bw apart with product f0²: sqrt(15625 + 1e6) - 125 ≈ 882.8 and hi ≈ 1132.8,
    // whose product is about 1e6.
    const double lo = std::sqrt(bw * bw / 4 + 1e6) - bw / 2;
    const double hi = lo + bw;
    // The formula itself is checked first, so the f0/q claim is confirmed independently of the
    // filter.
    EXPECT_NEAR(std::abs(AnalyticResponse(false, 1000, 4, 16000, lo)), std::sqrt(0.5), 0.02);
    EXPECT_NEAR(std::abs(filterref::FirResponse(h, lo, 16000.0)), std::sqrt(0.5), 0.02);
    EXPECT_NEAR(std::abs(filterref::FirResponse(h, hi, 16000.0)), std::sqrt(0.5), 0.02);
}

TEST(Biquad, NotchSilencesItsTone)
{
    CBiquad bq;
    bq.DesignNotch(1000.f, 10.f, 8000.f);
    const int n = 8000;
    std::vector<float> x(n), y(n);
    // 1000 Hz at 8000 Hz is exactly 8 samples per period, right on the notch.
    for (int i = 0; i < n; ++i)
        x[i] = float(10000.0 * std::sin(2.0 * filterref::kPi * 1000.0 * i / 8000.0));
    bq.Process(n, x.data(), y.data());
    // Before the poles have built up, the zeros alone do not cancel the tone, so the first 40
    // samples still carry much of the 10000 amplitude.
    EXPECT_GT(filterref::Rms(y, 0, 40), 1000.0); // the start still rings through
    EXPECT_LT(filterref::Rms(y, n - 2000, 2000), 1.0);
}

TEST(Biquad, DesignClearsTheStateAndDefaultIsTheWideNotch)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-1.f, 1.f);
    std::vector<float> x(3000);
    for (float& v : x)
        v = u(rng);

    CBiquad fresh;
    // This is the design DesignDefault is expected to reproduce exactly.
    fresh.DesignNotch(25000.f, 1000.f, 100000.f);
    std::vector<float> want(3000);
    fresh.Process(3000, x.data(), want.data());

    CBiquad used;
    // A different design run first leaves nonzero history; DesignDefault must discard it, and the
    // 1000 plus 2000 split must join without a seam.
    used.DesignBandPass(300.f, 2.f, 8000.f);
    std::vector<float> scratch(3000);
    used.Process(3000, x.data(), scratch.data());
    used.DesignDefault();
    std::vector<float> got(1000), rest(2000);
    used.Process(1000, x.data(), got.data());
    used.Process(2000, x.data() + 1000, rest.data());
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_EQ(got, want);

    // in place
    CBiquad inPlace;
    inPlace.DesignDefault();
    // Input and output share buf, so each sample must be read before its output overwrites it for
    // the result to equal want.
    std::vector<float> buf = x;
    inPlace.Process(3000, buf.data(), buf.data());
    EXPECT_EQ(buf, want);
}
