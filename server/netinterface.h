#pragma once
#include "dsp/cplxsample.h"
#include "server/netio.h"
#include "server/g726.h"
#include "server/packetpool.h"
#include <QMutex>
#include <QString>
#include <atomic>

class CDataProcess;
class CHalvex;
class QTcpSocket;
class QTimer;

// The session with the one remote client: the handler of its set, request,
// range and data items, the receive password, run state and push-to-talk; the
// audio, I/Q, spectrum, level and PSK packets sent while it runs; the 500 ms
// supervision of a silent client and of push-to-talk; the A/D overload mark;
// and the registration with an on-line list server.
//
// GUI thread, except the data-sender entries (PutAudio ... SendPassbandLevel),
// which the processing worker calls on its own thread; they are virtual so a
// test can stand in for the client side.
class CNetInterface : public CNetio
{
    Q_OBJECT
public:
    // Audio and I/Q packet buffers. The worker builds all the packets of one
    // processing block at once (up to 17 at 16000 I/Q pairs/s) while the GUI
    // thread sends them; enough for about 2 s of the fastest stream keeps a
    // busy GUI thread from costing packets.
    static constexpr int STREAM_BUFFERS = 64;

    CNetInterface(CDataProcess* dataProcess, CHalvex* halvex);
    ~CNetInterface() override;

    void InterfaceInit();
    void ProcessClientMessage(ItemMessage& msg) override;

    // Client data sender, called on the worker thread.
    virtual void PutAudio(const qint16* samples, int n, bool squelched);
    virtual void PutIq(const CplxSample* samples, int n, bool squelched);
    virtual void PutSpectrumLine(const quint8* line, int n);
    virtual void PutPskChar(quint8 ch);
    virtual void SendPassbandLevel(double level);

    // Stream formats; they take effect between packets.
    void SetAudioCompression(int index);
    void SetVideoCompression(int index);
    int AudioCompression() const;
    int VideoCompression() const;
    // Decodes the client's transmit audio and hands it to the worker in
    // pieces of at most TX_DECODE_SIZE samples.
    void DecodeTransmitAudio(int index, const quint8* bytes, int count);

    // Session parameters, assigned by the main window.
    void SetRxPassword(const QString& s) { m_RxPassword = s; }
    void SetTxPassword(const QString& s) { m_TxPassword = s; }
    void SetSdrDesc(const QString& s) { m_SdrDesc = s; }
    void SetSdrDescUrl(const QString& s) { m_SdrDescUrl = s; }
    void SetSdrServerUrl(const QString& s) { m_SdrServerUrl = s; }
    void SetListServer(const QString& s) { m_ListServer = s; }
    void SetListServerActionPath(const QString& s) { m_ListServerActionPath = s; }
    void SetLat(const QString& s) { m_Lat = s; }
    void SetLon(const QString& s) { m_Lon = s; }
    void SetServerVersion(quint16 v) { m_ServerVersion = v; }
    void SetTimeLeft(quint16 seconds) { m_TimeLeft = seconds; }
    void SetListCountdown(int ticks) { m_ListCountdown = ticks; }
    // The list server's TCP port: 80 unless a test listens elsewhere.
    void SetListServerPort(quint16 port) { m_ListServerPort = port; }

    bool RxOk() const { return m_RxOk; }
    bool TxOk() const { return m_TxOk; }
    int PttHold() const { return m_PttHold; }
    int Keepalive() const { return m_Keepalive; }
    quint16 TimeLeft() const { return m_TimeLeft; }
    int ListCountdown() const { return m_ListCountdown; }
    QString LastClientName() const { return m_LastClientName; }
    QString SdrDesc() const { return m_SdrDesc; }
    QString SdrDescUrl() const { return m_SdrDescUrl; }
    bool AdOverload() const { return m_AdOverloadFlag.load(std::memory_order_relaxed); }
    // Registrations started (a host was set and a connection was asked for).
    int RegistrationCount() const { return m_RegistrationCount; }
    // Packets dropped because every buffer was still in flight.
    int DroppedPackets() const;
    QTimer* SupervisionTimer() const { return m_pTimer; }
    QAbstractSocket::SocketState ListSocketState() const;

    static constexpr int TX_DECODE_SIZE = 3000;

signals:
    void GotNewAudioCompression(int indx);
    void GotNewVideoCompression(int indx);
    void PttChanged(bool state);
    void GotNewDemod(int m);
    void GotNewDigitalMode(int m);
    void GotNewAgc(int Thresh, int Slope, int Decay);
    void GotNewRfGain(int gain);
    void GotNewFilter(int LoCut, int HiCut, int Offset);
    void GotNewSquelch(int thresh);
    void GotNewSpanFreq(int spanfreq);

public slots:
    void OnSetADOverload();
    void OnTimer();
    void TcpCloseTimeout();
    void ReadTcpClientData();
    void TcpClientStateChanged(QAbstractSocket::SocketState State);
    void ClearADOverload();

protected:
    void ClientAccepted() override;
    void PacketDone(char* pBuf) override;

private:
    void HandleSetItem(ItemMessage& msg);
    void HandleRequestItem(ItemMessage& msg);
    void HandleRangeRequest(ItemMessage& msg);
    void HandleTransmitAudio(ItemMessage& msg);
    void AddReplyText(const QString& text);
    void SetAudioCompressionLocked(int index);
    void SendAudioFrame(const qint16* frame, bool squelched);
    void SendIqFrame(const qint16* frame, bool squelched);
    quint8* BeginStreamPacket(int index);
    static int SquelchedBody(quint8* p, int count);
    void FinishStreamPacket(quint8* p, int length);
    void SendSmall(const quint8* bytes, int n);
    void HandOver(char* buf, int length);
    qint16 PacketLevel() const;
    void ListServerStep(int status);
    void Register();
    QString SerialText() const;

    CDataProcess* m_pDataProcess;  // not owned
    CHalvex* m_pHalvex;            // not owned

    // session (GUI thread)
    bool m_RxOk = false;
    bool m_TxOk = false;
    ItemMessage m_ItemReply;
    QString m_RxPassword;
    QString m_TxPassword;
    QString m_LastTxPasswordText;
    QString m_SdrDesc;
    QString m_SdrDescUrl;
    QString m_SdrServerUrl;
    QString m_ListServer;
    QString m_ListServerActionPath = QStringLiteral("/cgi-bin/putentry.py");
    QString m_Lat = QStringLiteral("0.0");
    QString m_Lon = QStringLiteral("-180.0");
    QString m_LastClientName;
    quint16 m_ServerVersion = 0;
    quint16 m_TimeLeft = 0;      // seconds
    int m_PttHold = 0;           // 500 ms ticks
    int m_Keepalive = 0;         // 500 ms ticks
    QTimer* m_pTimer;

    // list server (GUI thread)
    QTcpSocket* m_pListSocket;
    quint16 m_ListServerPort = 80;
    int m_ListCountdown = 600;   // 500 ms ticks
    int m_LastPosted = -1;       // no status value: the first Listening registers
    int m_RegistrationCount = 0;
    bool m_SerialUnknown = false;  // the serial number was registered as "Unknown"

    // streams: configuration and state shared with the worker thread, guarded
    // by m_StreamMutex so a format change falls between two packets
    mutable QMutex m_StreamMutex;
    int m_AudioCompression = 0;  // 0..12
    int m_VideoCompression = 0;  // 0 none, 1 plain, 2 4-bit delta
    int m_FrameSize = 512;       // samples per audio packet
    int m_IqDecimation = 32;     // keep one I/Q sample of this many
    unsigned m_IqPhase = 0;
    qint16 m_FillBuf[2][2048];
    int m_FillSel = 0;
    int m_FillCount = 0;
    CG726 m_Encoder;             // outgoing audio
    CG726 m_Decoder;             // the client's transmit audio
    qint16 m_TxDecodeBuf[TX_DECODE_SIZE];
    std::atomic<bool> m_AdOverloadFlag{false};

    CPacketPool<STREAM_BUFFERS, 3005> m_PacketRing;  // audio and I/Q
    CPacketPool<2, 3003> m_VideoPool;    // spectrum lines
    CPacketPool<16, 8> m_SmallPool;      // PSK characters, level, data item 3
};
