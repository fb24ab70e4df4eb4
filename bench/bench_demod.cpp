// Wideband FM, wide AM and PSK demodulators on the worker's block sizes.
// CWFmDemod is compared with liquid-dsp on the same input: its freqdem alone
// (the discriminator), and freqdem followed by a chain of real half-band
// decimators (resamp2_rrrf, as many non-zero taps per stage) and the same
// one-pole de-emphasis, which is the whole of CWFmDemod's work.
//
// Prints per benchmark: ns per input sample, input samples per second (items),
// the real-time factor against the input rate, and at the end the ratios
// liquid-dsp CPU time / CWFmDemod CPU time.
#include <benchmark/benchmark.h>

#include <complex> // before liquid.h: its complex type becomes std::complex<float>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "benchsupport.h"
#include "dsp/pskcharsink.h"
#include "dsp/pskdemod.h"
#include "dsp/varicode.h"
#include "dsp/wamdemod.h"
#include "dsp/wfmdemod.h"

#ifdef HALVEX_HAVE_LIQUID
#include <liquid/liquid.h>
#endif

namespace {

constexpr int kWideBlock = 16384; // the worker's largest block

using benchsupport::SetCounters;

// Broadcast-like FM: 75 kHz deviation by a 1 kHz tone, 20 kHz off centre, noise.
std::vector<CplxSample> FmBlock(int n, double rate)
{
    std::mt19937 gen(42);
    std::normal_distribution<float> noise(0.f, 300.f);
    std::vector<CplxSample> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double t = i / rate;
        const double ph = 2.0 * K_PI * 20000.0 * t + 75.0 * std::sin(2.0 * K_PI * 1000.0 * t);
        x[size_t(i)] = {float(8000.0 * std::cos(ph)) + noise(gen), float(8000.0 * std::sin(ph)) + noise(gen)};
    }
    return x;
}

std::vector<CplxSample> AmBlock(int n, double rate)
{
    std::mt19937 gen(43);
    std::normal_distribution<float> noise(0.f, 300.f);
    std::vector<CplxSample> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double t = i / rate;
        const double env = 8000.0 * (1.0 + 0.6 * std::cos(2.0 * K_PI * 1000.0 * t));
        const double ph = 2.0 * K_PI * 30000.0 * t;
        x[size_t(i)] = {float(env * std::cos(ph)) + noise(gen), float(env * std::sin(ph)) + noise(gen)};
    }
    return x;
}

// A wideband demodulator on one worker block per iteration.
template <class Demod>
void RunWide(benchmark::State& state, double rate, const std::vector<CplxSample>& x)
{
    Demod d(static_cast<float>(rate));
    std::vector<float> out(kWideBlock);
    float sink = 0.f;
    for (auto _ : state) {
        const int m = d.Process(kWideBlock, x.data(), out.data());
        sink += out[size_t(m - 1)];
        benchmark::DoNotOptimize(sink);
    }
    SetCounters(state, kWideBlock, rate);
}

void BM_WFm(benchmark::State& state, double rate) { RunWide<CWFmDemod>(state, rate, FmBlock(kWideBlock, rate)); }

void BM_WAm(benchmark::State& state, double rate) { RunWide<CWAmDemod>(state, rate, AmBlock(kWideBlock, rate)); }

class NullSink : public CPskCharSink
{
public:
    void SendPskChar(quint8 ch) override { count += ch; }
    unsigned count = 0;
};

// PSK at the worker's narrow rate, in its 2048-sample blocks, on a real PSK
// signal (idle, then text) so the clock and the decoder do their usual work.
void BM_Psk(benchmark::State& state, double baud)
{
    const double rate = 15015.015;
    const int block = 2048;
    const int blocks = 64;
    std::vector<int> bits(size_t(2.0 * baud), 0);
    const char* text = "the quick brown fox jumps over the lazy dog 0123456789 ";
    while (bits.size() < size_t(blocks * block / (rate / baud) + 2)) {
        for (const char* p = text; *p; ++p) {
            const CVaricode::Word w = CVaricode::Encode(*p);
            for (int b = w.length - 1; b >= 0; --b)
                bits.push_back(int((w.bits >> b) & 1u));
            bits.push_back(0);
            bits.push_back(0);
        }
    }
    std::mt19937 gen(44);
    std::normal_distribution<float> noise(0.f, 300.f);
    std::vector<CplxSample> x(size_t(blocks * block));
    double sign = 1.0;
    size_t last = 0;
    for (size_t n = 0; n < x.size(); ++n) {
        const double pos = double(n) * baud / rate;
        const size_t j = size_t(pos);
        for (; last < j; ++last)
            sign = bits[last] == 0 ? -sign : sign;
        const double a = bits[j] == 0 ? sign * std::cos(K_PI * (pos - double(j))) : sign;
        const double ph = 2.0 * K_PI * 6.0 * double(n) / rate;
        x[n] = {float(1000.0 * a * std::cos(ph)) + noise(gen), float(1000.0 * a * std::sin(ph)) + noise(gen)};
    }

    NullSink sink;
    CPskDemod d(&sink);
    d.SetRates(float(rate), float(baud), 0);
    std::vector<CplxSample> work(block);
    std::vector<float> out(block);
    int k = 0;
    for (auto _ : state) {
        // Process overwrites its input: give it a fresh copy of the next block.
        std::copy(x.begin() + long(k) * block, x.begin() + long(k + 1) * block, work.begin());
        d.Process(block, work.data(), out.data());
        benchmark::DoNotOptimize(out.data());
        k = (k + 1) % blocks;
    }
    benchmark::DoNotOptimize(sink.count);
    SetCounters(state, block, rate);
}

#ifdef HALVEX_HAVE_LIQUID
// The discriminator alone; freqdem's gain is set so that it scales like ours.
void BM_LiquidFreqdem(benchmark::State& state, double rate)
{
    freqdem q = freqdem_create(float(1.0 / (2.0 * K_PI * 5000.0)));
    const std::vector<CplxSample> in = FmBlock(kWideBlock, rate);
    std::vector<std::complex<float>> x = benchsupport::ToStdComplex(in);
    std::vector<float> out(kWideBlock);
    float sink = 0.f;
    for (auto _ : state) {
        freqdem_demodulate_block(q, x.data(), kWideBlock, out.data());
        sink += out[kWideBlock - 1];
        benchmark::DoNotOptimize(sink);
    }
    freqdem_destroy(q);
    SetCounters(state, kWideBlock, rate);
}

// freqdem, then real half-band decimators with the non-zero taps of the
// 23..51-tap tables (semi-length m = (L+1)/4), then the one-pole de-emphasis.
void BM_LiquidWfmChain(benchmark::State& state, double rate)
{
    const double thresholds[7] = {1024000, 512000, 256000, 128000, 64000, 32000, 16000};
    const unsigned lengths[7] = {23, 27, 31, 35, 39, 43, 51};
    std::vector<resamp2_rrrf> stages;
    double outRate = rate;
    for (int s = 0; s < 7; ++s) {
        if (rate > thresholds[s]) {
            stages.push_back(resamp2_rrrf_create((lengths[s] + 1) / 4, 0.0f, 80.0f));
            outRate /= 2.0;
        }
    }
    const float alpha = float(1.0 - std::exp(-1.0 / (outRate * 75e-6)));
    freqdem q = freqdem_create(float(1.0 / (2.0 * K_PI * 5000.0)));
    const std::vector<CplxSample> in = FmBlock(kWideBlock, rate);
    std::vector<std::complex<float>> x = benchsupport::ToStdComplex(in);
    std::vector<float> buf(kWideBlock);
    float y = 0.f, sink = 0.f;
    for (auto _ : state) {
        freqdem_demodulate_block(q, x.data(), kWideBlock, buf.data());
        int len = kWideBlock;
        for (resamp2_rrrf r : stages) {
            for (int i = 0; i < len / 2; ++i)
                resamp2_rrrf_decim_execute(r, buf.data() + 2 * i, buf.data() + i);
            len /= 2;
        }
        for (int i = 0; i < len; ++i) {
            y = (1.f - alpha) * y + alpha * buf[size_t(i)];
            buf[size_t(i)] = 2.f * y;
        }
        sink += buf[size_t(len - 1)];
        benchmark::DoNotOptimize(sink);
    }
    for (resamp2_rrrf r : stages)
        resamp2_rrrf_destroy(r);
    freqdem_destroy(q);
    SetCounters(state, kWideBlock, rate);
}
#endif

} // namespace

int main(int argc, char** argv)
{
    const double rates[] = {2000000.0, 1200000.0};
    for (double r : rates) {
        const std::string tag = std::to_string(int(r));
        benchmark::RegisterBenchmark(("BM_WFm/" + tag).c_str(), BM_WFm, r);
#ifdef HALVEX_HAVE_LIQUID
        benchmark::RegisterBenchmark(("BM_LiquidWfmChain/" + tag).c_str(), BM_LiquidWfmChain, r);
        benchmark::RegisterBenchmark(("BM_LiquidFreqdem/" + tag).c_str(), BM_LiquidFreqdem, r);
#endif
    }
    for (double r : rates)
        benchmark::RegisterBenchmark(("BM_WAm/" + std::to_string(int(r))).c_str(), BM_WAm, r);
    benchmark::RegisterBenchmark("BM_Psk/31", BM_Psk, 31.25);
    benchmark::RegisterBenchmark("BM_Psk/63", BM_Psk, 62.5);

    benchmark::Initialize(&argc, argv);
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
#ifdef HALVEX_HAVE_LIQUID
    std::printf("\nliquid-dsp CPU time / CWFmDemod CPU time, same input, same run:\n");
    for (double r : rates) {
        const std::string tag = std::to_string(int(r));
        const auto ours = reporter.m_Times.find("BM_WFm/" + tag);
        const auto chain = reporter.m_Times.find("BM_LiquidWfmChain/" + tag);
        const auto disc = reporter.m_Times.find("BM_LiquidFreqdem/" + tag);
        if (ours == reporter.m_Times.end() || ours->second <= 0.0)
            continue;
        if (chain != reporter.m_Times.end())
            std::printf("  %-8s freqdem + half-bands + de-emphasis: %5.2fx\n", tag.c_str(), chain->second / ours->second);
        if (disc != reporter.m_Times.end())
            std::printf("  %-8s freqdem alone:                      %5.2fx\n", tag.c_str(), disc->second / ours->second);
    }
#endif
    benchmark::Shutdown();
    return 0;
}
