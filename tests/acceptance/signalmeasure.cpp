/*
 * Reads the client's WAV and raw I/Q output and measures the strongest tone in it. MeasureTone
 * takes a power-of-two stretch after the skipped samples. Spectrum removes its mean, applies a
 * Hann window and transforms it with Fft. Measure finds the peak among the permitted bins, refines
 * its frequency with a parabola through the neighbouring log powers, and compares the power near
 * the peak with the rest. Real input keeps only the positive half; complex input keeps every bin.
 */
#include "acceptance/signalmeasure.h"
#include <QFile>
#include <algorithm>
#include <cmath>

namespace acceptance {

namespace {

quint32 le32(const QByteArray& b, int at)
{
    return quint32(quint8(b[at])) | quint32(quint8(b[at + 1])) << 8 | quint32(quint8(b[at + 2])) << 16
        | quint32(quint8(b[at + 3])) << 24;
}
int le16(const QByteArray& b, int at) { return int(qint16(quint16(quint8(b[at]) | quint8(b[at + 1]) << 8))); }

// In-place iterative radix-2 transform; the length is a power of two.
void Fft(std::vector<std::complex<double>>& a)
{
    const size_t n = a.size();
    // Bit-reversal permutation: j tracks i with its bits mirrored through a reversed binary
    // increment, and the i < j test swaps each pair only once.
    for (size_t i = 1, j = 0; i < n; i++) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    // Butterfly stages of doubling length; wl is the stage's root of unity, and w steps through
    // its powers across each half-block.
    for (size_t len = 2; len <= n; len <<= 1) {
        const double ang = -2.0 * M_PI / double(len);
        const std::complex<double> wl(std::cos(ang), std::sin(ang));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w(1.0, 0.0);
            for (size_t k = 0; k < len / 2; k++) {
                const auto u = a[i + k];
                const auto v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= wl;
            }
        }
    }
}

// Power per bin of the Hann-windowed stretch, DC removed first.
std::vector<double> Spectrum(std::vector<std::complex<double>> a)
{
    const size_t n = a.size();
    std::complex<double> mean(0.0, 0.0);
    for (const auto& v : a)
        mean += v;
    mean /= double(n);
    for (size_t i = 0; i < n; i++)
        a[i] = (a[i] - mean) * (0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / double(n)));
    Fft(a);
    std::vector<double> p(n);
    for (size_t i = 0; i < n; i++)
        p[i] = std::norm(a[i]);
    return p;
}

size_t Pow2Below(size_t n)
{
    size_t p = 1;
    // Stops at the largest power of two that fits, capped at 32768, so 20000 samples give 16384.
    while (p * 2 <= n && p < 32768)
        p *= 2;
    return p;
}

// Peak search over the bins allowed by `use`; the tone is the peak bin and its
// neighbours within the Hann window's main lobe and a little leakage.
Tone Measure(const std::vector<double>& p, double rate, const std::vector<bool>& use, bool complexInput)
{
    const int n = int(p.size());
    const int lobe = 4;
    Tone t;
    t.points = n;
    int peak = -1;
    for (int i = 0; i < n; i++)
        if (use[size_t(i)] && (peak < 0 || p[size_t(i)] > p[size_t(peak)]))
            peak = i;
    if (peak < 0 || p[size_t(peak)] <= 0.0)
        return t;
    double tone = 0.0, rest = 0.0;
    for (int i = 0; i < n; i++) {
        if (!use[size_t(i)])
            continue;
        int d = std::abs(i - peak);
        if (complexInput)
            d = std::min(d, n - d);  // the spectrum wraps at half the rate
        (d <= lobe ? tone : rest) += p[size_t(i)];
    }
    // Parabola through the log powers around the peak.
    const double a = std::log(p[size_t((peak + n - 1) % n)] + 1e-30);
    const double b = std::log(p[size_t(peak)] + 1e-30);
    const double c = std::log(p[size_t((peak + 1) % n)] + 1e-30);
    const double den = a - 2.0 * b + c;
    // This is the vertex offset of the parabola, within half a bin when the peak is above both
    // neighbours. A flat triple (den 0) keeps the peak bin as it is.
    const double frac = den != 0.0 ? 0.5 * (a - c) / den : 0.0;
    double bin = double(peak) + frac;
    // On complex input, bins above n/2 are negative frequencies, so bin 16000 of 16384 becomes
    // -384.
    if (complexInput && bin > n / 2.0)
        bin -= n;
    t.hz = bin * rate / double(n);
    t.snrDb = 10.0 * std::log10(tone / std::max(rest, 1e-30));
    t.ok = true;
    return t;
}

} // namespace

WavData ReadWav(const QString& path)
{
    WavData w;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        w.error = "cannot open " + path;
        return w;
    }
    const QByteArray b = f.readAll();
    if (b.size() < 12 || b.left(4) != "RIFF" || b.mid(8, 4) != "WAVE") {
        w.error = "not a RIFF WAVE file";
        return w;
    }
    int at = 12;
    bool fmt = false;
    while (at + 8 <= b.size()) {
        const QByteArray id = b.mid(at, 4);
        const int size = int(le32(b, at + 4));
        const int body = at + 8;
        // A size that reaches past the end, including one so large that the int cast makes it
        // negative, ends the walk with an error before any bytes are read from it.
        if (size < 0 || body + size > b.size()) {
            w.error = "chunk " + QString::fromLatin1(id) + " runs past the end";
            return w;
        }
        if (id == "fmt " && size >= 16) {
            fmt = le16(b, body) == 1;  // PCM
            w.channels = le16(b, body + 2);
            w.rate = int(le32(b, body + 4));
            w.bits = le16(b, body + 14);
        } else if (id == "data") {
            if (!fmt || w.bits != 16 || w.channels != 1) {
                w.error = "not 16-bit PCM mono";
                return w;
            }
            w.samples.reserve(size_t(size / 2));
            for (int i = 0; i + 1 < size; i += 2)
                w.samples.push_back(double(le16(b, body + i)));
            w.ok = true;
            return w;
        }
        // Chunks are padded to an even length, so an odd size skips one extra byte.
        at = body + size + (size & 1);
    }
    w.error = "no data chunk";
    return w;
}

std::vector<std::complex<double>> ReadIq(const QString& path)
{
    std::vector<std::complex<double>> iq;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return iq;
    const QByteArray b = f.readAll();
    iq.reserve(size_t(b.size() / 4));
    // A trailing partial pair of fewer than four bytes is dropped.
    for (int i = 0; i + 3 < b.size(); i += 4)
        iq.emplace_back(double(le16(b, i)), double(le16(b, i + 2)));
    return iq;
}

Tone MeasureTone(const std::vector<double>& x, double rate, size_t skip)
{
    if (x.size() < skip + 64)
        return {};
    const size_t n = Pow2Below(x.size() - skip);
    std::vector<std::complex<double>> a(n);
    for (size_t i = 0; i < n; i++)
        a[i] = x[skip + i];
    const std::vector<double> full = Spectrum(a);
    // Positive frequencies only, the two bins at DC left out.
    std::vector<double> p(full.begin(), full.begin() + long(n / 2));
    std::vector<bool> use(p.size(), true);
    use[0] = use[1] = false;
    // Measure computes hz as the bin times the given rate over p.size(), so passing rate * (n/2) /
    // n keeps the bin spacing at rate / n. For example, 8000 Hz over 16384 points gives about 0.49
    // Hz per bin.
    Tone t = Measure(p, rate * double(p.size()) / double(n), use, false);
    // Measure recorded only the half length; this restores the full transform length.
    t.points = int(n);
    return t;
}

Tone MeasureTone(const std::vector<std::complex<double>>& x, double rate, size_t skip)
{
    if (x.size() < skip + 64)
        return {};
    const size_t n = Pow2Below(x.size() - skip);
    std::vector<std::complex<double>> a(x.begin() + long(skip), x.begin() + long(skip + n));
    const std::vector<double> p = Spectrum(a);
    std::vector<bool> use(n, true);
    // Bin n - 1 is the negative neighbour of 0 Hz in the unshifted complex spectrum, so it is left
    // out together with bins 0 and 1.
    use[0] = use[1] = use[n - 1] = false;
    return Measure(p, rate, use, true);
}

} // namespace acceptance
