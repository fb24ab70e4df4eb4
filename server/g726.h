#pragma once

#include <QtGlobal>

struct G726Tables;

// ITU-T G.726 ADPCM at 16, 24, 32 or 40 kbit/s (2, 3, 4 or 5 bits per
// sample) with linear input and output, in the Recommendation's fixed-point
// arithmetic: adaptive quantizer, scale factor adaptation with speed control,
// tone and transition detection, two-pole six-zero predictor.
//
// One object is one coder state; use it either as an encoder or as a
// decoder. The encoder takes 16-bit samples and shifts each arithmetically
// right by 2 (14-bit linear); the decoder returns the reconstructed 14-bit
// signal clamped to -8192..8191 and shifted left by 2. The encoder computes
// the same reconstruction, so LastOutput() after EncodeSample() equals what a
// decoder in step returns for that code.
//
// Codes carry the sign in their top bit; a negative difference is sent as the
// one's complement of its magnitude index. Encode()/Decode() pack and unpack
// codes with CBitPacker (least significant bit first).
class CG726 {
public:
    explicit CG726(int codeSize = 4);

    // bits: 2..5 (other values are ignored). Does not reset the state.
    void SetCodeSize(int bits);
    int CodeSize() const { return m_CodeSize; }

    // Back to the Recommendation's initial state.
    void Reset();

    // One sample -> one code (0 .. 2^bits - 1).
    int EncodeSample(qint16 x);
    // One code -> one 16-bit sample.
    qint16 DecodeSample(int code);
    // The reconstruction of the last sample coded or decoded.
    qint16 LastOutput() const { return m_LastOut; }

    // Codes n samples and packs them; out must hold PackedBytes(n) bytes.
    // Returns the bytes written.
    int Encode(const qint16* in, int n, quint8* out);
    // Unpacks and decodes the codes in nbytes bytes, stopping when fewer bits
    // remain than one code needs or when maxOut samples are written. Returns
    // the samples written.
    int Decode(const quint8* in, int nbytes, qint16* out, int maxOut);

    int PackedBytes(int n) const { return n > 0 ? (n * m_CodeSize + 7) / 8 : 0; }
    int CodesIn(int nbytes) const { return nbytes > 0 ? nbytes * 8 / m_CodeSize : 0; }

private:
    // per-sample steps, names after the Recommendation's blocks
    void Predict();                   // FMULT, ACCUM, MIX: m_Se, m_Sez, m_Y
    int Quantize(int sl) const;       // SUBTA, LOG, SUBTB, QUAN
    void Update(int code);            // decoder half and all adaptation

    // configuration
    int m_CodeSize;                   // bits per code, 2..5
    const G726Tables* m_pTab;  // quantizer tables of the rate

    // state (names of the Recommendation's variables)
    int m_A[2];           // A1, A2: pole coefficients, 16-bit two's complement
    int m_B[6];           // B1..B6: zero coefficients, 16-bit two's complement
    int m_Dq[6];          // DQ1..DQ6: past quantized differences, 11-bit float
    int m_Sr[2];          // SR1, SR2: past reconstructed signal, 11-bit float
    int m_Yu;             // fast scale factor, 544..5120
    int m_Yl;             // slow scale factor, 19 bits
    int m_Dms;            // short-term average of F(I), 12 bits
    int m_Dml;            // long-term average of F(I), 14 bits
    int m_Ap;             // speed control, 10 bits
    int m_Pk[2];          // PK1, PK2: signs of past DQ + SEZ
    int m_Td;             // tone detected
    qint16 m_LastOut;     // last reconstruction, 16-bit scale

    // values of the current sample, set by Predict()
    int m_Se;             // signal estimate, 15-bit
    int m_Sez;            // zero-section estimate, 15-bit
    int m_Y;              // mixed scale factor, 13-bit
};
