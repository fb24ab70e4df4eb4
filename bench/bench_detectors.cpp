// Narrow-band detectors, the level meter and the FIR filter at the rates the
// receive chain runs them, with liquid-dsp's FM discriminator and FIR filter
// on the same input for comparison.
#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include <QtGlobal>

#include "benchsupport.h"
#include "dsp/amdetector.h"
#include "dsp/firfilter.h"
#include "dsp/fmdetector.h"
#include "dsp/levelmeter.h"
#include "dsp/ssbdetector.h"
#include "dsp/syncamdetector.h"

#ifdef HALVEX_HAVE_LIQUID
#include <liquid/liquid.h>
#endif

namespace {

constexpr double kNarrowRate = 15015.015; // narrow modes after decimation
constexpr double kFmRate = 60060.06;      // the FM mode's processing rate
constexpr int kBlock = 2048;              // samples per processed block
constexpr int kBlocks = 16;               // distinct input blocks, cycled

void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// Seeded test signal: a carrier 700 Hz off centre, AM at 1 kHz and FM by
// 2.5 kHz at 900 Hz, plus noise; on the 16-bit audio scale.
std::vector<CplxSample> MakeInput(double fs)
{
    std::mt19937 rng(42);
    std::normal_distribution<float> noise(0.f, 30.f);
    std::vector<CplxSample> x(kBlock * kBlocks);
    double ph = 0.0;
    for (size_t k = 0; k < x.size(); ++k) {
        const double t = k / fs;
        ph += 2.0 * K_PI * (700.0 + 2500.0 * std::cos(2.0 * K_PI * 900.0 * t)) / fs;
        const double a = 3000.0 * (1.0 + 0.5 * std::cos(2.0 * K_PI * 1000.0 * t));
        x[k] = CplxSample{float(a * std::cos(ph)) + noise(rng), float(a * std::sin(ph)) + noise(rng)};
    }
    return x;
}

const std::vector<CplxSample>& NarrowInput()
{
    static const std::vector<CplxSample> x = MakeInput(kNarrowRate);
    return x;
}

const std::vector<CplxSample>& FmInput()
{
    static const std::vector<CplxSample> x = MakeInput(kFmRate);
    return x;
}

void SetCounters(benchmark::State& state, double rate)
{
    const double samples = double(state.iterations()) * kBlock;
    state.SetItemsProcessed(int64_t(samples));
    state.counters["rtf"] = benchmark::Counter(samples / rate, benchmark::Counter::kIsRate);
    state.counters["ns_per_sample"] =
        benchmark::Counter(samples * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

float Sum(const std::vector<float>& y)
{
    float s = 0.f;
    for (float v : y)
        s += v;
    return s;
}

// A complex-in, real-out detector over the cycled narrow-rate blocks.
template <class Detector>
void RunNarrowDetector(benchmark::State& state, Detector& det)
{
    const std::vector<CplxSample>& x = NarrowInput();
    std::vector<float> y(kBlock);
    int b = 0;
    for (auto _ : state) {
        det.Process(kBlock, x.data() + b * kBlock, y.data());
        benchmark::DoNotOptimize(y.data());
        b = (b + 1) % kBlocks;
    }
    benchmark::DoNotOptimize(Sum(y));
    SetCounters(state, kNarrowRate);
}

void BM_SsbDetector(benchmark::State& state)
{
    CSsbDetector det;
    RunNarrowDetector(state, det);
}
BENCHMARK(BM_SsbDetector);

void BM_AmDetector(benchmark::State& state)
{
    CAmDetector det;
    det.SetParams(3800.f, float(kNarrowRate));
    RunNarrowDetector(state, det);
}
BENCHMARK(BM_AmDetector);

void BM_SyncAmDetector(benchmark::State& state)
{
    CSyncAmDetector det;
    det.SetSampleRate(float(kNarrowRate));
    RunNarrowDetector(state, det);
}
BENCHMARK(BM_SyncAmDetector);

void BM_FmDetector(benchmark::State& state)
{
    QtMessageHandler old = qInstallMessageHandler(Quiet);
    const std::vector<CplxSample>& x = FmInput();
    std::vector<float> y(kBlock);
    CFmDetector det; // squelch always open: both filters run every block
    det.SetSampleRate(float(kFmRate));
    int b = 0;
    for (auto _ : state) {
        det.Process(kBlock, 4000.f, x.data() + b * kBlock, y.data());
        benchmark::DoNotOptimize(y.data());
        b = (b + 1) % kBlocks;
    }
    benchmark::DoNotOptimize(Sum(y));
    SetCounters(state, kFmRate);
    qInstallMessageHandler(old);
}
BENCHMARK(BM_FmDetector);

void BM_LevelMeter(benchmark::State& state)
{
    const double rate = state.range(0) == 0 ? kNarrowRate : kFmRate;
    const std::vector<CplxSample>& x = state.range(0) == 0 ? NarrowInput() : FmInput();
    CLevelMeter meter;
    int b = 0;
    for (auto _ : state) {
        meter.Process(kBlock, x.data() + b * kBlock, float(rate));
        benchmark::DoNotOptimize(meter.GetLevel());
        b = (b + 1) % kBlocks;
    }
    SetCounters(state, rate);
}
BENCHMARK(BM_LevelMeter)->Arg(0)->Arg(1)->ArgName("fm_rate");

// The detectors' FIR filters: AM audio 15 taps at the narrow rate, FM audio
// 98 taps and FM noise 129 taps at the FM rate.
struct FirSetup {
    bool highPass;
    float passHz, stopHz;
    double fs;
};
const FirSetup kFirSetups[] = {
    {false, 3800.f, 6840.f, kNarrowRate},
    {false, 3000.f, 4800.f, kFmRate},
    {true, 3200.f, 2600.f, kFmRate},
};

std::vector<float> RealInput() { return benchsupport::RealParts(FmInput()); }

void BM_FirFilter(benchmark::State& state)
{
    const FirSetup& s = kFirSetups[state.range(0)];
    CFirFilter fir;
    const int taps = s.highPass ? fir.DesignHighPass(0, 1.f, 50.f, s.passHz, s.stopHz, float(s.fs))
                                : fir.DesignLowPass(0, 1.f, 50.f, s.passHz, s.stopHz, float(s.fs));
    state.SetLabel(std::to_string(taps) + " taps");
    const std::vector<float> x = RealInput();
    std::vector<float> y(kBlock);
    int b = 0;
    for (auto _ : state) {
        fir.Process(kBlock, x.data() + b * kBlock, y.data());
        benchmark::DoNotOptimize(y.data());
        b = (b + 1) % kBlocks;
    }
    benchmark::DoNotOptimize(Sum(y));
    SetCounters(state, s.fs);
}
BENCHMARK(BM_FirFilter)->DenseRange(0, 2)->ArgName("setup");

#ifdef HALVEX_HAVE_LIQUID
void BM_LiquidFreqdem(benchmark::State& state)
{
    const std::vector<CplxSample>& in = FmInput();
    std::vector<std::complex<float>> x(in.size());
    for (size_t k = 0; k < in.size(); ++k)
        x[k] = std::complex<float>(in[k].re, in[k].im);
    // kf so that the output is in the same units (-3 per Hz) is irrelevant to speed
    freqdem q = freqdem_create(0.25f);
    std::vector<float> y(kBlock);
    int b = 0;
    for (auto _ : state) {
        freqdem_demodulate_block(q, x.data() + b * kBlock, kBlock, y.data());
        benchmark::DoNotOptimize(y.data());
        b = (b + 1) % kBlocks;
    }
    benchmark::DoNotOptimize(Sum(y));
    freqdem_destroy(q);
    SetCounters(state, kFmRate);
}
BENCHMARK(BM_LiquidFreqdem);

void BM_LiquidFirfilt(benchmark::State& state)
{
    const FirSetup& s = kFirSetups[state.range(0)];
    CFirFilter fir; // same taps as ours, read back through an impulse
    const int taps = s.highPass ? fir.DesignHighPass(0, 1.f, 50.f, s.passHz, s.stopHz, float(s.fs))
                                : fir.DesignLowPass(0, 1.f, 50.f, s.passHz, s.stopHz, float(s.fs));
    std::vector<float> imp(taps, 0.f), h(taps);
    imp[0] = 1.f;
    fir.Process(taps, imp.data(), h.data());
    state.SetLabel(std::to_string(taps) + " taps");
    firfilt_rrrf q = firfilt_rrrf_create(h.data(), unsigned(taps));
    std::vector<float> x = RealInput();
    std::vector<float> y(kBlock);
    int b = 0;
    for (auto _ : state) {
        firfilt_rrrf_execute_block(q, x.data() + b * kBlock, kBlock, y.data());
        benchmark::DoNotOptimize(y.data());
        b = (b + 1) % kBlocks;
    }
    benchmark::DoNotOptimize(Sum(y));
    firfilt_rrrf_destroy(q);
    SetCounters(state, s.fs);
}
BENCHMARK(BM_LiquidFirfilt)->DenseRange(0, 2)->ArgName("setup");
#endif

} // namespace

BENCHMARK_MAIN();
