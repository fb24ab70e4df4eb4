#pragma once
#include "protocol/messagereader.h"
#include <QByteArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <QVector>

// The far end of a receiver control link, in the test's own thread: listens on
// a free loopback port, accepts one link, and records each message it gets.
// Tests answer by hand, so they see exactly what was sent and in which order.
class ScriptedReceiver : public QObject
{
public:
    ScriptedReceiver();
    quint16 Port() const { return m_Server.serverPort(); }
    bool HasLink() const { return m_pLink != nullptr; }
    void Send(const QByteArray& bytes);
    void CloseLink();
    // Messages received so far, each as its bytes.
    QVector<QByteArray> messages;

private:
    QTcpServer m_Server;
    QTcpSocket* m_pLink = nullptr;
    CMessageReader m_Reader;
};
