#pragma once

#include <QtGlobal>

// Receiver of the characters the PSK demodulator decodes. The data processing
// worker implements it and forwards each character to the client; tests
// implement it to collect the text.
class CPskCharSink
{
public:
    virtual ~CPskCharSink() = default;
    virtual void SendPskChar(quint8 ch) = 0;
};
