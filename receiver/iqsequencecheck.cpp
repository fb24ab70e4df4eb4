#include "receiver/iqsequencecheck.h"

void CIqSequenceCheck::Take(const quint8* data, qint64 length)
{
    m_Taken++;
    if (length < 4) {
        m_Short++;
        return;
    }
    const quint32 seq = quint32(data[0]) | quint32(data[1]) << 8 | quint32(data[2]) << 16 | quint32(data[3]) << 24;
    if (m_Fresh) {
        BeginStream(seq);
        return;
    }
    // Modulo 2^32, so the counter may wrap.
    const quint32 ahead = seq - m_Expected;
    if (ahead == 0) {
        m_Expected = seq + 1;
        m_ZeroSeen = m_ZeroSeen || seq == 0;
        return;
    }
    if (ahead < 0x80000000u) {
        m_Missing += ahead;
        m_Gaps++;
        m_Expected = seq + 1;
        m_ZeroSeen = m_ZeroSeen || seq == 0;
        return;
    }
    const quint32 behind = m_Expected - seq;
    if (behind > REORDER_WINDOW || (seq == 0 && m_ZeroSeen)) {
        BeginStream(seq);
        return;
    }
    // Late: it was counted missing when a higher number overtook it.
    m_OutOfOrder++;
    if (m_Missing > 0)
        m_Missing--;
    m_ZeroSeen = m_ZeroSeen || seq == 0;
}

void CIqSequenceCheck::BeginStream(quint32 seq)
{
    // A stream counts from 0: lower numbers than the first one seen never came.
    m_Fresh = false;
    m_Streams++;
    m_Missing += seq;
    if (seq > 0)
        m_Gaps++;
    m_Expected = seq + 1;
    m_ZeroSeen = seq == 0;
}

QString CIqSequenceCheck::Summary() const
{
    return QStringLiteral("Udp datagrams %1, missing %2 in %3 gaps, out of order %4, short %5, streams %6")
        .arg(m_Taken)
        .arg(m_Missing)
        .arg(m_Gaps)
        .arg(m_OutOfOrder)
        .arg(m_Short)
        .arg(m_Streams);
}
