/*
 * Answers discovery requests on a UDP port with a fixed identity reply. The reply is built once,
 * in the constructor, from the settings, so later changes to the settings do not reach it. Nothing
 * arrives until Listen() has bound the port. Each pending datagram that carries the signature is
 * answered repliesPerRequest times, to the address and port it came from.
 */
#include "simdiscovery.h"
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <cstdio>

CSimDiscovery::CSimDiscovery(const Settings& settings, QObject* parent)
    : QObject(parent)
    , m_Settings(settings)
    , m_Socket(new QUdpSocket(this))
    , m_Reply(BuildReply(settings))
{
    connect(m_Socket, &QUdpSocket::readyRead, this, &CSimDiscovery::OnReadyRead);
}

bool CSimDiscovery::Listen(QString* error)
{
    if (m_Socket->bind(QHostAddress::AnyIPv4, REQUEST_PORT,
                       QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint))
        return true;
    if (error)
        *error = m_Socket->errorString();
    return false;
}

QByteArray CSimDiscovery::BuildReply(const Settings& s)
{
    // Zero-filled, so every field not written stays 0 and each name keeps a terminating zero:
    // left(15) writes at most 15 of the 16 bytes.
    QByteArray r(REPLY_SIZE, '\0');
    r[0] = char(REPLY_SIZE & 0xFF);  // length, low byte first
    r[1] = char(REPLY_SIZE >> 8);
    r[2] = char(0x5A);               // signature
    r[3] = char(0xA5);
    // model name at 5 and serial number at 21, 16 bytes each, zero-terminated
    const QByteArray model = s.model.left(15);
    const QByteArray serial = s.serial.left(15);
    r.replace(5, model.size(), model);
    r.replace(21, serial.size(), serial);
    // Example: address 0x0A000002 puts 02 00 00 0A into bytes 37 to 40.
    for (int i = 0; i < 4; i++)        // address at 37, little-endian: byte 40 is the first number
        r[37 + i] = char(s.address >> (8 * i));
    r[53] = char(s.port & 0xFF);       // TCP control port, little-endian
    r[54] = char(s.port >> 8);
    r[87] = char(s.status);            // status byte
    return r;
}

void CSimDiscovery::OnReadyRead()
{
    while (m_Socket->hasPendingDatagrams()) {
        const QNetworkDatagram d = m_Socket->receiveDatagram(2048);
        const QByteArray req = d.data();
        // Only the signature bytes 2 and 3 are checked; the length bytes and the rest of the
        // request are not looked at.
        if (req.size() < 4 || quint8(req[2]) != 0x5A || quint8(req[3]) != 0xA5)
            continue;
        // A repliesPerRequest of 0 or less sends nothing, though the request is still logged as
        // answered.
        for (int i = 0; i < m_Settings.repliesPerRequest; i++)
            m_Socket->writeDatagram(m_Reply, d.senderAddress(), quint16(d.senderPort()));
        if (!m_Settings.quiet)
            fprintf(stderr, "halvex-sim: discovery request (%d bytes) from %s:%d answered\n", int(req.size()),
                    qPrintable(d.senderAddress().toString()), d.senderPort());
    }
}
