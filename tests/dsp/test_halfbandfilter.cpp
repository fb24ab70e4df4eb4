/*
 * Checks CHalfBandFilter's decimation by two against a double-precision reference that treats
 * every Process call as its own decimation. Each call's outputs sit on the call's own inputs 0, 2,
 * 4 and so on, and each is convolved over the whole stream so far with zeros before it. The
 * parameterised cases split seeded noise into different blocks, in place or out of place. They
 * check the output count (count - 1) / 2 + 1, that nothing is written past the result, and every
 * value. Further tests cover DC gain, short blocks that are logged and produce nothing, Init
 * clearing the history, and Process before Init.
 */
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <random>
#include <vector>

#include "dsp/halfbandfilter.h"
#include "filterreference.h"

namespace {

// The 11-tap half-band table of the decimation chain (sum 1, centre 0.5).
const float kTaps11[11] = {0.0060431031f, 0.f, -0.049372517f, 0.f, 0.29332945f, 0.5f,
                           0.29332945f,   0.f, -0.049372517f, 0.f, 0.0060431031f};

// A 15-tap half-band table: symmetric, centre 0.5, zero at even distances
// from the centre, taps summing to 1.
std::vector<float> Taps15()
{
    // Only taps at odd distances from the centre are set, so the table stays half-band.
    const double d1 = 0.3, d3 = -0.06, d5 = 0.015;
    // Each pair appears twice and the centre is 0.5, so the four distances must sum to 0.25; d7 =
    // 0.25 - (0.3 - 0.06 + 0.015) = -0.005.
    const double d7 = 0.25 - (d1 + d3 + d5);
    std::vector<float> t(15, 0.f);
    t[7] = 0.5f;
    t[6] = t[8] = float(d1);
    t[4] = t[10] = float(d3);
    t[2] = t[12] = float(d5);
    t[0] = t[14] = float(d7);
    return t;
}

// Reference: every call is an independent decimation whose output i sits on
// input 2i of the call, over the whole input stream so far (zeros before).
std::vector<double> Reference(const std::vector<float>& taps, const std::vector<float>& x,
                              const std::vector<int>& blocks)
{
    const int len = int(taps.size());
    std::vector<double> y;
    int start = 0;
    for (int count : blocks) {
        // A block of 100 gives 50 outputs on inputs 0..98, so the next call continues the
        // alternation. A block of 101 gives 51 outputs on inputs 0..100, and the next call starts
        // again on its own first sample.
        for (int i = 0; i <= (count - 1) / 2; ++i) {
            const int newest = start + 2 * i;
            double s = 0.0;
            for (int k = 0; k < len; ++k) {
                // taps[len - 1] meets the newest input and taps[0] the oldest; a negative idx is
                // one of the zeros before the stream and is skipped.
                const int idx = newest - (len - 1) + k;
                if (idx >= 0)
                    s += double(taps[k]) * x[idx];
            }
            y.push_back(s);
        }
        // start runs over the whole stream, so a later block's window reaches back into earlier
        // blocks' samples.
        start += count;
    }
    return y;
}

std::vector<float> Noise(int n, unsigned seed) { return filterref::UniformRealNoise(n, seed, 1000.f); }

struct HbCase {
    const char* name;
    int taps; // 11 or 15
    std::vector<int> blocks;
    bool inPlace;
};

class HalfBandFilterCases : public ::testing::TestWithParam<HbCase> {
};

QStringList g_log;
void Capture(QtMsgType, const QMessageLogContext&, const QString& msg)
{
    g_log << msg;
}

} // namespace

TEST_P(HalfBandFilterCases, OutputIsTheDecimatedConvolution)
{
    const HbCase& c = GetParam();
    // Any value other than 11 selects the 15-tap table.
    const std::vector<float> taps =
        c.taps == 11 ? std::vector<float>(kTaps11, kTaps11 + 11) : Taps15();
    int total = 0;
    for (int b : c.blocks)
        total += b;
    const std::vector<float> x = Noise(total, 5);
    const std::vector<double> want = Reference(taps, x, c.blocks);

    CHalfBandFilter hb;
    hb.Init(int(taps.size()), taps.data());
    std::vector<float> got;
    int at = 0;
    for (int count : c.blocks) {
        std::vector<float> buf(x.begin() + at, x.begin() + at + count);
        // The extra slot holds the sentinel past the largest possible result (count / 2 rounded
        // up), so a write one past m shows up at out[m].
        std::vector<float> out(count + 1, 12345.f);
        const int m = c.inPlace ? hb.Process(count, buf.data(), buf.data())
                                : hb.Process(count, buf.data(), out.data());
        ASSERT_EQ(m, (count - 1) / 2 + 1);
        const std::vector<float>& src = c.inPlace ? buf : out;
        got.insert(got.end(), src.begin(), src.begin() + m);
        if (!c.inPlace) {
            EXPECT_EQ(out[m], 12345.f) << "wrote past its result";
        }
        at += count;
    }
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_NEAR(got[i], want[i], 2e-3) << i;
}

// gtest test names may only hold letters, digits and underscores, so the lambda replaces every
// other character of the case name with '_'.
INSTANTIATE_TEST_SUITE_P(
    Cases, HalfBandFilterCases,
    ::testing::Values(HbCase{"one block", 11, {200}, false},
                      HbCase{"even blocks join seamlessly", 11, {100, 100, 64}, false},
                      HbCase{"odd block restarts the phase", 11, {101, 99, 50}, false},
                      HbCase{"fifteen taps", 15, {300, 40, 15}, false},
                      HbCase{"in place", 15, {256, 256}, true},
                      HbCase{"block larger than the history", 11, {70001, 64000}, false},
                      HbCase{"large block in place", 15, {130000}, true}),
    [](const ::testing::TestParamInfo<HbCase>& info) {
        std::string s = info.param.name;
        for (char& ch : s)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return s;
    });

TEST(HalfBandFilter, UnitDcGain)
{
    CHalfBandFilter hb;
    hb.Init(11, kTaps11);
    std::vector<float> x(100, 3.f), y(50);
    ASSERT_EQ(hb.Process(100, x.data(), y.data()), 50);
    EXPECT_NEAR(y[49], 3.f, 1e-5f);
    // Output 5 sits on input 10, the first whose 11-tap window lies wholly inside the stream, so
    // it equals 3 times the tap sum, which is 1.
    EXPECT_NEAR(y[5], 3.f, 1e-5f); // once the 11 taps are filled
}

TEST(HalfBandFilter, ShortBlockIsLoggedAndWritesNothing)
{
    const struct {
        int count;
        int result;
    } rows[] = {{10, 5}, {7, 3}, {0, 0}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.count);
        CHalfBandFilter hb;
        hb.Init(11, kTaps11);
        std::vector<float> x(12, 1.f), out(12, -7.f);
        g_log.clear();
        // The handler is swapped in only around this Process call, so the one captured message
        // must come from it.
        QtMessageHandler old = qInstallMessageHandler(Capture);
        const int m = hb.Process(r.count, x.data(), out.data());
        qInstallMessageHandler(old);
        EXPECT_EQ(m, r.result);
        for (float v : out)
            EXPECT_EQ(v, -7.f);
        ASSERT_EQ(g_log.size(), 1);
        EXPECT_EQ(g_log[0], QString("InLength = %1").arg(r.count));
        // the short block did not enter the history
        std::vector<float> imp(11, 0.f);
        imp[0] = 1.f;
        // 11 inputs give (11 - 1) / 2 + 1 = 6 outputs. Leftover ones from x in the history would
        // add to the impulse values checked below.
        ASSERT_EQ(hb.Process(11, imp.data(), out.data()), 6);
        // Output 0 sits on input 0, the impulse itself, which meets tap 10. Output 2 sits on input
        // 4, four samples later, so the impulse meets tap 6.
        EXPECT_NEAR(out[0], kTaps11[10], 1e-7);
        EXPECT_NEAR(out[2], kTaps11[6], 1e-7);
    }
}

TEST(HalfBandFilter, InitAgainClearsTheHistory)
{
    CHalfBandFilter hb;
    hb.Init(11, kTaps11);
    std::vector<float> x = Noise(100, 9), y(50);
    hb.Process(100, x.data(), y.data());
    hb.Init(11, kTaps11);
    std::vector<float> imp(20, 0.f), out(10);
    imp[10] = 1.f; // lands on output 5's newest-minus-0 position
    hb.Process(20, imp.data(), out.data());
    for (int i = 0; i < 10; ++i) {
        // Output i sits on input 2i, which is 2i - 10 samples after the impulse. For example, i =
        // 7 gives k = 6. Outputs 0..4 fall before the impulse and must be 0, which holds only if
        // the noise left by the first Init was cleared.
        const int k = 10 - (2 * i - 10); // tap index that meets input 10
        const float want = (k >= 0 && k <= 10) ? kTaps11[k] : 0.f;
        EXPECT_NEAR(out[i], want, 1e-7) << i;
    }
}

TEST(HalfBandFilter, WithoutATableNothingIsProduced)
{
    CHalfBandFilter hb;
    std::vector<float> x(100, 1.f), out(50, -1.f);
    // With no table, Process returns 0 and out[0] keeps its -1 fill.
    EXPECT_EQ(hb.Process(100, x.data(), out.data()), 0);
    EXPECT_EQ(out[0], -1.f);
}
