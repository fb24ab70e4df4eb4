#pragma once
// A remote client in the test's own thread: a loopback socket to the server
// that records each message the server sends, plus the byte helpers the
// session tests share.
#include "protocol/messagereader.h"
#include "support/waituntil.h"
#include <QByteArray>
#include <QTcpSocket>
#include <QTimer>
#include <QVector>
#include <string>

inline QByteArray hex(const char* text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }
inline std::string hexText(const QByteArray& b) { return b.toHex(' ').toUpper().toStdString(); }

// A control item: header (length, type), item code, parameters.
inline QByteArray controlItem(int type, quint16 item, const QByteArray& params = {})
{
    const int length = 4 + params.size();
    QByteArray m;
    m.append(char(length & 0xFF));
    m.append(char(((length >> 8) & 0x1F) | (type << 5)));
    m.append(char(item & 0xFF));
    m.append(char(item >> 8));
    return m + params;
}
inline QByteArray textParam(const QByteArray& utf8) { return utf8 + QByteArray(1, '\0'); }

// Wraps a byte image as a received message, as the reassembly hands it over.
inline ItemMessage asMessage(const QByteArray& bytes)
{
    ItemMessage m;
    std::memset(m.buf, 0, sizeof(m.buf));
    std::memcpy(m.buf, bytes.constData(), size_t(bytes.size()));
    m.index = 4;
    return m;
}

class ClientPeer
{
public:
    explicit ClientPeer(quint16 port)
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] {
            m_Reader.ReadPass(socket, [this](ItemMessage& m) {
                messages.append(QByteArray(reinterpret_cast<const char*>(m.buf), m.Length()));
            });
        });
        socket.connectToHost(QHostAddress::LocalHost, port);
    }
    bool connected(int ms = 5000)
    {
        return waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }, ms);
    }
    void send(const QByteArray& bytes)
    {
        socket.write(bytes);
        socket.flush();
    }
    // Sends the bytes and then a request that every session answers, even
    // before the receive password (a request for the password item itself,
    // answered 04 00 1A 00); returns what came back before that answer, so an
    // unanswered message shows as an empty result.
    QByteArray exchange(const QByteArray& bytes, int ms = 5000)
    {
        const int first = messages.size();
        send(bytes + hex("04 20 1A 00"));
        const QByteArray sentinel = hex("04 00 1A 00");
        QByteArray out;
        if (!waitUntil([&] { return messages.mid(first).contains(sentinel); }, ms))
            return "timeout";
        for (int i = first; messages.at(i) != sentinel; i++)
            out += messages.at(i);
        messages.remove(first, messages.size() - first);
        return out;
    }

    QTcpSocket socket;
    QVector<QByteArray> messages;

private:
    CMessageReader m_Reader;
};
