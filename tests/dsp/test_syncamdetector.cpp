#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "dsp/syncamdetector.h"
#include "filterreference.h"

using filterref::kPi;

namespace {

const double kFs = 15015.015;

// AM carrier at startHz for the first stepAt samples, then at offsetHz, with
// continuous phase.
std::vector<CplxSample> AmCarrier(int n, double offsetHz, double depth, double toneHz,
                                  double startHz = 0.0, int stepAt = 0)
{
    std::vector<CplxSample> x(n);
    double ph = 1.0;
    for (int k = 0; k < n; ++k) {
        const double a = 1000.0 * (1.0 + depth * std::cos(2.0 * kPi * toneHz * k / kFs));
        ph += 2.0 * kPi * (k < stepAt ? startHz : offsetHz) / kFs;
        x[k] = CplxSample{float(a * std::cos(ph)), float(a * std::sin(ph))};
    }
    return x;
}

std::vector<float> RunBlocks(CSyncAmDetector& det, const std::vector<CplxSample>& x, int block)
{
    std::vector<float> y(x.size());
    for (size_t at = 0; at < x.size(); at += block) {
        const int len = int(std::min<size_t>(block, x.size() - at));
        EXPECT_EQ(det.Process(len, x.data() + at, y.data() + at), len);
    }
    return y;
}

struct SamCase {
    const char* name;
    double offsetHz;
    // In lock the in-phase branch carries the envelope times cos of the static
    // phase error. Inside ±1500 Hz the loop's integrator removes that error;
    // beyond, the frequency rests at the limit and the phase gain alone holds
    // the remaining offset d with an error of d/141.4 radians. The loop pulls
    // in from rest only within about ±1650 Hz, so the carrier of those rows
    // moves there from a lock at ±1000 Hz.
    double phaseError;
    double startHz;
};

const SamCase kCases[] = {
    {"centre", 0.0, 0.0, 0.0},
    {"plus 1000 Hz", 1000.0, 0.0, 1000.0},
    {"minus 1000 Hz", -1000.0, 0.0, -1000.0},
    {"plus 1400 Hz", 1400.0, 0.0, 1400.0},
    {"plus 1600 Hz at the limit", 1600.0, 100.0 / 141.4, 1000.0},
    {"plus 1700 Hz at the limit", 1700.0, 200.0 / 141.4, 1000.0},
    {"minus 1700 Hz at the limit", -1700.0, -200.0 / 141.4, -1000.0},
};

class SyncAmDetectorCases : public ::testing::TestWithParam<SamCase> {
};

} // namespace

TEST_P(SyncAmDetectorCases, LockedLoopRecoversTheModulation)
{
    const SamCase& c = GetParam();
    CSyncAmDetector det;
    det.SetSampleRate(float(kFs));
    const int n = 60060; // 1 s at the start offset, then 3 s
    const std::vector<float> y = RunBlocks(det, AmCarrier(n, c.offsetHz, 0.5, 400.0, c.startHz, 15015), 2048);
    // 400 Hz: 2000 periods in 75075 samples; use 15015 samples = 400 periods
    const size_t len = 15015;
    const std::complex<double> got = filterref::ToneAmplitude(y, n - len, len, 400.0, kFs);
    const std::complex<double> want =
        500.0 * std::cos(c.phaseError) * filterref::DcBlockResponse(400.0, kFs);
    EXPECT_NEAR(got.real(), want.real(), 5.0);
    EXPECT_NEAR(got.imag(), want.imag(), 5.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, SyncAmDetectorCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SamCase>& info) {
                             std::string s = info.param.name;
                             for (char& ch : s)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return s;
                         });

TEST(SyncAmDetector, SteadyCarrierInLockGivesSilence)
{
    for (double offset : {1000.0, -1000.0}) {
        SCOPED_TRACE(offset);
        CSyncAmDetector det;
        det.SetSampleRate(float(kFs));
        const int n = 30030;
        const std::vector<float> y = RunBlocks(det, AmCarrier(n, offset, 0.0, 0.0), 2048);
        EXPECT_GT(filterref::Rms(y, 0, 300), 50.0); // pull-in transient
        EXPECT_LT(filterref::Rms(y, n - 5000, 5000), 0.5);
    }
}

TEST(SyncAmDetector, CarrierAt2000HzStaysUnlocked)
{
    // from rest
    CSyncAmDetector cold;
    cold.SetSampleRate(float(kFs));
    const int n = 60060;
    const std::vector<float> y0 = RunBlocks(cold, AmCarrier(n, 2000.0, 0.0, 0.0), 2048);
    EXPECT_GT(filterref::Rms(y0, n - 15015, 15015), 300.0);

    // from a lock at +1000 Hz: the frequency runs into +1500 Hz and stays
    CSyncAmDetector det;
    det.SetSampleRate(float(kFs));
    const std::vector<float> y = RunBlocks(det, AmCarrier(n, 2000.0, 0.0, 0.0, 1000.0, 15015), 2048);
    EXPECT_GT(filterref::Rms(y, n - 15015, 15015), 300.0);

    // With the frequency held at +1500 Hz the phase gain α alone faces the
    // remaining 500 Hz: the error obeys de/dt = Δω - α·e and slips once per
    // T = ln((Δω + απ)/(Δω - απ))/α samples (about 48; a limit of 1400 Hz
    // would give 32, one of 1600 Hz would hold the lock).
    const double alpha = 2.0 * kPi * 141.4 / kFs;
    const double dw = 2.0 * kPi * 500.0 / kFs;
    const double period = std::log((dw + alpha * kPi) / (dw - alpha * kPi)) / alpha;
    int ups = 0;
    for (int k = n - 15015; k < n; ++k)
        if (y[k - 1] < 0.f && y[k] >= 0.f)
            ++ups;
    ASSERT_GT(ups, 0);
    const double measured = 15015.0 / ups;
    EXPECT_NEAR(measured, period, 0.1 * period) << "beat " << kFs / measured << " Hz";
}

TEST(SyncAmDetector, SameRateKeepsTheLockNewRateRestarts)
{
    const int n = 30030;
    const std::vector<CplxSample> x = AmCarrier(n, 1000.0, 0.0, 0.0, 1000.0);
    CSyncAmDetector det;
    det.SetSampleRate(float(kFs));
    RunBlocks(det, x, 2048);
    det.SetSampleRate(float(kFs)); // unchanged: nothing happens
    std::vector<float> y(2000);
    std::vector<CplxSample> next(2000); // the carrier continued
    for (int k = 0; k < 2000; ++k) {
        const double ph = 2.0 * kPi * 1000.0 * (n + k + 1) / kFs + 1.0;
        next[k] = CplxSample{float(1000.0 * std::cos(ph)), float(1000.0 * std::sin(ph))};
    }
    det.Process(2000, next.data(), y.data());
    EXPECT_LT(filterref::Rms(y, 0, 2000), 0.5);

    det.SetSampleRate(float(kFs / 2)); // a new rate clears loop and DC state
    det.SetSampleRate(float(kFs));
    det.Process(2000, next.data(), y.data());
    EXPECT_GT(filterref::Rms(y, 0, 300), 50.0);
}
