#pragma once
#include <QByteArray>
#include <QObject>

class QUdpSocket;

// The simulated receiver's discovery responder: takes discovery requests on
// UDP port 48321 and answers each with the receiver's identity (model name,
// serial number, address, TCP control port, status byte), sent back to the
// requester's address and port.
class CSimDiscovery : public QObject
{
    Q_OBJECT
public:
    static constexpr quint16 REQUEST_PORT = 48321;
    static constexpr int REPLY_SIZE = 103;  // bytes

    struct Settings {
        QByteArray model = "Halvex";  // at most 15 characters are sent
        QByteArray serial;            // at most 15 characters are sent
        quint32 address = 0;          // IPv4 put in the reply, host order
        quint16 port = 0;             // TCP control port put in the reply
        quint8 status = 0;            // bits 0-1 set: in use
        int repliesPerRequest = 1;    // more than one repeats the same reply
        bool quiet = false;
    };

    explicit CSimDiscovery(const Settings& settings, QObject* parent = nullptr);

    // Binds the request port (shared, so several simulated receivers can
    // answer on one host); returns false with the reason in error.
    bool Listen(QString* error);

    // The reply image for these settings.
    static QByteArray BuildReply(const Settings& s);

private slots:
    void OnReadyRead();

private:
    Settings m_Settings;
    QUdpSocket* m_Socket;
    QByteArray m_Reply;
};
