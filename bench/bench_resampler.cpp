// CFractResampler at the worker's ratios and block size, against liquid-dsp's
// polyphase arbitrary resampler (resamp_rrrf / resamp_crcf) on the same input.
//
// liquid is set up with the same kernel span, m = 14 (28 input samples per
// output), 64 filter phases and 60 dB stop band; its outputs stay float,
// while ResampleReal also limits and converts to 16 bits.
//
// Prints per benchmark: ns per input sample, input samples per second (items),
// the real-time factor against the input rate, and at the end the ratio
// liquid-dsp CPU time / CFractResampler CPU time for each setup.
#include <benchmark/benchmark.h>

#include <complex>  // before liquid.h: its complex type becomes std::complex<float>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "benchsupport.h"
#include "dsp/fractresampler.h"

#ifdef HALVEX_HAVE_LIQUID
#include <liquid/liquid.h>
#endif

namespace {

using benchsupport::RealParts;
using benchsupport::SetCounters;
using benchsupport::ToStdComplex;

struct Setup {
    const char* name;
    bool complex;    // ResampleComplex (RAW I/Q) or ResampleReal (audio)
    float inRate;    // Hz
    float outRate;   // Hz
    int block;       // input samples per call
};

const Setup kSetups[] = {
    {"real_15015_to_8000", false, 15015.015f, 8000.0f, 2048},
    {"complex_15015_to_16000_raw", true, 15015.015f, 16000.0f, 2048},
};

std::vector<CplxSample> Signal(int n, float rate)
{
    std::mt19937 gen(7);
    std::normal_distribution<float> noise(0.0f, 200.0f);
    std::vector<CplxSample> x(n);
    for (int i = 0; i < n; i++) {
        const double ph = 2.0 * K_PI * 1000.0 * i / rate;
        x[i] = {8000.0f * static_cast<float>(std::cos(ph)) + noise(gen),
                8000.0f * static_cast<float>(std::sin(ph)) + noise(gen)};
    }
    return x;
}

// One iteration = one second of input in worker-sized blocks.
int Blocks(const Setup& s) { return static_cast<int>(s.inRate) / s.block; }

void BM_Resampler(benchmark::State& state, Setup s)
{
    CFractResampler rs;
    rs.Prepare(65536);
    const float ratio = s.inRate / s.outRate;
    const int blocks = Blocks(s);
    const std::vector<CplxSample> in = Signal(blocks * s.block, s.inRate);
    const std::vector<float> inReal = RealParts(in);
    std::vector<CplxSample> out(4 * s.block);
    std::vector<qint16> outReal(4 * s.block);
    float sink = 0.0f;
    for (auto _ : state) {
        for (int b = 0; b < blocks; b++) {
            if (s.complex) {
                const int m = rs.ResampleComplex(s.block, ratio, in.data() + b * s.block, out.data());
                sink += out[m - 1].re;
            } else {
                const int m = rs.ResampleReal(s.block, ratio, inReal.data() + b * s.block, outReal.data(), 1.0f);
                sink += outReal[m - 1];
            }
        }
        benchmark::DoNotOptimize(sink);
    }
    SetCounters(state, static_cast<double>(blocks) * s.block, s.inRate);
}

#ifdef HALVEX_HAVE_LIQUID
void BM_Liquid(benchmark::State& state, Setup s)
{
    const float rate = s.outRate / s.inRate;  // liquid's rate is output / input
    const float fc = 0.45f * std::min(1.0f, rate);
    const int blocks = Blocks(s);
    const std::vector<CplxSample> in = Signal(blocks * s.block, s.inRate);
    float sink = 0.0f;
    unsigned int m = 0;
    if (s.complex) {
        std::vector<std::complex<float>> x = ToStdComplex(in), y(4 * s.block);
        resamp_crcf q = resamp_crcf_create(rate, 14, fc, 60.0f, 64);
        for (auto _ : state) {
            for (int b = 0; b < blocks; b++) {
                resamp_crcf_execute_block(q, x.data() + b * s.block, s.block, y.data(), &m);
                sink += y[m - 1].real();
            }
            benchmark::DoNotOptimize(sink);
        }
        resamp_crcf_destroy(q);
    } else {
        std::vector<float> x = RealParts(in), y(4 * s.block);
        resamp_rrrf q = resamp_rrrf_create(rate, 14, fc, 60.0f, 64);
        for (auto _ : state) {
            for (int b = 0; b < blocks; b++) {
                resamp_rrrf_execute_block(q, x.data() + b * s.block, s.block, y.data(), &m);
                sink += y[m - 1];
            }
            benchmark::DoNotOptimize(sink);
        }
        resamp_rrrf_destroy(q);
    }
    SetCounters(state, static_cast<double>(blocks) * s.block, s.inRate);
}
#endif

}  // namespace

int main(int argc, char** argv)
{
    return benchsupport::RunAgainstLiquid(argc, argv, "BM_Resampler/", BM_Resampler, HALVEX_LIQUID_BENCH(BM_Liquid),
                                          kSetups, "liquid-dsp CPU time / CFractResampler CPU time, same input, same run:",
                                          28, 2);
}
