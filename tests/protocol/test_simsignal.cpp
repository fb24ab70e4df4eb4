// The simulated receiver's signal generator, checked against the analytic
// signals it stands for. The generator is a plain class of the simulator; it is
// compiled in here directly, since the simulator itself is an executable.
#include "tools/halvex-sim/signalgenerator.cpp"

#include <QTemporaryDir>
#include <complex>
#include <gtest/gtest.h>
#include <vector>

namespace {

using cplx = std::complex<double>;
constexpr double FS = 8388607.0;

std::vector<cplx> generate(CSignalGenerator& g, int n)
{
    std::vector<float> iq(2 * static_cast<size_t>(n));
    EXPECT_EQ(g.Generate(n, iq.data()), n);
    std::vector<cplx> out(static_cast<size_t>(n));
    for (int k = 0; k < n; k++)
        out[size_t(k)] = cplx(iq[2 * size_t(k)], iq[2 * size_t(k) + 1]);
    return out;
}

// Frequency between consecutive samples, from their phase difference.
std::vector<double> instantFrequency(const std::vector<cplx>& x, double rate)
{
    std::vector<double> f;
    for (size_t k = 0; k + 1 < x.size(); k++)
        f.push_back(std::arg(x[k + 1] * std::conj(x[k])) * rate / (2.0 * M_PI));
    return f;
}

double rmsOf(const std::vector<cplx>& x)
{
    double p = 0.0;
    for (const cplx& v : x)
        p += std::norm(v);
    return std::sqrt(p / double(x.size()));
}

CSignalGenerator::Settings quiet(CSignalGenerator::Kind kind)
{
    CSignalGenerator::Settings s;
    s.kind = kind;
    s.noiseDbfs = -1000.0;
    return s;
}

struct ToneCase {
    const char* name;
    CSignalGenerator::Kind kind;
    double offset, tone, deviation;
    double rate;
    double fMin, fMax;  // expected range of the instantaneous frequency, Hz
};

void PrintTo(const ToneCase& c, std::ostream* os) { *os << c.name; }

class SimSignalTone : public ::testing::TestWithParam<ToneCase>
{
};

// Constant-envelope signals: the amplitude is the level, the instantaneous
// frequency follows the modulation law exactly.
TEST_P(SimSignalTone, FrequencyAndLevel)
{
    const ToneCase& c = GetParam();
    CSignalGenerator::Settings s = quiet(c.kind);
    s.offset = c.offset;
    s.tone = c.tone;
    s.deviation = c.deviation;
    s.levelDbfs = -20.0;
    CSignalGenerator g;
    ASSERT_TRUE(g.Configure(s));
    g.SetSampleRate(c.rate);
    // Whole tone periods, several of them.
    const int n = int(c.rate / 1000.0 * 20.0);
    const auto x = generate(g, n);

    const double amp = FS * 0.1;
    for (const cplx& v : x)
        ASSERT_NEAR(std::abs(v), amp, amp * 1e-5);
    EXPECT_NEAR(x[0].real(), amp, amp * 1e-5);  // starts at phase 0
    EXPECT_NEAR(x[0].imag(), 0.0, amp * 1e-5);

    const auto f = instantFrequency(x, c.rate);
    double lo = f[0], hi = f[0];
    for (double v : f) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    const double tol = 0.01 + 1e-4 * std::max(std::abs(c.fMin), std::abs(c.fMax));
    EXPECT_NEAR(lo, c.fMin, tol);
    EXPECT_NEAR(hi, c.fMax, tol);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SimSignalTone,
    ::testing::Values(
        ToneCase{"carrier", CSignalGenerator::Carrier, 5000, 1000, 0, 240000, 5000, 5000},
        ToneCase{"carrierNegative", CSignalGenerator::Carrier, -30000, 1000, 0, 2000000, -30000, -30000},
        ToneCase{"usb", CSignalGenerator::Usb, 1500, 1000, 0, 240000, 2500, 2500},
        ToneCase{"lsb", CSignalGenerator::Lsb, 1500, 1000, 0, 240000, 500, 500},
        ToneCase{"lsbBelowCentre", CSignalGenerator::Lsb, 0, 2000, 0, 48000, -2000, -2000},
        ToneCase{"nfmDefaultDeviation", CSignalGenerator::Nfm, 1000, 1000, 0, 240000, -1500, 3500},
        ToneCase{"nfmDeviation", CSignalGenerator::Nfm, 0, 1000, 5000, 240000, -5000, 5000},
        ToneCase{"wfmDefaultDeviation", CSignalGenerator::Wfm, 0, 1000, 0, 240000, -75000, 75000},
        ToneCase{"wfmFast", CSignalGenerator::Wfm, 100000, 1000, 0, 2000000, 25000, 175000}),
    [](const ::testing::TestParamInfo<ToneCase>& i) { return std::string(i.param.name); });

TEST(SimSignal, AmEnvelopeFollowsTheTone)
{
    CSignalGenerator::Settings s = quiet(CSignalGenerator::Am);
    s.offset = 3000;
    s.tone = 1000;
    s.amDepth = 0.5;
    s.levelDbfs = -20.0;
    CSignalGenerator g;
    ASSERT_TRUE(g.Configure(s));
    g.SetSampleRate(240000);
    const auto x = generate(g, 24000);
    const double amp = FS * 0.1;
    // |x[k]| = A (1 + m cos(2 pi tone k / rate)), the carrier's phase 2 pi offset k / rate.
    for (size_t k = 0; k < x.size(); k += 37) {
        const double t = double(k) / 240000.0;
        const cplx want = amp * (1.0 + 0.5 * std::cos(2.0 * M_PI * 1000.0 * t)) *
                          std::polar(1.0, 2.0 * M_PI * 3000.0 * t);
        ASSERT_NEAR(std::abs(x[k] - want), 0.0, amp * 1e-4) << "sample " << k;
    }
}

TEST(SimSignal, NoiseHasTheAskedRms)
{
    CSignalGenerator::Settings s = quiet(CSignalGenerator::Noise);
    s.levelDbfs = -30.0;
    CSignalGenerator g;
    ASSERT_TRUE(g.Configure(s));
    const auto x = generate(g, 200000);
    const double want = FS * std::pow(10.0, -30.0 / 20.0);
    EXPECT_NEAR(20.0 * std::log10(rmsOf(x) / want), 0.0, 0.1);
    double pi = 0, pq = 0;
    cplx mean = 0;
    for (const cplx& v : x) {
        pi += v.real() * v.real();
        pq += v.imag() * v.imag();
        mean += v;
    }
    EXPECT_NEAR(pi / pq, 1.0, 0.02);  // power split evenly between I and Q
    EXPECT_LT(std::abs(mean) / double(x.size()), want * 0.01);
}

TEST(SimSignal, NoiseFloorAddsToTheCarrier)
{
    CSignalGenerator::Settings s = quiet(CSignalGenerator::Carrier);
    s.offset = 10000;
    s.levelDbfs = -10.0;
    s.noiseDbfs = -60.0;
    CSignalGenerator g;
    ASSERT_TRUE(g.Configure(s));
    g.SetSampleRate(240000);
    const auto x = generate(g, 100000);
    const double amp = FS * std::pow(10.0, -10.0 / 20.0);
    std::vector<cplx> residual(x.size());
    for (size_t k = 0; k < x.size(); k++)
        residual[k] = x[k] - amp * std::polar(1.0, 2.0 * M_PI * 10000.0 * double(k) / 240000.0);
    EXPECT_NEAR(20.0 * std::log10(rmsOf(residual) / FS), -60.0, 0.1);
}

TEST(SimSignal, FilePlaysBackOnTheTopSixteenBitsAndLoops)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("iq.raw");
    const qint16 values[] = {0, 1, -1, 32767, -32768, 1234, -4321, 77, 5, -6};  // five I,Q pairs
    QByteArray raw;
    for (qint16 v : values) {
        raw.append(char(quint16(v) & 0xFF));
        raw.append(char(quint16(v) >> 8));
    }
    raw.append(char(0x55));  // a stray byte: not a whole pair, not played
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(raw);
    f.close();

    CSignalGenerator::Settings s;
    ASSERT_TRUE(CSignalGenerator::ParseKind("file:" + path, s));
    s.noiseDbfs = -1000.0;
    CSignalGenerator g;
    ASSERT_TRUE(g.Configure(s));
    const auto x = generate(g, 12);
    for (int k = 0; k < 12; k++) {
        SCOPED_TRACE(k);
        EXPECT_EQ(x[size_t(k)].real(), 256.0 * values[2 * (k % 5)]);
        EXPECT_EQ(x[size_t(k)].imag(), 256.0 * values[2 * (k % 5) + 1]);
    }

    CSignalGenerator::Settings missing = s;
    missing.path = dir.filePath("none.raw");
    QString error;
    EXPECT_FALSE(g.Configure(missing, &error));
    EXPECT_FALSE(error.isEmpty());
}

// Datagrams ask for samples in any count: the stream must not depend on it.
TEST(SimSignal, ChunkInvariance)
{
    const CSignalGenerator::Kind kinds[] = {CSignalGenerator::Am, CSignalGenerator::Wfm, CSignalGenerator::Noise,
                                            CSignalGenerator::Psk31};
    for (CSignalGenerator::Kind kind : kinds) {
        SCOPED_TRACE(CSignalGenerator::KindName(kind).toStdString());
        CSignalGenerator::Settings s;
        s.kind = kind;
        s.offset = 1234.5;
        s.noiseDbfs = -40.0;
        CSignalGenerator whole, pieces;
        ASSERT_TRUE(whole.Configure(s));
        ASSERT_TRUE(pieces.Configure(s));
        const auto a = generate(whole, 1000);
        std::vector<cplx> b;
        for (int n : {1, 7, 0, 300, 692}) {
            const auto part = generate(pieces, n);
            b.insert(b.end(), part.begin(), part.end());
        }
        ASSERT_EQ(a.size(), b.size());
        for (size_t k = 0; k < a.size(); k++)
            ASSERT_EQ(a[k], b[k]) << "sample " << k;
    }
}

// PSK31/63: read back at the bit boundaries (full amplitude, polarity
// reversed by every 0 bit) and mid-bit (a 0 bit dips through zero), the bits
// are the idle, the Varicode words of the text with two 0 bits after each,
// and the steady carrier, over and over.
TEST(SimSignal, PskSendsVaricodeTextBetweenIdleAndCarrier)
{
    const struct {
        CSignalGenerator::Kind kind;
        double baud;
        double rate;
        double offset;
    } rows[] = {
        {CSignalGenerator::Psk31, 31.25, 16000.0, 700.0},
        {CSignalGenerator::Psk63, 62.5, 12000.0, -1500.0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(CSignalGenerator::KindName(r.kind).toStdString());
        CSignalGenerator::Settings s = quiet(r.kind);
        s.offset = r.offset;
        s.levelDbfs = -20.0;
        s.text = "hi ";
        CSignalGenerator g;
        g.SetSampleRate(r.rate);
        ASSERT_TRUE(g.Configure(s));

        // Expected bits of one cycle: 2 s idle, h i space (words from the
        // published Varicode table), 1 s carrier.
        std::vector<int> cycle(size_t(2.0 * r.baud), 0);
        for (const char* w : {"101011", "1101", "1"}) {
            for (const char* c = w; *c; c++)
                cycle.push_back(*c == '1' ? 1 : 0);
            cycle.push_back(0);
            cycle.push_back(0);
        }
        cycle.insert(cycle.end(), size_t(r.baud), 1);
        const size_t nBits = cycle.size() * 2 + 5;

        const double spb = r.rate / r.baud;  // samples per bit (not an integer)
        const auto x = generate(g, int(double(nBits + 1) * spb) + 2);
        const double amp = FS * std::pow(10.0, -20.0 / 20.0);
        auto baseband = [&](double pos) {  // at bit position pos, carrier removed
            const size_t n = size_t(std::llround(pos * spb));
            return x[n] * std::polar(1.0, -2.0 * M_PI * r.offset * double(n) / r.rate);
        };
        // Real and positive at the start; reference polarity for the rest.
        EXPECT_NEAR(baseband(0.0).real(), amp, 1e-3 * amp);
        double prev = 1.0;
        for (size_t b = 0; b < nBits; b++) {
            const int expected = cycle[b % cycle.size()];
            const cplx mid = baseband(double(b) + 0.5);
            const cplx end = baseband(double(b) + 1.0);
            // A 0 bit dips to zero mid-bit; a 1 bit stays at full amplitude.
            // (Boundaries fall between samples: allow half a sample of slope.)
            const double slack = M_PI / 2.0 / spb * amp + 1e-3 * amp;
            if (expected == 0)
                ASSERT_LT(std::abs(mid), slack) << "bit " << b;
            else
                ASSERT_NEAR(std::abs(mid), amp, 1e-3 * amp) << "bit " << b;
            ASSERT_NEAR(std::abs(end.imag()), 0.0, slack) << "bit " << b;
            ASSERT_NEAR(std::abs(end.real()), amp, slack) << "bit " << b;
            const double sign = end.real() > 0 ? 1.0 : -1.0;
            ASSERT_EQ(sign == prev ? 1 : 0, expected) << "bit " << b;
            prev = sign;
        }
    }
}

TEST(SimSignal, ParsesSignalNames)
{
    const struct {
        const char* text;
        bool ok;
        CSignalGenerator::Kind kind;
    } rows[] = {
        {"carrier", true, CSignalGenerator::Carrier}, {"am", true, CSignalGenerator::Am},
        {"nfm", true, CSignalGenerator::Nfm},         {"wfm", true, CSignalGenerator::Wfm},
        {"usb", true, CSignalGenerator::Usb},         {"LSB", true, CSignalGenerator::Lsb},
        {"noise", true, CSignalGenerator::Noise},     {"file:/x/y.raw", true, CSignalGenerator::File},
        {"psk31", true, CSignalGenerator::Psk31},     {"PSK63", true, CSignalGenerator::Psk63},
        {"psk", false, CSignalGenerator::Carrier},
        {"file:", false, CSignalGenerator::Carrier},  {"fm", false, CSignalGenerator::Carrier},
        {"", false, CSignalGenerator::Carrier},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        CSignalGenerator::Settings s;
        EXPECT_EQ(CSignalGenerator::ParseKind(r.text, s), r.ok);
        EXPECT_EQ(s.kind, r.kind);
    }
    CSignalGenerator::Settings s;
    ASSERT_TRUE(CSignalGenerator::ParseKind("file:/x/y.raw", s));
    EXPECT_EQ(s.path, QString("/x/y.raw"));
}

}  // namespace
