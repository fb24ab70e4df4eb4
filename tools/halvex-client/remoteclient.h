#pragma once
#include "protocol/messagereader.h"
#include "server/clientstreamdecoder.h"
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QObject>
#include <QTcpSocket>
#include <QTimer>
#include <QVector>

// What the command-line client asks of the server.
struct ClientOptions {
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = 50000;
    QString name = QStringLiteral("halvex-client");
    QString password;       // receive password; empty: none sent
    bool hasFreq = false;
    quint32 freq = 0;       // Hz
    int mode = -1;          // DemodMode, -1: not sent
    bool hasFilter = false;
    int lowCut = 0, highCut = 0, offset = 0;
    bool hasAgc = false;
    int agcThresh = 0, agcSlope = 0, agcDecay = 0;
    bool hasSquelch = false;
    int squelch = -160;
    int audio = 2;          // AudioCompression
    int video = 0;          // 0 none, 1 plain, 2 4-bit delta
    bool hasSpectrum = false;
    quint32 span = 20000;
    int points = 512, minDb = -120, maxDb = 0, average = 1, rate = 5;
    bool level = false;     // ask for the pass-band level every second
    double seconds = 10.0;
    QString wavPath, iqPath, pngPath;
    bool quiet = false;
};

// The remote client: connects, sets the server up, runs the receiver for a
// while and writes what it receives to files.
class CRemoteClient : public QObject
{
public:
    enum Result { Ok = 0, ConnectFailed = 1, Busy = 2, WrongPassword = 3, ConnectionLost = 4, FileError = 5 };

    explicit CRemoteClient(const ClientOptions& o);
    // Runs the whole session in the event loop; returns a Result.
    int Run();

private:
    void OnMessage(ItemMessage& m);
    void OnAudioPacket(const quint8* p, int length);
    void OnSpectrumPacket(const quint8* p, int length);
    void Setup();
    void Send(const QByteArray& m);
    void Finish(int result);
    void WriteWav();
    void WritePng();

    ClientOptions m_Opt;
    QTcpSocket m_Socket;
    CMessageReader m_Reader;
    CClientStreamDecoder m_Decoder;
    QTimer m_KeepTimer;
    QElapsedTimer m_Clock;
    bool m_Greeted = false;
    bool m_PasswordPending = false;
    bool m_Running = false;
    bool m_SetupAcked = false;  // the server echoed the client name
    bool m_Done = false;
    int m_Result = Ok;

    QVector<qint16> m_Audio;           // all audio received, 8000/s
    QFile m_IqFile;
    qint64 m_IqPairs = 0;
    QVector<QVector<quint8>> m_Lines;  // spectrum lines as received
    QMap<QPair<int, int>, int> m_PacketCounts;  // (index, length) -> packets
    QByteArray m_PskText;
    int m_LastLevel = 0;  // level field of the last audio or I/Q packet, dB x 10
    qint64 m_FirstDataMs = -1, m_LastDataMs = -1;
};
