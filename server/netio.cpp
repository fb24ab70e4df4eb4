#include "server/netio.h"
#include <QDebug>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

// The server listens on IPv4 and IPv6 at once, so an IPv4 client shows up as
// "::ffff:a.b.c.d"; the operator's status line and log want "a.b.c.d".
QHostAddress PlainAddress(const QHostAddress& address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : address;
}

} // namespace

CNetio::CNetio()
    : QObject(nullptr)
    , m_pServer(new QTcpServer)
{
    m_Reader.Reset();
    connect(m_pServer, &QTcpServer::newConnection, this, &CNetio::NewConnection);
    qDebug() << "CNetio constructor";
}

CNetio::~CNetio()
{
    qDebug() << "CNetio destructor";
    // The client socket is the server's child and goes with it.
    delete m_pServer;
}

void CNetio::SetStatus(int status)
{
    m_Status.store(status, std::memory_order_release);
    emit NewNetServerStatus(status);
}

// A finished client socket is deleted once control is back in the event loop,
// so thousands of connections leave nothing behind.
void CNetio::ForgetClient()
{
    if (m_pClient) {
        m_pClient->disconnect(this);
        if (m_pClient->state() != QAbstractSocket::UnconnectedState)
            m_pClient->abort();
        m_pClient->deleteLater();
        m_pClient = nullptr;
    }
}

void CNetio::StartListening(quint16 port)
{
    ForgetClient();
    m_PeerAddress.clear();
    m_LocalAddress.clear();
    m_Port = port;
    m_pServer->setMaxPendingConnections(2);
    if (m_pServer->listen(QHostAddress::Any, port)) {
        qDebug() << "Start Listening on " << port;
        SetStatus(Listening);
    }
}

void CNetio::StopListening()
{
    if (m_pClient && m_pClient->state() == QAbstractSocket::ConnectedState)
        m_pClient->close();
    m_pServer->close();
    qDebug() << "Listening Stopped";
    m_LocalAddress.clear();
    SetStatus(NotListening);
}

void CNetio::DropClient()
{
    const int status = GetServerStatus();
    if (status != ClientConnected && status != ClientRunning)
        return;
    if (m_pClient && m_pClient->state() == QAbstractSocket::ConnectedState)
        m_pClient->close();
    SetStatus(Listening);
    qDebug() << "Disconnected Listening on " << m_Port;
}

void CNetio::SendStatusItem(QTcpSocket* socket, bool busy)
{
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    const char item[5] = {0x05, 0x20, 0x05, 0x00, char(busy ? 12 : 11)};
    socket->write(item, 5);
}

void CNetio::NewConnection()
{
    const int status = GetServerStatus();
    if (status == ClientConnected || status == ClientRunning) {
        // The reader still holds the current client's partial message: it is
        // not touched for a newcomer that is turned away.
        while (QTcpSocket* newcomer = m_pServer->nextPendingConnection()) {
            connect(newcomer, &QAbstractSocket::disconnected, newcomer, &QObject::deleteLater);
            if (m_pClient && m_pClient->state() == QAbstractSocket::ConnectedState)
                SendStatusItem(newcomer, true);
            // Closed after the busy item has gone out (or at once, when the
            // current client's socket is itself already gone).
            newcomer->disconnectFromHost();
            if (newcomer->state() == QAbstractSocket::UnconnectedState)
                newcomer->deleteLater();
            qDebug() << "Client tried to connect while already connected";
        }
        return;
    }
    QTcpSocket* socket = m_pServer->nextPendingConnection();
    if (!socket)
        return;
    ForgetClient();
    m_Reader.Reset();
    m_pClient = socket;
    m_pClient->setSocketOption(QAbstractSocket::LowDelayOption, m_UseNagle ? 0 : 1);
    m_LocalAddress = PlainAddress(m_pClient->localAddress());
    connect(m_pClient, &QTcpSocket::readyRead, this, &CNetio::ReadTcpData);
    connect(m_pClient, &QTcpSocket::stateChanged, this, &CNetio::TcpStateChanged);
    m_PeerAddress = PlainAddress(m_pClient->peerAddress());
    ClientAccepted();
    SetStatus(ClientConnected);
    SendStatusItem(m_pClient, false);
    qDebug() << "Client Connected to Server " << m_PeerAddress.toString() << m_LocalAddress.toString();
}

void CNetio::ReadTcpData()
{
    if (!m_pClient)
        return;
    m_Reader.ReadPass(*m_pClient, [this](ItemMessage& msg) {
        m_MessageCount++;
        ProcessClientMessage(msg);
    });
}

void CNetio::TcpStateChanged(QAbstractSocket::SocketState State)
{
    qDebug() << "TCP State" << State;
    if (State != QAbstractSocket::UnconnectedState)
        return;
    const int status = GetServerStatus();
    if (status != ClientConnected && status != ClientRunning)
        return;
    // The socket is unconnected already; it is deleted from the event loop.
    ForgetClient();
    SetStatus(Listening);
    qDebug() << "Listening on " << m_Port;
}

void CNetio::SendMessage(const quint8* buffer)
{
    if (!m_pClient || !m_pClient->isValid() || m_pClient->state() != QAbstractSocket::ConnectedState)
        return;
    const int field = (buffer[0] | (buffer[1] << 8)) & LENGTH_MASK;
    const int length = field == 0 ? MAX_MSG_LENGTH : field;
    m_pClient->write(reinterpret_cast<const char*>(buffer), length);
}

void CNetio::SendTcpDataSlot(char* pBuf, int Length)
{
    if (m_pClient && m_pClient->state() == QAbstractSocket::ConnectedState)
        m_pClient->write(pBuf, Length);
    // The socket has copied the bytes: the sender may reuse the buffer.
    PacketDone(pBuf);
}

void CNetio::ProcessClientMessage(ItemMessage&) {}

int CNetio::ClientSocketCount() const
{
    return m_pServer->findChildren<QTcpSocket*>().size();
}

QVariant CNetio::ClientLowDelay() const
{
    return m_pClient ? m_pClient->socketOption(QAbstractSocket::LowDelayOption) : QVariant();
}
