#pragma once
#include "protocol/messagereader.h"
#include <QAbstractSocket>
#include <QHostAddress>
#include <QObject>
#include <atomic>

class QTcpServer;
class QTcpSocket;

// Client-server status, reported by NewNetServerStatus.
enum ServerStatus { NotListening = 0, Listening = 1, ClientConnected = 2, ClientRunning = 3 };

// The TCP server through which one remote client at a time reaches the system:
// listens, accepts one client, turns every further one away with the busy
// status item, reassembles the client's messages for the handler of the
// derived class, and writes replies and data packets back. GUI thread only;
// the status is also read by the packet builders on the worker thread.
class CNetio : public QObject
{
    Q_OBJECT
public:
    CNetio();
    ~CNetio() override;

    void StartListening(quint16 port);
    void StopListening();
    void DropClient();
    // Writes one complete message (its length is taken from its own header).
    void SendMessage(const quint8* buffer);
    // Called once for each complete message from the client.
    virtual void ProcessClientMessage(ItemMessage& msg);

    int GetServerStatus() const { return m_Status.load(std::memory_order_acquire); }
    QHostAddress PeerAddress() const { return m_PeerAddress; }
    QHostAddress LocalAddress() const { return m_LocalAddress; }
    quint16 Port() const { return m_Port; }
    void SetUseNagle(bool use) { m_UseNagle = use; }
    bool UseNagle() const { return m_UseNagle; }
    // Complete client messages handed to the handler so far.
    int MessageCount() const { return m_MessageCount; }
    // Client socket objects that still exist (current, closing, or not yet deleted).
    int ClientSocketCount() const;
    // The current client socket's low-delay option (null without a client).
    QVariant ClientLowDelay() const;

    // The 5-byte status item: 12 busy, 11 idle.
    static void SendStatusItem(QTcpSocket* socket, bool busy);

signals:
    void NewNetServerStatus(int status);

public slots:
    void SendTcpDataSlot(char* pBuf, int Length);
    void ReadTcpData();
    void NewConnection();
    void TcpStateChanged(QAbstractSocket::SocketState State);

protected:
    void SetStatus(int status);
    // A new client was accepted (its status item already sent).
    virtual void ClientAccepted() {}
    // A packet handed over by SendTcpDataSlot has been written (or dropped):
    // its buffer may be reused.
    virtual void PacketDone(char* pBuf) {}

private:
    void ForgetClient();

    QTcpServer* m_pServer;
    QTcpSocket* m_pClient = nullptr;
    CMessageReader m_Reader;
    QHostAddress m_PeerAddress;
    QHostAddress m_LocalAddress;
    quint16 m_Port = 0;
    bool m_UseNagle = true;
    int m_MessageCount = 0;
    std::atomic<int> m_Status{NotListening};
};
