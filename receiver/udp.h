#pragma once
#include "protocol/threadwrapper.h"
#include <QElapsedTimer>
#include <QHostAddress>

class CHalvexIo;
class CIqSequenceCheck;
class QUdpSocket;

// Takes the receiver's I/Q datagrams on a thread of its own and hands each,
// unchanged and without copying, to the link's datagram handler. Bound while the
// control link is connected, on the local UDP port numbered like the control port.
// With HALVEX_IQ_SEQUENCE_CHECK=1 in the environment at start it also follows the
// sequence numbers in the datagram headers and reports taken and missing
// datagrams on the debug output every 10 s and when the link stops it.
class CUdp : public CThreadWrapper
{
    Q_OBJECT
public:
    explicit CUdp(CHalvexIo* link);
    ~CUdp() override;

    static constexpr int MAX_DATAGRAM = 19999;
    static constexpr qint64 SEQUENCE_REPORT_MS = 10000;

public slots:
    void ThreadInit() override;
    void ThreadExit() override;
    void StartUdpSlot(uint ServerAdr, uint ClientAdr, ushort ServerPort);
    void StopUdpSlot();
    void SendUdpKeepaliveSlot();
    void GotUdpData();

private:
    void Drain();
    void ReportSequence();

    CHalvexIo* m_pLink;
    QUdpSocket* m_pUdpSocket = nullptr;
    QHostAddress m_ServerAddress;
    quint16 m_ServerPort = 0;
    CIqSequenceCheck* m_pSequenceCheck = nullptr;  // null unless asked for
    QElapsedTimer m_SequenceReportClock;
};
