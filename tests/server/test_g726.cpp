#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "server/bitpacker.h"
#include "server/g711.h"
#include "server/g726.h"
#include "support/testpaths.h"

namespace {

QString VectorDir()
{
    return QDir(sharedDir()).filePath(QStringLiteral("vectors/g726"));
}

// A file of 16-bit little-endian words.
bool ReadWords(const QString& path, std::vector<int>& out)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = f.readAll();
    out.clear();
    for (int i = 0; i + 1 < data.size(); i += 2)
        out.push_back(quint8(data[i]) | (quint8(data[i + 1]) << 8));
    return true;
}

// The standard mu-law expansion to 16 bits, written out here: inverted code,
// ((mantissa x 8 + 132) << exponent) - 132, sign from bit 7.
int MuLawExpand(int code)
{
    const int u = ~code & 0xFF;
    const int e = (u >> 4) & 7;
    const int m = u & 15;
    const int mag = (((m << 3) + 132) << e) - 132;
    return (u & 0x80) ? -mag : mag;
}

// Speech-like test signal at 8000 samples/s: a gliding 90..190 Hz pitch with
// twelve harmonics falling 6 dB per octave, two formant-like boosts, a
// syllable envelope of 3 Hz and a little noise; peak about -6 dBFS.
std::vector<qint16> SpeechLike(int n)
{
    std::vector<qint16> s(size_t(n), 0);
    double phase = 0.0;
    unsigned seed = 1;
    for (int i = 0; i < n; i++) {
        const double t = i / 8000.0;
        const double f0 = 140.0 + 50.0 * std::sin(2 * M_PI * 0.7 * t);
        phase += 2 * M_PI * f0 / 8000.0;
        double v = 0.0;
        for (int h = 1; h <= 12; h++) {
            const double fh = h * f0;
            const double formant = 1.0 + 2.0 * std::exp(-std::pow((fh - 700.0) / 200.0, 2))
                                   + 1.5 * std::exp(-std::pow((fh - 1200.0) / 250.0, 2));
            v += formant / h * std::sin(h * phase + 0.3 * h);
        }
        const double env = 0.25 + 0.75 * std::pow(std::sin(M_PI * 3.0 * t), 2);
        seed = seed * 1103515245u + 12345u;
        const double noise = (double((seed >> 8) & 0xFFFF) / 65536.0 - 0.5) * 0.02;
        const long val = std::lround(5500.0 * env * v + 16384.0 * noise);
        s[size_t(i)] = static_cast<qint16>(std::max(-32768L, std::min(32767L, val)));
    }
    return s;
}

} // namespace

// ---- ITU-T reset vectors -------------------------------------------------

struct VectorCase {
    int bits;
    const char* input;
    const char* expected;
};

class G726Vectors : public ::testing::TestWithParam<VectorCase> {};

TEST_P(G726Vectors, EncoderIsBitExact)
{
    const VectorCase& c = GetParam();
    const QString dir = VectorDir();
    std::vector<int> in, want;
    if (!QFile::exists(dir))
        GTEST_SKIP() << "G.726 vectors not found at " << dir.toStdString();
    ASSERT_TRUE(ReadWords(dir + "/" + c.input, in)) << c.input;
    ASSERT_TRUE(ReadWords(dir + "/" + c.expected, want)) << c.expected;
    ASSERT_EQ(in.size(), want.size());
    ASSERT_GT(in.size(), 0u);

    // A coder that has run before must start afresh after Reset().
    CG726 enc(c.bits);
    for (int i = 0; i < 500; i++)
        enc.EncodeSample(static_cast<qint16>((i * 7919) % 30000 - 15000));
    enc.Reset();

    int mismatches = 0;
    for (size_t i = 0; i < in.size(); i++) {
        const int code = enc.EncodeSample(static_cast<qint16>(MuLawExpand(in[i])));
        if (code != want[i] && ++mismatches <= 5)
            ADD_FAILURE() << c.expected << " word " << i << ": got " << code << " want " << want[i];
    }
    EXPECT_EQ(mismatches, 0) << "of " << in.size();
}

INSTANTIATE_TEST_SUITE_P(Reset, G726Vectors,
    ::testing::Values(VectorCase{2, "nrm.m", "rn16fm.i"}, VectorCase{2, "ovr.m", "rv16fm.i"},
                      VectorCase{3, "nrm.m", "rn24fm.i"}, VectorCase{3, "ovr.m", "rv24fm.i"},
                      VectorCase{4, "nrm.m", "rn32fm.i"}, VectorCase{4, "ovr.m", "rv32fm.i"},
                      VectorCase{5, "nrm.m", "rn40fm.i"}, VectorCase{5, "ovr.m", "rv40fm.i"}),
    [](const ::testing::TestParamInfo<VectorCase>& info) {
        return std::string(info.param.expected).substr(0, 4);
    });

// ---- decoder against the encoder's reconstruction ------------------------

class G726Rates : public ::testing::TestWithParam<int> {};

TEST_P(G726Rates, DecoderFollowsEncoderReconstruction)
{
    const int bits = GetParam();
    std::vector<qint16> x = SpeechLike(16000);
    // add a tone burst and a step to exercise tone detection and the limiter
    for (int i = 9000; i < 11000; i++)
        x[size_t(i)] = static_cast<qint16>(std::lround(30000.0 * std::sin(2 * M_PI * 1000.0 * i / 8000.0)));
    for (int i = 11000; i < 11100; i++)
        x[size_t(i)] = i < 11050 ? 32767 : -32768;
    CG726 enc(bits), dec(bits);
    for (size_t i = 0; i < x.size(); i++) {
        const int code = enc.EncodeSample(x[i]);
        ASSERT_GE(code, 0);
        ASSERT_LT(code, 1 << bits);
        ASSERT_EQ(dec.DecodeSample(code), enc.LastOutput()) << "sample " << i;
    }
}

TEST_P(G726Rates, PackedFramesEqualSampleCodes)
{
    const int bits = GetParam();
    const std::vector<qint16> x = SpeechLike(4096);
    CG726 ref(bits);
    std::vector<quint8> codes(x.size());
    std::vector<qint16> recon(x.size());
    for (size_t i = 0; i < x.size(); i++) {
        codes[i] = static_cast<quint8>(ref.EncodeSample(x[i]));
        recon[i] = ref.LastOutput();
    }
    std::vector<quint8> want(x.size());
    const int wantBytes = CBitPacker::Pack(codes.data(), int(codes.size()), bits, want.data());

    // frames of 8 samples fill whole bytes at every code size; uneven frame counts
    CG726 enc(bits);
    std::vector<quint8> got(x.size());
    const int chunks[] = {8, 64, 8 * 37, 1024, 8 * 5};
    int pos = 0, bytes = 0, k = 0;
    while (pos < int(x.size())) {
        const int n = std::min(chunks[k++ % 5], int(x.size()) - pos);
        bytes += enc.Encode(x.data() + pos, n, got.data() + bytes);
        pos += n;
    }
    ASSERT_EQ(bytes, wantBytes);
    for (int i = 0; i < bytes; i++)
        ASSERT_EQ(got[size_t(i)], want[size_t(i)]) << "byte " << i;

    // and a decoder fed the bytes in uneven pieces gives the reconstruction
    CG726 dec(bits);
    std::vector<qint16> out(x.size());
    int done = 0, used = 0;
    const int pieces[] = {bits, 3 * bits, 40 * bits};   // byte counts holding whole codes
    k = 0;
    while (used < bytes) {
        const int nb = std::min(pieces[k++ % 3], bytes - used);
        done += dec.Decode(got.data() + used, nb, out.data() + done, int(out.size()) - done);
        used += nb;
    }
    ASSERT_EQ(done, int(x.size()));
    for (size_t i = 0; i < x.size(); i++)
        ASSERT_EQ(out[i], recon[i]) << "sample " << i;
}

TEST_P(G726Rates, RoundTripSnr)
{
    const int bits = GetParam();
    const std::vector<qint16> x = SpeechLike(40000);
    CG726 enc(bits), dec(bits);
    double sig = 0.0, err = 0.0;
    for (size_t i = 0; i < x.size(); i++) {
        const qint16 y = dec.DecodeSample(enc.EncodeSample(x[i]));
        if (i >= 800) {   // after the first 100 ms of adaptation
            sig += double(x[i]) * x[i];
            err += double(x[i] - y) * (x[i] - y);
        }
    }
    const double snr = 10.0 * std::log10(sig / err);
    std::printf("[ SNR      ] G.726 %d bits (%d kbit/s): %.1f dB\n", bits, bits * 8, snr);
    // about 6 dB per bit above a modest floor; bounds leave room below the
    // usual figures for speech
    const double floorDb[6] = {0, 0, 8.0, 13.0, 18.0, 23.0};
    EXPECT_GT(snr, floorDb[bits]);
}

TEST_P(G726Rates, FrameOfTheStreamFormat)
{
    const int bits = GetParam();
    const int frame = bits == 5 ? 768 : bits == 4 ? 1024 : bits == 3 ? 1280 : 2048;
    const int payload = bits == 4 || bits == 2 ? 512 : 480;
    const std::vector<qint16> x = SpeechLike(frame);
    CG726 enc(bits);
    std::vector<quint8> bytes(size_t(payload) + 8, 0xEE);
    ASSERT_EQ(enc.Encode(x.data(), frame, bytes.data()), payload);
    EXPECT_EQ(bytes[size_t(payload)], 0xEE);
    CG726 dec(bits);
    std::vector<qint16> out(static_cast<size_t>(frame) + 8);
    EXPECT_EQ(dec.Decode(bytes.data(), payload, out.data(), int(out.size())), frame);
}

INSTANTIATE_TEST_SUITE_P(Bits, G726Rates, ::testing::Values(2, 3, 4, 5));

// ---- first decoded sample from the initial state --------------------------

struct FirstSampleRow {
    int bits;
    int code;
    int out;   // 4 x antilog(DQLN + Y/4) with Y = 544 and every coefficient 0
};

// Y/4 = 136. 2 bits: DQLN 116 -> 252 = 2^1 x 1.97 -> 3; 365 -> 501 -> 15.
// 3 bits: 373 -> 509 -> 15. 4 bits: 4 -> 140 -> 2; 425 -> 561 -> 22; code 15
// is the zero level. 5 bits: 566 -> 702 -> 47.
const FirstSampleRow kFirstRows[] = {
    {2, 0, 12},  {2, 1, 60},   {2, 2, -60},  {2, 3, -12},
    {3, 3, 60},  {3, 4, -60},  {3, 7, 0},
    {4, 1, 8},   {4, 7, 88},   {4, 8, -88},  {4, 15, 0},
    {5, 15, 188}, {5, 16, -188}, {5, 31, 0},
};

TEST(G726, FirstDecodedSample)
{
    for (const FirstSampleRow& r : kFirstRows) {
        SCOPED_TRACE(testing::Message() << r.bits << " bits, code " << r.code);
        CG726 dec(r.bits);
        EXPECT_EQ(dec.DecodeSample(r.code), r.out);
    }
}

TEST(G726, DecoderOutputIsLimitedTo14Bits)
{
    // the largest positive code over and over drives the reconstruction far
    // beyond 14 bits; the output must stop at 8191 x 4
    for (int bits = 2; bits <= 5; bits++) {
        CG726 dec(bits);
        const int top = (1 << (bits - 1)) - 1;
        int peak = 0;
        for (int i = 0; i < 400; i++) {
            const int y = dec.DecodeSample(top);
            ASSERT_LE(y, 32764);
            ASSERT_GE(y, -32768);
            ASSERT_EQ(y % 4, 0);
            peak = std::max(peak, y);
        }
        EXPECT_EQ(peak, 32764) << bits << " bits";
    }
}

TEST(G726, SetCodeSizeIgnoresInvalidValues)
{
    CG726 c(3);
    EXPECT_EQ(c.CodeSize(), 3);
    c.SetCodeSize(6);
    c.SetCodeSize(1);
    EXPECT_EQ(c.CodeSize(), 3);
    c.SetCodeSize(5);
    EXPECT_EQ(c.CodeSize(), 5);
    EXPECT_EQ(c.PackedBytes(768), 480);
    EXPECT_EQ(c.CodesIn(480), 768);
}
