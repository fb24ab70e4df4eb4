// Fast FIR channel filter and FFT, with liquid-dsp's equivalents on the same
// input for a ratio (fftfilt_crcf: 513 taps, 512-sample blocks, 1024-point
// transforms; fft plan of 1024 points).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "benchsupport.h"
#include "dsp/cplxsample.h"
#include "dsp/fastfir.h"
#include "dsp/fft.h"

#ifdef HALVEX_HAVE_LIQUID
#include <liquid/liquid.h>
#endif

namespace {

constexpr int FFT_LEN = 1024;
constexpr int TAPS = 513;
constexpr int STEP = 512;

// Processing rates of the channel filter: narrow modes and FM.
constexpr double NARROW_RATE = 15015.015;
constexpr double FM_RATE = 60060.06;

std::vector<CplxSample> MakeInput(int n) { return benchsupport::UniformNoise(n, 12345, 8000.0f); }

// Filter benchmarks: one block of `block` input samples per iteration at `rate`.
void SetFilterCounters(benchmark::State& state, int block, double rate)
{
    state.SetItemsProcessed(state.iterations() * block);
    state.counters["rtf"] = benchmark::Counter(static_cast<double>(block) / rate,
                                               benchmark::Counter::kIsIterationInvariantRate);
    state.counters["ns_per_sample"] = benchmark::Counter(
        static_cast<double>(block) * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Blocks per call as the worker hands them over: 16384 inputs decimated by 16
// (1024 samples) at 15015 Hz, 8192 decimated by 4 (2048) at 60060 Hz.
void BM_FastFIR(benchmark::State& state, int block, double rate)
{
    const std::vector<CplxSample> in = MakeInput(block);
    std::vector<CplxSample> out(block + STEP);
    CFastFIR fir;
    fir.SetSampleRate(static_cast<float>(rate));
    fir.SetBand(-2500.0f, 2500.0f, 0.0f);
    float sink = 0.0f;
    for (auto _ : state) {
        const int m = fir.Process(block, in.data(), out.data());
        sink += out[m - 1].re;
        benchmark::DoNotOptimize(sink);
    }
    SetFilterCounters(state, block, rate);
}
BENCHMARK_CAPTURE(BM_FastFIR, rate15015_block1024, 1024, NARROW_RATE);
BENCHMARK_CAPTURE(BM_FastFIR, rate60060_block2048, 2048, FM_RATE);

void BM_FftForward(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::vector<CplxSample> in = MakeInput(n);
    std::vector<CplxSample> buf(in);
    CFft fft;
    fft.Configure(n, 0.0f, false);
    for (auto _ : state) {
        // Fresh input each time (repeated transforms would overflow); the
        // copy is the same in the liquid-dsp benchmark.
        std::copy(in.begin(), in.end(), buf.begin());
        fft.Forward(reinterpret_cast<float*>(buf.data()));
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["ns_per_transform"] = benchmark::Counter(
        1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FftForward)->Arg(1024)->Arg(2048);

#ifdef HALVEX_HAVE_LIQUID

// The same 513 taps as the system's default band (-2500..2500 Hz at 15015 Hz,
// a real low-pass), so liquid's filter does the same work.
std::vector<float> LowPassTaps(double fs, double bw)
{
    std::vector<float> h(TAPS);
    const double m = bw / fs / 2.0;
    for (int i = 0; i < TAPS; i++) {
        const int r = i - TAPS / 2;
        const double w = 0.3635819 - 0.4891775 * std::cos(K_2PI * i / 512.0)
                         + 0.1365995 * std::cos(2 * K_2PI * i / 512.0) - 0.0106411 * std::cos(3 * K_2PI * i / 512.0);
        h[i] = static_cast<float>(r == 0 ? 2 * m : std::sin(K_2PI * m * r) / (K_PI * r) * w);
    }
    return h;
}

void BM_LiquidFftFilt(benchmark::State& state, int block, double rate)
{
    const std::vector<CplxSample> in = MakeInput(block);
    std::vector<CplxSample> out(block);
    std::vector<float> h = LowPassTaps(rate, 5000.0);
    fftfilt_crcf q = fftfilt_crcf_create(h.data(), TAPS, STEP);
    auto* x = reinterpret_cast<liquid_float_complex*>(const_cast<CplxSample*>(in.data()));
    auto* y = reinterpret_cast<liquid_float_complex*>(out.data());
    float sink = 0.0f;
    for (auto _ : state) {
        for (int i = 0; i < block; i += STEP)
            fftfilt_crcf_execute(q, x + i, y + i);
        sink += out[block - 1].re;
        benchmark::DoNotOptimize(sink);
    }
    fftfilt_crcf_destroy(q);
    SetFilterCounters(state, block, rate);
}
BENCHMARK_CAPTURE(BM_LiquidFftFilt, rate15015_block1024, 1024, NARROW_RATE);
BENCHMARK_CAPTURE(BM_LiquidFftFilt, rate60060_block2048, 2048, FM_RATE);

void BM_LiquidFft(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::vector<CplxSample> in = MakeInput(n);
    std::vector<CplxSample> buf(in);
    auto* x = reinterpret_cast<liquid_float_complex*>(buf.data());
    fftplan plan = fft_create_plan(n, x, x, LIQUID_FFT_FORWARD, 0);
    for (auto _ : state) {
        std::copy(in.begin(), in.end(), buf.begin());
        fft_execute(plan);
        benchmark::DoNotOptimize(buf.data());
    }
    fft_destroy_plan(plan);
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["ns_per_transform"] = benchmark::Counter(
        1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LiquidFft)->Arg(1024)->Arg(2048);

#endif

} // namespace

BENCHMARK_MAIN();
