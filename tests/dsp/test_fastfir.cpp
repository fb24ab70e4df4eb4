// CFastFIR against its design formula: the 513 taps are rebuilt here in double
// from the windowed-sinc definition and applied by direct convolution.
#include <gtest/gtest.h>

#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

#include "dsp/cplxsample.h"
#include "dsp/fastfir.h"
#include "filterreference.h"

namespace {

using cd = std::complex<double>;

constexpr int TAPS = 513;
constexpr int DELAY = 256;          // centre tap of the linear-phase filter
constexpr int STEP = 512;           // new samples per transform
constexpr double NARROW_RATE = 15015.015;
constexpr double FM_RATE = 60060.06;

// Main-lobe half width of a 4-term Blackman-Nuttall window over 512 tap
// intervals: 4 bins of fs/512. A windowed-sinc edge spreads over +-this width,
// so a tone this far inside the band sees the full pass band and one this far
// outside only the window's side lobes.
double TransitionHz(double fs) { return 4.0 * fs / 512.0; }
// Peak side lobe of the window is about -98 dB; allow for the float transforms.
constexpr double STOP_GAIN = 1e-4;  // -80 dB
// Pass-band ripple of the window is of the order of its side lobes (1e-5).
constexpr double PASS_TOLERANCE = 1e-3;

// Effective taps (the filter's own 1/1024 scale undone by the transform pair).
std::vector<cd> DesignTaps(double lo, double hi, double fs)
{
    const double m = (hi - lo) / fs / 2.0;
    const double w0 = K_PI * (lo + hi) / fs;
    std::vector<cd> h(TAPS);
    for (int i = 0; i < TAPS; i++) {
        const int r = i - DELAY;
        const double w = 0.3635819 - 0.4891775 * std::cos(K_2PI * i / 512.0)
                         + 0.1365995 * std::cos(4.0 * K_PI * i / 512.0) - 0.0106411 * std::cos(6.0 * K_PI * i / 512.0);
        const double t = (r == 0) ? 2.0 * m : std::sin(K_2PI * m * r) / (K_PI * r) * w;
        h[i] = t * std::polar(1.0, r * w0);
    }
    return h;
}

// y[m] = sum_i h[i] x[m - i], inputs before the start being zero.
std::vector<cd> DirectConvolve(const std::vector<cd>& h, const std::vector<CplxSample>& x)
{
    std::vector<cd> y(x.size());
    for (size_t m = 0; m < x.size(); m++) {
        cd acc = 0.0;
        for (size_t i = 0; i < h.size() && i <= m; i++)
            acc += h[i] * cd(x[m - i].re, x[m - i].im);
        y[m] = acc;
    }
    return y;
}

// Frequency response of the taps at f Hz.
cd Response(const std::vector<cd>& h, double f, double fs)
{
    cd acc = 0.0;
    for (int i = 0; i < TAPS; i++)
        acc += h[i] * std::polar(1.0, -K_2PI * f * i / fs);
    return acc;
}

std::vector<CplxSample> RandomSignal(int n, unsigned seed, float amp) { return filterref::UniformNoise(n, seed, amp); }

std::vector<CplxSample> Tone(int n, double f, double fs, double amp)
{
    std::vector<CplxSample> v(n);
    for (int j = 0; j < n; j++) {
        const double a = K_2PI * f / fs * j;
        v[j] = {static_cast<float>(amp * std::cos(a)), static_cast<float>(amp * std::sin(a))};
    }
    return v;
}

// Runs the whole input through in pieces of `piece` samples, collecting the
// returned outputs.
std::vector<CplxSample> RunPieces(CFastFIR& fir, const std::vector<CplxSample>& in, int piece,
                            std::vector<int>* returns = nullptr)
{
    std::vector<CplxSample> out;
    std::vector<CplxSample> buf(piece + STEP);
    for (size_t pos = 0; pos < in.size(); pos += piece) {
        const int n = static_cast<int>(std::min<size_t>(piece, in.size() - pos));
        const int m = fir.Process(n, in.data() + pos, buf.data());
        if (returns)
            returns->push_back(m);
        out.insert(out.end(), buf.begin(), buf.begin() + m);
    }
    return out;
}

double MaxError(const std::vector<CplxSample>& got, const std::vector<cd>& ref, size_t from = 0)
{
    double e = 0.0;
    for (size_t m = from; m < got.size(); m++)
        e = std::max(e, std::abs(cd(got[m].re, got[m].im) - ref[m]));
    return e;
}

// Captures the debug lines written while it lives.
class MessageCapture {
public:
    MessageCapture() { s_lines.clear(); m_previous = qInstallMessageHandler(&MessageCapture::Handler); }
    ~MessageCapture() { qInstallMessageHandler(m_previous); }
    int Count(const QString& text) const { return static_cast<int>(std::count(s_lines.begin(), s_lines.end(), text)); }

private:
    static void Handler(QtMsgType, const QMessageLogContext&, const QString& msg) { s_lines.push_back(msg); }
    static inline std::vector<QString> s_lines;
    QtMessageHandler m_previous;
};

struct Band {
    const char* name;
    double fs;
    float loCut, hiCut, offset;
};

const Band BANDS[] = {
    {"Symmetric2500", NARROW_RATE, -2500.0f, 2500.0f, 0.0f},
    {"UpperSideband", NARROW_RATE, 300.0f, 2800.0f, 0.0f},
    {"LowerSideband", NARROW_RATE, -2800.0f, -300.0f, 0.0f},
    {"Offset700", NARROW_RATE, -500.0f, 500.0f, 700.0f},
    {"FmWide", FM_RATE, -7500.0f, 7500.0f, 0.0f},
    {"NearNyquist", NARROW_RATE, 7000.0f, 7400.0f, 0.0f},
};

std::string BandName(const ::testing::TestParamInfo<Band>& info) { return info.param.name; }

class FastFirBandTest : public ::testing::TestWithParam<Band> {};

TEST_P(FastFirBandTest, MatchesDirectConvolutionOfDesignedTaps)
{
    const Band& b = GetParam();
    CFastFIR fir;
    fir.SetSampleRate(static_cast<float>(b.fs));
    fir.SetBand(b.loCut, b.hiCut, b.offset);
    const float amp = 8000.0f;
    const std::vector<CplxSample> in = RandomSignal(6 * STEP + 300, 11, amp);
    const std::vector<CplxSample> out = RunPieces(fir, in, 700);
    ASSERT_EQ(out.size(), 6u * STEP);
    const std::vector<cd> ref = DirectConvolve(DesignTaps(b.loCut + b.offset, b.hiCut + b.offset, b.fs), in);
    // Float transforms: a few 1e-7 of the input scale (eps times the stages). A wrong tap or a
    // seam between blocks shows at the scale of the signal.
    EXPECT_LT(MaxError(out, ref), 2e-6 * amp);
}

// Complex tones inside the band pass with unity gain and a delay of 256
// samples; tones clear of the band are attenuated by the window's side lobes.
TEST_P(FastFirBandTest, TonesPassInBandAndStopOutside)
{
    const Band& b = GetParam();
    const double lo = b.loCut + b.offset;
    const double hi = b.hiCut + b.offset;
    const double tw = TransitionHz(b.fs);
    const std::vector<cd> taps = DesignTaps(lo, hi, b.fs);

    std::vector<double> passTones = {lo + 1.5 * tw, (lo + hi) / 2.0, hi - 1.5 * tw};
    std::vector<double> stopTones = {hi + 2.5 * tw, -hi, lo - 2.5 * tw, b.fs / 2.0 - 10.0, -b.fs / 2.0 + 10.0};

    const double amp = 10000.0;
    const int n = 8 * STEP;
    for (const double f : passTones) {
        SCOPED_TRACE("pass tone " + std::to_string(f));
        // The design itself: flat pass band.
        ASSERT_NEAR(std::abs(Response(taps, f, b.fs)), 1.0, PASS_TOLERANCE);
        CFastFIR fir;
        fir.SetSampleRate(static_cast<float>(b.fs));
        fir.SetBand(b.loCut, b.hiCut, b.offset);
        const std::vector<CplxSample> in = Tone(n, f, b.fs, amp);
        const std::vector<CplxSample> out = RunPieces(fir, in, 1024);
        ASSERT_EQ(out.size(), static_cast<size_t>(n));
        // Once all 513 taps see the tone: y[m] = x[m - 256].
        double err = 0.0;
        for (int m = TAPS; m < n; m++)
            err = std::max(err, static_cast<double>(std::hypot(out[m].re - in[m - DELAY].re, out[m].im - in[m - DELAY].im)));
        EXPECT_LT(err, PASS_TOLERANCE * amp);
    }
    for (const double f : stopTones) {
        // Skip a stop tone that the band or its transition reaches (the
        // response repeats every fs).
        bool near = false;
        for (const double alias : {f - b.fs, f, f + b.fs})
            near = near || (alias > lo - 2.0 * tw && alias < hi + 2.0 * tw);
        if (near)
            continue;
        SCOPED_TRACE("stop tone " + std::to_string(f));
        ASSERT_LT(std::abs(Response(taps, f, b.fs)), STOP_GAIN);
        CFastFIR fir;
        fir.SetSampleRate(static_cast<float>(b.fs));
        fir.SetBand(b.loCut, b.hiCut, b.offset);
        const std::vector<CplxSample> in = Tone(n, f, b.fs, amp);
        const std::vector<CplxSample> out = RunPieces(fir, in, 1024);
        double peak = 0.0;
        for (int m = TAPS; m < n; m++)
            peak = std::max(peak, static_cast<double>(std::hypot(out[m].re, out[m].im)));
        EXPECT_LT(peak, STOP_GAIN * amp);
    }
}

INSTANTIATE_TEST_SUITE_P(Bands, FastFirBandTest, ::testing::ValuesIn(BANDS), BandName);

// The pass band lies where the edges say, on the right side of the centre:
// the sideband filters pass a tone on their side and stop its mirror image.
TEST(FastFir, SidebandsAreOnTheirSideOfTheCentre)
{
    struct Case {
        float lo, hi, offset;
        double passHz, stopHz;
    };
    const Case cases[] = {
        {300.0f, 2800.0f, 0.0f, 1500.0, -1500.0},
        {-2800.0f, -300.0f, 0.0f, -1500.0, 1500.0},
        {-500.0f, 500.0f, 700.0f, 700.0, -700.0},
        {-500.0f, 500.0f, 700.0f, 1000.0, -100.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lo) + ".." + std::to_string(c.hi) + " + " + std::to_string(c.offset));
        for (const bool pass : {true, false}) {
            CFastFIR fir;
            fir.SetSampleRate(static_cast<float>(NARROW_RATE));
            fir.SetBand(c.lo, c.hi, c.offset);
            const double f = pass ? c.passHz : c.stopHz;
            const std::vector<CplxSample> out = RunPieces(fir, Tone(4 * STEP, f, NARROW_RATE, 1000.0), 2048);
            const double level = std::hypot(out.back().re, out.back().im) / 1000.0;
            if (pass)
                EXPECT_NEAR(level, 1.0, PASS_TOLERANCE) << f;
            else
                EXPECT_LT(level, STOP_GAIN) << f;
        }
    }
}

// The same stream cut into different pieces gives the same output samples.
TEST(FastFir, OutputIndependentOfPieceSize)
{
    const std::vector<CplxSample> in = RandomSignal(7 * 2048, 21, 3000.0f);
    std::vector<std::vector<CplxSample>> outs;
    for (const int piece : {2048, 1024, 700, 1, 511, 513, 4096}) {
        CFastFIR fir;
        fir.SetSampleRate(static_cast<float>(NARROW_RATE));
        fir.SetBand(-2500.0f, 2500.0f, 0.0f);
        outs.push_back(RunPieces(fir, in, piece));
    }
    for (size_t i = 1; i < outs.size(); i++) {
        SCOPED_TRACE(i);
        ASSERT_EQ(outs[i].size(), in.size());
        for (size_t m = 0; m < in.size(); m++) {
            ASSERT_EQ(outs[i][m].re, outs[0][m].re) << m;
            ASSERT_EQ(outs[i][m].im, outs[0][m].im) << m;
        }
    }
}

TEST(FastFir, ReturnsCompletedStepsOf512)
{
    struct Case {
        int piece;
        std::vector<int> returns;
    };
    const Case cases[] = {
        {700, {512, 512, 1024, 512, 512, 1024}},
        {2048, {2048, 2048, 2048}},
        {1024, {1024, 1024, 1024}},
        {300, {0, 512, 0, 512, 0, 512}},
        {0, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.piece);
        CFastFIR fir;
        fir.SetSampleRate(static_cast<float>(NARROW_RATE));
        fir.SetBand(-2500.0f, 2500.0f, 0.0f);
        const std::vector<CplxSample> in = RandomSignal(std::max(c.piece, 1), 5, 100.0f);
        std::vector<CplxSample> out(in.size() + STEP);
        std::vector<int> got;
        for (size_t i = 0; i < c.returns.size(); i++)
            got.push_back(fir.Process(c.piece, in.data(), out.data()));
        EXPECT_EQ(got, c.returns);
    }
}

// An empty call changes nothing: the stream continues as if it had not been made.
TEST(FastFir, EmptyCallKeepsState)
{
    const std::vector<CplxSample> in = RandomSignal(3000, 8, 1000.0f);
    CFastFIR a, b;
    for (CFastFIR* f : {&a, &b}) {
        f->SetSampleRate(static_cast<float>(NARROW_RATE));
        f->SetBand(300.0f, 2800.0f, 0.0f);
    }
    std::vector<CplxSample> outA(4096), outB(4096);
    ASSERT_EQ(a.Process(1000, in.data(), outA.data()), 512);
    ASSERT_EQ(b.Process(1000, in.data(), outB.data()), 512);
    CplxSample dummy{};
    EXPECT_EQ(b.Process(0, in.data(), &dummy), 0);
    ASSERT_EQ(a.Process(2000, in.data() + 1000, outA.data() + 512), 2048);
    ASSERT_EQ(b.Process(2000, in.data() + 1000, outB.data() + 512), 2048);
    for (int m = 0; m < 2560; m++) {
        ASSERT_EQ(outA[m].re, outB[m].re) << m;
        ASSERT_EQ(outA[m].im, outB[m].im) << m;
    }
}

// Until a valid design exists the response is zero.
TEST(FastFir, SilentBeforeFirstDesign)
{
    CFastFIR fir;
    const std::vector<CplxSample> out = RunPieces(fir, RandomSignal(2048, 9, 1000.0f), 2048);
    ASSERT_EQ(out.size(), 2048u);
    for (const CplxSample& s : out) {
        ASSERT_EQ(s.re, 0.0f);
        ASSERT_EQ(s.im, 0.0f);
    }
}

// An invalid band is refused: "Filter Parameter error" once, and the previous
// response stays (the output equals that of a filter that never saw the call).
TEST(FastFir, InvalidBandKeepsPreviousFilter)
{
    struct Case {
        const char* name;
        double fs;
        float lo, hi, offset;
    };
    const Case cases[] = {
        {"high edge not below fs/2", NARROW_RATE, 0.0f, 8000.0f, 0.0f},
        {"high edge at fs/2", NARROW_RATE, 0.0f, static_cast<float>(NARROW_RATE) / 2.0f, 0.0f},
        {"low edge not above -fs/2", NARROW_RATE, -8000.0f, 0.0f, 0.0f},
        {"low edge at -fs/2", NARROW_RATE, -static_cast<float>(NARROW_RATE) / 2.0f, 0.0f, 0.0f},
        {"offset pushes the band out", NARROW_RATE, -500.0f, 500.0f, 7300.0f},
        {"low above high", NARROW_RATE, 1000.0f, -1000.0f, 0.0f},
        {"empty band", NARROW_RATE, 500.0f, 500.0f, 0.0f},
        {"rate too low for the band", 4000.0, -2500.0f, 2500.0f, 0.0f},
    };
    const std::vector<CplxSample> in = RandomSignal(4 * 2048, 13, 2000.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFastFIR reference, fir;
        for (CFastFIR* f : {&reference, &fir}) {
            f->SetSampleRate(static_cast<float>(NARROW_RATE));
            f->SetBand(-2500.0f, 2500.0f, 0.0f);
        }
        std::vector<CplxSample> first = RunPieces(fir, std::vector<CplxSample>(in.begin(), in.begin() + 2048), 2048);
        {
            MessageCapture log;
            fir.SetSampleRate(static_cast<float>(c.fs));
            fir.SetBand(c.lo, c.hi, c.offset);
            EXPECT_EQ(log.Count("Filter Parameter error"), 1);
            // The same values again: nothing to do, nothing logged.
            fir.SetBand(c.lo, c.hi, c.offset);
            EXPECT_EQ(log.Count("Filter Parameter error"), 1);
        }
        std::vector<CplxSample> rest = RunPieces(fir, std::vector<CplxSample>(in.begin() + 2048, in.end()), 2048);
        first.insert(first.end(), rest.begin(), rest.end());
        const std::vector<CplxSample> expected = RunPieces(reference, in, 2048);
        ASSERT_EQ(first.size(), expected.size());
        for (size_t m = 0; m < expected.size(); m++) {
            ASSERT_EQ(first[m].re, expected[m].re) << m;
            ASSERT_EQ(first[m].im, expected[m].im) << m;
        }
    }
}

// After a refusal the stored values are the refused ones, so going back to a
// valid band designs again.
TEST(FastFir, ValidBandAfterRefusalIsDesigned)
{
    CFastFIR fir;
    fir.SetSampleRate(static_cast<float>(NARROW_RATE));
    fir.SetBand(-2500.0f, 2500.0f, 0.0f);
    {
        MessageCapture log;
        fir.SetBand(0.0f, 8000.0f, 0.0f);
        fir.SetBand(300.0f, 2800.0f, 0.0f);
        EXPECT_EQ(log.Count("Filter Parameter error"), 1);
    }
    const std::vector<CplxSample> in = RandomSignal(3 * STEP, 17, 1000.0f);
    const std::vector<CplxSample> out = RunPieces(fir, in, 512);
    EXPECT_LT(MaxError(out, DirectConvolve(DesignTaps(300.0, 2800.0, NARROW_RATE), in)), 2e-6 * 1000.0);
}

// A retune changes only the response: the history runs on, so every output
// after the retune is the convolution of the whole input with the new taps.
// Setting the same values again changes nothing.
TEST(FastFir, RetuneKeepsHistory)
{
    const float amp = 4000.0f;
    const std::vector<CplxSample> in = RandomSignal(6 * STEP, 19, amp);
    CFastFIR fir;
    fir.SetSampleRate(static_cast<float>(NARROW_RATE));
    fir.SetBand(-2500.0f, 2500.0f, 0.0f);
    std::vector<CplxSample> buf(4 * STEP);
    std::vector<CplxSample> out;
    auto feed = [&](int from, int n) {
        const int m = fir.Process(n, in.data() + from, buf.data());
        out.insert(out.end(), buf.begin(), buf.begin() + m);
    };
    feed(0, 700);                       // 512 out, 188 waiting
    fir.SetBand(-2500.0f, 2500.0f, 0.0f);   // unchanged
    fir.SetSampleRate(static_cast<float>(NARROW_RATE));
    feed(700, 900);                     // 1024 out, 76 waiting
    fir.SetBand(-500.0f, 500.0f, 700.0f);
    feed(1600, 6 * STEP - 1600);
    ASSERT_EQ(out.size(), 6u * STEP);

    const std::vector<cd> before = DirectConvolve(DesignTaps(-2500.0, 2500.0, NARROW_RATE), in);
    const std::vector<cd> after = DirectConvolve(DesignTaps(200.0, 1200.0, NARROW_RATE), in);
    for (size_t m = 0; m < out.size(); m++) {
        const cd& ref = (m < 3 * STEP) ? before[m] : after[m];
        ASSERT_LT(std::abs(cd(out[m].re, out[m].im) - ref), 2e-6 * amp) << m;
    }
}

} // namespace
