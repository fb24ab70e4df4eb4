/*
 * Runs the TCP side of the receiver link. ConnectToSdr opens the control socket, and the socket's
 * state changes then set the status and tell the UDP worker to start or stop. Each readyRead hands
 * the socket to the message reader, which calls the virtual HandleMessage for the derived
 * controller. Every SetStatus call stores the status atomically and emits SdrStatusSignal.
 * SendMessage writes only once the link is past Connecting.
 */
#include "receiver/halvexio.h"
#include "receiver/udp.h"
#include <QDebug>
#include <QTcpSocket>

CHalvexIo::CHalvexIo()
    : QObject(nullptr)
    , m_pTcpSocket(new QTcpSocket)
{
    connect(m_pTcpSocket, &QTcpSocket::readyRead, this, &CHalvexIo::ReadTcpData);
    connect(m_pTcpSocket, &QTcpSocket::stateChanged, this, &CHalvexIo::TcpStateChanged);
    // The UDP worker takes this object as its link and connects to its StartUdp, StopUdp and
    // SendUdpKeepalive signals.
    m_pUdp = new CUdp(this);
    SetStatus(NotConnected);
}

CHalvexIo::~CHalvexIo()
{
    // The derived controller is already gone: the socket's last state change
    // must not reach the slots or the status signal any more.
    m_pTcpSocket->disconnect(this);
    if (m_pTcpSocket->state() == QAbstractSocket::ConnectedState) {
        m_pTcpSocket->abort();
        m_pTcpSocket->close();
    }
    disconnect();
    m_pTcpSocket->disconnect();
    delete m_pTcpSocket;
    delete m_pUdp;
}

void CHalvexIo::SetStatus(int status)
{
    // This release store pairs with the acquire load in GetSdrStatus, which the datagram handler
    // reads on the UDP thread.
    m_Status.store(status, std::memory_order_release);
    emit SdrStatusSignal(status);
}

void CHalvexIo::ConnectToSdr(const QHostAddress& address, quint16 port)
{
    // Bytes left over from an earlier connection must not be joined to the first message of the
    // new one.
    m_Reader.Reset();
    m_SdrAddress = address;
    m_SdrPort = port;
    m_pTcpSocket->abort();
    m_pTcpSocket->close();
    m_pTcpSocket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    m_pTcpSocket->connectToHost(address, port, QIODevice::ReadWrite);
    qDebug() << "Connecting to " << address.toString() << port;
    SetStatus(Connecting);
}

void CHalvexIo::AbortConnection()
{
    m_pTcpSocket->abort();
    m_pTcpSocket->close();
    emit StopUdp();
    SetStatus(NotConnected);
}

void CHalvexIo::SendMessage(ItemMessage& msg)
{
    // Statuses are ordered, so only Connected, Starting and Running send. The byte count comes
    // from the length bits of the message's own header.
    if (GetSdrStatus() <= Connecting || !m_pTcpSocket->isValid())
        return;
    const int length = msg.Header() & LENGTH_MASK;
    m_pTcpSocket->write(reinterpret_cast<const char*>(msg.buf), length);
}

void CHalvexIo::HandleMessage(ItemMessage&) {}

void CHalvexIo::HandleDatagram(const quint8*, qint64) {}

void CHalvexIo::ReadTcpData()
{
    if (!m_pTcpSocket->isValid())
        return;
    m_Reader.ReadPass(*m_pTcpSocket, [this](ItemMessage& msg) { HandleMessage(msg); });
}

void CHalvexIo::TcpStateChanged(QAbstractSocket::SocketState State)
{
    qDebug() << State;
    switch (State) {
    case QAbstractSocket::UnconnectedState:
    case QAbstractSocket::ClosingState:
        // UDP is stopped before the status reads NotConnected.
        emit StopUdp();
        SetStatus(NotConnected);
        break;
    case QAbstractSocket::HostLookupState:
    case QAbstractSocket::ConnectingState:
        SetStatus(Connecting);
        break;
    case QAbstractSocket::ConnectedState:
        // Addresses travel as IPv4 integers. StartUdp goes out before the status becomes
        // Connected.
        emit StartUdp(m_pTcpSocket->peerAddress().toIPv4Address(),
                      m_pTcpSocket->localAddress().toIPv4Address(), m_SdrPort);
        SetStatus(Connected);
        break;
    case QAbstractSocket::BoundState:
    case QAbstractSocket::ListeningState:
        break;
    }
}
