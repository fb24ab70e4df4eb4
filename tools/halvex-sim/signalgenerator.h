#pragma once
#include <QString>
#include <QVector>
#include <QtGlobal>

// Test signal of the simulated receiver: complex baseband samples around the
// tuned centre, on the scale of the receiver's signed 24-bit converter
// (full scale 8388607). Plain class, no Qt event loop needed, so it can be
// driven from a test as well as from the streamer.
//
// New signal kinds are added by extending Kind, ParseKind() and Generate().
class CSignalGenerator
{
public:
    enum Kind {
        Carrier,  // unmodulated carrier at the offset
        Am,       // carrier at the offset, amplitude modulated by the tone
        Nfm,      // narrow FM: the tone deviates the carrier by the deviation
        Wfm,      // wideband FM, same with a broadcast deviation
        Usb,      // suppressed-carrier upper sideband: a complex tone at offset + tone
        Lsb,      // lower sideband: a complex tone at offset - tone
        Noise,    // complex Gaussian noise only, at the level
        File,     // raw I/Q from a file, looped
        Psk31,    // BPSK31 text at the offset: idle reversals, the text, steady carrier, repeated
        Psk63,    // the same at 62.5 baud
    };

    struct Settings {
        Kind kind = Carrier;
        QString path;              // File: interleaved signed 16-bit LE I,Q pairs
        double offset = 0.0;       // Hz from the tuned centre, may be negative
        double tone = 1000.0;      // Hz, modulating tone (AM, FM, SSB)
        double levelDbfs = -20.0;  // carrier (or noise) amplitude re full scale
        double noiseDbfs = -100.0; // rms of the added complex noise; <= -300: none
        double amDepth = 0.5;      // 0..1
        double deviation = 0.0;    // Hz peak; 0 picks 2500 (NFM) or 75000 (WFM)
        QString text = QStringLiteral("CQ CQ de HALVEX SIM pse k\r\n");  // PSK: Latin-1 text
    };

    static constexpr float FULL_SCALE = 8388607.0f;  // largest 24-bit value

    CSignalGenerator();

    // Parses the --signal value: "am", "nfm", "psk31", ..., or "file:PATH".
    // Returns false (and leaves the settings alone) when the name is unknown.
    static bool ParseKind(const QString& text, Settings& settings);
    static QString KindName(Kind kind);

    // Loads the file for File; returns false with a reason in error.
    bool Configure(const Settings& settings, QString* error = nullptr);
    void SetSampleRate(double rate);  // samples/s; recomputes the increments
    void Reset();                     // all phases and the file position to 0

    // Writes n complex samples as interleaved I,Q floats (2n values) on the
    // 24-bit scale, not yet limited. Returns n.
    int Generate(int n, float* iq);

    const Settings& GetSettings() const { return m_Settings; }
    double SampleRate() const { return m_SampleRate; }

private:
    void UpdateIncrements();
    void AddNoise(int n, float* iq, float rms);
    void GeneratePsk(int n, float* iq);
    static QVector<quint8> PskBits(const QString& text, double baud);

    // configuration
    Settings m_Settings;
    double m_SampleRate = 240000.0;  // samples/s
    float m_Amplitude = 0.0f;        // carrier peak, 24-bit units
    float m_NoiseRms = 0.0f;         // per complex sample, 24-bit units (0: off)
    quint32 m_CarrierInc = 0;        // phase step of the carrier, 2^32 = one turn
    quint32 m_ToneInc = 0;           // phase step of the modulating tone
    float m_DevScale = 0.0f;         // FM: deviation as phase step per unit of cos
    QVector<qint16> m_File;          // File: I,Q pairs
    double m_Baud = 31.25;           // PSK: symbols/s
    double m_BitStep = 0.0;          // PSK: bits per sample
    QVector<quint8> m_PskBits;       // PSK: one cycle of bits (0: phase reversal)

    // state
    quint32 m_CarrierPhase = 0;
    quint32 m_TonePhase = 0;
    quint32 m_Rng = 0x12345678u;     // xorshift32, never 0
    int m_FilePos = 0;               // index of the next pair
    int m_PskBit = 0;                // PSK: index of the bit being sent
    double m_PskFrac = 0.0;          // PSK: position inside it, 0..1
    float m_PskSign = 1.0f;          // PSK: carrier polarity at the start of the bit
};
