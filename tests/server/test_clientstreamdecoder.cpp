/*
 * These tests check CClientStreamDecoder's per-format table and its decoding of audio and IQ
 * payloads. For each audio format, a two-tone signal is encoded packet by packet with the matching
 * coder (8-bit linear, G.711, or G.726 at 2 to 5 bits). The decoder's output must equal exactly
 * what that coder's own reconstruction yields, so state carried across packets is checked too.
 * Separate tests cover the reset done by SetCompression, the IQ byte expansion, and the zero
 * results for formats the called method does not serve.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "server/clientstreamdecoder.h"
#include "server/g711.h"
#include "server/g726.h"
#include "server/linear8coder.h"

// One row per format index: samples per packet (IQ pairs for the decimated formats), payload
// bytes, and IQ decimation. Unused fields are 0, and indexes 0, 13 and -1 are all zeros.
struct FormatRow {
    int index;
    int frame;
    int payload;
    int decimation;
};

// the stream formats: samples (or pairs) and payload bytes per packet
const FormatRow kFormats[] = {
    {0, 0, 0, 0},        {1, 512, 512, 0},    {2, 512, 512, 0},    {3, 768, 480, 0},
    {4, 1024, 512, 0},   {5, 1280, 480, 0},   {6, 2048, 512, 0},   {7, 512, 1024, 1},
    {8, 512, 1024, 2},   {9, 512, 1024, 4},   {10, 512, 1024, 8},  {11, 512, 1024, 16},
    {12, 512, 1024, 32}, {13, 0, 0, 0},       {-1, 0, 0, 0},
};

TEST(ClientStreamDecoder, FormatTable)
{
    for (const FormatRow& r : kFormats) {
        SCOPED_TRACE(r.index);
        EXPECT_EQ(CClientStreamDecoder::FrameSize(r.index), r.frame);
        EXPECT_EQ(CClientStreamDecoder::PayloadBytes(r.index), r.payload);
        EXPECT_EQ(CClientStreamDecoder::IqDecimation(r.index), r.decimation);
        // SamplesIn must map the payload back to the frame. For example, index 3 gives 480 bytes ×
        // 8 / 5 bits = 768 samples, and index 7 gives 1024 bytes / 2 bytes per pair = 512 pairs.
        EXPECT_EQ(CClientStreamDecoder::SamplesIn(r.index, r.payload), r.frame);
    }
}

TEST(ClientStreamDecoder, DecodesEveryAudioFormatAcrossPackets)
{
    // 4096 samples hold two frames of the largest format (2048) and more of the smaller ones, so
    // decoder state must carry over between packets. For 768-sample frames the loop runs five
    // times and leaves the last 256 samples unused.
    const int n = 2 * 2048;
    std::vector<qint16> x(static_cast<size_t>(n));
    for (int i = 0; i < n; i++)
        x[size_t(i)] = qint16(std::lround(12000.0 * std::sin(2 * M_PI * 440.0 * i / 8000.0)
                                          + 4000.0 * std::sin(2 * M_PI * 1700.0 * i / 8000.0)));
    for (int index = 1; index <= 6; index++) {
        SCOPED_TRACE(index);
        const int frame = CClientStreamDecoder::FrameSize(index);
        const int bits = CClientStreamDecoder::BitsPerSample(index);
        // Indexes 1 and 2 report 8 bits and never use enc. The G.726 formats take their code size
        // from BitsPerSample.
        CG726 enc(bits == 8 ? 4 : bits);
        CClientStreamDecoder dec;
        dec.SetCompression(index);
        EXPECT_EQ(dec.Compression(), index);
        std::vector<quint8> payload(static_cast<size_t>(frame));
        std::vector<qint16> out(static_cast<size_t>(frame) + 4);
        for (int start = 0; start + frame <= n; start += frame) {
            const qint16* in = x.data() + start;
            std::vector<qint16> want(static_cast<size_t>(frame));
            int bytes = 0;
            if (index == 1) {
                bytes = CLinear8Coder::Encode(in, frame, payload.data());
                for (int i = 0; i < frame; i++)
                    want[size_t(i)] = qint16(in[i] & ~0xFF);
            } else if (index == 2) {
                bytes = CG711::Encode(in, frame, payload.data());
                for (int i = 0; i < frame; i++)
                    want[size_t(i)] = CG711::DecodeSample(payload[size_t(i)]);
            } else {
                // the reconstruction the encoder computes, sample by sample
                CG726 shadow = enc;
                for (int i = 0; i < frame; i++) {
                    shadow.EncodeSample(in[i]);
                    want[size_t(i)] = shadow.LastOutput();
                }
                bytes = enc.Encode(in, frame, payload.data());
            }
            ASSERT_EQ(bytes, CClientStreamDecoder::PayloadBytes(index));
            // out has four spare slots, so the call must return exactly one frame rather than
            // filling the room it is given.
            ASSERT_EQ(dec.DecodeAudio(payload.data(), bytes, out.data(), int(out.size())), frame);
            for (int i = 0; i < frame; i++)
                ASSERT_EQ(out[size_t(i)], want[size_t(i)]) << "sample " << start + i;
        }
    }
}

// 2048 samples at 2 bits pack into 512 bytes. Decoding the same packet twice gives equal output
// only if the second SetCompression(6) discards the adapted G.726 state left by the first decode.
TEST(ClientStreamDecoder, SetCompressionResetsTheState)
{
    CG726 enc(2);
    std::vector<qint16> x(2048);
    for (int i = 0; i < 2048; i++)
        x[size_t(i)] = qint16(std::lround(9000.0 * std::sin(0.3 * i)));
    std::vector<quint8> p(512);
    ASSERT_EQ(enc.Encode(x.data(), 2048, p.data()), 512);
    CClientStreamDecoder dec;
    std::vector<qint16> a(2048), b(2048);
    dec.SetCompression(6);
    ASSERT_EQ(dec.DecodeAudio(p.data(), 512, a.data(), 2048), 2048);
    dec.SetCompression(6);
    ASSERT_EQ(dec.DecodeAudio(p.data(), 512, b.data(), 2048), 2048);
    EXPECT_EQ(a, b);
}

TEST(ClientStreamDecoder, IqAndUndefinedFormats)
{
    // Read as signed bytes, these are 1, -1, -56, 0, -128 and 127. Pair 1's re is therefore -56 ×
    // 256, and pair 2's re is -128 × 256 = -32768.
    const quint8 payload[6] = {0x01, 0xFF, 0xC8, 0x00, 0x80, 0x7F};
    CplxSample iq[3];
    qint16 pcm[8];
    CClientStreamDecoder dec;
    dec.SetCompression(9);
    // Under an IQ format DecodeAudio yields nothing, and under format 1 DecodeIq yields nothing.
    EXPECT_EQ(dec.DecodeAudio(payload, 6, pcm, 8), 0);
    ASSERT_EQ(dec.DecodeIq(payload, 6, iq, 3), 3);
    EXPECT_EQ(iq[1].re, -56.0f * 256.0f);
    EXPECT_EQ(iq[2].re, -32768.0f);
    EXPECT_EQ(dec.DecodeIq(payload, 6, iq, 2), 2);
    dec.SetCompression(0);
    EXPECT_EQ(dec.DecodeAudio(payload, 6, pcm, 8), 0);
    dec.SetCompression(1);
    EXPECT_EQ(dec.DecodeIq(payload, 6, iq, 3), 0);
    // Six 8-bit samples are available, but only four fit.
    EXPECT_EQ(dec.DecodeAudio(payload, 6, pcm, 4), 4);   // limited by the room given
}
