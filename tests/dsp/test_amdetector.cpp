/*
 * Tests CAmDetector by building each expected result from the filterref helpers rather than from
 * the detector's own code. The tests treat the output as the magnitude of each complex sample
 * passed through a DC blocker and then a Kaiser low-pass FIR. The impulse-response test compares
 * that cascade with a convolution of reference taps and the blocker's closed-form impulse
 * response. The other tests check that a steady carrier decays to zero, that full modulation
 * yields the tone at the predicted complex gain, and that SetParams clears state so that split
 * blocks join seamlessly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "dsp/amdetector.h"
#include "filterreference.h"

using filterref::kPi;

namespace {

// At this rate 1000 periods of a 1 kHz tone fill exactly 15015 samples, so the tone measurement
// below spans whole periods.
const double kFs = 15015.015;

// A carrier of the given envelope, turning at offsetHz (the envelope does not
// depend on the carrier phase).
std::vector<CplxSample> Carrier(int n, double offsetHz, double fs, double (*env)(double t))
{
    std::vector<CplxSample> x(n);
    for (int k = 0; k < n; ++k) {
        const double a = env(k / fs);
        const double ph = 2.0 * kPi * offsetHz * k / fs + 0.3;
        x[k] = CplxSample{float(a * std::cos(ph)), float(a * std::sin(ph))};
    }
    return x;
}

std::vector<double> LowPassTaps(double bandwidth, double fs)
{
    // The band edge is the bandwidth and the stop band starts at 1.8 times it, with 50 dB
    // attenuation; for 3800 Hz at kFs the worker row expects 15 taps.
    const int n = filterref::KaiserLength(false, 50.0, bandwidth, 1.8 * bandwidth, fs);
    return filterref::KaiserTaps(false, n, 1.0, 50.0, bandwidth, 1.8 * bandwidth, fs);
}

} // namespace

TEST(AmDetector, ImpulseResponseIsDcBlockerThenLowPass)
{
    const struct {
        const char* name;
        bool useDefaults; // the constructor's (3000, 10000)
        double bandwidth, fs;
        int taps;
    } rows[] = {{"worker", false, 3800.0, kFs, 15}, {"constructor", true, 3000.0, 10000.0, 0}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        CAmDetector det;
        // The constructor row never calls SetParams, so the detector's defaults are checked
        // against taps designed for 3000 Hz at 10000 Hz.
        if (!r.useDefaults)
            det.SetParams(float(r.bandwidth), float(r.fs));
        const std::vector<double> h = LowPassTaps(r.bandwidth, r.fs);
        // A taps value of 0 skips the length check for the row whose length is not pinned.
        if (r.taps != 0) {
            EXPECT_EQ(int(h.size()), r.taps);
        }
        const int n = 200;
        // DC blocker (1 - z⁻¹)/(1 - 0.99 z⁻¹) on a unit impulse: 1, then -0.01·0.99^(k-1)
        std::vector<double> dc(n);
        dc[0] = 1.0;
        for (int k = 1; k < n; ++k)
            dc[k] = -0.01 * std::pow(0.99, k - 1);
        // Both parts are linear and time-invariant, so convolving the FIR taps with the blocker's
        // impulse response gives the whole chain's response.
        const std::vector<double> want = filterref::Convolve(h, dc);

        std::vector<CplxSample> x(n, CplxSample{0.f, 0.f});
        // Only the magnitude reaches the filters: (-0.6, 0.8) has magnitude 1, so the detector
        // sees a unit impulse.
        x[0] = CplxSample{-0.6f, 0.8f}; // magnitude 1
        std::vector<float> y(n);
        ASSERT_EQ(det.Process(n, x.data(), y.data()), n);
        for (int k = 0; k < n; ++k)
            ASSERT_NEAR(y[k], want[k], 2e-6) << k;
    }
}

TEST(AmDetector, SteadyCarrierSettlesToZero)
{
    for (double offset : {0.0, 300.0, -1200.0}) {
        SCOPED_TRACE(offset);
        CAmDetector det;
        det.SetParams(3800.f, float(kFs));
        const int n = 30000;
        const std::vector<CplxSample> x = Carrier(n, offset, kFs, [](double) { return 1000.0; });
        std::vector<float> y(n);
        for (int at = 0; at < n; at += 2048)
            det.Process(std::min(2048, n - at), x.data() + at, y.data() + at);
        // The jump from 0 to 1000 at switch-on is a step that the DC blocker only removes
        // gradually, so the first 100 samples still carry it.
        EXPECT_GT(filterref::Rms(y, 0, 100), 100.0); // the switch-on step passes
        // By sample 25000 the 0.99^k tail of the step has died away, leaving less than 0.05 for
        // every offset.
        for (int k = n - 5000; k < n; ++k)
            ASSERT_LT(std::fabs(y[k]), 0.05f) << k;
    }
}

TEST(AmDetector, FullModulationGivesTheTone)
{
    CAmDetector det;
    det.SetParams(3800.f, float(kFs));
    const int n = 30000;
    const std::vector<CplxSample> x =
        Carrier(n, 450.0, kFs, [](double t) { return 1000.0 * (1.0 + std::cos(2.0 * kPi * 1000.0 * t)); });
    std::vector<float> y(n);
    for (int at = 0; at < n; at += 1000)
        det.Process(std::min(1000, n - at), x.data() + at, y.data() + at);
    // exactly 1000 periods of 1 kHz at 15015.015 Hz are 15015 samples
    const size_t len = 15015;
    // The expected complex amplitude is 1000 times the DC blocker's response times the FIR's
    // response at 1 kHz, which checks the phase as well as the size.
    const std::complex<double> got = filterref::ToneAmplitude(y, n - len, len, 1000.0, kFs);
    const std::complex<double> want = 1000.0 * filterref::DcBlockResponse(1000.0, kFs)
                                      * filterref::FirResponse(LowPassTaps(3800.0, kFs), 1000.0, kFs);
    EXPECT_NEAR(got.real(), want.real(), 2.0);
    EXPECT_NEAR(got.imag(), want.imag(), 2.0);
    // With a non-negative envelope the magnitude adds no harmonic, so almost nothing appears at
    // 2000 Hz.
    EXPECT_LT(std::abs(filterref::ToneAmplitude(y, n - len, len, 2000.0, kFs)), 2.0);
}

TEST(AmDetector, SetParamsClearsTheDcStateAndChunksJoin)
{
    const int n = 400;
    std::vector<CplxSample> x(n);
    for (int k = 0; k < n; ++k)
        x[k] = CplxSample{float((k * 37) % 101 - 20), float((k * 53) % 89 - 40)};

    CAmDetector fresh;
    fresh.SetParams(3800.f, float(kFs));
    std::vector<float> want(n);
    fresh.Process(n, x.data(), want.data());

    CAmDetector used;
    used.SetParams(3800.f, float(kFs));
    std::vector<float> scratch(n);
    used.Process(n, x.data(), scratch.data());
    // The second SetParams with unchanged values must still clear the state left by the first run;
    // the 100 plus 300 split then checks that the blocks join exactly.
    used.SetParams(3800.f, float(kFs));
    std::vector<float> got(n);
    used.Process(100, x.data(), got.data());
    used.Process(n - 100, x.data() + 100, got.data() + 100);
    EXPECT_EQ(got, want);
}
