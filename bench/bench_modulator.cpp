// The transmit path at its 8000 Hz input rate: the equaliser, the x6
// interpolator (also the monitor path) and Modulate + Shift in the sideband,
// FM, AM and CW modes, each against the same work done with liquid-dsp on the
// same input: the same 82- and 30-tap prototypes in firinterp (x2 then x3),
// the same 128-tap P/H pair in two firfilt_rrrf, freqmod and an NCO for the
// 10 kHz offset, and iirfilt sections for the equaliser.
//
// Prints per benchmark: ns per input sample, input samples per second (items),
// the real-time factor against 8000 Hz, and at the end the ratio liquid-dsp
// CPU time / our CPU time for each pair.
#include <benchmark/benchmark.h>

#include <complex>  // before liquid.h: its complex type becomes std::complex<float>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "benchsupport.h"
#include "dsp/interpolate.h"
#include "dsp/modulator.h"
#include "dsp/txfiltertables.h"

#ifdef HALVEX_HAVE_LIQUID
#include <liquid/liquid.h>
#endif

namespace {

constexpr float kRate = 8000.0f;   // transmit audio rate
constexpr int kBlock = 256;        // samples per call
constexpr int kBlocks = 31;        // about one second per iteration

std::vector<float> Audio()
{
    std::mt19937 gen(5);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    std::vector<float> x(kBlock * kBlocks);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 0.4f * static_cast<float>(std::sin(K_2PI * 1000.0 * i / kRate)) + noise(gen);
    return x;
}

using benchsupport::SetCounters;

// Every benchmark here runs kBlocks blocks of kBlock samples at kRate.
void SetCounters(benchmark::State& state) { SetCounters(state, double(kBlock) * kBlocks, kRate); }

void BM_Equalize(benchmark::State& state)
{
    CModulator m;
    m.SetEqualizer(300, 4, 1200, -6, 2400, 3);
    const std::vector<float> x = Audio();
    std::vector<float> y(kBlock);
    float sink = 0.0f;
    for (auto _ : state) {
        for (int b = 0; b < kBlocks; ++b) {
            m.Equalize(kBlock, x.data() + b * kBlock, y.data());
            sink += y[kBlock - 1];
        }
        benchmark::DoNotOptimize(sink);
    }
    SetCounters(state);
}

// The monitor path: complex (x, x) interpolated from 8000 to 48000 Hz.
void BM_Interpolate(benchmark::State& state)
{
    CInterpolate ip;
    const std::vector<float> x = Audio();
    std::vector<CplxSample> in(x.size()), out(6 * kBlock);
    for (size_t i = 0; i < x.size(); ++i)
        in[i] = CplxSample{x[i], x[i]};
    float sink = 0.0f;
    for (auto _ : state) {
        for (int b = 0; b < kBlocks; ++b) {
            const int k = ip.Process(kBlock, in.data() + b * kBlock, out.data());
            sink += out[k - 1].re;
        }
        benchmark::DoNotOptimize(sink);
    }
    SetCounters(state);
}

void BM_Modulate(benchmark::State& state, int mode)
{
    CModulator m;
    m.SetMode(mode);
    const std::vector<float> x = Audio();
    std::vector<CplxSample> out(6 * kBlock);
    float sink = 0.0f;
    for (auto _ : state) {
        for (int b = 0; b < kBlocks; ++b) {
            const int k = m.Modulate(kBlock, x.data() + b * kBlock, out.data());
            m.Shift(k, out.data());
            sink += out[k - 1].re;
        }
        benchmark::DoNotOptimize(sink);
    }
    SetCounters(state);
}

#ifdef HALVEX_HAVE_LIQUID
using cf = std::complex<float>;

struct LiquidInterp {
    firinterp_crcf s1, s2;
    std::vector<cf> mid;
    LiquidInterp()
        : s1(firinterp_crcf_create(2, const_cast<float*>(kTxInterpStage1Taps), 82))
        , s2(firinterp_crcf_create(3, const_cast<float*>(CInterpolate::kStage2), 30))
        , mid(2 * kBlock)
    {
    }
    ~LiquidInterp()
    {
        firinterp_crcf_destroy(s1);
        firinterp_crcf_destroy(s2);
    }
    void Run(cf* in, cf* out)
    {
        firinterp_crcf_execute_block(s1, in, kBlock, mid.data());
        firinterp_crcf_execute_block(s2, mid.data(), 2 * kBlock, out);
    }
};

void BM_LiquidEqualize(benchmark::State& state)
{
    // three second-order sections of the same order as the equaliser
    float b[9] = {1.02f, -1.9f, 0.89f, 1.01f, -1.2f, 0.7f, 1.1f, -0.5f, 0.3f};
    float a[9] = {1.0f, -1.88f, 0.89f, 1.0f, -1.19f, 0.71f, 1.0f, -0.45f, 0.28f};
    iirfilt_rrrf q = iirfilt_rrrf_create_sos(b, a, 3);
    const std::vector<float> x = Audio();
    std::vector<float> y(kBlock);
    float sink = 0.0f;
    for (auto _ : state) {
        for (int blk = 0; blk < kBlocks; ++blk) {
            iirfilt_rrrf_execute_block(q, const_cast<float*>(x.data()) + blk * kBlock, kBlock, y.data());
            sink += y[kBlock - 1];
        }
        benchmark::DoNotOptimize(sink);
    }
    iirfilt_rrrf_destroy(q);
    SetCounters(state);
}

void BM_LiquidInterpolate(benchmark::State& state)
{
    LiquidInterp ip;
    const std::vector<float> x = Audio();
    std::vector<cf> in(x.size()), out(6 * kBlock);
    for (size_t i = 0; i < x.size(); ++i)
        in[i] = cf(x[i], x[i]);
    float sink = 0.0f;
    for (auto _ : state) {
        for (int b = 0; b < kBlocks; ++b) {
            ip.Run(in.data() + b * kBlock, out.data());
            sink += out[6 * kBlock - 1].real();
        }
        benchmark::DoNotOptimize(sink);
    }
    SetCounters(state);
}

// USB: x through P and H, (P x, H x) interpolated, scaled.
void BM_LiquidUsb(benchmark::State& state)
{
    firfilt_rrrf p = firfilt_rrrf_create(const_cast<float*>(kTxSidebandP), 128);
    firfilt_rrrf h = firfilt_rrrf_create(const_cast<float*>(kTxSidebandH), 128);
    LiquidInterp ip;
    const std::vector<float> x = Audio();
    std::vector<float> yp(kBlock), yh(kBlock);
    std::vector<cf> c(kBlock), out(6 * kBlock);
    float sink = 0.0f;
    for (auto _ : state) {
        for (int b = 0; b < kBlocks; ++b) {
            float* in = const_cast<float*>(x.data()) + b * kBlock;
            firfilt_rrrf_execute_block(p, in, kBlock, yp.data());
            firfilt_rrrf_execute_block(h, in, kBlock, yh.data());
            for (int i = 0; i < kBlock; ++i)
                c[i] = cf(yp[i], yh[i]);
            ip.Run(c.data(), out.data());
            for (auto& v : out)
                v *= 30000.0f;
            sink += out[6 * kBlock - 1].real();
        }
        benchmark::DoNotOptimize(sink);
    }
    firfilt_rrrf_destroy(p);
    firfilt_rrrf_destroy(h);
    SetCounters(state);
}

// FM: real interpolation, frequency modulation, 10 kHz offset, scaling.
void BM_LiquidFm(benchmark::State& state)
{
    firinterp_rrrf s1 = firinterp_rrrf_create(2, const_cast<float*>(kTxInterpStage1Taps), 82);
    firinterp_rrrf s2 = firinterp_rrrf_create(3, const_cast<float*>(CInterpolate::kStage2), 30);
    freqmod fm = freqmod_create(5000.0f / 48000.0f);
    nco_crcf nco = nco_crcf_create(LIQUID_NCO);
    nco_crcf_set_frequency(nco, 1.3089969f);
    const std::vector<float> x = Audio();
    std::vector<float> mid(2 * kBlock), y(6 * kBlock);
    std::vector<cf> out(6 * kBlock);
    float sink = 0.0f;
    for (auto _ : state) {
        for (int b = 0; b < kBlocks; ++b) {
            firinterp_rrrf_execute_block(s1, const_cast<float*>(x.data()) + b * kBlock, kBlock, mid.data());
            firinterp_rrrf_execute_block(s2, mid.data(), 2 * kBlock, y.data());
            freqmod_modulate_block(fm, y.data(), 6 * kBlock, out.data());
            nco_crcf_mix_block_up(nco, out.data(), out.data(), 6 * kBlock);
            for (auto& v : out)
                v *= 30000.0f;
            sink += out[6 * kBlock - 1].real();
        }
        benchmark::DoNotOptimize(sink);
    }
    firinterp_rrrf_destroy(s1);
    firinterp_rrrf_destroy(s2);
    freqmod_destroy(fm);
    nco_crcf_destroy(nco);
    SetCounters(state);
}

// AM: ((x + 0.5) / 2) on I and Q, interpolated, 10 kHz offset, scaling.
void BM_LiquidAm(benchmark::State& state)
{
    LiquidInterp ip;
    nco_crcf nco = nco_crcf_create(LIQUID_NCO);
    nco_crcf_set_frequency(nco, 1.3089969f);
    const std::vector<float> x = Audio();
    std::vector<cf> c(kBlock), out(6 * kBlock);
    float sink = 0.0f;
    for (auto _ : state) {
        for (int b = 0; b < kBlocks; ++b) {
            for (int i = 0; i < kBlock; ++i) {
                const float v = (x[b * kBlock + i] + 0.5f) * 0.5f;
                c[i] = cf(v, v);
            }
            ip.Run(c.data(), out.data());
            nco_crcf_mix_block_up(nco, out.data(), out.data(), 6 * kBlock);
            for (auto& v : out)
                v *= 30000.0f;
            sink += out[6 * kBlock - 1].real();
        }
        benchmark::DoNotOptimize(sink);
    }
    nco_crcf_destroy(nco);
    SetCounters(state);
}
#endif

}  // namespace

int main(int argc, char** argv)
{
    benchmark::RegisterBenchmark("BM_Equalize", BM_Equalize);
    benchmark::RegisterBenchmark("BM_Interpolate", BM_Interpolate);
    benchmark::RegisterBenchmark("BM_Modulate/usb", BM_Modulate, 1);
    benchmark::RegisterBenchmark("BM_Modulate/fm", BM_Modulate, 5);
    benchmark::RegisterBenchmark("BM_Modulate/am", BM_Modulate, 6);
    benchmark::RegisterBenchmark("BM_Modulate/cw", BM_Modulate, 4);
#ifdef HALVEX_HAVE_LIQUID
    benchmark::RegisterBenchmark("BM_LiquidEqualize", BM_LiquidEqualize);
    benchmark::RegisterBenchmark("BM_LiquidInterpolate", BM_LiquidInterpolate);
    benchmark::RegisterBenchmark("BM_LiquidModulate/usb", BM_LiquidUsb);
    benchmark::RegisterBenchmark("BM_LiquidModulate/fm", BM_LiquidFm);
    benchmark::RegisterBenchmark("BM_LiquidModulate/am", BM_LiquidAm);
#endif
    benchmark::Initialize(&argc, argv);
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
#ifdef HALVEX_HAVE_LIQUID
    std::printf("\nliquid-dsp CPU time / our CPU time, same input, same run:\n");
    const char* pairs[][2] = {{"BM_Equalize", "BM_LiquidEqualize"},
                              {"BM_Interpolate", "BM_LiquidInterpolate"},
                              {"BM_Modulate/usb", "BM_LiquidModulate/usb"},
                              {"BM_Modulate/fm", "BM_LiquidModulate/fm"},
                              {"BM_Modulate/am", "BM_LiquidModulate/am"}};
    for (const auto& p : pairs)
        reporter.PrintRatio(p[0], p[1], p[0], 18, 2);
#endif
    benchmark::Shutdown();
    return 0;
}
