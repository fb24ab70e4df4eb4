#pragma once

#include <QtGlobal>

#include "dsp/cplxsample.h"
#include "server/audiocompression.h"
#include "server/g726.h"

// Receiving side of the audio and I/Q stream formats (AudioCompression):
// turns the payload of one audio or I/Q packet back into samples. Used for
// the client's transmit audio and by a command-line client.
//
// SetCompression() resets the G.726 state, as the sender resets its encoder
// whenever the format is set; a receiver calls it when the index carried by
// the packets changes. Static helpers describe each format.
class CClientStreamDecoder {
public:
    CClientStreamDecoder();

    // index: AudioCompression 0..12. Always resets the G.726 state; for 3 to
    // 6 it also selects the code size (other indexes keep it).
    void SetCompression(int index);
    int Compression() const { return m_Index; }
    void Reset() { m_G726.Reset(); }

    // Audio payload (index 1 to 6) -> 16-bit samples at 8000/s. Stops when
    // fewer bits remain than one code needs or after maxOut samples.
    // Returns the samples written; 0 for any other index.
    int DecodeAudio(const quint8* payload, int nbytes, qint16* out, int maxOut);
    // I/Q payload (index 7 to 12): byte pairs I, Q -> samples on the 16-bit
    // scale. Returns the pairs written (at most maxPairs); 0 for any other
    // index.
    int DecodeIq(const quint8* payload, int nbytes, CplxSample* out, int maxPairs);

    static bool IsAudio(int index) { return index >= AudioLinear8 && index <= AudioG726_16; }
    static bool IsIq(int index) { return index >= AudioIq16000 && index <= AudioIq500; }
    // G.726 bits per code for 3..6, 8 for 1 and 2, 0 otherwise.
    static int BitsPerSample(int index);
    // Samples (or I/Q pairs) per packet: 512, 512, 768, 1024, 1280, 2048,
    // 512 for I/Q; 0 for 0 and unknown indexes.
    static int FrameSize(int index);
    // Payload bytes of a full packet; 0 for 0 and unknown indexes.
    static int PayloadBytes(int index);
    // Keep one I/Q sample of this many (1..32) for 7..12; 0 otherwise.
    static int IqDecimation(int index);
    // Samples that nbytes of payload decode to.
    static int SamplesIn(int index, int nbytes);

private:
    // configuration
    int m_Index;          // AudioCompression
    // state
    CG726 m_G726;
};
