#pragma once
#include "protocol/messagereader.h"
#include <QAbstractSocket>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <atomic>

class QTcpSocket;
class CUdp;

// Receiver-link status, reported by SdrStatusSignal.
enum SdrStatus { NotConnected = 0, Connecting = 1, Connected = 2, Starting = 3, Running = 4 };

// Transport half of the receiver link: the TCP control socket, reassembly of
// the receiver's messages, sending, the link status, and the UDP worker that
// takes the I/Q datagrams. Lives in the GUI thread; only HandleDatagram runs in
// the UDP worker's thread.
class CHalvexIo : public QObject
{
    Q_OBJECT
public:
    CHalvexIo();
    ~CHalvexIo() override;

    void ConnectToSdr(const QHostAddress& address, quint16 port);
    void AbortConnection();
    // Sends one message, or drops it silently unless the link is connected.
    // The caller holds the controller's transmit lock.
    void SendMessage(ItemMessage& msg);
    int GetSdrStatus() const { return m_Status.load(std::memory_order_acquire); }

    QHostAddress SdrAddress() const { return m_SdrAddress; }
    quint16 SdrPort() const { return m_SdrPort; }

    virtual void HandleMessage(ItemMessage& msg);
    virtual void HandleDatagram(const quint8* data, qint64 length);

signals:
    void StartUdp(uint ServerAdr, uint ClientAdr, ushort ServerPort);
    void StopUdp();
    void SendUdpKeepalive();
    void SdrStatusSignal(int status);

private slots:
    void ReadTcpData();
    void TcpStateChanged(QAbstractSocket::SocketState State);

protected:
    void SetStatus(int status);

    QString m_TargetName;
    QString m_SerialNumber;

private:
    QTcpSocket* m_pTcpSocket;
    CUdp* m_pUdp;
    CMessageReader m_Reader;
    // Written in the GUI thread, read by the datagram handler on the UDP thread.
    std::atomic<int> m_Status{NotConnected};
    QHostAddress m_SdrAddress;
    quint16 m_SdrPort = 0;
};
