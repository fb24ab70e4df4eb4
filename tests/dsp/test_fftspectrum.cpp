// Spectrum lines, averaging and pass-band level of CFft, checked against
// levels computed here from the window and the tone amplitude in double.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "dsp/cplxsample.h"
#include "dsp/fft.h"

namespace {

constexpr int N = 2048;

double WindowSum()
{
    double s = 0.0;
    for (int i = 0; i < N; i++)
        s += 1.0 - std::cos(K_2PI * i / (N - 1));
    return s;
}

// Level in dB of a bin-centred complex tone of amplitude a: its windowed
// transform is a * sum(w) in that bin; full scale is N * 32767 / 2.
double ToneLevelDb(double a, double calDb)
{
    return 20.0 * std::log10(a * WindowSum()) + calDb - 20.0 * std::log10(N * 32767.0 * 0.5);
}

// Amplitude whose bin reads `db`.
double AmplitudeForDb(double db, double calDb)
{
    return std::pow(10.0, (db - calDb) / 20.0) * N * 32767.0 * 0.5 / WindowSum();
}

// e^{+i 2 pi f j / fs}: a positive frequency above the band centre.
std::vector<CplxSample> Tone(double a, double f, double fs)
{
    std::vector<CplxSample> x(N);
    for (int j = 0; j < N; j++) {
        const double ph = K_2PI * f * j / fs;
        x[j] = {static_cast<float>(a * std::cos(ph)), static_cast<float>(a * std::sin(ph))};
    }
    return x;
}

// Byte of a level, from maxDb (0) to minDb (255), rounded half up.
int ExpectedByte(double db, double maxDb, double minDb)
{
    const double x = (db - maxDb) * 255.0 / (minDb - maxDb) + 0.5;
    return std::clamp(static_cast<int>(std::floor(x)), 0, 255);
}

struct LineCase {
    const char* name;
    double fs;        // Hz
    int toneBin;      // bin offset from the centre (negative: below)
    int loHz, hiHz;   // line window
    int points;
};

class SpectrumLine : public ::testing::TestWithParam<LineCase> {};

// The tone's point is the strongest of the line, at the place the bin falls
// on by the mapping of each branch, with the byte of the tone's level.
TEST_P(SpectrumLine, CarrierPeaksAtItsPoint)
{
    const LineCase c = GetParam();
    CFft fft;
    fft.Configure(N, 0.0f, false);
    fft.SetSampleRate(static_cast<float>(c.fs));
    const double a = 4000.0;
    const auto x = Tone(a, c.toneBin * c.fs / N, c.fs);
    fft.PutSpectrumData(N, x.data());
    ASSERT_TRUE(fft.HasNewResult());

    std::vector<quint8> line(c.points, 0xAA);
    fft.GetSpectrumLine(c.points, 0.0f, -120.0f, c.loHz, c.hiHz, line.data());
    EXPECT_FALSE(fft.HasNewResult());

    const int start = static_cast<int>(c.loHz * static_cast<double>(N) / c.fs) + N / 2;
    const int end = static_cast<int>(c.hiHz * static_cast<double>(N) / c.fs) + N / 2;
    const int bin = N / 2 + c.toneBin;
    int expectedPoint;
    if (c.points < end - start) {
        expectedPoint = (bin - start) * c.points / (end - start);
    } else {
        // First point whose bin is the tone's.
        expectedPoint = 0;
        while (start + (end - start) * expectedPoint / c.points != bin)
            expectedPoint++;
    }
    const int peak = static_cast<int>(std::min_element(line.begin(), line.end()) - line.begin());
    EXPECT_EQ(peak, expectedPoint);
    EXPECT_NEAR(line[peak], ExpectedByte(ToneLevelDb(a, 0.0), 0.0, -120.0), 1);
    // Away from the tone the Hann side lobes are far down.
    EXPECT_EQ(line[(peak + c.points / 2) % c.points], 255);
}

INSTANTIATE_TEST_SUITE_P(
    CFft, SpectrumLine,
    ::testing::Values(
        // 240240.24 S/s and a 200 kHz window: bins 172..1876.
        LineCase{"bins_500pts_plus", 240240.24, 100, -100000, 100000, 500},
        LineCase{"bins_500pts_minus", 240240.24, -300, -100000, 100000, 500},
        LineCase{"interp_1704pts_plus", 240240.24, 100, -100000, 100000, 1704},
        LineCase{"interp_4000pts_minus", 240240.24, -300, -100000, 100000, 4000},
        LineCase{"interp_8192pts_plus", 240240.24, 251, -100000, 100000, 8192},
        // An off-centre window (filter offset) at 2048 S/s: 1 Hz per bin.
        LineCase{"bins_offset_window", 2048.0, 37, -300, 500, 100},
        LineCase{"interp_offset_window", 2048.0, 37, -300, 500, 1000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FftSpectrum, WindowEdgesFollowTheSampleRate)
{
    // fs = N: bin i is the frequency i - N/2 Hz, so a window of [lo, hi]
    // with one point per bin shows bin lo + N/2 first and hi + N/2 last.
    CFft fft;
    fft.SetSampleRate(static_cast<float>(N));
    const auto x = Tone(3000.0, -200.0, N);
    fft.PutSpectrumData(N, x.data());
    std::vector<quint8> line(101);
    fft.GetSpectrumLine(101, 0.0f, -140.0f, -300, -200, line.data());
    EXPECT_EQ(std::min_element(line.begin(), line.end()) - line.begin(), 100);
    fft.GetSpectrumLine(101, 0.0f, -140.0f, -200, -100, line.data());
    EXPECT_EQ(std::min_element(line.begin(), line.end()) - line.begin(), 0);
}

TEST(FftSpectrum, ByteScaleRoundsHalfUpAndLimits)
{
    // maxDb 0, minDb -100: -50 dB sits at 127.5 and gives 128 (just under it
    // too); a hair stronger gives 127; beyond the scale 0 and 255.
    struct Case {
        double db;
        int byte;
    };
    const Case cases[] = {{-50.01, 128}, {-49.97, 127}, {10.0, 0}, {-120.0, 255}, {-20.0, 51}, {-80.0, 204}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.db);
        CFft fft;
        const float cal = -8.0f;
        fft.Configure(N, cal, false);
        fft.SetSampleRate(static_cast<float>(N));
        const auto x = Tone(AmplitudeForDb(c.db, cal), 100.0, N);
        fft.PutSpectrumData(N, x.data());
        EXPECT_NEAR(fft.GetLevelDb(N / 2 + 100), c.db, 0.003);
        // One point over a few bins shows the strongest.
        quint8 b = 0xAA;
        fft.GetSpectrumLine(1, 0.0f, -100.0f, 98, 102, &b);
        EXPECT_EQ(b, c.byte);
    }
}

TEST(FftSpectrum, TransmitIgnoresCalibration)
{
    CFft fft;
    fft.Configure(N, -30.0f, true);
    fft.SetSampleRate(48000.0f);
    const double a = 1000.0;
    const auto x = Tone(a, 100 * 48000.0 / N, 48000.0);
    fft.PutSpectrumData(N, x.data());
    EXPECT_NEAR(fft.GetLevelDb(N / 2 + 100), ToneLevelDb(a, 0.0), 0.01);
}

TEST(FftSpectrum, ZeroInputReadsMinus220)
{
    CFft fft;
    fft.Configure(N, -8.0f, false);
    const std::vector<CplxSample> zero(N, CplxSample{0.0f, 0.0f});
    fft.PutSpectrumData(N, zero.data());
    for (int i : {0, 1, N / 2, N - 1})
        EXPECT_NEAR(fft.GetLevelDb(i), -220.0, 0.01);
}

// Up to 4 frames the plain mean; then each frame moves the average a quarter
// of the way toward its own power.
TEST(FftSpectrum, AveragingOfFourFrames)
{
    CFft fft;
    fft.Configure(N, 0.0f, false);
    fft.SetSampleRate(static_cast<float>(N));
    fft.SetAveraging(4);
    const double amps[] = {1000.0, 3000.0, 500.0, 2000.0, 8000.0, 100.0, 4000.0};
    const double unit = std::pow(10.0, ToneLevelDb(1.0, 0.0) / 10.0);  // power of amplitude 1
    double sum = 0.0, ave = 0.0;
    int frame = 0;
    for (double a : amps) {
        frame++;
        const double p = a * a * unit;
        if (frame <= 4) {
            sum += p;
            ave = sum / frame;
        } else {
            ave += (p - ave) / 4.0;
        }
        const auto x = Tone(a, 50.0, N);
        fft.PutSpectrumData(N, x.data());
        SCOPED_TRACE(frame);
        EXPECT_NEAR(fft.GetLevelDb(N / 2 + 50), 10.0 * std::log10(ave), 0.01);
    }
    // A new averaging value restarts: the next frame stands alone.
    fft.SetAveraging(2);
    EXPECT_FALSE(fft.HasNewResult());
    const auto x = Tone(700.0, 50.0, N);
    fft.PutSpectrumData(N, x.data());
    EXPECT_NEAR(fft.GetLevelDb(N / 2 + 50), ToneLevelDb(700.0, 0.0), 0.01);
}

TEST(FftSpectrum, AveragingOfZeroMeansOne)
{
    CFft fft;
    fft.SetSampleRate(static_cast<float>(N));
    fft.SetAveraging(3);
    fft.SetAveraging(0);
    for (double a : {5000.0, 200.0}) {
        const auto x = Tone(a, 10.0, N);
        fft.PutSpectrumData(N, x.data());
        EXPECT_NEAR(fft.GetLevelDb(N / 2 + 10), ToneLevelDb(a, 0.0), 0.01);
    }
}

TEST(FftSpectrum, WindowOutsideTheBandGivesZerosAndMinus100)
{
    CFft fft;
    fft.SetSampleRate(240000.0f);
    const auto x = Tone(5000.0, 1000.0, 240000.0);
    struct Case {
        int lo, hi;
    };
    const Case cases[] = {{-120001, 0}, {0, 120001}, {-130000, 130000}, {5000, 5000}, {6000, 5000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lo);
        fft.PutSpectrumData(N, x.data());
        std::vector<quint8> line(64, 0xAA);
        fft.GetSpectrumLine(64, 0.0f, -100.0f, c.lo, c.hi, line.data());
        EXPECT_EQ(std::count(line.begin(), line.end(), 0), 64);
        EXPECT_FALSE(fft.HasNewResult());
        EXPECT_EQ(fft.GetPassbandLevel(c.lo, c.hi), -100.0);
    }
    // The edges themselves are inside.
    EXPECT_GT(fft.GetPassbandLevel(-120000, 120000), -200.0);
}

TEST(FftSpectrum, PassbandLevelIsTheMeanOfTheBins)
{
    // fs = N: the window -5..+4 Hz covers bins 1019..1028; only bin 1024+2
    // holds the tone, the other nine read the -220 dB floor.
    CFft fft;
    fft.SetSampleRate(static_cast<float>(N));
    const double a = 2000.0;
    const auto x = Tone(a, 2.0, N);
    fft.PutSpectrumData(N, x.data());
    double expected = 0.0;
    for (int i = 1019; i <= 1028; i++)
        expected += fft.GetLevelDb(i);
    expected /= 10.0;
    EXPECT_NEAR(fft.GetPassbandLevel(-5, 4), expected, 1e-3);
    // A window around the tone's main lobe alone: the tone and its two
    // neighbours at -6 dB of amplitude (Hann).
    const double tone = ToneLevelDb(a, 0.0);
    const double side = tone + 20.0 * std::log10(0.5);
    EXPECT_NEAR(fft.GetPassbandLevel(1, 3), (tone + 2.0 * side) / 3.0, 0.05);
}

TEST(FftSpectrum, LineLengthLimits)
{
    CFft fft;
    fft.SetSampleRate(static_cast<float>(N));
    const auto x = Tone(2000.0, 0.0, N);
    fft.PutSpectrumData(N, x.data());
    // No points: nothing written, the result stays waiting.
    quint8 guard = 0x5A;
    fft.GetSpectrumLine(0, 0.0f, -100.0f, -500, 500, &guard);
    EXPECT_EQ(guard, 0x5A);
    EXPECT_TRUE(fft.HasNewResult());
    // More than 8192 points: only 8192 are written.
    std::vector<quint8> line(9000, 0xAA);
    fft.GetSpectrumLine(9000, 0.0f, -100.0f, -500, 500, line.data());
    EXPECT_NE(line[8191], 0xAA);
    EXPECT_EQ(line[8192], 0xAA);
    EXPECT_EQ(line[8999], 0xAA);
}

} // namespace
