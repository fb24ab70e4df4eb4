#pragma once
#include "protocol/itemmessage.h"
#include "protocol/messagereader.h"
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QObject>

class CIqStreamer;
class QTcpServer;
class QTcpSocket;
class QTimer;

// Everything the simulated receiver is told on its command line.
struct SimSettings {
    QHostAddress address = QHostAddress(QHostAddress::LocalHost);
    quint16 port = 50001;             // TCP control port; 0 picks a free one
    quint16 udpPort = 0;              // I/Q destination port; 0: same number as the control port
    QByteArray targetName = "Halvex Sim";
    QByteArray serial = "HXSIM001";   // any length: not 8 characters is a fault the host must survive
    quint32 adRate = 80000000;        // Hz
    quint32 iqRate = 240000;          // samples/s until the host sets one
    quint32 maxIqRate = 2000000;      // samples/s; higher requests are limited to it
    quint32 minIqRate = 1;            // samples/s; lower requests are raised to it, as a
                                      // receiver with a few fixed rates answers the next one up
    quint64 minFreq = 0;              // Hz, tuning range
    quint64 maxFreq = 30000000;
    quint64 frequency = 1000000;      // Hz until the host tunes
    bool acceptAgain = true;          // take a new control connection after one ends
    bool quiet = false;
    QString serialOut;                // file that collects the serial port bytes; empty: none
    double faultSilentAfter = -1.0;   // s of connection after which status polls go unanswered
    double faultCloseAfter = -1.0;    // s of connection after which the link is closed
    double faultOverloadEvery = -1.0; // s between unsolicited overload reports
};

// The control side of the simulated receiver: one TCP control connection at a
// time, answering every item the host sends with the receiver's layouts, and
// running the I/Q streamer while the host has set the run state.
class CSimReceiver : public QObject
{
    Q_OBJECT
public:
    CSimReceiver(const SimSettings& settings, CIqStreamer* streamer, QObject* parent = nullptr);

    // Starts listening; returns false with the reason in error.
    bool Listen(QString* error);
    QHostAddress ListenAddress() const;
    quint16 ListenPort() const;

private slots:
    void OnNewConnection();
    void OnReadyRead();
    void OnDisconnected();
    void OnCloseFault();
    void OnOverloadFault();

private:
    void HandleMessage(ItemMessage& msg);
    void HandleControl(ItemMessage& msg);
    void HandleSerialData(const ItemMessage& msg);
    void Send();
    void Begin(int type, quint16 item) { m_Tx.BeginControl(type, item); }
    void SetRun(bool run);
    void SetIqRate(quint32 wanted);
    void Log(const char* fmt, ...) const
#ifdef __GNUC__
        __attribute__((format(printf, 2, 3)))
#endif
        ;

    // configuration
    SimSettings m_Settings;
    CIqStreamer* m_Streamer;  // not owned

    // state
    QTcpServer* m_Server;
    QTcpSocket* m_Socket = nullptr;  // the one control connection, or none
    QTimer* m_CloseTimer;
    QTimer* m_OverloadTimer;
    QElapsedTimer m_Connected;       // since the connection was accepted
    QElapsedTimer m_Uptime;          // for the log's time stamps
    CMessageReader m_Reader;
    ItemMessage m_Tx;
    QFile m_SerialOut;
    quint64 m_Frequency;
    quint32 m_IqRate;               // as answered to the host
    double m_StreamRate;            // as streamed
    qint8 m_RfGain = 0;
    bool m_Running = false;
    bool m_SilentLogged = false;
};
