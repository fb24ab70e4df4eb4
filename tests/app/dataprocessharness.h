#pragma once
// The data processing worker on its own thread, fed like the receiver feeds
// it (24-bit I/Q in 240-sample datagrams), with a client sender that records
// what reaches the client. The A/D and I/Q rates arrive as the receiver's
// answers through the real receiver controller.
#include "dsp/cplxsample.h"
#include "dsp/dataprocess.h"
#include "protocol/itemmessage.h"
#include "protocol/items.h"
#include "receiver/halvex.h"
#include "server/netinterface.h"
#include "support/waituntil.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSignalSpy>
#include <chrono>
#include <cmath>
#include <complex>
#include <string>
#include <thread>
#include <vector>

namespace chaintest {

constexpr int DATAGRAM_SAMPLES = 240;
constexpr unsigned AD_RATE = 80000000;

// Records the client-bound output; called on the worker thread.
class RecordingNet : public CNetInterface
{
public:
    RecordingNet() : CNetInterface(nullptr, nullptr) {}

    void PutAudio(const qint16* samples, int n, bool squelched) override
    {
        QMutexLocker lock(&m_Lock);
        m_Audio.insert(m_Audio.end(), samples, samples + n);
        m_Blocks.push_back({n, squelched, false});
    }
    void PutIq(const CplxSample* samples, int n, bool squelched) override
    {
        QMutexLocker lock(&m_Lock);
        m_Iq.insert(m_Iq.end(), samples, samples + n);
        m_Blocks.push_back({n, squelched, true});
    }
    void PutSpectrumLine(const quint8* line, int n) override
    {
        QMutexLocker lock(&m_Lock);
        m_Lines.emplace_back(line, line + n);
    }
    void PutPskChar(quint8 ch) override
    {
        QMutexLocker lock(&m_Lock);
        m_Text.push_back(char(ch));
    }
    void SendPassbandLevel(double level) override
    {
        QMutexLocker lock(&m_Lock);
        m_Levels.push_back(level);
    }

    struct Block {
        int n;
        bool squelched;
        bool iq;
    };
    std::vector<qint16> Audio() { QMutexLocker lock(&m_Lock); return m_Audio; }
    std::vector<CplxSample> Iq() { QMutexLocker lock(&m_Lock); return m_Iq; }
    std::vector<Block> Blocks() { QMutexLocker lock(&m_Lock); return m_Blocks; }
    std::vector<std::vector<quint8>> Lines() { QMutexLocker lock(&m_Lock); return m_Lines; }
    std::string Text() { QMutexLocker lock(&m_Lock); return m_Text; }
    std::vector<double> Levels() { QMutexLocker lock(&m_Lock); return m_Levels; }

private:
    QMutex m_Lock;
    std::vector<qint16> m_Audio;
    std::vector<CplxSample> m_Iq;
    std::vector<Block> m_Blocks;
    std::vector<std::vector<quint8>> m_Lines;
    std::string m_Text;
    std::vector<double> m_Levels;
};

// 24-bit little-endian two's complement of a 16-bit-scale value (x 256).
inline void Put24(quint8* p, double v)
{
    long x = std::lround(v * 256.0);
    if (x > 8388607)
        x = 8388607;
    if (x < -8388608)
        x = -8388608;
    const quint32 u = quint32(x) & 0xFFFFFFu;
    p[0] = quint8(u);
    p[1] = quint8(u >> 8);
    p[2] = quint8(u >> 16);
}

class Harness
{
public:
    Harness() : m_Dp(nullptr), m_Halvex(&m_Dp)
    {
        m_Dp.SetHalvex(&m_Halvex);
        m_Dp.SetNetInterface(&m_Net);
    }

    // Waits for the worker's thread, reports the A/D rate, selects the mode
    // and reports the I/Q rate (which configures the chain).
    bool Start(int mode, unsigned iqRate)
    {
        if (!waitUntil([&] { return m_Dp.IsReady(); }, 5000))
            return false;
        Respond(ItemAdSampleRate, AD_RATE);
        m_Dp.SetDemodMode(unsigned(mode));
        Respond(ItemIqSampleRate, iqRate);
        return true;
    }

    void Respond(quint16 item, quint32 value)
    {
        ItemMessage msg;
        msg.BeginControl(MsgItemResponse, item);
        msg.AddU8(0);
        msg.AddU32(value);
        m_Halvex.HandleMessage(msg);
    }

    // Sends the samples as datagram payloads of 240 samples; after each
    // payload that completes a ring block, waits until the worker has taken
    // it through the chain (so no block is skipped).
    bool Feed(const std::vector<CplxSample>& x, bool swapIq = false)
    {
        std::vector<quint8> payload(DATAGRAM_SAMPLES * 6);
        QSignalSpy spy(&m_Dp, &CDataProcess::GotNewData);
        for (size_t at = 0; at < x.size(); at += DATAGRAM_SAMPLES) {
            const size_t n = std::min(size_t(DATAGRAM_SAMPLES), x.size() - at);
            for (size_t i = 0; i < n; i++) {
                Put24(&payload[6 * i], x[at + i].re);
                Put24(&payload[6 * i + 3], x[at + i].im);
            }
            const int before = spy.count();
            m_Dp.PutIqData(swapIq, payload.data(), int(6 * n));
            if (spy.count() != before) {
                m_Completed++;
                if (!WaitProcessed(m_Completed))
                    return false;
            }
        }
        return true;
    }

    bool WaitProcessed(int blocks)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (m_Dp.ProcessedBlocks() < blocks) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        return true;
    }

    RecordingNet m_Net;
    CDataProcess m_Dp;
    CHalvex m_Halvex;
    int m_Completed = 0;
};

// Signal helpers (16-bit scale, complex baseband at rate fs).
inline std::vector<CplxSample> Tone(double amp, double f, double fs, size_t n, double phase0 = 0.0)
{
    std::vector<CplxSample> x(n);
    for (size_t i = 0; i < n; i++) {
        const double ph = phase0 + K_2PI * std::fmod(f * double(i) / fs, 1.0);
        x[i] = {float(amp * std::cos(ph)), float(amp * std::sin(ph))};
    }
    return x;
}

inline void Add(std::vector<CplxSample>& x, const std::vector<CplxSample>& y)
{
    for (size_t i = 0; i < x.size(); i++) {
        x[i].re += y[i].re;
        x[i].im += y[i].im;
    }
}

// Power spectrum of a real record with a Hann window, bins of fs/len Hz.
inline std::vector<double> PowerSpectrum(const std::vector<double>& x)
{
    const size_t len = x.size();
    std::vector<double> w(len);
    for (size_t i = 0; i < len; i++)
        w[i] = x[i] * (0.5 - 0.5 * std::cos(K_2PI * double(i) / double(len)));
    std::vector<double> p(len / 2 + 1);
    for (size_t k = 0; k <= len / 2; k++) {
        // Goertzel for bin k.
        const double c = 2.0 * std::cos(K_2PI * double(k) / double(len));
        double s1 = 0.0, s2 = 0.0;
        for (size_t i = 0; i < len; i++) {
            const double s0 = w[i] + c * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        p[k] = s1 * s1 + s2 * s2 - c * s1 * s2;
    }
    return p;
}

struct ToneMeasure {
    double peakHz;   // strongest component between 100 and 3900 Hz
    double snrDb;    // its power (+-3 bins) against everything else in 100..3900 Hz
    double powerAt(double hz) const;
    std::vector<double> spectrum;
    double binHz;
};

inline double ToneMeasure::powerAt(double hz) const
{
    const long k = std::lround(hz / binHz);
    double s = 0.0;
    for (long j = k - 3; j <= k + 3; j++)
        if (j >= 0 && j < long(spectrum.size()))
            s += spectrum[size_t(j)];
    return s;
}

inline ToneMeasure MeasureTone(const std::vector<double>& x, double fs)
{
    ToneMeasure m;
    m.spectrum = PowerSpectrum(x);
    m.binHz = fs / double(x.size());
    const size_t lo = size_t(100.0 / m.binHz), hi = size_t(3900.0 / m.binHz);
    size_t peak = lo;
    for (size_t k = lo; k <= hi; k++)
        if (m.spectrum[k] > m.spectrum[peak])
            peak = k;
    double tone = 0.0, rest = 0.0;
    for (size_t k = lo; k <= hi; k++) {
        if (k + 3 >= peak && k <= peak + 3)
            tone += m.spectrum[k];
        else
            rest += m.spectrum[k];
    }
    m.peakHz = double(peak) * m.binHz;
    m.snrDb = 10.0 * std::log10(tone / std::max(rest, 1e-30));
    return m;
}

inline std::vector<double> Tail(const std::vector<qint16>& a, size_t len)
{
    std::vector<double> x(len);
    for (size_t i = 0; i < len; i++)
        x[i] = a[a.size() - len + i];
    return x;
}

} // namespace chaintest
