#pragma once

// Format of the audio or I/Q stream sent to the client, as carried by the
// audio compression item and in byte 4 of every audio or I/Q packet.
enum AudioCompression {
    AudioNone = 0,        // nothing is sent
    AudioLinear8 = 1,     // 8-bit linear, 64 kbit/s
    AudioMuLaw = 2,       // G.711 mu-law, 64 kbit/s
    AudioG726_40 = 3,     // G.726, 5 bits per sample
    AudioG726_32 = 4,     // G.726, 4 bits per sample
    AudioG726_24 = 5,     // G.726, 3 bits per sample
    AudioG726_16 = 6,     // G.726, 2 bits per sample
    AudioIq16000 = 7,     // 8-bit I/Q, every sample of 16000/s
    AudioIq8000 = 8,      // every 2nd sample
    AudioIq4000 = 9,      // every 4th
    AudioIq2000 = 10,     // every 8th
    AudioIq1000 = 11,     // every 16th
    AudioIq500 = 12       // every 32nd
};
