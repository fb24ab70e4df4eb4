/*
 * Paces and packs the simulated receiver's I/Q stream. Start binds the socket once and resets the
 * sequence and the sample count. A precise 2 ms timer then drives OnTimer, which compares the
 * samples owed since the pacing clock started with those already sent, and sends that many whole
 * datagrams. BuildDatagram fills one shared buffer in place from the generator. m_Pending keeps a
 * built but unsent datagram across ticks, so a full send buffer neither regenerates samples nor
 * uses up a sequence number. Start and SetRate both restart the pacing clock.
 */
#include "iqstreamer.h"
#include "signalgenerator.h"
#include <QTimer>
#include <QUdpSocket>
#include <cmath>
#include <cstdio>

namespace {
constexpr int HEADER_BYTES = 4;
constexpr int SAMPLE_BYTES = 6;
constexpr int TICK_MS = 2;
// More than this much backlog (the process was stopped or starved) is not
// sent in one burst: it is skipped, and the sequence numbers jump over the
// datagrams that would have carried it, as if they had been lost on the way.
constexpr qint64 MAX_BACKLOG_MS = 500;

inline void put24(quint8* p, float v)
{
    // Clamping before rounding makes an out-of-range float saturate instead of wrapping: 9e6
    // becomes 8388607, written as FF FF 7F.
    v = std::fmin(std::fmax(v, -8388608.0f), 8388607.0f);
    const qint32 s = qint32(std::lrint(v));
    // These are the low three bytes of the two's-complement value, least significant first, so -1
    // is written as FF FF FF.
    p[0] = quint8(s & 0xFF);
    p[1] = quint8((s >> 8) & 0xFF);
    p[2] = quint8((s >> 16) & 0xFF);
}
}  // namespace

CIqStreamer::CIqStreamer(CSignalGenerator* generator, int samplesPerDatagram, bool quiet,
                         QObject* parent)
    : QObject(parent),
      m_Generator(generator),
      m_SamplesPerDatagram(qBound(1, samplesPerDatagram, MAX_SAMPLES_PER_DATAGRAM)),
      m_Quiet(quiet),
      m_Socket(new QUdpSocket(this)),
      m_Timer(new QTimer(this))
{
    // Both buffers are sized once here, and BuildDatagram writes into them without resizing, so
    // m_SamplesPerDatagram must not change after construction.
    m_Float.resize(2 * m_SamplesPerDatagram);
    m_Datagram.resize(HEADER_BYTES + SAMPLE_BYTES * m_SamplesPerDatagram);
    m_Timer->setTimerType(Qt::PreciseTimer);
    m_Timer->setInterval(TICK_MS);
    connect(m_Timer, &QTimer::timeout, this, &CIqStreamer::OnTimer);
    // The generator starts at the default rate, so it matches the pacing before any SetRate.
    m_Generator->SetSampleRate(m_Rate);
}

void CIqStreamer::Start(const QHostAddress& address, quint16 port)
{
    if (m_Running)
        return;
    m_Address = address;
    m_Port = port;
    // Binding only when not yet bound lets a Stop then Start reuse the same socket and the port
    // the system picked for port 0.
    if (m_Socket->state() != QAbstractSocket::BoundState) {
        m_Socket->bind(QHostAddress(address.protocol() == QAbstractSocket::IPv6Protocol
                                        ? QHostAddress::AnyIPv6
                                        : QHostAddress::AnyIPv4),
                       0);
        // A 1 MiB send buffer leaves room for the burst sent after a late tick.
        m_Socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 1 << 20);
    }
    // The sequence restarts at 0 on every Start, as the datagram header requires.
    m_Sequence = 0;
    m_TotalDatagrams = 0;
    m_SendErrors = 0;
    m_Pending = false;
    m_Running = true;
    RestartPacing();
    m_Timer->start();
    if (!m_Quiet)
        fprintf(stderr, "  streaming %.3f S/s, %d samples per datagram to %s:%u\n", m_Rate,
                m_SamplesPerDatagram, qPrintable(address.toString()), port);
}

void CIqStreamer::Stop()
{
    if (!m_Running)
        return;
    m_Timer->stop();
    m_Running = false;
    if (!m_Quiet)
        fprintf(stderr, "  stream stopped after %lld datagrams (%lld send errors)\n",
                static_cast<long long>(m_TotalDatagrams), static_cast<long long>(m_SendErrors));
}

void CIqStreamer::SetRate(double rate)
{
    // The negated test also rejects NaN; an unchanged rate returns without restarting the pacing.
    if (!(rate > 0.0) || rate == m_Rate)
        return;
    m_Rate = rate;
    m_Generator->SetSampleRate(rate);
    if (m_Running)
        RestartPacing();
}

void CIqStreamer::RestartPacing()
{
    // Clock and count restart together, so the samples due and the samples sent are measured from
    // the same zero.
    m_Clock.start();
    m_SamplesSent = 0;
}

void CIqStreamer::BuildDatagram()
{
    quint8* d = reinterpret_cast<quint8*>(m_Datagram.data());
    const quint32 seq = m_Sequence;
    d[0] = quint8(seq & 0xFF);
    d[1] = quint8((seq >> 8) & 0xFF);
    d[2] = quint8((seq >> 16) & 0xFF);
    d[3] = quint8(seq >> 24);
    const int n = m_SamplesPerDatagram;
    float* iq = m_Float.data();
    m_Generator->Generate(n, iq);
    quint8* p = d + HEADER_BYTES;
    for (int k = 0; k < n; k++, p += SAMPLE_BYTES) {
        put24(p, iq[2 * k]);
        put24(p + 3, iq[2 * k + 1]);
    }
}

void CIqStreamer::OnTimer()
{
    if (!m_Running)
        return;
    const qint64 spd = m_SamplesPerDatagram;
    // With 240000 S/s and 240 samples per datagram, a 2 ms tick makes 480 samples due, which is 2
    // datagrams. The integer division carries any remainder over to a later tick.
    const qint64 due = qint64(double(m_Clock.nsecsElapsed()) * 1e-9 * m_Rate);
    qint64 datagrams = (due - m_SamplesSent) / spd;

    // With 240000 S/s and 240 samples per datagram this is 120000 / 240 + 1 = 501 datagrams. The
    // +1 keeps at least one datagram allowed when half a second holds fewer samples than one
    // datagram.
    const qint64 maxBacklog = qint64(m_Rate * MAX_BACKLOG_MS / 1000.0) / spd + 1;
    if (datagrams > maxBacklog) {
        const qint64 skip = datagrams - maxBacklog;
        // Both counters jump past the skipped datagrams, so the next tick counts its backlog from
        // after the gap.
        m_Sequence += quint32(skip);
        m_SamplesSent += skip * spd;
        datagrams = maxBacklog;
        m_Pending = false;  // its sequence number now lies in the gap
        if (!m_Quiet)
            fprintf(stderr, "  stream fell behind: %lld datagrams skipped\n", static_cast<long long>(skip));
    }

    for (qint64 k = 0; k < datagrams; k++) {
        if (!m_Pending) {
            BuildDatagram();
            m_Pending = true;
        }
        const qint64 sent = m_Socket->writeDatagram(m_Datagram, m_Address, m_Port);
        if (sent < 0) {
            // A full send buffer: keep the datagram and try again next tick.
            if (m_Socket->error() == QAbstractSocket::TemporaryError)
                break;
            // Anything else loses it, as the wire would.
            if (m_SendErrors++ == 0 && !m_Quiet)
                fprintf(stderr, "  stream send error: %s\n", qPrintable(m_Socket->errorString()));
        }
        // The datagram counts as sent on success and after a hard error alike; only a temporary
        // error leaves it pending.
        m_Pending = false;
        m_Sequence++;
        m_SamplesSent += spd;
        m_TotalDatagrams++;
    }
}
