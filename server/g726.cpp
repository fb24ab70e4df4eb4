#include "server/g726.h"

#include <cstdlib>

#include "server/bitpacker.h"

// Quantizer tables of one rate, indexed by the magnitude index |I|.
struct G726Tables {
    int levels;           // number of magnitude indexes, 2^(bits-1)
    int thresholds[15];   // QUAN: |I| = count of thresholds <= DLN
    int dqln[16];         // RECONST: log of the reconstruction level, 1/128 units
    int w[16];            // FUNCTW: scale factor multiplier, 1/16 units
    int f[16];            // FUNCTF: speed control input
};

namespace {

const G726Tables s_Tab16 = {
    2,
    {261},
    {116, 365},
    {-22, 439},
    {0, 7}};

const G726Tables s_Tab24 = {
    4,
    {8, 218, 331},
    {-2048, 135, 273, 373},
    {-4, 30, 137, 582},
    {0, 1, 2, 7}};

const G726Tables s_Tab32 = {
    8,
    {-124, 80, 178, 246, 300, 349, 400},
    {-2048, 4, 135, 213, 273, 323, 373, 425},
    {-12, 18, 41, 64, 112, 198, 355, 1122},
    {0, 0, 0, 1, 1, 1, 3, 7}};

const G726Tables s_Tab40 = {
    16,
    {-122, -16, 68, 139, 198, 250, 298, 339, 378, 413, 445, 475, 502, 528, 553},
    {-2048, -66, 28, 104, 169, 224, 274, 318, 358, 395, 429, 459, 488, 514, 539, 566},
    {14, 14, 24, 39, 40, 41, 58, 100, 141, 179, 219, 280, 358, 440, 529, 696},
    {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 3, 4, 5, 6, 6}};

const G726Tables* TablesFor(int bits)
{
    switch (bits) {
    case 2: return &s_Tab16;
    case 3: return &s_Tab24;
    case 5: return &s_Tab40;
    default: return &s_Tab32;
    }
}

// Number of significant bits of a non-negative value (0 for 0).
inline int BitLength(int v)
{
    return v ? 32 - __builtin_clz(static_cast<unsigned>(v)) : 0;
}

inline int Clamp(int v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// Wraps to 16-bit two's complement, as the Recommendation's modulo-2^16 sums.
inline int Wrap16(int v)
{
    return static_cast<qint16>(static_cast<quint16>(v));
}

// Magnitude (15 bits) to the 11-bit floating point format: sign, 4-bit
// exponent, 6-bit mantissa (FLOAT_A, FLOAT_B).
inline int ToFloat(int sign, int mag)
{
    const int exp = BitLength(mag);
    const int mant = mag ? (mag << 6) >> exp : 32;
    return (sign << 10) + (exp << 6) + mant;
}

// FMULT: a 16-bit coefficient times an 11-bit float value.
inline int Fmult(int an, int srn)
{
    const int anS = an < 0;
    const int anMag = anS ? (-(an >> 2)) & 8191 : an >> 2;
    const int anExp = BitLength(anMag);
    const int anMant = anMag ? (anMag << 6) >> anExp : 32;
    const int srS = srn >> 10;
    const int srExp = (srn >> 6) & 15;
    const int srMant = srn & 63;
    const int wMant = (srMant * anMant + 48) >> 4;
    const int wExp = srExp + anExp;
    // WAnMANT x 2^(WAnEXP - 19), limited to 15 bits
    const int wMag = wExp >= 19 ? (wMant << (wExp - 19)) & 32767 : wMant >> (19 - wExp);
    return (srS ^ anS) ? -wMag : wMag;
}

} // namespace

CG726::CG726(int codeSize)
    : m_CodeSize(4)
    , m_pTab(&s_Tab32)
{
    SetCodeSize(codeSize);
    Reset();
}

void CG726::SetCodeSize(int bits)
{
    if (bits < 2 || bits > 5 || bits == m_CodeSize)
        return;
    m_CodeSize = bits;
    m_pTab = TablesFor(bits);
}

void CG726::Reset()
{
    m_A[0] = m_A[1] = 0;
    for (int n = 0; n < 6; n++) {
        m_B[n] = 0;
        m_Dq[n] = 32;      // float zero: exponent 0, mantissa 1.0
    }
    m_Sr[0] = m_Sr[1] = 32;
    m_Yu = 544;
    m_Yl = 34816;
    m_Dms = 0;
    m_Dml = 0;
    m_Ap = 0;
    m_Pk[0] = m_Pk[1] = 0;
    m_Td = 0;
    m_LastOut = 0;
    m_Se = m_Sez = 0;
    m_Y = 544;
}

void CG726::Predict()
{
    // FMULT and ACCUM: zero section, then the two poles, modulo 2^16
    int sezi = 0;
    for (int n = 0; n < 6; n++)
        sezi += Fmult(m_B[n], m_Dq[n]);
    sezi = Wrap16(sezi);
    const int sei = Wrap16(sezi + Fmult(m_A[1], m_Sr[1]) + Fmult(m_A[0], m_Sr[0]));
    m_Sez = sezi >> 1;
    m_Se = sei >> 1;

    // LIMA and MIX: the scale factor between the fast and the slow one
    const int al = m_Ap >= 256 ? 64 : m_Ap >> 2;
    const int ylShort = m_Yl >> 6;
    const int dif = m_Yu - ylShort;
    const int prodm = (std::abs(dif) * al) >> 6;
    m_Y = ylShort + (dif < 0 ? -prodm : prodm);
}

int CG726::Quantize(int sl) const
{
    // SUBTA and LOG: difference signal to log2 magnitude, 4.7 format
    const int d = sl - m_Se;
    const int dqm = std::abs(d);
    const int exp = dqm ? BitLength(dqm) - 1 : 0;
    const int mant = ((dqm << 7) >> exp) & 127;
    const int dl = (exp << 7) + mant;
    // SUBTB: normalise by the scale factor
    const int dln = dl - (m_Y >> 2);
    // QUAN
    const G726Tables& t = *m_pTab;
    int i = 0;
    while (i < t.levels - 1 && dln >= t.thresholds[i])
        i++;
    const int mask = (1 << m_CodeSize) - 1;
    if (d < 0)
        return mask - i;                 // one's complement of the index
    if (i == 0 && m_CodeSize > 2)
        return mask;                     // zero level of a non-negative difference
    return i;
}

void CG726::Update(int code)
{
    const G726Tables& t = *m_pTab;
    const int mask = (1 << m_CodeSize) - 1;
    const int dqs = code >> (m_CodeSize - 1);
    const int mag = dqs ? mask - code : code;
    const int y = m_Y;

    // RECONST, ADDA, ANTILOG: quantized difference, sign and magnitude
    const int dql = t.dqln[mag] + (y >> 2);
    int dqmag = 0;
    if (dql >= 0) {
        const int dex = (dql >> 7) & 15;
        const int dqt = 128 + (dql & 127);
        dqmag = (dqt << 7) >> (14 - dex);
    }
    const int dq = dqs ? -dqmag : dqmag;

    // FUNCTW, FILTD, LIMB: fast scale factor
    const int wi = t.w[mag];
    int yu = y + ((wi * 32 - y) >> 5);
    yu = Clamp(yu, 544, 5120);

    // TRANS: a transition out of a tone (uses the previous slow scale factor)
    const int ylint = m_Yl >> 15;
    const int ylfrac = (m_Yl >> 10) & 31;
    const int thr1 = (32 + ylfrac) << ylint;
    const int thr2 = ylint > 9 ? 31 << 10 : thr1;
    const int dqthr = (thr2 + (thr2 >> 1)) >> 1;
    const bool tr = m_Td && dqmag > dqthr;

    // FILTE: slow scale factor
    m_Yl = m_Yl + yu + ((-m_Yl) >> 6);
    m_Yu = yu;

    // ADDB, ADDC: reconstructed signal and the sign of the zero-section sum
    const int sr = Wrap16(dq + m_Se);
    const int dqsez = Wrap16(dq + m_Sez);
    const int pk0 = dqsez < 0;
    const bool sigpk = dqsez == 0;

    // UPA2, LIMC: second pole
    const int a1 = m_A[0];
    const int a2 = m_A[1];
    int uga2 = 0;
    if (!sigpk) {
        const int fa1 = 4 * Clamp(a1, -8191, 8191);
        const int fa = (pk0 ^ m_Pk[0]) ? fa1 : -fa1;
        uga2 = (((pk0 ^ m_Pk[1]) ? -16384 : 16384) + fa) >> 7;
    }
    const int a2p = Clamp(a2 + uga2 - (a2 >> 7), -12288, 12288);

    // UPA1, LIMD: first pole, limited by the second
    int uga1 = 0;
    if (!sigpk)
        uga1 = (pk0 ^ m_Pk[0]) ? -192 : 192;
    const int a1p = Clamp(a1 + uga1 - (a1 >> 8), a2p - 15360, 15360 - a2p);

    // UPB: zero coefficients; the 40 kbit/s coder leaks more slowly
    const int leak = m_CodeSize == 5 ? 9 : 8;
    int bp[6];
    for (int n = 0; n < 6; n++) {
        int ugb = 0;
        if (dqmag)
            ugb = (dqs ^ (m_Dq[n] >> 10)) ? -128 : 128;
        bp[n] = Wrap16(m_B[n] + ugb - (m_B[n] >> leak));
    }

    // TONE
    const int tdp = a2p < -11776;

    // FUNCTF, FILTA, FILTB, SUBTC, FILTC: adaptation speed control
    const int fi = t.f[mag];
    m_Dms += ((fi << 9) - m_Dms) >> 5;
    m_Dml += ((fi << 11) - m_Dml) >> 7;
    const int difm = std::abs((m_Dms << 2) - m_Dml);
    const int ax = (y >= 1536 && difm < (m_Dml >> 3) && !tdp) ? 0 : 1;
    const int app = m_Ap + (((ax << 9) - m_Ap) >> 4);

    // TRIGB: a transition resets the predictor and speeds adaptation up
    if (tr) {
        m_A[0] = m_A[1] = 0;
        for (int n = 0; n < 6; n++)
            m_B[n] = 0;
        m_Td = 0;
        m_Ap = 256;
    } else {
        m_A[0] = a1p;
        m_A[1] = a2p;
        for (int n = 0; n < 6; n++)
            m_B[n] = bp[n];
        m_Td = tdp;
        m_Ap = app;
    }

    // FLOAT_A, FLOAT_B and the delay lines
    for (int n = 5; n > 0; n--)
        m_Dq[n] = m_Dq[n - 1];
    m_Dq[0] = ToFloat(dqs, dqmag);
    m_Sr[1] = m_Sr[0];
    m_Sr[0] = sr < 0 ? ToFloat(1, (-sr) & 32767) : ToFloat(0, sr);
    m_Pk[1] = m_Pk[0];
    m_Pk[0] = pk0;

    m_LastOut = static_cast<qint16>(Clamp(sr, -8192, 8191) * 4);
}

int CG726::EncodeSample(qint16 x)
{
    Predict();
    const int code = Quantize(x >> 2);
    Update(code);
    return code;
}

qint16 CG726::DecodeSample(int code)
{
    Predict();
    Update(code & ((1 << m_CodeSize) - 1));
    return m_LastOut;
}

int CG726::Encode(const qint16* in, int n, quint8* out)
{
    CBitPacker packer(out, m_CodeSize);
    for (int i = 0; i < n; i++)
        packer.Put(static_cast<unsigned>(EncodeSample(in[i])));
    return packer.Finish();
}

int CG726::Decode(const quint8* in, int nbytes, qint16* out, int maxOut)
{
    const int bits = m_CodeSize;
    const unsigned mask = (1u << bits) - 1u;
    unsigned acc = 0;
    int fill = 0;
    int pos = 0;
    int n = 0;
    while (n < maxOut) {
        if (fill < bits) {
            if (pos >= nbytes)
                break;
            acc |= static_cast<unsigned>(in[pos++]) << fill;
            fill += 8;
        }
        out[n++] = DecodeSample(static_cast<int>(acc & mask));
        acc >>= bits;
        fill -= bits;
    }
    return n;
}
