// CAgc at the worker's AGC rates and block size, against liquid-dsp's
// agc_crcf / agc_rrrf on the same input.
//
// Prints per benchmark: ns per input sample, input samples per second (items),
// the real-time factor against the block's input rate, and at the end the
// ratio liquid-dsp CPU time / CAgc CPU time for each setup.
//
// liquid's AGC is a simpler loop (an energy estimate and a gain update per
// sample, no look-ahead delay and no peak window), so the ratio shows the cost
// of our logarithmic look-ahead design rather than a like-for-like race.
#include <benchmark/benchmark.h>

#include <complex>  // before liquid.h: its complex type becomes std::complex<float>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "benchsupport.h"
#include "dsp/agc.h"

#ifdef HALVEX_HAVE_LIQUID
#include <liquid/liquid.h>
#endif

namespace {

using benchsupport::RealParts;
using benchsupport::SetCounters;
using benchsupport::ToStdComplex;

struct Setup {
    const char* name;
    bool complex;   // complex variant (filtered baseband) or real (WAM audio)
    float rate;     // Hz
    int block;      // samples per call
};

// The worker's blocks: the fast FIR filter hands on multiples of 512, up to
// 2048 samples per input buffer.
const Setup kSetups[] = {
    {"complex_15015_narrow", true, 15015.015f, 2048},
    {"complex_60060_fm", true, 60060.06f, 2048},
    {"real_15015", false, 15015.015f, 2048},
};

// Speech-like test signal: a carrier whose envelope changes every 40 ms over
// 50 dB, with noise, so the peak window sees fresh maxima and departures.
std::vector<CplxSample> Signal(int n, float rate)
{
    std::mt19937 gen(99);
    std::normal_distribution<float> noise(0.0f, 30.0f);
    std::uniform_real_distribution<float> level(-2.5f, 0.0f);
    std::vector<CplxSample> x(n);
    float amp = 3000.0f;
    for (int i = 0; i < n; i++) {
        if (i % static_cast<int>(0.04f * rate) == 0)
            amp = 25000.0f * std::pow(10.0f, level(gen));
        const double ph = 2.0 * K_PI * 700.0 * i / rate;
        x[i] = {amp * static_cast<float>(std::cos(ph)) + noise(gen), amp * static_cast<float>(std::sin(ph)) + noise(gen)};
    }
    return x;
}

// One iteration = one second of signal in worker-sized blocks.
int Blocks(const Setup& s) { return static_cast<int>(s.rate) / s.block; }

void BM_Agc(benchmark::State& state, Setup s)
{
    CAgc agc;
    agc.SetAgcParams(-160, 0, 200);  // the stored defaults
    agc.SetSampleRate(s.rate);
    const int blocks = Blocks(s);
    const std::vector<CplxSample> in = Signal(blocks * s.block, s.rate);
    const std::vector<float> inReal = RealParts(in);
    std::vector<CplxSample> out(s.block);
    std::vector<float> outReal(s.block);
    float sink = 0.0f;
    for (auto _ : state) {
        for (int b = 0; b < blocks; b++) {
            if (s.complex) {
                agc.Process(s.block, in.data() + b * s.block, out.data());
                sink += out[s.block - 1].re;
            } else {
                agc.Process(s.block, inReal.data() + b * s.block, outReal.data());
                sink += outReal[s.block - 1];
            }
        }
        benchmark::DoNotOptimize(sink);
    }
    SetCounters(state, static_cast<double>(blocks) * s.block, s.rate);
}

#ifdef HALVEX_HAVE_LIQUID
void BM_Liquid(benchmark::State& state, Setup s)
{
    const int blocks = Blocks(s);
    const std::vector<CplxSample> in = Signal(blocks * s.block, s.rate);
    // Loop bandwidth for a time constant of a few ms, like our attack.
    const float bw = 1.0f / (0.005f * s.rate);
    float sink = 0.0f;
    if (s.complex) {
        std::vector<std::complex<float>> x = ToStdComplex(in), y(s.block);
        agc_crcf q = agc_crcf_create();
        agc_crcf_set_bandwidth(q, bw);
        agc_crcf_set_scale(q, 22400.0f);
        for (auto _ : state) {
            for (int b = 0; b < blocks; b++) {
                agc_crcf_execute_block(q, x.data() + b * s.block, s.block, y.data());
                sink += y[s.block - 1].real();
            }
            benchmark::DoNotOptimize(sink);
        }
        agc_crcf_destroy(q);
    } else {
        std::vector<float> x = RealParts(in), y(s.block);
        agc_rrrf q = agc_rrrf_create();
        agc_rrrf_set_bandwidth(q, bw);
        agc_rrrf_set_scale(q, 22400.0f);
        for (auto _ : state) {
            for (int b = 0; b < blocks; b++) {
                agc_rrrf_execute_block(q, x.data() + b * s.block, s.block, y.data());
                sink += y[s.block - 1];
            }
            benchmark::DoNotOptimize(sink);
        }
        agc_rrrf_destroy(q);
    }
    SetCounters(state, static_cast<double>(blocks) * s.block, s.rate);
}
#endif

}  // namespace

int main(int argc, char** argv)
{
    return benchsupport::RunAgainstLiquid(argc, argv, "BM_Agc/", BM_Agc, HALVEX_LIQUID_BENCH(BM_Liquid), kSetups,
                                          "liquid-dsp CPU time / CAgc CPU time, same input, same run:", 22, 2);
}
