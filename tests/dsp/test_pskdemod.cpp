#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "dsp/pskcharsink.h"
#include "dsp/pskdemod.h"
#include "dsp/varicode.h"

namespace {

// The receiver's channel filter ahead of the demodulator (Hz, centred on the
// carrier's nominal position): the noise is limited to it.
constexpr double kChannelHz = 3000.0;

// Words of the PSK31 Varicode for the characters the tests send, written down
// from the published table (G3PLX), independently of the decoder's table.
struct KnownWord {
    char ch;
    const char* word;
};
const KnownWord kKnown[] = {
    {' ', "1"},          {'e', "11"},        {'t', "101"},       {'o', "111"},
    {'a', "1011"},       {'i', "1101"},      {'n', "1111"},      {'r', "10101"},
    {'s', "10111"},      {'l', "11011"},     {'h', "101011"},    {'d', "101101"},
    {'c', "101111"},     {'u', "110111"},    {'m', "111011"},    {'f', "111101"},
    {'p', "111111"},     {'g', "1011011"},   {'y', "1011101"},   {'w', "1101011"},
    {'b', "1011111"},    {'v', "1111011"},   {'k', "10111111"},  {'x', "11011111"},
    {'j', "111101011"},  {'q', "110111111"}, {'z', "111010101"}, {'\r', "11111"},
    {'\n', "11101"},     {'A', "1111101"},   {'C', "10101101"},  {'Q', "111011101"},
    {'H', "101010101"},  {'B', "11101011"},  {'9', "110110111"}, {'X', "101110101"},
    {'Y', "101111011"},  {'Z', "1010101101"}, {'0', "10110111"}, {'1', "10111101"},
    {'2', "11101101"},   {'3', "11111111"},  {'4', "101110111"}, {'5', "101011011"},
    {'6', "101101011"},  {'7', "110101101"}, {'8', "110101011"}, {'.', "1010111"},
    {',', "1110101"},    {'?', "1010101111"}, {'/', "110101111"}, {'-', "110101"},
};

const char* KnownWordOf(char ch)
{
    for (const KnownWord& k : kKnown) {
        if (k.ch == ch)
            return k.word;
    }
    return nullptr;
}

// Standard BPSK31/63 transmitter at complex baseband: a 0 bit reverses the
// phase, the amplitude following a cosine through zero over the bit; a 1 bit
// keeps the phase at full amplitude. Time runs on across calls.
class PskSynth
{
public:
    // noiseRms: rms of complex noise over the band |f| < bandwidth/2 around
    // 0 Hz (the receiver's channel filter), 0 for none.
    PskSynth(double rate, double baud, double offsetHz, double amplitude, double noiseRms,
             unsigned seed, double bandwidth = kChannelHz)
        : m_Rate(rate), m_Baud(baud), m_Offset(offsetHz), m_Amp(amplitude), m_NoiseRms(noiseRms),
          m_Rng(seed)
    {
        // Hamming-windowed sinc low-pass, scaled so that white noise of unit
        // power per part comes out with unit power per part.
        const int len = 201;
        const double fc = 0.5 * bandwidth / rate;
        double energy = 0.0;
        for (int i = 0; i < len; ++i) {
            const double k = i - (len - 1) / 2;
            const double sinc = k == 0 ? 2.0 * fc : std::sin(2.0 * K_PI * fc * k) / (K_PI * k);
            const double w = 0.54 - 0.46 * std::cos(2.0 * K_PI * i / (len - 1));
            m_Taps.push_back(sinc * w);
            energy += m_Taps.back() * m_Taps.back();
        }
        for (double& t : m_Taps)
            t /= std::sqrt(energy);
        m_HistRe.assign(size_t(2 * len), 0.0);
        m_HistIm.assign(size_t(2 * len), 0.0);
    }

    void Idle(int bits) { Append(std::vector<int>(size_t(bits), 0)); }
    void Carrier(int bits) { Append(std::vector<int>(size_t(bits), 1)); }
    void Text(const std::string& text)
    {
        std::vector<int> bits;
        for (char ch : text) {
            const char* w = KnownWordOf(ch);
            EXPECT_NE(w, nullptr) << "no word for " << int(ch);
            if (w == nullptr)
                continue;
            for (const char* p = w; *p; ++p)
                bits.push_back(*p == '1' ? 1 : 0);
            bits.push_back(0); // the two-bit gap between characters
            bits.push_back(0);
        }
        Append(bits);
    }

    const std::vector<CplxSample>& Samples() const { return m_Out; }
    std::vector<CplxSample> Take()
    {
        std::vector<CplxSample> s;
        s.swap(m_Out);
        return s;
    }

private:
    void Append(const std::vector<int>& bits)
    {
        std::normal_distribution<double> gauss(0.0, 1.0);
        const double noisePart = m_NoiseRms / std::sqrt(2.0);
        const long long end = m_Bit + (long long)bits.size();
        for (;;) {
            const double pos = double(m_N) * m_Baud / m_Rate; // in bits
            const long long j = (long long)std::floor(pos);
            if (j >= end)
                break;
            if (j > m_Bit) {
                // bits between m_Bit and j are complete: apply their reversals
                for (long long b = m_Bit; b < j; ++b) {
                    if (bits[size_t(b - m_Start)] == 0)
                        m_Sign = -m_Sign;
                }
                m_Bit = j;
            }
            const double frac = pos - double(j);
            const int bit = bits[size_t(j - m_Start)];
            const double a = bit == 0 ? m_Sign * std::cos(K_PI * frac) : m_Sign;
            const double ph = 2.0 * K_PI * m_Offset * double(m_N) / m_Rate + 0.3;
            double nr = 0.0, ni = 0.0;
            if (m_NoiseRms > 0.0) {
                // history kept twice in a row: the newest len values end at pos + len
                const size_t len = m_Taps.size();
                m_HistRe[m_Pos] = m_HistRe[m_Pos + len] = gauss(m_Rng);
                m_HistIm[m_Pos] = m_HistIm[m_Pos + len] = gauss(m_Rng);
                const double* hr = m_HistRe.data() + m_Pos + len;
                const double* hi = m_HistIm.data() + m_Pos + len;
                for (size_t t = 0; t < len; ++t) {
                    nr += m_Taps[t] * hr[-long(t)];
                    ni += m_Taps[t] * hi[-long(t)];
                }
                m_Pos = (m_Pos + 1) % len;
            }
            m_Out.push_back(CplxSample{float(m_Amp * a * std::cos(ph) + noisePart * nr),
                                       float(m_Amp * a * std::sin(ph) + noisePart * ni)});
            ++m_N;
        }
        for (long long b = m_Bit; b < end; ++b) {
            if (bits[size_t(b - m_Start)] == 0)
                m_Sign = -m_Sign;
        }
        m_Bit = end;
        m_Start = end;
    }

    double m_Rate, m_Baud, m_Offset, m_Amp, m_NoiseRms;
    std::mt19937 m_Rng;
    long long m_N = 0;     // next sample
    long long m_Bit = 0;   // bit whose start has been passed, reversals applied before it
    long long m_Start = 0; // first bit of the current Append
    double m_Sign = 1.0;
    std::vector<CplxSample> m_Out;
    std::vector<double> m_Taps;           // noise band filter
    std::vector<double> m_HistRe, m_HistIm; // white noise history
    size_t m_Pos = 0;
};

class TextSink : public CPskCharSink
{
public:
    void SendPskChar(quint8 ch) override { text.push_back(char(ch)); }
    std::string text;
};

// Runs the samples through the demodulator in blocks of the given size.
void Demodulate(CPskDemod& d, std::vector<CplxSample> x, int block, std::vector<float>* audio = nullptr)
{
    std::vector<float> out(x.size());
    for (size_t i = 0; i < x.size(); i += size_t(block)) {
        const int n = int(std::min(size_t(block), x.size() - i));
        EXPECT_EQ(d.Process(n, x.data() + i, out.data() + i), n);
    }
    if (audio)
        *audio = out;
}

// Noise rms in the channel for a ratio of carrier power to noise power there.
double NoiseRms(double amplitude, double snrDb)
{
    return amplitude / std::pow(10.0, snrDb / 20.0);
}

QStringList g_Messages;
void Capture(QtMsgType, const QMessageLogContext&, const QString& msg) { g_Messages << msg; }

const std::string kText1 = "CQ CQ de HB9XYZ HB9XYZ pse k\r\n";
const std::string kText2 = "the quick brown fox jumps over the lazy dog 0123456789.";

} // namespace

TEST(PskDemodVaricode, KnownWordsOfThePublishedTable)
{
    for (const KnownWord& k : kKnown) {
        SCOPED_TRACE(int(k.ch));
        const CVaricode::Word w = CVaricode::Encode(int(quint8(k.ch)));
        std::string s;
        for (int b = w.length - 1; b >= 0; --b)
            s.push_back(((w.bits >> b) & 1u) ? '1' : '0');
        EXPECT_EQ(s, std::string(k.word));
    }
}

TEST(PskDemodVaricode, WordsAreValidAndUnique)
{
    for (int a = 0; a < 256; ++a) {
        SCOPED_TRACE(a);
        const CVaricode::Word w = CVaricode::Encode(a);
        ASSERT_GE(w.length, 1);
        ASSERT_LE(w.length, 12);
        // starts and ends with 1, no "00" inside
        EXPECT_EQ(w.bits >> (w.length - 1), 1u);
        EXPECT_EQ(w.bits & 1u, 1u);
        for (int b = 0; b + 1 < w.length; ++b)
            EXPECT_NE((w.bits >> b) & 3u, 0u) << "00 at bit " << b;
        for (int c = 0; c < a; ++c) {
            const CVaricode::Word v = CVaricode::Encode(c);
            EXPECT_FALSE(v.bits == w.bits && v.length == w.length) << "same word as " << c;
        }
    }
    // The standard words of characters 0..127 are at most 10 bits long.
    for (int a = 0; a < 128; ++a)
        EXPECT_LE(CVaricode::Encode(a).length, 10) << a;
}

TEST(PskDemodVaricode, UpperCharactersTakeTheRemainingWordsInOrder)
{
    // Enumerate strings of '0'/'1' (not numbers) for each length, so the order
    // is derived apart from the table code: valid words, not among 0..127.
    std::vector<std::string> standard;
    for (int a = 0; a < 128; ++a)
        standard.push_back(CVaricode::StandardWord(a));
    std::vector<std::string> expected;
    for (int len = 1; len <= 12 && expected.size() < 128; ++len) {
        for (int v = 0; v < (1 << len) && expected.size() < 128; ++v) {
            std::string s;
            for (int b = len - 1; b >= 0; --b)
                s.push_back(((v >> b) & 1) ? '1' : '0');
            if (s.front() != '1' || s.back() != '1' || s.find("00") != std::string::npos)
                continue;
            if (std::find(standard.begin(), standard.end(), s) != standard.end())
                continue;
            expected.push_back(s);
        }
    }
    ASSERT_EQ(expected.size(), 128u);
    for (int a = 128; a < 256; ++a) {
        const CVaricode::Word w = CVaricode::Encode(a);
        std::string s;
        for (int b = w.length - 1; b >= 0; --b)
            s.push_back(((w.bits >> b) & 1u) ? '1' : '0');
        EXPECT_EQ(s, expected[size_t(a - 128)]) << a;
    }
    // Counting valid words (Fibonacci numbers: 1, 1, 2, 3, 5, 8, 13, 21, 34
    // for lengths 1..9, 88 in all), the standard table takes every word of up
    // to 9 bits and 40 of the 55 words of 10 bits, so the upper characters
    // begin with the 15 free words of 10 bits.
    int upTo9 = 0;
    for (int a = 0; a < 128; ++a)
        upTo9 += CVaricode::Encode(a).length <= 9 ? 1 : 0;
    EXPECT_EQ(upTo9, 88);
    for (int a = 128; a < 128 + 15; ++a)
        EXPECT_EQ(CVaricode::Encode(a).length, 10) << a;
    EXPECT_EQ(CVaricode::Encode(128 + 15).length, 11);
}

TEST(PskDemodVaricode, DecodeTableIndexedByWordWithoutFinalBit)
{
    const quint8* t = CPskDemod::DecodeTable();
    EXPECT_EQ(t[0], ' ');      // "1" -> ""
    EXPECT_EQ(t[1], 'e');      // "11" -> "1"
    EXPECT_EQ(t[2], 't');      // "101" -> "10": bits 1,0,1 then the gap 0,0
    EXPECT_EQ(t[5], 'a');      // "1011" -> "101"
    EXPECT_EQ(t[0x0F], '\r');  // "11111" -> "1111"
    EXPECT_EQ(t[0x0E], '\n');  // "11101" -> "1110"
    EXPECT_EQ(t[0x3E], 'A');   // "1111101" -> "111110"
    EXPECT_EQ(t[0x155], 0);    // NUL "1010101011": no character
    EXPECT_EQ(t[0x4], 0);      // "1001" is not a word
    for (int a = 1; a < 256; ++a)
        EXPECT_EQ(t[CVaricode::Encode(a).bits >> 1], a) << a;
}

TEST(PskDemodRates, DecimationAndFilterLengths)
{
    struct Case {
        float rate, baud;
        int g;
        double pskRate;
    } cases[] = {
        {15015.f, 31.25f, 30, 500.5},
        {15015.015f, 62.5f, 30, 500.5005},
        {11428.6f, 31.25f, 23, 11428.6 / 23},
        {22830.f, 62.5f, 46, 22830.0 / 46},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        TextSink sink;
        CPskDemod d(&sink);
        g_Messages.clear();
        QtMessageHandler old = qInstallMessageHandler(Capture);
        d.SetRates(c.rate, c.baud, 0);
        qInstallMessageHandler(old);
        EXPECT_EQ(d.GetDecimation(), c.g);
        EXPECT_NEAR(d.GetPskRate(), c.pskRate, 1e-3);

        // Kaiser length estimate: (A - 8) / (2.285 * 2 pi * transition / fs) + 1.
        const double fs = c.pskRate;
        const int dataTaps = int((60.0 - 8.0) / (14.357078426905355 * (c.baud / 2.0) / fs)) + 1;
        const int loopTaps = int((30.0 - 8.0) / (14.357078426905355 * c.baud / fs)) + 1;
        const QString all = g_Messages.join('\n');
        EXPECT_TRUE(all.contains(QRegularExpression(
            QString("PSK Bit rate, taps =\\s+%1 %2").arg(double(c.baud)).arg(dataTaps))))
            << qPrintable(all);
        EXPECT_TRUE(all.contains(QRegularExpression(QString("Freq FIR taps =\\s+%1").arg(loopTaps))))
            << qPrintable(all);
        EXPECT_TRUE(all.contains("InSample rate = ")) << qPrintable(all);
        EXPECT_TRUE(all.contains("PSKSample rate = ")) << qPrintable(all);
    }
}

// Text decoded exactly through noise: idle, text, steady carrier.
struct PskDecodeCase {
    const char* name;
    double rate, baud, offsetHz, snrDb; // carrier to noise in the channel
    int block;
};
void PrintTo(const PskDecodeCase& c, std::ostream* os) { *os << c.name; }

class PskDecode : public ::testing::TestWithParam<PskDecodeCase>
{
};

TEST_P(PskDecode, TextThroughNoise)
{
    const PskDecodeCase& c = GetParam();
    TextSink sink;
    CPskDemod d(&sink);
    d.SetRates(float(c.rate), float(c.baud), 0);
    const double amp = 1000.0;
    PskSynth synth(c.rate, c.baud, c.offsetHz, amp, NoiseRms(amp, c.snrDb), 7);
    // While the clock and the carrier loop settle on the idle signal a stray
    // character or two may come out; after that the text must be exact.
    synth.Idle(int(4.0 * c.baud));
    Demodulate(d, synth.Take(), c.block);
    EXPECT_LE(sink.text.size(), 8u) << sink.text;
    sink.text.clear();
    synth.Text(kText1 + kText2);
    synth.Carrier(int(1.0 * c.baud));
    Demodulate(d, synth.Take(), c.block);
    EXPECT_EQ(sink.text, kText1 + kText2);
    EXPECT_NEAR(d.GetCorrectionHz(), c.offsetHz, 1.0);
}

INSTANTIATE_TEST_SUITE_P(
    PskDemod, PskDecode,
    ::testing::Values(PskDecodeCase{"psk31_15015_plus7Hz_10dB", 15015.015, 31.25, 7.0, 10.0, 2048},
                      PskDecodeCase{"psk31_15015_minus12Hz_10dB", 15015.015, 31.25, -12.0, 10.0, 2048},
                      PskDecodeCase{"psk63_15015_minus11Hz_10dB", 15015.015, 62.5, -11.0, 10.0, 2048},
                      PskDecodeCase{"psk63_22830_plus15Hz_10dB", 22830.0, 62.5, 15.0, 10.0, 1536},
                      PskDecodeCase{"psk31_11428_plus3Hz_6dB", 11428.6, 31.25, 3.0, 6.0, 1024}),
    [](const ::testing::TestParamInfo<PskDecodeCase>& i) { return std::string(i.param.name); });

TEST(PskDemodGate, IdleOpensCarrierClosesUntilQualityReturns)
{
    TextSink sink;
    CPskDemod d(&sink);
    const double rate = 15015.015, baud = 31.25;
    d.SetRates(float(rate), float(baud), 0);
    PskSynth synth(rate, baud, 4.0, 1000.0, 0.0, 1);

    // Idle reversals: the history is all reversals and the gate wide open.
    synth.Idle(int(4.0 * baud));
    Demodulate(d, synth.Take(), 2048);
    EXPECT_EQ(d.GetBitHistory(), 0u);
    EXPECT_EQ(d.GetQuality(), 5.f);
    EXPECT_EQ(sink.text, "");

    // The first character after the idle is passed on at once.
    synth.Text("e" + kText1);
    synth.Carrier(int(1.5 * baud));
    Demodulate(d, synth.Take(), 2048);
    EXPECT_EQ(sink.text, "e" + kText1);
    // An unmodulated carrier: sixteen bits without reversal close the gate.
    EXPECT_EQ(d.GetBitHistory(), 0xFFFFu);
    EXPECT_EQ(d.GetQuality(), 0.f);

    // Text straight after the carrier, with no idle: the quality has to climb
    // from 0 to 0.7 (about 24 symbols of full amplitude), so the first short
    // characters are lost; the rest comes through.
    const std::string t2 = "eeeeee the end\r\n";
    synth.Text(t2);
    synth.Carrier(int(1.0 * baud));
    Demodulate(d, synth.Take(), 2048);
    ASSERT_GE(sink.text.size(), kText1.size() + 1);
    const std::string after = sink.text.substr(kText1.size() + 1);
    EXPECT_LT(after.size(), t2.size()) << after;
    EXPECT_GE(after.size(), std::string(" the end\r\n").size()) << after;
    EXPECT_EQ(t2.substr(t2.size() - after.size()), after);
}

TEST(PskDemodGate, NoiseAloneGivesLittle)
{
    // Without a signal the decisions are random: the gate lets few through.
    TextSink sink;
    CPskDemod d(&sink);
    const double rate = 15015.015;
    d.SetRates(float(rate), 31.25f, 0);
    std::mt19937 rng(5);
    std::normal_distribution<float> g(0.f, 700.f);
    std::vector<CplxSample> x(size_t(rate * 20));
    for (CplxSample& s : x)
        s = CplxSample{g(rng), g(rng)};
    Demodulate(d, x, 2048);
    EXPECT_LT(sink.text.size(), 20u) << sink.text;
}

TEST(PskDemodAudio, SteadyCarrierAtCentreGivesThe700HzTone)
{
    // A carrier exactly at 0 Hz leaves the loops at rest, so the audio is
    // Re(x * oscillator): out[n] = 1000 m_n cos((n+1) L), the oscillator's
    // magnitude following m_{n+1} = m_n (1.95 - m_n^2) from 1 toward sqrt(0.95).
    TextSink sink;
    CPskDemod d(&sink);
    const double rate = 15015.015;
    d.SetRates(float(rate), 31.25f, 0);
    const int n = 6000;
    std::vector<CplxSample> x(n, CplxSample{1000.f, 0.f});
    std::vector<float> out;
    Demodulate(d, x, 2048, &out);
    const double l = 2.0 * K_PI * 700.0 / double(float(rate));
    double m = 1.0;
    for (int i = 0; i < n; ++i) {
        ASSERT_NEAR(out[size_t(i)], 1000.0 * m * std::cos(double(i + 1) * l), 0.5) << i;
        m = m * (1.95 - m * m);
    }
    EXPECT_NEAR(m, std::sqrt(0.95), 1e-6);
    EXPECT_EQ(d.GetCorrectionHz(), 0.f);
}

TEST(PskDemodLoop, CorrectionNeverExceeds20Hz)
{
    struct Case {
        double offset;
        double expected; // settled correction, Hz
    } cases[] = {{40.0, 20.0}, {-40.0, -20.0}, {9.0, 9.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        TextSink sink;
        CPskDemod d(&sink);
        const double rate = 15015.015, baud = 31.25;
        d.SetRates(float(rate), float(baud), 0);
        PskSynth synth(rate, baud, c.offset, 1000.0, 100.0, 3);
        synth.Idle(int(12.0 * baud));
        std::vector<CplxSample> x = synth.Take();
        std::vector<float> out(2048);
        float maxAbs = 0.f;
        for (size_t i = 0; i + 2048 <= x.size(); i += 2048) {
            d.Process(2048, x.data() + i, out.data());
            maxAbs = std::max(maxAbs, std::fabs(d.GetCorrectionHz()));
        }
        EXPECT_LE(maxAbs, 20.0f + 1e-3f);
        EXPECT_NEAR(d.GetCorrectionHz(), c.expected, 0.5);
    }
}

TEST(PskDemodBlocks, TextIndependentOfBlockSize)
{
    const double rate = 15015.015, baud = 31.25;
    PskSynth synth(rate, baud, -6.0, 1000.0, NoiseRms(1000.0, 10.0), 11);
    synth.Idle(int(4.0 * baud));
    synth.Text(kText2);
    synth.Carrier(int(baud));
    const std::vector<CplxSample> x = synth.Take();
    const size_t idleEnd = size_t(4.0 * rate); // the idle lasts exactly 4 s
    // The worker's blocks (multiples of 512), odd sizes, and blocks far above
    // 128 decimated samples (whole seconds, the whole signal at once).
    for (int block : {512, 2048, 777, 4096, 20000, int(x.size())}) {
        SCOPED_TRACE(block);
        TextSink sink;
        CPskDemod d(&sink);
        d.SetRates(float(rate), float(baud), 0);
        const std::vector<CplxSample> idle(x.begin(), x.begin() + long(idleEnd));
        const std::vector<CplxSample> rest(x.begin() + long(idleEnd), x.end());
        Demodulate(d, idle, std::min(block, int(idle.size())));
        EXPECT_LE(sink.text.size(), 8u) << sink.text;
        sink.text.clear();
        Demodulate(d, rest, std::min(block, int(rest.size())));
        EXPECT_EQ(sink.text, kText2);
    }
}

TEST(PskDemodBlocks, LargeBlockIsProcessedInSlicesOf128Decimated)
{
    // One call of any size equals calls of 128 g samples (128 decimated each):
    // same audio, same text, nothing lost or overwritten.
    const double rate = 15015.015, baud = 62.5;
    PskSynth synth(rate, baud, 5.0, 1000.0, NoiseRms(1000.0, 10.0), 13);
    synth.Idle(int(4.0 * baud));
    synth.Text(kText1);
    synth.Carrier(int(baud));
    const std::vector<CplxSample> x = synth.Take();

    TextSink sinkA, sinkB;
    CPskDemod a(&sinkA), b(&sinkB);
    a.SetRates(float(rate), float(baud), 0);
    b.SetRates(float(rate), float(baud), 0);
    const int slice = 128 * a.GetDecimation();
    ASSERT_EQ(slice, 128 * 30);

    std::vector<float> outA, outB;
    Demodulate(a, x, int(x.size()), &outA);
    Demodulate(b, x, slice, &outB);
    ASSERT_EQ(outA.size(), outB.size());
    for (size_t i = 0; i < outA.size(); ++i)
        ASSERT_EQ(outA[i], outB[i]) << i;
    EXPECT_EQ(sinkA.text, kText1);
    EXPECT_EQ(sinkB.text, kText1);
}

TEST(PskDemodBlocks, EmptyCallsAreHarmless)
{
    TextSink sink;
    CPskDemod d(&sink);
    d.SetRates(15015.015f, 31.25f, 0);
    float out[1];
    CplxSample in[1] = {{0.f, 0.f}};
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(d.Process(0, in, out), 0);
    EXPECT_EQ(d.GetCorrectionHz(), 0.f);
    EXPECT_EQ(sink.text, "");
}
