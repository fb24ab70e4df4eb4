// Rates, ring, squelch, setters and spectrum lines of the data processing
// worker, driven through its real thread.
#include "dataprocessharness.h"

#include <gtest/gtest.h>
#include <random>

using namespace chaintest;

namespace {

TEST(DataProcessRates, SpanToRequestedIqRate)
{
    struct Case {
        int mode;
        unsigned span, rate;
    };
    const Case cases[] = {
        {WFM, 150000, 240000}, {WFM, 199999, 240000}, {WFM, 250000, 300000}, {WAM, 200000, 240000},
        {WAM, 1000000, 1200000}, {FM, 20000, 30000}, {FM, 24999, 30000}, {FM, 25000, 30000},
        {FM, 100000, 120000}, {USB, 20000, 24000}, {USB, 1000000, 1200000}, {RAW, 1000, 1200},
        {SAM, 200000, 240000}, {SAM, 333333, 399999}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.span);
        EXPECT_EQ(CDataProcess::SpanToIqRate(c.mode, c.span), c.rate);
    }
}

// The receiver's answer sets the input rate from the A/D rate's integer
// decimation; the mode sets the processing rate and the block size.
TEST(DataProcessRates, InputAndProcessingRates)
{
    struct Case {
        int mode;
        unsigned iq;
        float iqRate, procRate;
        int bufSize;
    };
    const float r240 = 80000000.0f / 333.0f;  // 240240.24
    const Case cases[] = {
        {SAM, 240240, r240, r240 / 16.0f, 16384},  // 15015.015: more than 8 halvings
        {FM, 240240, r240, r240 / 4.0f, 8192},     // 60060.06
        {USB, 2000000, 2000000.0f, 15625.0f, 16384},
        // 30007.5 is above six times 3800 Hz: one halving.
        {RAW, 30000, 80000000.0f / 2666.0f, 80000000.0f / 2666.0f / 2.0f, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.iq);
        Harness h;
        ASSERT_TRUE(h.Start(c.mode, c.iq));
        EXPECT_FLOAT_EQ(h.m_Dp.IqRate(), c.iqRate);
        EXPECT_FLOAT_EQ(h.m_Dp.ProcRate(), c.procRate);
        EXPECT_EQ(h.m_Dp.BufSize(), c.bufSize);
        EXPECT_FLOAT_EQ(h.m_Dp.SpectrumRate(), c.iqRate);
    }
}

TEST(DataProcessRates, ImpossibleInputRatesAreIgnored)
{
    Harness h;
    ASSERT_TRUE(h.Start(SAM, 240240));
    const float before = h.m_Dp.IqRate();
    h.Respond(ItemIqSampleRate, 0);
    EXPECT_FLOAT_EQ(h.m_Dp.IqRate(), before);
    h.Respond(ItemIqSampleRate, AD_RATE + 1);
    EXPECT_FLOAT_EQ(h.m_Dp.IqRate(), before);
    h.Respond(ItemIqSampleRate, AD_RATE);
    EXPECT_FLOAT_EQ(h.m_Dp.IqRate(), float(AD_RATE));
}

TEST(DataProcessRing, SamplesAreDecodedFrom24Bits)
{
    // The decoded values are seen through the spectrum of the completed
    // block: a constant complex value is a line at 0 Hz of its magnitude.
    Harness h;
    ASSERT_TRUE(h.Start(USB, 240240));
    h.m_Dp.m_ClientActive = true;
    h.m_Dp.SetSpectrumParams(200000, 2048, -100, 0, 1, 10);
    // 1441 bytes: 240 samples, the extra byte ignored. Constant (I, Q) with
    // I = -1.5 (0xFFFE80 at 24 bits) and Q = 100 (0x006400).
    std::vector<quint8> payload(1441, 0);
    for (int i = 0; i < 240; i++) {
        const quint8 s[6] = {0x80, 0xFE, 0xFF, 0x00, 0x64, 0x00};
        std::copy(s, s + 6, &payload[6 * i]);
    }
    payload[1440] = 0x7F;
    const int blocks = h.m_Dp.BufSize() / 240 + 1;
    for (int b = 0; b < blocks; b++)
        h.m_Dp.PutIqData(false, payload.data(), int(payload.size()));
    ASSERT_TRUE(waitUntil([&] { return !h.m_Net.Lines().empty(); }, 3000));
    const auto line = h.m_Net.Lines().front();
    ASSERT_EQ(line.size(), 2048u);
    // |(-1.5, 100)| = 100.01: 20 log10(2 * 100.01 / 32767) - 8 dB of calibration.
    const double db = 20.0 * std::log10(2.0 * std::hypot(1.5, 100.0) / 32767.0) - 8.0;
    const int centre = int(std::min_element(line.begin(), line.end()) - line.begin());
    // 0 Hz is bin 1024 of 2048, on point 1024 - 172 of the 1704-bin window
    // spread over 2048 points.
    EXPECT_NEAR(centre, (1024 - 172) * 2048 / 1704, 2);
    EXPECT_NEAR(line[centre], (0.0 - db) * 255.0 / 100.0 + 0.5, 1.0);
}

TEST(DataProcessRing, TwoBlocksInOneDatagramGiveOneSignal)
{
    Harness h;
    ASSERT_TRUE(h.Start(USB, 2000000));
    h.m_Dp.SetFilter(300, 2800, 0);
    const int bufSize = h.m_Dp.BufSize();
    ASSERT_EQ(bufSize, 16384);
    // Fill to just below one block, then one payload completing two.
    const auto x = Tone(1000.0, 1000.0, 2000000.0, size_t(3 * bufSize));
    std::vector<quint8> payload(6 * x.size());
    for (size_t i = 0; i < x.size(); i++) {
        Put24(&payload[6 * i], x[i].re);
        Put24(&payload[6 * i + 3], x[i].im);
    }
    QSignalSpy spy(&h.m_Dp, &CDataProcess::GotNewData);
    const int first = bufSize - 100;
    h.m_Dp.PutIqData(false, payload.data(), 6 * first);
    EXPECT_EQ(spy.count(), 0);
    h.m_Dp.PutIqData(false, payload.data() + 6 * first, 6 * (2 * bufSize));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), bufSize);
    EXPECT_TRUE(h.WaitProcessed(2));
    EXPECT_EQ(h.m_Dp.ProcessedBlocks(), 2);
}

// swapIq mirrors the spectrum: of a tone at +1000 Hz and one at -1700 Hz the
// upper-sideband filter passes the first, or with I and Q exchanged the second.
TEST(DataProcessRing, SwapIqMirrorsTheBand)
{
    for (bool swap : {false, true}) {
        SCOPED_TRACE(swap);
        Harness h;
        ASSERT_TRUE(h.Start(USB, 240240));
        h.m_Dp.SetFilter(300, 2800, 0);
        h.m_Dp.SetAgc(-100, 0, 200);
        const double fs = 80000000.0 / 333.0;
        auto x = Tone(3000.0, 1000.0, fs, size_t(0.8 * fs));
        Add(x, Tone(3000.0, -1700.0, fs, x.size()));
        ASSERT_TRUE(h.Feed(x, swap));
        const auto audio = h.m_Net.Audio();
        ASSERT_GT(audio.size(), 4000u);
        const ToneMeasure m = MeasureTone(Tail(audio, 2000), 8000.0);
        EXPECT_NEAR(m.peakHz, swap ? 1700.0 : 1000.0, 4.0);
        EXPECT_GT(m.snrDb, 40.0);
    }
}

struct SquelchCase {
    const char* name;
    int mode;
    int squelch;
    bool noiseOnly;
    bool expectSquelched;   // every block of the last half second
};

void PrintTo(const SquelchCase& c, std::ostream* os) { *os << c.name; }

class DataProcessSquelch : public ::testing::TestWithParam<SquelchCase> {};

// A squelched block still reaches the client: as zeros, with the flag.
TEST_P(DataProcessSquelch, BlocksReachTheClientFlagged)
{
    const SquelchCase c = GetParam();
    Harness h;
    ASSERT_TRUE(h.Start(c.mode, 240240));
    h.m_Dp.SetFilter(c.mode == FM ? -6000 : -2500, c.mode == FM ? 6000 : 2500, 0);
    h.m_Dp.SetAgc(-100, 0, 200);
    h.m_Dp.SetSquelch(c.squelch);
    const double fs = 80000000.0 / 333.0;
    const size_t n = size_t(1.2 * fs);
    std::vector<CplxSample> x(n, CplxSample{0.0f, 0.0f});
    if (!c.noiseOnly) {
        // 1 kHz tone: FM with 3 kHz deviation, or AM at 50 %; the carrier is
        // 3000 (about -21 dB on the meter).
        for (size_t i = 0; i < n; i++) {
            const double t = double(i) / fs;
            const double mod = std::sin(K_2PI * std::fmod(1000.0 * t, 1.0));
            const double a = c.mode == FM ? 3000.0 : 3000.0 * (1.0 + 0.5 * mod);
            const double ph = c.mode == FM ? 3.0 * mod : 0.0;
            x[i] = {float(a * std::cos(ph)), float(a * std::sin(ph))};
        }
    }
    std::mt19937 gen(3);
    std::normal_distribution<float> noise(0.0f, c.noiseOnly ? 1000.0f : 10.0f);
    for (auto& s : x) {
        s.re += noise(gen);
        s.im += noise(gen);
    }
    ASSERT_TRUE(h.Feed(x));

    const auto blocks = h.m_Net.Blocks();
    const auto audio = h.m_Net.Audio();
    ASSERT_GT(blocks.size(), 10u);
    // Walk the blocks from the end over the last half second of audio.
    size_t end = audio.size();
    int checked = 0;
    for (size_t b = blocks.size(); b-- > 0 && audio.size() - end < 4000;) {
        const auto& blk = blocks[b];
        const size_t start = end - size_t(blk.n);
        bool allZero = true;
        for (size_t i = start; i < end; i++)
            allZero = allZero && audio[i] == 0;
        SCOPED_TRACE(b);
        EXPECT_EQ(blk.squelched, c.expectSquelched);
        EXPECT_EQ(allZero, c.expectSquelched);
        end = start;
        checked++;
    }
    EXPECT_GT(checked, 3);
    if (c.mode != FM) {
        // The meter averages dB: the carrier's level plus the mean of
        // 20 log10(1 + 0.5 sin) over a period, less 1 dB of calibration.
        double envelopeDb = 0.0;
        for (int i = 0; i < 1000; i++)
            envelopeDb += 20.0 * std::log10(1.0 + 0.5 * std::sin(K_2PI * i / 1000.0)) / 1000.0;
        EXPECT_NEAR(h.m_Dp.Level(), 20.0 * std::log10(3000.0 / 32767.0) + envelopeDb - 1.0, 0.5);
    }
}

INSTANTIATE_TEST_SUITE_P(
    DataProcess, DataProcessSquelch,
    ::testing::Values(SquelchCase{"AM_open_minus160", AM, -160, false, false},
                      SquelchCase{"AM_open_minus30", AM, -30, false, false},
                      SquelchCase{"AM_closed_minus12", AM, -12, false, true},
                      SquelchCase{"AM_closed_0", AM, 0, false, true},
                      SquelchCase{"FM_open_minus160", FM, -160, false, false},
                      SquelchCase{"FM_closed_0", FM, 0, false, true},
                      SquelchCase{"FM_signal_opens_minus100", FM, -100, false, false},
                      SquelchCase{"FM_noise_closes_minus100", FM, -100, true, true},
                      SquelchCase{"FM_noise_open_minus160", FM, -160, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DataProcessSetters, ModesCalibrationAndSpectrumParams)
{
    Harness h;
    ASSERT_TRUE(h.Start(SAM, 240240));
    h.m_Dp.SetDemodMode(200);
    EXPECT_EQ(h.m_Dp.Mode(), RAW);
    h.m_Dp.SetDigitalMode(1);
    EXPECT_FLOAT_EQ(h.m_Dp.PskBaud(), 62.5f);
    h.m_Dp.SetDigitalMode(2);
    EXPECT_FLOAT_EQ(h.m_Dp.PskBaud(), 31.25f);

    h.m_Dp.SetLevelCalibration(0.0f, 40000000, true);
    EXPECT_FLOAT_EQ(h.m_Dp.SpecCalDb(), -36.0f);
    EXPECT_FLOAT_EQ(h.m_Dp.MeterCalDb(), -29.0f);
    h.m_Dp.SetLevelCalibration(0.0f, 39999999, true);
    EXPECT_FLOAT_EQ(h.m_Dp.SpecCalDb(), -8.0f);
    EXPECT_FLOAT_EQ(h.m_Dp.MeterCalDb(), -1.0f);

    h.m_Dp.SetSpectrumParams(500, 9000, -100, 0, 1, 0);
    EXPECT_EQ(h.m_Dp.Span(), 1000);
    EXPECT_EQ(h.m_Dp.SpecPoints(), 8192);
    EXPECT_EQ(h.m_Dp.SpecRate(), 1);
    // The timer takes the new rate at its next tick.
    EXPECT_TRUE(waitUntil([&] { return h.m_Dp.TimerRate() == 1; }, 2000));
    h.m_Dp.SetSpectrumParams(2000000, 100, -100, 0, 1, 25);
    EXPECT_EQ(h.m_Dp.Span(), 1000000);
    EXPECT_EQ(h.m_Dp.SpecRate(), 10);
    EXPECT_TRUE(waitUntil([&] { return h.m_Dp.TimerRate() == 10; }, 2000));

    // Transmit shows the 48000 Hz transmit signal; back in receive the
    // spectrum returns to the input rate at once.
    h.m_Dp.SetPtt(true);
    h.m_Dp.SetSpectrumParams(48000, 100, -100, 0, 1, 10);
    EXPECT_FLOAT_EQ(h.m_Dp.SpectrumRate(), 48000.0f);
    EXPECT_EQ(h.m_Dp.Span(), 48000);
    h.m_Dp.SetPtt(false);
    EXPECT_FLOAT_EQ(h.m_Dp.SpectrumRate(), h.m_Dp.IqRate());
}

TEST(DataProcessSetters, FilterIsIgnoredInWideModes)
{
    Harness h;
    ASSERT_TRUE(h.Start(USB, 2000000));
    h.m_Dp.SetFilter(300, 2800, 500);
    EXPECT_EQ(h.m_Dp.FilterOffset(), 500);
    for (int mode : {WFM, WAM}) {
        h.m_Dp.SetDemodMode(unsigned(mode));
        h.m_Dp.SetFilter(-1000, 1000, 700);
        EXPECT_EQ(h.m_Dp.FilterOffset(), 500);
    }
}

// While transmitting the receive chain still feeds the client; the spectrum
// no longer takes the received I/Q.
TEST(DataProcessSetters, TransmitKeepsTheClientFed)
{
    Harness h;
    ASSERT_TRUE(h.Start(USB, 240240));
    h.m_Dp.SetFilter(300, 2800, 0);
    h.m_Dp.SetPtt(true);
    h.m_Dp.m_ClientActive = true;
    const double fs = 80000000.0 / 333.0;
    ASSERT_TRUE(h.Feed(Tone(3000.0, 1000.0, fs, size_t(0.5 * fs))));
    EXPECT_GT(h.m_Net.Audio().size(), 3000u);
    QTest::qWait(250);
    EXPECT_TRUE(h.m_Net.Lines().empty());
    // The client's transmit audio, modulated to 48000 Hz, is what the
    // spectrum shows now: 400 samples give 2400, one spectrum.
    h.m_Dp.SetSpectrumParams(48000, 64, -100, 0, 1, 10);
    std::vector<qint16> tx(400);
    for (size_t i = 0; i < tx.size(); i++)
        tx[i] = qint16(8000.0 * std::sin(K_2PI * 1000.0 * double(i) / 8000.0));
    h.m_Dp.PutTxAudio(int(tx.size()), tx.data());
    EXPECT_TRUE(waitUntil([&] { return h.m_Net.Lines().size() == 1; }, 2000));
    h.m_Dp.SetPtt(false);
    ASSERT_TRUE(h.Feed(Tone(3000.0, 1000.0, fs, size_t(0.2 * fs))));
    EXPECT_TRUE(waitUntil([&] { return h.m_Net.Lines().size() >= 2; }, 3000));
}

// The timer sends spectrum lines only while a client runs; a level request
// is answered once.
TEST(DataProcessSpectrum, LinesFollowTheClientAndShowTheCarrier)
{
    Harness h;
    ASSERT_TRUE(h.Start(AM, 240240));
    h.m_Dp.SetSpectrumParams(200000, 500, -120, 0, 1, 10);
    const double fs = 80000000.0 / 333.0;
    const double f = 30000.0;
    const auto x = Tone(3000.0, f, fs, size_t(0.5 * fs));
    ASSERT_TRUE(h.Feed(x));
    QTest::qWait(300);
    EXPECT_TRUE(h.m_Net.Lines().empty());

    h.m_Dp.m_LevelRequest = true;
    h.m_Dp.m_ClientActive = true;
    ASSERT_TRUE(waitUntil([&] { return !h.m_Net.Lines().empty(); }, 2000));
    h.m_Dp.m_ClientActive = false;
    const auto line = h.m_Net.Lines().front();
    ASSERT_EQ(line.size(), 500u);
    // +30 kHz: nearest bin 1024 + 256 = 1280 of the window's
    // bins 172..1876, spread over 500 points.
    const int bin = 1024 + int(std::lround(f * 2048.0 / fs));
    const int peak = int(std::min_element(line.begin(), line.end()) - line.begin());
    EXPECT_EQ(peak, (bin - 172) * 500 / 1704);
    const auto levels = h.m_Net.Levels();
    ASSERT_EQ(levels.size(), 1u);
    // The mean over 1705 bins: the carrier's power spread over them, in dB,
    // is well above the floor and below the carrier itself.
    const double carrierDb = 20.0 * std::log10(2.0 * 3000.0 / 32767.0) - 8.0;
    EXPECT_LT(levels[0], carrierDb);
    EXPECT_GT(levels[0], -200.0);
}

// Varicode of the letters used (PSK31 alphabet), a character ends with "00".
const char* Varicode(char c)
{
    switch (c) {
    case ' ': return "1";
    case 'e': return "11";
    case 't': return "101";
    case 'o': return "111";
    case 'a': return "1011";
    case 'i': return "1101";
    case 'n': return "1111";
    case 'r': return "10101";
    case 's': return "10111";
    case 'l': return "11011";
    case 'h': return "101011";
    default: return "";
    }
}

// BPSK31 at baseband: a 0 bit reverses the phase with a cosine-shaped
// amplitude through zero, a 1 bit keeps it.
std::vector<CplxSample> Psk31(const std::string& text, double carrierHz, double fs, double amp)
{
    std::string bits(64, '0');
    for (char c : text)
        bits += std::string(Varicode(c)) + "00";
    bits += std::string(64, '0');
    const double symbolLen = fs / 31.25;
    const size_t n = size_t(double(bits.size()) * symbolLen);
    std::vector<CplxSample> x(n);
    double sign = 1.0;
    for (size_t i = 0; i < n; i++) {
        const double pos = double(i) / symbolLen;
        const size_t k = std::min(size_t(pos), bits.size() - 1);
        const double frac = pos - double(k);
        double a = sign;
        if (bits[k] == '0')
            a = sign * std::cos(K_PI * frac);
        if (frac + 1.0 / symbolLen >= 1.0 && bits[k] == '0')
            sign = -sign;
        const double ph = K_2PI * std::fmod(carrierHz * double(i) / fs, 1.0);
        x[i] = {float(amp * a * std::cos(ph)), float(amp * a * std::sin(ph))};
    }
    return x;
}

TEST(DataProcessPsk, TextIsDecodedAndSentToTheClient)
{
    Harness h;
    ASSERT_TRUE(h.Start(PSK, 240240));
    h.m_Dp.SetDigitalMode(0);
    h.m_Dp.SetFilter(-200, 200, 0);
    h.m_Dp.SetAgc(-100, 0, 200);
    const double fs = 80000000.0 / 333.0;
    const std::string text = "the rain in the hills is not so late";
    auto x = Psk31(text, 6.0, fs, 3000.0);
    std::mt19937 gen(5);
    std::normal_distribution<float> noise(0.0f, 30.0f);
    for (auto& s : x) {
        s.re += noise(gen);
        s.im += noise(gen);
    }
    ASSERT_TRUE(h.Feed(x));
    const std::string got = h.m_Net.Text();
    std::printf("[ measured ] PSK31 decoded: \"%s\"\n", got.c_str());
    EXPECT_NE(got.find("rain in the hills is not so"), std::string::npos);
    // The listening audio reaches the client as well.
    EXPECT_GT(h.m_Net.Audio().size(), 8000u);
}

} // namespace
