/*
 * Decodes the client stream in the format chosen by SetCompression. Static tables give each
 * format's bits per sample, frame size, payload bytes and I/Q decimation. The decode calls
 * dispatch on the chosen format to the linear, mu-law, G.726 or I/Q decoder. Of these, only the
 * member G.726 decoder carries state across calls.
 */
#include "server/clientstreamdecoder.h"

#include "server/g711.h"
#include "server/iqcoder.h"
#include "server/linear8coder.h"

CClientStreamDecoder::CClientStreamDecoder()
    : m_Index(AudioNone)
{
}

void CClientStreamDecoder::SetCompression(int index)
{
    m_Index = index;
    // The reset runs on every change, even to a non-G.726 format, so switching back later does not
    // resume from old state.
    m_G726.Reset();
    if (index >= AudioG726_40 && index <= AudioG726_16)
        m_G726.SetCodeSize(BitsPerSample(index));
}

int CClientStreamDecoder::BitsPerSample(int index)
{
    switch (index) {
    case AudioLinear8:
    case AudioMuLaw: return 8;
    case AudioG726_40: return 5;
    case AudioG726_32: return 4;
    case AudioG726_24: return 3;
    case AudioG726_16: return 2;
    default: return 0;
    }
}

int CClientStreamDecoder::FrameSize(int index)
{
    switch (index) {
    case AudioLinear8:
    case AudioMuLaw: return 512;
    case AudioG726_40: return 768;
    case AudioG726_32: return 1024;
    case AudioG726_24: return 1280;
    case AudioG726_16: return 2048;
    // I/Q frames are 512 sample pairs at every rate.
    default: return IsIq(index) ? 512 : 0;
    }
}

int CClientStreamDecoder::PayloadBytes(int index)
{
    // Two bytes per I/Q pair give 1024 bytes. Audio uses samples times bits over 8: G.726-24 gives
    // 1280 * 3 / 8 = 480 bytes.
    if (IsIq(index))
        return 2 * FrameSize(index);
    return FrameSize(index) * BitsPerSample(index) / 8;
}

int CClientStreamDecoder::IqDecimation(int index)
{
    // AudioIq16000 gives 1, and each step up doubles it, so AudioIq500 (12) gives 1 << 5 = 32.
    return IsIq(index) ? 1 << (index - AudioIq16000) : 0;
}

int CClientStreamDecoder::SamplesIn(int index, int nbytes)
{
    if (nbytes <= 0)
        return 0;
    if (IsIq(index))
        return nbytes / 2;
    const int bits = BitsPerSample(index);
    // Zero bits marks AudioNone or an unknown index, neither of which holds samples.
    return bits ? nbytes * 8 / bits : 0;
}

int CClientStreamDecoder::DecodeAudio(const quint8* payload, int nbytes, qint16* out, int maxOut)
{
    if (nbytes <= 0 || maxOut <= 0)
        return 0;
    switch (m_Index) {
    case AudioLinear8:
        // These formats use one byte per sample, so capping the bytes at maxOut also caps the
        // samples.
        return CLinear8Coder::Decode(payload, qMin(nbytes, maxOut), out);
    case AudioMuLaw:
        return CG711::Decode(payload, qMin(nbytes, maxOut), out);
    case AudioG726_40:
    case AudioG726_32:
    case AudioG726_24:
    case AudioG726_16:
        return m_G726.Decode(payload, nbytes, out, maxOut);
    default:
        return 0;
    }
}

int CClientStreamDecoder::DecodeIq(const quint8* payload, int nbytes, CplxSample* out, int maxPairs)
{
    if (!IsIq(m_Index))
        return 0;
    // Each pair takes two bytes, so an odd trailing byte is ignored.
    return CIqCoder::Expand(payload, qMin(nbytes / 2, maxPairs), out);
}
