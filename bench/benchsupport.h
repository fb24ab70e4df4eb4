#pragma once

// Helpers shared by the benchmark programs: seeded inputs, the counters every
// benchmark reports, and the CPU-time table for the ratios against liquid-dsp.

#include <benchmark/benchmark.h>

#include <complex>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "dsp/cplxsample.h"

namespace benchsupport {

// Seeded complex noise, re and im uniform in -amplitude..amplitude.
inline std::vector<CplxSample> UniformNoise(int n, unsigned seed, float amplitude)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    std::vector<CplxSample> x(n);
    for (CplxSample& s : x)
        s = {dist(gen), dist(gen)};
    return x;
}

// Items processed (input samples), the real-time factor against the block's
// input rate, and ns per input sample.
inline void SetCounters(benchmark::State& state, double samplesPerIter, double inRate)
{
    const double items = static_cast<double>(state.iterations()) * samplesPerIter;
    state.SetItemsProcessed(static_cast<int64_t>(items));
    state.counters["rtf"] = benchmark::Counter(items / inRate, benchmark::Counter::kIsRate);
    state.counters["ns/sample"] =
        benchmark::Counter(items * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The same samples in liquid-dsp's complex type.
inline std::vector<std::complex<float>> ToStdComplex(const std::vector<CplxSample>& in)
{
    std::vector<std::complex<float>> x(in.size());
    for (size_t i = 0; i < in.size(); i++)
        x[i] = {in[i].re, in[i].im};
    return x;
}

inline std::vector<float> RealParts(const std::vector<CplxSample>& in)
{
    std::vector<float> x(in.size());
    for (size_t i = 0; i < in.size(); i++)
        x[i] = in[i].re;
    return x;
}

// Console output as usual, plus the CPU time per iteration by name for the
// ratio table.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> m_Times;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            m_Times[r.benchmark_name()] = r.GetAdjustedCPUTime(); // the machine is shared: CPU time
        ConsoleReporter::ReportRuns(runs);
    }

    // One line "  label  theirs/ours x" when both benchmarks ran.
    void PrintRatio(const std::string& ours, const std::string& theirs, const char* label, int width,
                    int precision) const
    {
        const auto o = m_Times.find(ours);
        const auto t = m_Times.find(theirs);
        if (o != m_Times.end() && t != m_Times.end() && o->second > 0.0)
            std::printf("  %-*s %6.*fx\n", width, label, precision, t->second / o->second);
    }
};

// The main program of a family benchmarked setup by setup against liquid-dsp:
// registers ours/<name> for every setup, with BM_Liquid/<name> beside it when
// a liquid benchmark is given, runs them, and prints liquid's CPU time over
// ours per setup under the title.
template <class Setup, size_t N>
int RunAgainstLiquid(int argc, char** argv, const std::string& ours, void (*own)(benchmark::State&, Setup),
                     typename std::common_type<void (*)(benchmark::State&, Setup)>::type liquid,
                     const Setup (&setups)[N], const char* title, int width, int precision)
{
    for (const Setup& s : setups) {
        benchmark::RegisterBenchmark((ours + s.name).c_str(), own, s);
        if (liquid)
            benchmark::RegisterBenchmark((std::string("BM_Liquid/") + s.name).c_str(), liquid, s);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (liquid) {
        std::printf("\n%s\n", title);
        for (const Setup& s : setups)
            reporter.PrintRatio(ours + s.name, std::string("BM_Liquid/") + s.name, s.name, width, precision);
    }
    benchmark::Shutdown();
    return 0;
}

// The liquid-dsp benchmark when liquid is linked, none otherwise.
#ifdef HALVEX_HAVE_LIQUID
#define HALVEX_LIQUID_BENCH(fn) (fn)
#else
#define HALVEX_LIQUID_BENCH(fn) nullptr
#endif

} // namespace benchsupport
