/*
 * Receives the I/Q datagrams on a worker thread. The constructor starts the thread. ThreadInit
 * creates the socket and connects the link's start, stop and keepalive signals to the slots here.
 * StartUdpSlot binds the port. Each readyRead drains every pending datagram into the link's
 * HandleDatagram, and StopUdpSlot closes the socket. With the sequence check enabled, accepted
 * datagrams also pass through it, and a summary is printed every SEQUENCE_REPORT_MS, on stop and
 * at thread exit.
 */
#include "receiver/udp.h"
#include "receiver/halvexio.h"
#include "receiver/iqsequencecheck.h"
#include <QDebug>
#include <QUdpSocket>

CUdp::CUdp(CHalvexIo* link)
    : m_pLink(link)
{
    // Load runs ask for it; otherwise the header stays unread.
    if (qEnvironmentVariableIntValue("HALVEX_IQ_SEQUENCE_CHECK") == 1) {
        m_pSequenceCheck = new CIqSequenceCheck;
        m_SequenceReportClock.start();
    }
    StartThread();
}

CUdp::~CUdp()
{
    ExitThread();
    delete m_pSequenceCheck;
}

void CUdp::ReportSequence()
{
    qDebug().noquote() << m_pSequenceCheck->Summary();
    m_SequenceReportClock.start();
}

void CUdp::ThreadInit()
{
    // The socket exists only from ThreadInit until ThreadExit deletes it, which is why the stop
    // and keepalive slots test it for null.
    m_pUdpSocket = new QUdpSocket;
    connect(m_pLink, &CHalvexIo::StartUdp, this, &CUdp::StartUdpSlot);
    connect(m_pLink, &CHalvexIo::StopUdp, this, &CUdp::StopUdpSlot);
    connect(m_pLink, &CHalvexIo::SendUdpKeepalive, this, &CUdp::SendUdpKeepaliveSlot);
    connect(m_pUdpSocket, &QUdpSocket::readyRead, this, &CUdp::GotUdpData);
    qDebug() << "UDP Thread Init" << QThread::currentThread();
}

void CUdp::ThreadExit()
{
    // The link's signals are cut first, so no start or stop can arrive while the socket is being
    // deleted.
    disconnect(m_pLink, nullptr, this, nullptr);
    if (m_pSequenceCheck)
        ReportSequence();
    delete m_pUdpSocket;
    m_pUdpSocket = nullptr;
    qDebug() << "UDP Thread exit";
}

void CUdp::StartUdpSlot(uint ServerAdr, uint ClientAdr, ushort ServerPort)
{
    m_pThread->setPriority(QThread::HighestPriority);
    m_ServerAddress = QHostAddress(quint32(ServerAdr));
    m_ServerPort = ServerPort;
    const QHostAddress client{quint32(ClientAdr)};
    // A second start without a stop in between drops the old binding first, so that bind can
    // succeed again.
    if (m_pUdpSocket->state() != QAbstractSocket::UnconnectedState)
        m_pUdpSocket->close();
    // Binding by port alone listens on every local address; the client address is only printed.
    if (m_pUdpSocket->bind(m_ServerPort)) {
        // Room for bursts while this thread is busy.
        m_pUdpSocket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 2097152);
        qDebug() << "Udp Bind ok" << client.toString() << m_ServerPort;
        if (m_pSequenceCheck) {
            // Rebinding begins a new stream, so numbers that start again from 0 are not counted as
            // late or missing.
            m_pSequenceCheck->NewStream();
            m_SequenceReportClock.start();
        }
    } else {
        qDebug() << "Udp Bind fail" << client.toString() << m_ServerPort << m_pUdpSocket->errorString();
    }
}

void CUdp::StopUdpSlot()
{
    qDebug() << "Stop Udp";
    if (m_pSequenceCheck && m_pUdpSocket && m_pUdpSocket->isValid()) {
        // Count what the receiver sent before it stopped, then report.
        Drain();
        ReportSequence();
    }
    if (m_pUdpSocket && m_pUdpSocket->isValid()) {
        m_pUdpSocket->flush();
        m_pUdpSocket->close();
    }
}

void CUdp::SendUdpKeepaliveSlot()
{
    qDebug() << "SendUdpKeepalive";
    if (m_pThread->isRunning() && m_pUdpSocket && m_pUdpSocket->isValid()) {
        const char keepalive = 'Z';
        m_pUdpSocket->writeDatagram(&keepalive, 1, m_ServerAddress, m_ServerPort);
    }
}

void CUdp::GotUdpData()
{
    Drain();
    if (m_pSequenceCheck && m_SequenceReportClock.elapsed() >= SEQUENCE_REPORT_MS)
        ReportSequence();
}

void CUdp::Drain()
{
    // The extra byte is spare room: only datagrams of at most MAX_DATAGRAM bytes are read into it.
    quint8 buf[MAX_DATAGRAM + 1];
    QHostAddress sender;
    const quint32 receiver = m_ServerAddress.toIPv4Address();
    while (m_pUdpSocket->hasPendingDatagrams()) {
        const qint64 size = m_pUdpSocket->pendingDatagramSize();
        // An empty or oversized datagram is read with no buffer, which discards it. Skipping it
        // without reading would leave it pending and loop forever.
        if (size < 1 || size > MAX_DATAGRAM) {
            m_pUdpSocket->readDatagram(nullptr, 0);
            continue;
        }
        const qint64 got = m_pUdpSocket->readDatagram(reinterpret_cast<char*>(buf), sizeof(buf), &sender);
        // Only the receiver at the other end of the control link may feed samples.
        if (got < 1 || sender.toIPv4Address() != receiver)
            continue;
        // Only datagrams from the receiver reach the check, so foreign ones do not count as taken.
        if (m_pSequenceCheck)
            m_pSequenceCheck->Take(buf, got);
        // buf lives on this stack frame, so the handler must use or copy the data before it
        // returns.
        m_pLink->HandleDatagram(buf, got);
    }
}
