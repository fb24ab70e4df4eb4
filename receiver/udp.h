#pragma once
#include "protocol/threadwrapper.h"
#include <QHostAddress>

class CHalvexIo;
class QUdpSocket;

// Takes the receiver's I/Q datagrams on a thread of its own and hands each,
// unchanged and without copying, to the link's datagram handler. Bound while the
// control link is connected, on the local UDP port numbered like the control port.
class CUdp : public CThreadWrapper
{
    Q_OBJECT
public:
    explicit CUdp(CHalvexIo* link);
    ~CUdp() override;

    static constexpr int MAX_DATAGRAM = 19999;

public slots:
    void ThreadInit() override;
    void ThreadExit() override;
    void StartUdpSlot(uint ServerAdr, uint ClientAdr, ushort ServerPort);
    void StopUdpSlot();
    void SendUdpKeepaliveSlot();
    void GotUdpData();

private:
    CHalvexIo* m_pLink;
    QUdpSocket* m_pUdpSocket = nullptr;
    QHostAddress m_ServerAddress;
    quint16 m_ServerPort = 0;
};
