/*
 * Checks CLevelMeter's dB reading of complex samples against 32767 full scale plus the calibration
 * offset, with a floor of -500 for silence. Feed repeats one constant sample over several Process
 * calls at a given rate. The rows then check steady levels, rises with a 10 ms time constant,
 * falls with a 100 ms one, and that the coefficients follow a change of rate between calls.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/levelmeter.h"

namespace {

void Feed(CLevelMeter& m, CplxSample s, int n, float fs, int block = 1000)
{
    std::vector<CplxSample> x(block, s);
    while (n > 0) {
        // The last call gets n modulo block samples, so n need not be a multiple of block.
        const int len = n < block ? n : block;
        m.Process(len, x.data(), fs);
        n -= len;
    }
}

} // namespace

TEST(LevelMeter, SteadyInputReadsItsLevel)
{
    const float fs = 15015.015f;
    const struct {
        const char* name;
        CplxSample s;
        float cal;
        double want;
    } rows[] = {
        {"full scale real", {32767.f, 0.f}, 0.f, 0.0},
        {"full scale imaginary, calibrated", {0.f, -32767.f}, -29.f, -29.0},
        {"full scale at 45 degrees", {23169.77f, 23169.77f}, 0.f, 0.0},
        {"-20 dB", {3276.7f, 0.f}, 0.f, -20.0},
        {"one lsb", {1.f, 0.f}, -1.f, -1.0 - 20.0 * std::log10(32767.0)},
        {"silence falls to the floor", {0.f, 0.f}, 0.f, -500.0},
        {"silence, calibrated", {0.f, 0.f}, 5.f, -495.0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        CLevelMeter m;
        m.SetCalibration(r.cal);
        Feed(m, r.s, 5 * 15015, fs); // 5 s: 50 time constants of the fall
        EXPECT_NEAR(m.GetLevel(), r.want, 0.05); // float averages stop within ~0.03 of -500
    }
}

TEST(LevelMeter, RisesWith10msAndFallsWith100ms)
{
    // At 10000 Hz one time constant is 100 samples rising and 1000 falling;
    // each α is 1 - exp(-1/(fs·τ)), so after n samples the remaining
    // distance is exp(-n/(fs·τ)).
    const CplxSample loud{32767.f, 0.f};
    // 0.32767 is 32767 / 100000, which is -100 dB from full scale.
    const CplxSample soft{0.32767f, 0.f}; // -100 dB
    const struct {
        const char* name;
        CplxSample from, to;
        int n;
        float fs;
        double want;
    } rows[] = {
        {"rise, 10 ms", soft, loud, 100, 10000.f, -100.0 * std::exp(-1.0)},
        {"rise, 30 ms", soft, loud, 300, 10000.f, -100.0 * std::exp(-3.0)},
        {"rise at 20 kHz", soft, loud, 100, 20000.f, -100.0 * std::exp(-0.5)},
        {"fall, 100 ms", loud, soft, 1000, 10000.f, -100.0 * (1.0 - std::exp(-1.0))},
        {"fall, 20 ms", loud, soft, 200, 10000.f, -100.0 * (1.0 - std::exp(-0.2))},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        CLevelMeter m;
        // 100000 samples at 10 kHz is 100 fall time constants, so the start level is settled
        // before the step.
        Feed(m, r.from, 100000, r.fs);
        // Blocks of 64 spread the step over several Process calls.
        Feed(m, r.to, r.n, r.fs, 64);
        EXPECT_NEAR(m.GetLevel(), r.want, 0.05);
    }
}

TEST(LevelMeter, RateChangeRecomputesTheTimeConstants)
{
    CLevelMeter m;
    Feed(m, CplxSample{0.32767f, 0.f}, 100000, 10000.f);
    Feed(m, CplxSample{32767.f, 0.f}, 100, 40000.f); // 100 samples = 2.5 ms at 40 kHz
    // 2.5 ms is a quarter of the rise τ, which gives -100·e^-0.25 ≈ -77.9. Coefficients kept from
    // 10 kHz would give e^-1 instead.
    EXPECT_NEAR(m.GetLevel(), -100.0 * std::exp(-0.25), 0.05);
}
