#pragma once

// Reference formulas and test signals for the DSP tests, written apart from
// the blocks under test: double precision, the library's own Bessel function,
// direct sums instead of circular buffers, and seeded inputs.

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "dsp/cplxsample.h"

namespace filterref {

constexpr double kPi = 3.14159265358979323846;

// Kaiser-window length estimate and taps (low-pass, or high-pass as a
// spectrally inverted low-pass) for a transition from passHz to stopHz.
inline double KaiserBeta(double a)
{
    if (a >= 50.0)
        return 0.1102 * (a - 8.71);
    if (a >= 20.96)
        return 0.5842 * std::pow(a - 20.96, 0.4) + 0.07886 * (a - 20.96);
    return 0.0;
}

inline int KaiserLength(bool highPass, double a, double passHz, double stopHz, double fs)
{
    const double width = std::fabs(stopHz - passHz) / fs;
    const int v = static_cast<int>(std::floor((a - 8.0) / (2.285 * 2.0 * kPi * width))) + 1;
    if (!highPass)
        return v < 3 ? 3 : (v > 130 ? 130 : v);
    if (v > 129)
        return 129;
    if (v < 3)
        return 3;
    return v % 2 == 0 ? v + 1 : v;
}

inline std::vector<double> KaiserTaps(bool highPass, int n, double gain, double a, double passHz,
                                      double stopHz, double fs)
{
    const double fc = 0.5 * (passHz + stopHz) / fs;
    const double beta = KaiserBeta(a);
    const double mid = 0.5 * (n - 1);
    std::vector<double> h(n);
    for (int i = 0; i < n; ++i) {
        const double k = i - mid;
        // ideal low-pass with cut-off fc, sampled at k
        const double lp = (k == 0.0) ? 2.0 * fc : std::sin(2.0 * kPi * fc * k) / (kPi * k);
        double ideal = lp;
        if (highPass) {
            const double allPass = (k == 0.0) ? 1.0 : std::sin(kPi * k) / (kPi * k);
            ideal = allPass - lp;
        }
        const double r = mid > 0 ? k / mid : 0.0;
        const double w = std::cyl_bessel_i(0.0, beta * std::sqrt(std::max(0.0, 1.0 - r * r)))
                         / std::cyl_bessel_i(0.0, beta);
        h[i] = gain * ideal * w;
    }
    return h;
}

// Frequency response of an FIR filter at f.
inline std::complex<double> FirResponse(const std::vector<double>& h, double f, double fs)
{
    std::complex<double> sum = 0.0;
    for (size_t k = 0; k < h.size(); ++k)
        sum += h[k] * std::polar(1.0, -2.0 * kPi * f * double(k) / fs);
    return sum;
}

// y[k] = Σ h[j]·x[k-j] with zeros before the start.
inline std::vector<double> Convolve(const std::vector<double>& h, const std::vector<double>& x)
{
    std::vector<double> y(x.size(), 0.0);
    for (size_t k = 0; k < x.size(); ++k)
        for (size_t j = 0; j < h.size() && j <= k; ++j)
            y[k] += h[j] * x[k - j];
    return y;
}

// Complex amplitude A·e^{jφ} of a component A·cos(2π·f·t + φ) in x[first..first+len).
template <typename T>
std::complex<double> ToneAmplitude(const std::vector<T>& x, size_t first, size_t len, double f,
                                   double fs)
{
    std::complex<double> sum = 0.0;
    for (size_t k = first; k < first + len; ++k)
        sum += double(x[k]) * std::polar(1.0, -2.0 * kPi * f * double(k) / fs);
    return sum * (2.0 / double(len));
}

template <typename T>
double Rms(const std::vector<T>& x, size_t first, size_t len)
{
    double s = 0.0;
    for (size_t k = first; k < first + len; ++k)
        s += double(x[k]) * double(x[k]);
    return std::sqrt(s / double(len));
}

// The one-pole DC blocker (1 - z⁻¹)/(1 - 0.99·z⁻¹) at f.
inline std::complex<double> DcBlockResponse(double f, double fs)
{
    const std::complex<double> zi = std::polar(1.0, -2.0 * kPi * f / fs);
    return (1.0 - zi) / (1.0 - 0.99 * zi);
}

// Amplitude A of a component A·cos(2π·f·t + φ) in x[start..start+len), an
// integer number of periods, by direct projection.
template <typename T>
double ToneMagnitude(const std::vector<T>& x, size_t start, size_t len, double f, double fs)
{
    std::complex<double> acc(0.0, 0.0);
    for (size_t i = 0; i < len; ++i)
        acc += double(x[start + i]) * std::polar(1.0, -2.0 * kPi * f * double(i) / fs);
    return 2.0 * std::abs(acc) / double(len);
}

// Seeded complex noise, re and im uniform in -amplitude..amplitude.
inline std::vector<CplxSample> UniformNoise(int n, unsigned seed, float amplitude)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    std::vector<CplxSample> x(n);
    for (CplxSample& s : x) {
        s.re = dist(gen);
        s.im = dist(gen);
    }
    return x;
}

// Seeded real noise, uniform in -amplitude..amplitude.
inline std::vector<float> UniformRealNoise(int n, unsigned seed, float amplitude)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    std::vector<float> x(n);
    for (float& v : x)
        v = dist(gen);
    return x;
}

// Runs x through a complex-in, real-out block in pieces of `block` samples
// (the last one shorter) and collects everything it returns.
template <typename Block>
std::vector<float> ProcessInBlocks(Block& d, const std::vector<CplxSample>& x, int block)
{
    std::vector<float> y;
    std::vector<float> out(static_cast<size_t>(block));
    for (size_t i = 0; i < x.size(); i += size_t(block)) {
        const int n = int(std::min(size_t(block), x.size() - i));
        const int m = d.Process(n, x.data() + i, out.data());
        y.insert(y.end(), out.begin(), out.begin() + m);
    }
    return y;
}

} // namespace filterref
