// Decimation cascade at the worker's rates and block sizes, against a chain of
// liquid-dsp half-band decimators (resamp2_crcf) to the same total factor with
// the same number of non-zero taps per stage, on the same input.
//
// Prints per benchmark: ns per input sample, input samples per second (items),
// the real-time factor against the block's input rate, and at the end the
// ratio liquid-dsp CPU time / CDecimate CPU time for each setup.
#include <benchmark/benchmark.h>

#include <complex> // before liquid.h: its complex type becomes std::complex<float>
#include <cstdio>
#include <string>
#include <vector>

#include "benchsupport.h"
#include "dsp/decimate.h"

#ifdef HALVEX_HAVE_LIQUID
#include <liquid/liquid.h>
#endif

namespace {

using benchsupport::SetCounters;
using benchsupport::ToStdComplex;

struct Setup {
    const char* name;
    bool wide;
    float inRate;    // Hz
    float bandwidth; // Hz (narrow) or target (wide), as the worker passes them
};

// The worker's block: 2048 output samples, at most 16384 input samples.
int BlockSize(float inRate, float procRate)
{
    const int factor = static_cast<int>(inRate / procRate);
    return std::min(16384, 2048 * factor);
}

std::vector<CplxSample> Noise(int n) { return benchsupport::UniformNoise(n, 1234, 20000.0f); }

void BM_Decimate(benchmark::State& state, Setup s)
{
    CDecimate dec;
    const float procRate = s.wide ? dec.SetWideRate(s.inRate, s.bandwidth) : dec.SetNarrowRate(s.inRate, s.bandwidth);
    const int n = BlockSize(s.inRate, procRate);
    std::vector<CplxSample> buf = Noise(n);
    std::vector<CplxSample> out(n);
    float sink = 0.0f;
    for (auto _ : state) {
        // In place, as in the worker's ring; the block is not refreshed (only
        // its first n/factor samples are overwritten by the outputs).
        const int m = dec.Process(n, buf.data(), out.data());
        sink += out[m - 1].re;
        benchmark::DoNotOptimize(sink);
    }
    SetCounters(state, n, s.inRate);
}

#ifdef HALVEX_HAVE_LIQUID
void BM_Liquid(benchmark::State& state, Setup s)
{
    // The same stage list, each stage a liquid-dsp half-band decimator of
    // semi-length m = (L+1)/4: 4m+1 taps of which 2m+1 are non-zero, as many
    // as the L-tap half-band filter it stands for.
    CDecimate plan;
    const float procRate =
        s.wide ? plan.SetWideRate(s.inRate, s.bandwidth) : plan.SetNarrowRate(s.inRate, s.bandwidth);
    const int n = BlockSize(s.inRate, procRate);
    std::vector<resamp2_crcf> stages;
    for (int i = 0; i < plan.GetStageCount(); ++i) {
        const int taps = plan.GetStageTaps(i);
        const unsigned m = taps == 4 ? 2u : static_cast<unsigned>((taps + 1) / 4); // CIC: the shortest liquid allows
        stages.push_back(resamp2_crcf_create(m, 0.0f, 80.0f));
    }
    const std::vector<std::complex<float>> a = ToStdComplex(Noise(n));
    std::vector<std::complex<float>> b(n);
    float sink = 0.0f;
    for (auto _ : state) {
        // The first stage reads the input block, the others work in place in
        // b (each call takes both inputs before writing its output).
        const std::complex<float>* x = a.data();
        std::complex<float>* y = b.data();
        int len = n;
        for (resamp2_crcf q : stages) {
            for (int i = 0; i < len / 2; ++i)
                resamp2_crcf_decim_execute(q, const_cast<std::complex<float>*>(x) + 2 * i, y + i);
            len /= 2;
            x = y;
        }
        sink += x[len - 1].real();
        benchmark::DoNotOptimize(sink);
    }
    for (resamp2_crcf q : stages)
        resamp2_crcf_destroy(q);
    SetCounters(state, n, s.inRate);
}
#endif

} // namespace

int main(int argc, char** argv)
{
    const Setup setups[] = {
        {"narrow_2000000", false, 2000000.0f, 3800.0f},
        {"narrow_1200000", false, 1200000.0f, 3800.0f},
        {"narrow_240240", false, 240240.24f, 3800.0f},
        {"narrow_fm_2000000", false, 2000000.0f, 15000.0f},
        {"wide_1212121", true, 1212121.2f, 300000.0f},
        {"wide_2000000", true, 2000000.0f, 300000.0f},
    };
    return benchsupport::RunAgainstLiquid(argc, argv, "BM_Decimate/", BM_Decimate, HALVEX_LIQUID_BENCH(BM_Liquid),
                                          setups, "liquid-dsp CPU time / CDecimate CPU time, same input, same run:",
                                          20, 1);
}
