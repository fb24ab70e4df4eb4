/*
 * Drives one test client over a raw socket. The constructor connects, and each readyRead feeds the
 * message reader. OnMessage waits for a status greeting that is not busy, then sends the setup
 * items and starts the keep-alive timer. After that it only counts audio data packets and those
 * whose level equals the overload mark.
 */
#include "acceptance/levelprobe.h"

namespace acceptance {

namespace {
constexpr quint16 kItemStatus = 0x0005;
constexpr quint16 kItemName = 0x000D;
constexpr quint16 kItemRunState = 0x0018;
constexpr quint16 kItemDemodMode = 0x0028;
constexpr quint16 kItemAudioFormat = 0x0084;
constexpr int kOverloadLevel = 1000;
} // namespace

LevelProbe::LevelProbe(quint16 port)
{
    m_Reader.Reset();
    connect(&m_Socket, &QTcpSocket::readyRead, this,
            [this] { m_Reader.ReadPass(m_Socket, [this](ItemMessage& m) { OnMessage(m); }); });
    // The server stops a running client that stays silent too long.
    connect(&m_KeepAlive, &QTimer::timeout, this, [this] { Send(MsgRequestItem, kItemStatus); });
    m_Socket.connectToHost(QHostAddress::LocalHost, port);
}

void LevelProbe::Send(int type, quint16 item, const QByteArray& params)
{
    const int length = 4 + params.size();
    QByteArray m;
    m.append(char(length & 0xFF));
    // The length includes the 4-byte header and is 13 bits wide: its low byte comes first, its
    // upper five bits fill the low bits of the second byte, and the message type takes that byte's
    // top three bits. The item number follows, low byte first. The 12 name bytes give a length of
    // 16.
    m.append(char(((length >> 8) & 0x1F) | (type << 5)));
    m.append(char(item & 0xFF));
    m.append(char(item >> 8));
    m_Socket.write(m + params);
}

void LevelProbe::OnMessage(ItemMessage& m)
{
    const int length = m.Length();
    if (!m_Running) {
        // The greeting: the status item, 12 when the server is busy.
        if (length == 5 && m.Item() == kItemStatus && m.buf[4] != 12) {
            Send(MsgSetItem, kItemName, QByteArray("level probe") + '\0');
            Send(MsgSetItem, kItemDemodMode, QByteArray::fromHex("0006"));    // AM
            Send(MsgSetItem, kItemAudioFormat, QByteArray::fromHex("0001"));  // 8-bit linear
            Send(MsgSetItem, kItemRunState, QByteArray::fromHex("0002"));
            m_KeepAlive.start(1000);
            m_Running = true;
        }
        return;
    }
    if (m.Type() == MsgDataItem0 && length >= 5) {
        m_Packets++;
        if (qint16(quint16(m.buf[2] | (m.buf[3] << 8))) == kOverloadLevel)
            m_Overload++;
    }
}

} // namespace acceptance
