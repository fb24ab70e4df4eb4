#include "signalgenerator.h"
#include <QFile>
#include <cmath>

#include "dsp/varicode.h"

namespace {

// Sine over one turn in 4096 steps, with the slope to the next step, so that a
// 32-bit phase gives sin() by linear interpolation: the error is below 3e-7 of
// full scale (about -130 dB), far under any noise floor the simulator is asked
// for, while both tables together stay inside the L1 cache.
constexpr int SIN_BITS = 12;
constexpr int SIN_SIZE = 1 << SIN_BITS;
constexpr int FRAC_BITS = 32 - SIN_BITS;
constexpr float FRAC_SCALE = 1.0f / float(1u << FRAC_BITS);
constexpr quint32 QUARTER_TURN = 0x40000000u;

// Gaussian values of unit variance, picked at random per sample: cheaper than
// Box-Muller at two million samples a second, and white enough for a noise floor.
constexpr int GAUSS_BITS = 16;
constexpr int GAUSS_SIZE = 1 << GAUSS_BITS;

struct Tables {
    float sinVal[SIN_SIZE];
    float sinSlope[SIN_SIZE];
    float gauss[GAUSS_SIZE];

    Tables()
    {
        for (int k = 0; k < SIN_SIZE; k++) {
            const double a0 = 2.0 * M_PI * k / SIN_SIZE;
            const double a1 = 2.0 * M_PI * (k + 1) / SIN_SIZE;
            sinVal[k] = float(std::sin(a0));
            sinSlope[k] = float(std::sin(a1) - std::sin(a0));
        }
        // Box-Muller once, from a fixed-seed generator, so runs repeat.
        quint32 s = 0x9E3779B9u;
        auto uniform = [&s]() {
            s ^= s << 13;
            s ^= s >> 17;
            s ^= s << 5;
            return (double(s) + 1.0) / 4294967297.0;  // (0, 1)
        };
        for (int k = 0; k < GAUSS_SIZE; k += 2) {
            const double r = std::sqrt(-2.0 * std::log(uniform()));
            const double a = 2.0 * M_PI * uniform();
            gauss[k] = float(r * std::cos(a));
            gauss[k + 1] = float(r * std::sin(a));
        }
    }
};

const Tables& tables()
{
    static const Tables t;
    return t;
}

inline float sinOf(const Tables& t, quint32 phase)
{
    const quint32 k = phase >> FRAC_BITS;
    const float frac = float(phase & ((1u << FRAC_BITS) - 1)) * FRAC_SCALE;
    return t.sinVal[k] + frac * t.sinSlope[k];
}

inline float cosOf(const Tables& t, quint32 phase) { return sinOf(t, phase + QUARTER_TURN); }

// Phase step for a frequency: one turn is 2^32. Negative frequencies wrap,
// which is exactly a step backwards.
quint32 phaseStep(double hz, double rate)
{
    const double turns = hz / rate;
    return quint32(qint64(std::llround((turns - std::floor(turns)) * 4294967296.0)));
}

double fromDb(double dbfs) { return std::pow(10.0, dbfs / 20.0); }

}  // namespace

CSignalGenerator::CSignalGenerator()
{
    tables();  // build the tables now rather than on the first datagram
    Configure(m_Settings);
}

bool CSignalGenerator::ParseKind(const QString& text, Settings& settings)
{
    static const struct {
        const char* name;
        Kind kind;
    } names[] = {
        {"carrier", Carrier}, {"am", Am},   {"nfm", Nfm},     {"wfm", Wfm},
        {"usb", Usb},         {"lsb", Lsb}, {"noise", Noise},   {"psk31", Psk31},
        {"psk63", Psk63},
    };
    const QString t = text.trimmed();
    if (t.startsWith(QLatin1String("file:"))) {
        const QString path = t.mid(5);
        if (path.isEmpty())
            return false;
        settings.kind = File;
        settings.path = path;
        return true;
    }
    for (const auto& n : names) {
        if (t.compare(QLatin1String(n.name), Qt::CaseInsensitive) == 0) {
            settings.kind = n.kind;
            return true;
        }
    }
    return false;
}

QString CSignalGenerator::KindName(Kind kind)
{
    switch (kind) {
    case Carrier: return "carrier";
    case Am: return "am";
    case Nfm: return "nfm";
    case Wfm: return "wfm";
    case Usb: return "usb";
    case Lsb: return "lsb";
    case Noise: return "noise";
    case File: return "file";
    case Psk31: return "psk31";
    case Psk63: return "psk63";
    }
    return "?";
}

bool CSignalGenerator::Configure(const Settings& settings, QString* error)
{
    QVector<qint16> file;
    if (settings.kind == File) {
        QFile f(settings.path);
        if (!f.open(QIODevice::ReadOnly)) {
            if (error)
                *error = QString("cannot open %1: %2").arg(settings.path, f.errorString());
            return false;
        }
        const QByteArray raw = f.readAll();
        const int pairs = raw.size() / 4;
        if (pairs == 0) {
            if (error)
                *error = QString("%1 holds no complete I/Q pair").arg(settings.path);
            return false;
        }
        file.resize(pairs * 2);
        const auto* p = reinterpret_cast<const quint8*>(raw.constData());
        for (int k = 0; k < pairs * 2; k++)
            file[k] = qint16(quint16(p[2 * k] | (p[2 * k + 1] << 8)));  // little-endian
    }
    m_Settings = settings;
    m_File = file;
    m_Baud = settings.kind == Psk63 ? 62.5 : 31.25;
    m_PskBits = (settings.kind == Psk31 || settings.kind == Psk63) ? PskBits(settings.text, m_Baud)
                                                                   : QVector<quint8>();
    m_Amplitude = float(FULL_SCALE * fromDb(settings.levelDbfs));
    m_NoiseRms = settings.noiseDbfs <= -300.0 ? 0.0f : float(FULL_SCALE * fromDb(settings.noiseDbfs));
    UpdateIncrements();
    Reset();
    return true;
}

void CSignalGenerator::SetSampleRate(double rate)
{
    if (rate <= 0.0 || rate == m_SampleRate)
        return;
    m_SampleRate = rate;
    UpdateIncrements();
}

void CSignalGenerator::UpdateIncrements()
{
    const Settings& s = m_Settings;
    double carrier = s.offset;
    if (s.kind == Usb)
        carrier = s.offset + s.tone;
    else if (s.kind == Lsb)
        carrier = s.offset - s.tone;
    m_CarrierInc = phaseStep(carrier, m_SampleRate);
    m_ToneInc = phaseStep(s.tone, m_SampleRate);
    double dev = s.deviation;
    if (dev <= 0.0)
        dev = s.kind == Wfm ? 75000.0 : 2500.0;
    m_DevScale = float(dev / m_SampleRate * 4294967296.0);
    m_BitStep = m_Baud / m_SampleRate;
}

QVector<quint8> CSignalGenerator::PskBits(const QString& text, double baud)
{
    // Two seconds of idle reversals let a receiver find the clock and the
    // carrier; each character is its Varicode word and two 0 bits; a second
    // of steady carrier closes the cycle.
    QVector<quint8> bits(int(2.0 * baud), quint8(0));
    const QByteArray latin = text.toLatin1();
    for (char c : latin) {
        const CVaricode::Word w = CVaricode::Encode(quint8(c));
        if (quint8(c) == 0 || w.length == 0)
            continue;
        for (int b = w.length - 1; b >= 0; b--)
            bits.append(quint8((w.bits >> b) & 1u));
        bits.append(0);
        bits.append(0);
    }
    bits.append(QVector<quint8>(int(baud), quint8(1)));
    return bits;
}

void CSignalGenerator::Reset()
{
    m_CarrierPhase = 0;
    m_TonePhase = 0;
    m_Rng = 0x12345678u;
    m_FilePos = 0;
    m_PskBit = 0;
    m_PskFrac = 0.0;
    m_PskSign = 1.0f;
}

int CSignalGenerator::Generate(int n, float* iq)
{
    const Tables& t = tables();
    const float amp = m_Amplitude;
    quint32 cp = m_CarrierPhase;
    quint32 tp = m_TonePhase;
    const quint32 cinc = m_CarrierInc;
    const quint32 tinc = m_ToneInc;

    switch (m_Settings.kind) {
    case Carrier:
    case Usb:
    case Lsb:
        // One complex tone: the SSB signal of a single audio tone is exactly that.
        for (int k = 0; k < n; k++) {
            iq[2 * k] = amp * cosOf(t, cp);
            iq[2 * k + 1] = amp * sinOf(t, cp);
            cp += cinc;
        }
        break;
    case Am: {
        const float depth = float(qBound(0.0, m_Settings.amDepth, 1.0));
        for (int k = 0; k < n; k++) {
            const float env = amp * (1.0f + depth * cosOf(t, tp));
            iq[2 * k] = env * cosOf(t, cp);
            iq[2 * k + 1] = env * sinOf(t, cp);
            cp += cinc;
            tp += tinc;
        }
        break;
    }
    case Nfm:
    case Wfm: {
        // Instantaneous frequency offset + dev * cos(tone): the phase is its sum.
        const float dev = m_DevScale;
        for (int k = 0; k < n; k++) {
            iq[2 * k] = amp * cosOf(t, cp);
            iq[2 * k + 1] = amp * sinOf(t, cp);
            cp += cinc + quint32(qint64(dev * cosOf(t, tp)));
            tp += tinc;
        }
        break;
    }
    case Noise:
        // The floor joins the signal's own noise in one draw, so the stream
        // does not depend on how many samples each call asks for.
        for (int k = 0; k < 2 * n; k++)
            iq[k] = 0.0f;
        AddNoise(n, iq, std::sqrt(amp * amp + m_NoiseRms * m_NoiseRms));
        return n;
    case File: {
        // Signed 16-bit values land on the top 16 of the 24 bits, so the
        // receiving side, which divides by 256, gets the file's values back.
        const qint16* src = m_File.constData();
        const int pairs = m_File.size() / 2;
        int pos = m_FilePos;
        for (int k = 0; k < n; k++) {
            iq[2 * k] = float(src[2 * pos]) * 256.0f;
            iq[2 * k + 1] = float(src[2 * pos + 1]) * 256.0f;
            if (++pos == pairs)
                pos = 0;
        }
        m_FilePos = pos;
        break;
    }
    case Psk31:
    case Psk63:
        GeneratePsk(n, iq);
        cp = m_CarrierPhase;
        break;
    }
    m_CarrierPhase = cp;
    m_TonePhase = tp;

    if (m_NoiseRms > 0.0f)
        AddNoise(n, iq, m_NoiseRms);
    return n;
}

void CSignalGenerator::GeneratePsk(int n, float* iq)
{
    // Standard BPSK: a 0 bit reverses the phase, the amplitude following a
    // cosine through zero over the bit; a 1 bit keeps phase and full amplitude.
    const Tables& t = tables();
    const float amp = m_Amplitude;
    const quint32 cinc = m_CarrierInc;
    const double step = m_BitStep;
    const int count = m_PskBits.size();
    const quint8* bits = m_PskBits.constData();
    quint32 cp = m_CarrierPhase;
    int bit = m_PskBit;
    double frac = m_PskFrac;
    float sign = m_PskSign;
    for (int k = 0; k < n; k++) {
        const float env = bits[bit] == 0 ? sign * float(std::cos(M_PI * frac)) : sign;
        iq[2 * k] = amp * env * cosOf(t, cp);
        iq[2 * k + 1] = amp * env * sinOf(t, cp);
        cp += cinc;
        frac += step;
        if (frac >= 1.0) {
            frac -= 1.0;
            if (bits[bit] == 0)
                sign = -sign;
            if (++bit == count)
                bit = 0;
        }
    }
    m_CarrierPhase = cp;
    m_PskBit = bit;
    m_PskFrac = frac;
    m_PskSign = sign;
}

void CSignalGenerator::AddNoise(int n, float* iq, float rms)
{
    // rms is that of the complex sample: each part carries half the power.
    const float scale = rms * float(M_SQRT1_2);
    const float* g = tables().gauss;
    quint32 s = m_Rng;
    for (int k = 0; k < n; k++) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        iq[2 * k] += scale * g[s >> GAUSS_BITS];
        iq[2 * k + 1] += scale * g[s & (GAUSS_SIZE - 1)];
    }
    m_Rng = s;
}
