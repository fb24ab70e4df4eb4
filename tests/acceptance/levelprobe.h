#pragma once
#include "protocol/messagereader.h"
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

namespace acceptance {

// A bare client in the test's own thread that runs the server with 8-bit
// audio and keeps the level field of every audio packet. halvex-client
// prints only the last packet's level; the A/D overload mark (level 1000 for
// a short time) needs them all.
class LevelProbe : public QObject
{
public:
    explicit LevelProbe(quint16 port);
    bool Running() const { return m_Running; }
    int Packets() const { return m_Packets; }
    int OverloadPackets() const { return m_Overload; }

private:
    void Send(int type, quint16 item, const QByteArray& params = {});
    void OnMessage(ItemMessage& m);

    QTcpSocket m_Socket;
    QTimer m_KeepAlive;
    CMessageReader m_Reader;
    bool m_Running = false;
    int m_Packets = 0;
    int m_Overload = 0;
};

} // namespace acceptance
