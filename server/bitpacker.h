#pragma once

#include <QtGlobal>

// Packs codes of 2 to 8 bits into bytes, least significant bit first: the
// first code takes the lowest bits of the first byte, each following code
// starts at the next free bit, and a code that does not fit in the rest of a
// byte continues in the low bits of the next one. For 4 bits a byte is
// c0 + 16 * c1; for 2 bits c0 + 4 * c1 + 16 * c2 + 64 * c3.
//
// Streaming use: construct on the output buffer, Put() each code, Finish().
class CBitPacker {
public:
    // out: room for PackedBytes(codes, bits) bytes; bits: 1..8.
    CBitPacker(quint8* out, int bits) : m_pOut(out), m_Bits(bits) {}

    // Appends the low 'bits' bits of code.
    void Put(unsigned code)
    {
        m_Acc |= (code & ((1u << m_Bits) - 1u)) << m_Fill;
        m_Fill += m_Bits;
        if (m_Fill >= 8) {
            m_pOut[m_Bytes++] = static_cast<quint8>(m_Acc);
            m_Acc >>= 8;
            m_Fill -= 8;
        }
    }
    // Writes a partly filled last byte (unused high bits 0); returns the
    // number of bytes written in all.
    int Finish()
    {
        if (m_Fill > 0) {
            m_pOut[m_Bytes++] = static_cast<quint8>(m_Acc);
            m_Acc = 0;
            m_Fill = 0;
        }
        return m_Bytes;
    }

    // Bytes that n codes of 'bits' bits occupy (a partial byte counts).
    static int PackedBytes(int n, int bits) { return n > 0 ? (n * bits + 7) / 8 : 0; }
    // Whole codes that nbytes bytes hold.
    static int CodesIn(int nbytes, int bits) { return nbytes > 0 ? (nbytes * 8) / bits : 0; }

    // Packs n codes; returns the bytes written.
    static int Pack(const quint8* codes, int n, int bits, quint8* out);
    // Unpacks codes until fewer bits remain than one code needs or maxCodes
    // are written; returns the number of codes.
    static int Unpack(const quint8* in, int nbytes, int bits, quint8* codes, int maxCodes);

private:
    quint8* m_pOut;
    int m_Bits;
    int m_Bytes = 0;       // whole bytes written so far
    unsigned m_Acc = 0;    // bits not yet written, lowest first
    int m_Fill = 0;        // number of them, 0..7 between calls
};
