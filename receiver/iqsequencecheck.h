#pragma once
#include <QString>
#include <QtGlobal>

// Follows the sequence number that the receiver writes into the header of each
// I/Q datagram (32-bit little-endian, one more per datagram, from 0 at each
// stream start) and counts the datagrams taken, the numbers that never came and
// the datagrams that came after a higher number. A diagnostic for load runs:
// the link itself never looks at the header. Plain class, used by one thread.
class CIqSequenceCheck
{
public:
    // A datagram at most this many numbers behind the expected one is a late
    // one of the current stream; farther behind, or a second 0, is the first
    // datagram of a new stream.
    static constexpr quint32 REORDER_WINDOW = 4096;

    // Takes one datagram as the socket delivered it (length in bytes).
    void Take(const quint8* data, qint64 length);
    // The socket was bound again: whatever comes next begins a new stream.
    void NewStream() { m_Fresh = true; }

    quint64 Taken() const { return m_Taken; }        // all datagrams, short ones included
    quint64 Missing() const { return m_Missing; }    // numbers skipped that have not come late
    quint64 Gaps() const { return m_Gaps; }          // jumps over one or more numbers
    quint64 OutOfOrder() const { return m_OutOfOrder; }  // came after a higher number
    quint64 Short() const { return m_Short; }        // under 4 bytes: no number to read
    quint64 Streams() const { return m_Streams; }    // streams begun
    // One line for the debug output, e.g.
    // "Udp datagrams 5000, missing 0 in 0 gaps, out of order 0, short 0, streams 1".
    QString Summary() const;

private:
    void BeginStream(quint32 seq);

    // counts since construction
    quint64 m_Taken = 0;
    quint64 m_Missing = 0;
    quint64 m_Gaps = 0;
    quint64 m_OutOfOrder = 0;
    quint64 m_Short = 0;
    quint64 m_Streams = 0;
    // state of the current stream
    bool m_Fresh = true;       // no numbered datagram yet since the last (re)bind
    bool m_ZeroSeen = false;   // number 0 has come in this stream
    quint32 m_Expected = 0;    // the number that follows the highest one seen
};
