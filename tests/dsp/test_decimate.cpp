// Decimation cascade: stage choice, each stage against a direct convolution,
// gains, alias rejection and seams between blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dsp/decimate.h"
#include "filterreference.h"

namespace {

using Cplx = std::complex<double>;

// The half-band filters as designed: non-zero taps at distance d = 1, 3, ...
// from the centre (0.5), the same value at -d; r is the band (fraction of the
// stage's input rate) the filter keeps free of aliases.
struct HalfBandDesign {
    // The tap count is odd, and the centre sits at index (length - 1) / 2.
    int length;
    double r;
    // There is one value per odd distance, (length + 1) / 4 of them; even-distance taps other than
    // the centre are zero.
    std::vector<float> odd;
};

const std::vector<HalfBandDesign>& Designs()
{
    // These are reference copies: the impulse-response test requires the library's taps to equal
    // them bit for bit, and entry 0 is also the fixed 11-tap stage.
    static const std::vector<HalfBandDesign> designs = {
        {11, 0.025, {0.29332945f, -0.049372517f, 0.0060431031f}},
        {15, 0.049, {0.300077915f, -0.0616532788f, 0.0130175129f, -0.0014422033f}},
        {19, 0.072, {0.304492503f, -0.0707400367f, 0.0198956542f, -0.00407173345f, 0.000423665275f}},
        {23, 0.091,
         {0.307546824f, -0.0775936991f, 0.0261635222f, -0.00744169438f, 0.00147486338f, -0.00014987652f}},
        {27, 0.108,
         {0.309777051f, -0.0829178616f, 0.0317188874f, -0.0111731514f, 0.00315125054f, -0.000619851926f,
          6.37304256e-05f}},
        {31, 0.122,
         {0.311409682f, -0.0869986266f, 0.0364066511f, -0.0148563785f, 0.00525390869f, -0.00147703814f,
          0.000292719924f, -3.0957337e-05f}},
        {35, 0.134,
         {0.312646896f, -0.0901982263f, 0.0403510034f, -0.0183257274f, 0.00759274978f, -0.00269161467f,
          0.00076219684f, -0.000154250432f, 1.70177173e-05f}},
        {39, 0.144,
         {0.313587993f, -0.0926959515f, 0.0435989648f, -0.0214335267f, 0.00995791238f, -0.00414684368f,
          0.00147725572f, -0.000423708349f, 8.80364169e-05f, -1.01750829e-05f}},
        {43, 0.153,
         {0.314339191f, -0.0947299004f, 0.046354305f, -0.0242440514f, 0.0122998338f, -0.0057775192f,
          0.0024249875f, -0.00087481254f, 0.000256540749f, -5.52752208e-05f, 6.76667378e-06f}},
        {47, 0.16,
         {0.314906746f, -0.0962911546f, 0.0485386737f, -0.0265866034f, 0.014393786f, -0.00737943547f,
          0.00347920903f, -0.00146679499f, 0.000534078805f, -0.000159347765f, 3.53337055e-05f,
          -4.52983159e-06f}},
        {51, 0.167,
         {0.31538105f, -0.0976118967f, 0.0504329242f, -0.0286972802f, 0.016383674f, -0.00901309773f,
          0.00465750322f, -0.00221183011f, 0.000942391285f, -0.000348907226f, 0.000106777778f,
          -2.45841547e-05f, 3.33592538e-06f}},
    };
    return designs;
}

std::vector<float> FullTaps(const HalfBandDesign& d)
{
    // For length 11, c = 5, so odd[0], odd[1] and odd[2] land at indices 4/6, 2/8 and 0/10.
    const int c = (d.length - 1) / 2;
    std::vector<float> h(d.length, 0.0f);
    h[c] = 0.5f;
    for (int k = 0; k < static_cast<int>(d.odd.size()); ++k) {
        h[c - (2 * k + 1)] = d.odd[k];
        h[c + (2 * k + 1)] = d.odd[k];
    }
    return h;
}

// A stage under test with its impulse response written out independently.
struct StageUnderTest {
    std::string name;
    std::vector<float> taps;
    // Each call builds a new stage, so every run starts from empty history.
    std::function<std::unique_ptr<CDecimate::CDec2>()> make;
};

std::vector<StageUnderTest> AllStages()
{
    std::vector<StageUnderTest> stages;
    // The binomial weights 1, 3, 3, 1 over 8 sum to 1, giving unity gain at DC.
    stages.push_back({"cic", {0.125f, 0.375f, 0.375f, 0.125f},
                      [] { return std::unique_ptr<CDecimate::CDec2>(new CDecimate::CCicN3DecimateBy2); }});
    stages.push_back({"fixed11", FullTaps(Designs()[0]), [] {
                          return std::unique_ptr<CDecimate::CDec2>(new CDecimate::CHalfBand11TapDecimateBy2);
                      }});
    for (const HalfBandDesign& d : Designs()) {
        const int len = d.length;
        // len is captured by value so that each factory keeps its own length after the loop moves
        // on.
        stages.push_back({"hb" + std::to_string(len), FullTaps(d), [len] {
                              return std::unique_ptr<CDecimate::CDec2>(
                                  new CDecimate::CHalfBandDecimateBy2(len, CDecimate::HalfBandTaps(len)));
                          }});
    }
    return stages;
}

std::vector<CplxSample> Noise(int n, unsigned seed, float amplitude = 20000.0f)
{
    return filterref::UniformNoise(n, seed, amplitude);
}

// y[i] = sum h[k] x[2i + k - (L-1)] for a stage whose newest tap reads x[2i],
// x[2i+1] for the CIC stage (newestOffset 1); zero before the start.
std::vector<Cplx> DirectDecimate(const std::vector<CplxSample>& x, const std::vector<float>& h, int newestOffset)
{
    const int L = static_cast<int>(h.size());
    const int n = static_cast<int>(x.size());
    std::vector<Cplx> y;
    // One output per input pair, so 6000 inputs give 3000 outputs for either offset (newest
    // 0..5998 or 1..5999).
    for (int newest = newestOffset; newest < n; newest += 2) {
        Cplx acc = 0.0;
        for (int k = 0; k < L; ++k) {
            const int idx = newest - (L - 1) + k;
            // Indices before 0 count as zero, matching the silent history of a new stage.
            if (idx >= 0)
                acc += static_cast<double>(h[k]) * Cplx(x[idx].re, x[idx].im);
        }
        y.push_back(acc);
    }
    return y;
}

// Feeds x to the stage in pieces of the given lengths (cycled), in place.
std::vector<CplxSample> RunInPieces(CDecimate::CDec2& stage, std::vector<CplxSample> x,
                                    const std::vector<int>& pieces)
{
    std::vector<CplxSample> out;
    size_t pos = 0;
    size_t p = 0;
    while (pos < x.size()) {
        // The piece list is cycled, and the last piece is clipped to what is left.
        const int len = static_cast<int>(std::min<size_t>(pieces[p++ % pieces.size()], x.size() - pos));
        // Outputs overwrite the front of the piece just consumed, which is never read again
        // because pos moves past it.
        const int m = stage.DecimateBlock(len, &x[pos], &x[pos]);
        out.insert(out.end(), x.begin() + pos, x.begin() + pos + m);
        pos += len;
    }
    return out;
}

std::vector<CplxSample> CascadeInPieces(CDecimate& dec, std::vector<CplxSample> x, const std::vector<int>& pieces)
{
    std::vector<CplxSample> out;
    std::vector<CplxSample> buf(x.size());
    size_t pos = 0;
    size_t p = 0;
    while (pos < x.size()) {
        const int len = static_cast<int>(std::min<size_t>(pieces[p++ % pieces.size()], x.size() - pos));
        // buf is as long as the whole input, which is enough because the cascade never returns
        // more samples than it receives.
        const int m = dec.Process(len, &x[pos], buf.data());
        out.insert(out.end(), buf.begin(), buf.begin() + m);
        pos += len;
    }
    return out;
}

std::vector<CplxSample> Tone(int n, double freq, double rate, double amplitude)
{
    std::vector<CplxSample> x(n);
    for (int i = 0; i < n; ++i) {
        // fmod keeps the phase within one turn, so large freq * i products do not lose precision
        // in cos and sin.
        const double ph = K_2PI * std::fmod(freq * i / rate, 1.0);
        x[i] = {static_cast<float>(amplitude * std::cos(ph)), static_cast<float>(amplitude * std::sin(ph))};
    }
    return x;
}

double Rms(const std::vector<CplxSample>& y, size_t from)
{
    double sum = 0.0;
    for (size_t i = from; i < y.size(); ++i)
        sum += double(y[i].re) * y[i].re + double(y[i].im) * y[i].im;
    return std::sqrt(sum / double(y.size() - from));
}

////////////////////////////////////////////////////////////////////////////////
// Stage choice

struct CascadeCase {
    const char* name;
    bool wide;
    float inRate;
    float bandwidth;
    std::vector<int> taps; // 4 = CIC stage
    double approxOut;      // the rate as a person would write it
};

// Without this, gtest would print a failing case as the raw bytes of the struct instead of its
// name.
void PrintTo(const CascadeCase& c, std::ostream* os)
{
    *os << c.name;
}

class DecimateCascade : public ::testing::TestWithParam<CascadeCase> {};

TEST_P(DecimateCascade, BuildsStagesAndOutputRate)
{
    const CascadeCase& c = GetParam();
    CDecimate dec;
    // Both setters return the cascade's output rate.
    const float out = c.wide ? dec.SetWideRate(c.inRate, c.bandwidth) : dec.SetNarrowRate(c.inRate, c.bandwidth);

    ASSERT_EQ(dec.GetStageCount(), static_cast<int>(c.taps.size()));
    for (size_t i = 0; i < c.taps.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(dec.GetStageTaps(static_cast<int>(i)), c.taps[i]);
    }
    // Every stage halves the rate exactly (a power of two in float).
    EXPECT_EQ(out, std::ldexp(c.inRate, -static_cast<int>(c.taps.size())));
    // For example, 240240.24 / 16 is 15015.015, which a person would write as the rate.
    EXPECT_NEAR(out, c.approxOut, 0.05);
    EXPECT_LE(dec.GetStageCount(), CDecimate::MAX_STAGES);
}

INSTANTIATE_TEST_SUITE_P(
    Decimate, DecimateCascade,
    ::testing::Values(
        CascadeCase{"narrow_240k_ssb", false, 240240.24f, 3800, {11, 15, 19, 35}, 15015.015},
        CascadeCase{"narrow_240k_fm", false, 240240.24f, 15000, {19, 35}, 60060.06},
        CascadeCase{"narrow_12k_none", false, 12001.2f, 3800, {}, 12001.2},
        CascadeCase{"narrow_1212k_ssb", false, 1212121.2f, 3800, {11, 11, 11, 15, 19, 27}, 18939.394},
        CascadeCase{"narrow_1200k_ssb", false, 1200000, 3800, {11, 11, 11, 15, 19, 27}, 18750},
        CascadeCase{"narrow_2M_ssb", false, 2000000, 3800, {11, 11, 11, 11, 15, 19, 31}, 15625},
        CascadeCase{"narrow_2M_fm", false, 2000000, 15000, {11, 11, 15, 19, 31}, 62500},
        // The band below 0.0015 of the rate: CIC stages first.
        CascadeCase{"narrow_10M_cic", false, 10000000, 3800, {4, 4, 11, 11, 11, 11, 11, 15, 27}, 19531.25},
        // A small bandwidth stops at the 6500 Hz floor (6500 itself is not above it).
        CascadeCase{"narrow_floor", false, 52000, 100, {11, 11, 11}, 6500},
        // Beyond the last limit (0.16) the 51-tap filter.
        CascadeCase{"narrow_widest", false, 100000, 16500, {51}, 50000},
        // A rate that would need more stages than the table holds ends after ten.
        CascadeCase{"narrow_ten_stage_limit", false, 1.0e9f, 3800, {4, 4, 4, 4, 4, 4, 4, 4, 4, 11}, 976562.5},
        CascadeCase{"wide_1212k", true, 1212121.2f, 300000, {51, 51}, 303030.3},
        CascadeCase{"wide_240k_none", true, 240240.24f, 300000, {}, 240240.24},
        CascadeCase{"wide_2M", true, 2000000, 200000, {51, 51, 51}, 250000},
        CascadeCase{"wide_400k_kept", true, 400000, 300000, {}, 400000},
        CascadeCase{"wide_ten_stage_limit", true, 1.0e9f, 300000,
                    {51, 51, 51, 51, 51, 51, 51, 51, 51, 51}, 976562.5}),
    [](const ::testing::TestParamInfo<CascadeCase>& info) { return std::string(info.param.name); });

TEST(DecimateSetters, SameArgumentsKeepStagesAndHistory)
{
    // Two different noise blocks ensure that a history wrongly cleared at the join would change
    // the output.
    const std::vector<CplxSample> a = Noise(4096, 1);
    const std::vector<CplxSample> b = Noise(4096, 2);

    CDecimate ref;
    ref.SetNarrowRate(240240.24f, 3800);
    std::vector<CplxSample> joined = a;
    joined.insert(joined.end(), b.begin(), b.end());
    // The reference runs both blocks as one 8192-sample piece.
    const std::vector<CplxSample> expected = CascadeInPieces(ref, joined, {8192});

    CDecimate dec;
    const float rate = dec.SetNarrowRate(240240.24f, 3800);
    std::vector<CplxSample> got = CascadeInPieces(dec, a, {4096});
    // Repeating the same arguments must return the same rate and keep the stages and their
    // history, so the two halves must equal the single run bit for bit.
    EXPECT_EQ(dec.SetNarrowRate(240240.24f, 3800), rate);
    const std::vector<CplxSample> second = CascadeInPieces(dec, b, {4096});
    got.insert(got.end(), second.begin(), second.end());

    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i].re, expected[i].re) << i;
        ASSERT_EQ(got[i].im, expected[i].im) << i;
    }
}

TEST(DecimateSetters, ChangedArgumentsRestartFromSilence)
{
    const std::vector<CplxSample> a = Noise(4096, 3);
    const std::vector<CplxSample> b = Noise(4096, 4);

    CDecimate fresh;
    fresh.SetNarrowRate(240240.24f, 3800);
    const std::vector<CplxSample> expected = CascadeInPieces(fresh, b, {4096});

    CDecimate dec;
    dec.SetNarrowRate(240240.24f, 3800);
    // This leaves history in every stage.
    CascadeInPieces(dec, a, {4096});
    // A different bandwidth followed by the original rebuilds the cascade, so b must come out
    // exactly as from a new object.
    dec.SetNarrowRate(240240.24f, 15000);
    dec.SetNarrowRate(240240.24f, 3800);
    const std::vector<CplxSample> got = CascadeInPieces(dec, b, {4096});

    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i].re, expected[i].re) << i;
}

TEST(DecimateSetters, SetupKindTakesPartInUnchangedTest)
{
    // The constructor's remembered values (100000 Hz, 10000 Hz) must not pass
    // for a cascade that was never built.
    CDecimate dec;
    // A new object must build a real cascade even when the arguments equal the remembered
    // defaults: 100000 Hz with 10000 Hz gives one 27-tap stage and 50000 Hz.
    EXPECT_EQ(dec.SetNarrowRate(100000, 10000), 50000.0f);
    ASSERT_EQ(dec.GetStageCount(), 1);
    EXPECT_EQ(dec.GetStageTaps(0), 27);

    // The same numbers given to the other setter build the other cascade.
    CDecimate both;
    // Narrow with these arguments gives one 51-tap stage to 1e6 Hz and wide gives three to 250000
    // Hz, so calling narrow again must rebuild even though rate and bandwidth match the last call.
    EXPECT_EQ(both.SetNarrowRate(2000000, 300000), 1000000.0f); // one 51-tap stage
    EXPECT_EQ(both.SetWideRate(2000000, 300000), 250000.0f);
    EXPECT_EQ(both.GetStageCount(), 3);
    EXPECT_EQ(both.SetNarrowRate(2000000, 300000), 1000000.0f);
    EXPECT_EQ(both.GetStageCount(), 1);
}

////////////////////////////////////////////////////////////////////////////////
// Each stage

TEST(DecimateStage, ImpulseResponseIsTheTable)
{
    for (const StageUnderTest& s : AllStages()) {
        SCOPED_TRACE(s.name);
        const int L = static_cast<int>(s.taps.size());
        // The CIC stage's newest tap reads the odd input x[2i + 1].
        const int newestOffset = s.name == "cic" ? 1 : 0;
        // y[i] = sum h[k] x[2i + off - (L-1) + k]: an impulse at input t
        // gives h[L-1 + t - 2i - off]; t = 0 and 1 together reach every tap.
        for (int t = 0; t < 2; ++t) {
            SCOPED_TRACE(t);
            std::unique_ptr<CDecimate::CDec2> stage = s.make();
            EXPECT_EQ(stage->Taps(), L);
            // 2L + 8 inputs give L + 4 outputs, more than enough for k to run from L - 1 down
            // below 0; the extra outputs must be zero.
            std::vector<CplxSample> x(2 * L + 8, CplxSample{0.0f, 0.0f});
            // An imaginary part of -1 checks that both parts pass through the same taps, with the
            // sign carried through.
            x[t] = {1.0f, -1.0f};
            const int n = static_cast<int>(x.size());
            const int m = stage->DecimateBlock(n, x.data(), x.data());
            ASSERT_EQ(m, n / 2);
            for (int i = 0; i < m; ++i) {
                // For example, L = 11 and t = 0 give k = 10 at output 0 and k = 0 at output 5; t =
                // 1 reaches the odd k.
                const int k = (L - 1) + t - 2 * i - newestOffset;
                const float expected = (k >= 0 && k < L) ? s.taps[k] : 0.0f;
                // Exact equality holds because multiplying by 1 and adding zeros is exact in
                // float.
                ASSERT_EQ(x[i].re, expected) << "output " << i;
                ASSERT_EQ(x[i].im, -expected) << "output " << i;
            }
        }
    }
}

TEST(DecimateStage, MatchesDirectConvolutionInUnevenPieces)
{
    const std::vector<CplxSample> x = Noise(6000, 7);
    // Odd pieces, single samples and pieces shorter than the filter included.
    const std::vector<int> pieces = {1, 3, 2, 17, 1000, 5, 1, 2048, 77, 4, 1500};
    for (const StageUnderTest& s : AllStages()) {
        SCOPED_TRACE(s.name);
        const int newestOffset = s.name == "cic" ? 1 : 0;
        const std::vector<Cplx> expected = DirectDecimate(x, s.taps, newestOffset);
        std::unique_ptr<CDecimate::CDec2> stage = s.make();
        // The pieces total 4658 and are cycled up to 6000; odd pieces force the stage to carry a
        // leftover sample into the next call.
        const std::vector<CplxSample> got = RunInPieces(*stage, x, pieces);
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            // 20000 full scale: float rounding over at most 27 products.
            ASSERT_NEAR(got[i].re, expected[i].real(), 0.01) << i;
            ASSERT_NEAR(got[i].im, expected[i].imag(), 0.01) << i;
        }
    }
}

TEST(DecimateStage, ChunkInvariance)
{
    const std::vector<CplxSample> x = Noise(4096, 9);
    const std::vector<std::vector<int>> splits = {
        {2048},                     // two worker-size blocks equal one of 4096
        {1, 4095},                  // odd start
        {7, 13, 1, 1, 2000, 2074},  // odd, tiny and a chunk boundary crossing
        {2049, 2047},
        {3},
    };
    for (const StageUnderTest& s : AllStages()) {
        SCOPED_TRACE(s.name);
        std::unique_ptr<CDecimate::CDec2> whole = s.make();
        const std::vector<CplxSample> expected = RunInPieces(*whole, x, {4096});
        // 4096 inputs give exactly 2048 outputs.
        ASSERT_EQ(expected.size(), 2048u);
        for (const std::vector<int>& split : splits) {
            SCOPED_TRACE(split.front());
            std::unique_ptr<CDecimate::CDec2> stage = s.make();
            const std::vector<CplxSample> got = RunInPieces(*stage, x, split);
            ASSERT_EQ(got.size(), expected.size());
            // Equality is bitwise, so splitting into blocks must not change the order of the
            // arithmetic.
            for (size_t i = 0; i < got.size(); ++i) {
                ASSERT_EQ(got[i].re, expected[i].re) << i;
                ASSERT_EQ(got[i].im, expected[i].im) << i;
            }
        }
    }
}

TEST(DecimateStage, OutputCounts)
{
    // A fresh stage: half of an even block; an odd block gives the output of
    // its last sample only when that sample completes a window.
    struct Row {
        int n;
        int halfBand;
        int cic;
    };
    // For n = 1 the half-band stage gives one output (its newest tap reads x[0]) and the CIC none
    // (it needs x[1]); n = 5 likewise gives 3 and 2.
    const Row rows[] = {{2048, 1024, 1024}, {18, 9, 9}, {1, 1, 0}, {5, 3, 2}, {0, 0, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.n);
        // At least one sample is allocated, so data() is usable when n is 0.
        std::vector<CplxSample> x = Noise(std::max(r.n, 1), 11);
        // New stages are built for each row, so every count applies to an empty history.
        CDecimate::CHalfBandDecimateBy2 hb(23, CDecimate::HalfBandTaps(23));
        CDecimate::CHalfBand11TapDecimateBy2 hb11;
        CDecimate::CCicN3DecimateBy2 cic;
        EXPECT_EQ(hb.DecimateBlock(r.n, x.data(), x.data()), r.halfBand);
        EXPECT_EQ(hb11.DecimateBlock(r.n, x.data(), x.data()), r.halfBand);
        EXPECT_EQ(cic.DecimateBlock(r.n, x.data(), x.data()), r.cic);
    }
}

TEST(DecimateStage, UnityGainAtDc)
{
    const CplxSample dc = {1000.0f, -2500.0f};
    for (const StageUnderTest& s : AllStages()) {
        SCOPED_TRACE(s.name);
        std::unique_ptr<CDecimate::CDec2> stage = s.make();
        std::vector<CplxSample> x(512, dc);
        const int m = stage->DecimateBlock(512, x.data(), x.data());
        // After the filter has filled: the taps sum to 1.
        for (int i = 30; i < m; ++i) {
            ASSERT_NEAR(x[i].re, dc.re, 1e-3) << i;
            // The imaginary part has the larger magnitude (2500), so its float rounding error is
            // larger too.
            ASSERT_NEAR(x[i].im, dc.im, 2.5e-3) << i;
        }
    }
}

TEST(DecimateStage, AliasRejectionAndFlatPassBand)
{
    // Frequency response of each half-band stage from its measured impulse
    // response: aliases into the band |f| <= r fs come from [0.5 - r, 0.5] fs.
    for (size_t d = 0; d < Designs().size(); ++d) {
        const HalfBandDesign& design = Designs()[d];
        SCOPED_TRACE(design.length);
        const int L = design.length;
        // Separate stages let each impulse start from silence, so their outputs do not mix.
        CDecimate::CHalfBandDecimateBy2 evenPhase(L, CDecimate::HalfBandTaps(L));
        CDecimate::CHalfBandDecimateBy2 oddPhase(L, CDecimate::HalfBandTaps(L));
        std::vector<CplxSample> e(2 * L, CplxSample{0.0f, 0.0f});
        std::vector<CplxSample> o(2 * L, CplxSample{0.0f, 0.0f});
        // The impulse at input 0 yields the even-indexed taps and the one at input 1 the
        // odd-indexed ones.
        e[0].re = 1.0f;
        o[1].re = 1.0f;
        evenPhase.DecimateBlock(2 * L, e.data(), e.data());
        oddPhase.DecimateBlock(2 * L, o.data(), o.data());
        // Output i of an impulse at input t holds h[L-1 + t - 2i].
        std::vector<double> h(L);
        for (int k = 0; k < L; ++k) {
            const int t = k % 2;
            // For example, L = 11 and k = 3 give t = 1 and i = (10 + 1 - 3) / 2 = 4.
            const int i = (L - 1 + t - k) / 2;
            h[k] = (t == 0 ? e[i] : o[i]).re;
        }
        double worstAlias = 0.0;
        double worstPass = 0.0;
        const int grid = 2000;
        for (int g = 0; g <= grid; ++g) {
            // Frequencies are fractions of the stage's input rate: 2001 points over the kept band
            // [0, r] and over [0.5 - r, 0.5], the band that folds onto it.
            const double fPass = design.r * g / grid;
            const double fAlias = 0.5 - design.r + design.r * g / grid;
            Cplx hp = 0.0;
            Cplx ha = 0.0;
            for (int k = 0; k < L; ++k) {
                // This is the DTFT of the measured taps at the normalised frequency.
                hp += h[k] * std::polar(1.0, -K_2PI * fPass * k);
                ha += h[k] * std::polar(1.0, -K_2PI * fAlias * k);
            }
            worstPass = std::max(worstPass, std::abs(std::abs(hp) - 1.0));
            worstAlias = std::max(worstAlias, std::abs(ha));
        }
        EXPECT_LT(20.0 * std::log10(worstAlias), -133.0);
        // A half-band response mirrors its stop band into the pass band.
        EXPECT_LT(worstPass, 1e-6);
    }
}

////////////////////////////////////////////////////////////////////////////////
// The cascade

TEST(DecimateCascadeRun, UnityGainAtDc)
{
    struct Row {
        bool wide;
        float inRate;
        float bandwidth;
    };
    const Row rows[] = {{false, 2000000, 3800}, {false, 10000000, 3800}, {true, 1212121.2f, 300000}};
    const CplxSample dc = {3000.0f, 1000.0f};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.inRate);
        CDecimate dec;
        r.wide ? dec.SetWideRate(r.inRate, r.bandwidth) : dec.SetNarrowRate(r.inRate, r.bandwidth);
        std::vector<CplxSample> x(16384, dc);
        std::vector<CplxSample> y(16384);
        // The first pass fills every stage's history with DC, so the second call's outputs should
        // all equal DC with no startup.
        CascadeInPieces(dec, x, {16384});
        const int m = dec.Process(16384, x.data(), y.data());
        ASSERT_GT(m, 0);
        for (int i = 0; i < m; ++i) {
            ASSERT_NEAR(y[i].re, dc.re, 3e-3) << i;
            ASSERT_NEAR(y[i].im, dc.im, 3e-3) << i;
        }
    }
}

TEST(DecimateCascadeRun, ChunkInvariance)
{
    struct Row {
        bool wide;
        float inRate;
    };
    // The rows cover a CIC cascade (10 MHz), the ten-stage limit (1e9) and a wide cascade.
    const Row rows[] = {{false, 2000000}, {false, 240240.24f}, {false, 10000000}, {false, 1.0e9f}, {true, 1212121.2f}};
    const std::vector<CplxSample> x = Noise(3 * 16384, 21);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.inRate);
        CDecimate whole;
        r.wide ? whole.SetWideRate(r.inRate, 300000) : whole.SetNarrowRate(r.inRate, 3800);
        const std::vector<CplxSample> expected = CascadeInPieces(whole, x, {3 * 16384});
        // 3 × 16384 = 3 × 2^14, so even ten stages leave exactly 48 outputs and no remainder.
        ASSERT_EQ(expected.size(), x.size() >> whole.GetStageCount());
        for (const std::vector<int>& split : {std::vector<int>{16384}, std::vector<int>{1, 3, 1000, 17, 4095, 2}}) {
            CDecimate d;
            r.wide ? d.SetWideRate(r.inRate, 300000) : d.SetNarrowRate(r.inRate, 3800);
            const std::vector<CplxSample> got = CascadeInPieces(d, x, split);
            ASSERT_EQ(got.size(), expected.size());
            for (size_t i = 0; i < got.size(); ++i) {
                ASSERT_EQ(got[i].re, expected[i].re) << i;
                ASSERT_EQ(got[i].im, expected[i].im) << i;
            }
        }
    }
}

TEST(DecimateCascadeRun, NoStageCopiesInput)
{
    CDecimate dec;
    // At 12001.2 Hz with 3800 Hz no stage is built, and the setter returns the input rate.
    ASSERT_EQ(dec.SetNarrowRate(12001.2f, 3800), 12001.2f);
    std::vector<CplxSample> x = Noise(1001, 5);
    const std::vector<CplxSample> original = x;
    std::vector<CplxSample> y(1001);
    // With no stages, the output must equal the input both into a separate buffer and in place,
    // with the count unchanged.
    ASSERT_EQ(dec.Process(1001, x.data(), y.data()), 1001);
    ASSERT_EQ(dec.Process(1001, x.data(), x.data()), 1001);
    for (int i = 0; i < 1001; ++i) {
        ASSERT_EQ(y[i].re, original[i].re);
        ASSERT_EQ(y[i].im, original[i].im);
        ASSERT_EQ(x[i].re, original[i].re);
    }
}

TEST(DecimateCascadeRun, TenStagesProcessABlock)
{
    CDecimate dec;
    dec.SetNarrowRate(1.0e9f, 3800);
    ASSERT_EQ(dec.GetStageCount(), CDecimate::MAX_STAGES);
    std::vector<CplxSample> x = Noise(16384, 6);
    std::vector<CplxSample> y(16384);
    // 16384 inputs shifted right by ten halvings give 16 outputs.
    EXPECT_EQ(dec.Process(16384, x.data(), y.data()), 16);
}

TEST(DecimateCascadeRun, PassesTheBandAndRejectsAliases)
{
    // 2 MHz in, 15625 Hz out: a tone at 1000 Hz and every tone that folds
    // onto it (1000 + k * 15625 Hz) in turn.
    const double fs = 2000000.0;
    const double outRate = 15625.0;
    const double amplitude = 10000.0;
    // All these tones lie within ±1e6 Hz: 1000 + 63 × 15625 = 985375 and 1000 - 64 × 15625 =
    // -999000.
    const int ks[] = {0, 1, -1, 2, 3, 5, 8, 17, 31, -33, 63, -64};
    for (int k : ks) {
        SCOPED_TRACE(k);
        CDecimate dec;
        ASSERT_EQ(dec.SetNarrowRate(static_cast<float>(fs), 3800), static_cast<float>(outRate));
        // 65536 inputs through seven halvings give 512 outputs, fed in four blocks.
        const std::vector<CplxSample> x = Tone(4 * 16384, 1000.0 + k * outRate, fs, amplitude);
        const std::vector<CplxSample> y = CascadeInPieces(dec, x, {16384});
        ASSERT_EQ(y.size(), 512u);
        // The first 64 outputs are skipped as startup, and the RMS over the amplitude is the gain
        // at 1000 Hz at the output rate.
        const double gain = Rms(y, 64) / amplitude;
        if (k == 0)
            EXPECT_NEAR(gain, 1.0, 1e-4);
        else
            EXPECT_LT(20.0 * std::log10(gain), -120.0); // float arithmetic sets the floor
    }
}

} // namespace
