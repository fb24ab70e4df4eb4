/*
 * Each accepted connection replaces the current link and resets the message reader. On each
 * readyRead, the socket's bytes pass through the reader, and every complete message is appended to
 * messages as raw bytes.
 */
#include "support/scriptedreceiver.h"

ScriptedReceiver::ScriptedReceiver()
{
    m_Server.listen(QHostAddress::LocalHost, 0);
    connect(&m_Server, &QTcpServer::newConnection, this, [this] {
        m_pLink = m_Server.nextPendingConnection();
        m_Reader.Reset();
        connect(m_pLink, &QTcpSocket::readyRead, this, [this] {
            m_Reader.ReadPass(*m_pLink, [this](ItemMessage& m) {
                messages.append(QByteArray(reinterpret_cast<const char*>(m.buf), m.Length()));
            });
        });
    });
}

void ScriptedReceiver::Send(const QByteArray& bytes)
{
    if (m_pLink) {
        m_pLink->write(bytes);
        m_pLink->flush();
    }
}

void ScriptedReceiver::CloseLink()
{
    if (m_pLink) {
        m_pLink->close();
        m_pLink->deleteLater();
        m_pLink = nullptr;
    }
}
