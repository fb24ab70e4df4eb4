#pragma once
#include "protocol/itemmessage.h"
#include <QDebug>
#include <QIODevice>
#include <cstring>

// Reassembles control-item messages from a byte stream. Bytes may arrive in any
// split; each completed message is handed to the handler at once, and the next
// byte is looked at only after the handler has returned. The receive message is
// reused: a handler copies what it keeps.
class CMessageReader
{
public:
    enum State { WaitFirst, WaitSecond, Collect };

    // A new connection starts clean, whatever the last one left behind.
    void Reset()
    {
        m_State = WaitFirst;
        m_Expected = 0;
        m_Count = 0;
    }

    template <typename Handler>
    void Feed(const quint8* data, qint64 n, Handler&& handler);

    // One read pass over a socket: everything pending is read, at most 9999
    // bytes at a time into a 10000-byte buffer, and fed in order.
    template <typename Handler>
    void ReadPass(QIODevice& device, Handler&& handler);

    State GetState() const { return m_State; }
    int Count() const { return m_Count; }
    int Expected() const { return m_Expected; }
    ItemMessage& Message() { return m_Msg; }

private:
    State m_State = WaitFirst;
    int m_Expected = 0;  // bytes of the message being collected
    int m_Count = 0;     // bytes of it held so far
    ItemMessage m_Msg;
};

template <typename Handler>
void CMessageReader::Feed(const quint8* data, qint64 n, Handler&& handler)
{
    qint64 i = 0;
    while (i < n) {
        switch (m_State) {
        case WaitFirst:
            m_Msg.buf[0] = data[i++];
            m_State = WaitSecond;
            break;
        case WaitSecond:
            m_Msg.buf[1] = data[i++];
            m_Count = 2;
            m_Expected = m_Msg.Header() & LENGTH_MASK;
            if (m_Expected == 2) {
                m_State = WaitFirst;
                m_Msg.index = 2;
                handler(m_Msg);
            } else if (m_Expected == 1) {
                // No message is shorter than its header: a length of 1 can
                // never complete, so the header is dropped and the stream
                // looked at afresh.
                qDebug() << "Bad message length 1 dropped";
                Reset();
            } else {
                if (m_Expected == 0)
                    m_Expected = MAX_MSG_LENGTH;
                m_State = Collect;
            }
            break;
        case Collect: {
            // Same result as byte by byte, copied in runs.
            const qint64 take = qMin<qint64>(m_Expected - m_Count, n - i);
            std::memcpy(m_Msg.buf + m_Count, data + i, size_t(take));
            m_Count += int(take);
            i += take;
            if (m_Count >= m_Expected) {
                m_State = WaitFirst;
                m_Count = 0;
                m_Msg.index = 4;
                handler(m_Msg);
            }
            break;
        }
        }
    }
}

template <typename Handler>
void CMessageReader::ReadPass(QIODevice& device, Handler&& handler)
{
    quint8 buf[10000];
    for (;;) {
        const qint64 got = device.read(reinterpret_cast<char*>(buf), 9999);
        if (got <= 0)
            break;
        Feed(buf, got, handler);
    }
}
