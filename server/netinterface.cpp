/*
 * Server side of one client session. Item messages from the client are gated on the receive
 * password, applied to the worker (CDataProcess) and the receiver object (CHalvex), and answered
 * or echoed through m_ItemReply. On the worker's side, PutAudio(), PutIq() and PutSpectrumLine()
 * fill frames under m_StreamMutex, code them and hand pooled packet buffers to the worker's
 * SendTcpDataSig. A 500 ms timer counts down the PTT hold, the keepalive and the list-server
 * interval. Registration with the list server is an HTTP form POST, written once the socket has
 * connected.
 */
#include "server/netinterface.h"
#include "dsp/dataprocess.h"
#include "protocol/items.h"
#include "protocol/mutexlocker.h"
#include "receiver/halvex.h"
#include "server/audiocompression.h"
#include "server/g711.h"
#include "server/g726.h"
#include "server/iqcoder.h"
#include "server/linear8coder.h"
#include "server/spectrumcoder.h"
#include <QDebug>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <cmath>

namespace {

// Client items beyond those the receiver link knows.
enum ClientItem : quint16 {
    ItemServerDesc = 0x0008,
    ItemClientName = 0x000D,
    ItemRxPassword = 0x001A,
    ItemDemodMode = 0x0028,
    ItemDigitalMode = 0x002A,
    ItemAgc = 0x0050,
    ItemFilter = 0x0058,
    ItemSquelch = 0x0080,
    ItemAudioFilter = 0x0082,
    ItemAudioCompression = 0x0084,
    ItemTimeLeft = 0x0090,
    ItemReserved00B2 = 0x00B2,
    ItemPtt = 0x0118,
    ItemTxPassword = 0x011A,
    ItemTxMode = 0x0128,
    ItemTxTestSignal = 0x0130,
    ItemTxEqualizer = 0x0144,
    ItemTxFmSetup = 0x015A,
    ItemSpectrumSetup = 0x0400,
    ItemSpectrumRanges = 0x0404,
    ItemPassbandLevel = 0x0406,
    ItemVideoCompression = 0x0408,
};

// Every *_TICKS constant counts OnTimer calls, which the constructor's timer fires every 500 ms.
constexpr int KEEPALIVE_TICKS = 12;   // 6 s of silence while running
constexpr int PTT_HOLD_TICKS = 4;     // 2 s without a renewal releases PTT
constexpr int LIST_INTERVAL_TICKS = 600;  // 300 s between registrations
// Length of the window during which PacketLevel() reports 1000 after an overload signal.
constexpr int AD_OVERLOAD_MS = 200;
// Time after the registration request is written before TcpCloseTimeout aborts a socket that is
// still connected.
constexpr int LIST_CLOSE_MS = 5000;
// I/Q pairs per packet, whatever the decimation.
constexpr int IQ_FRAME = 512;
// Cap on the raw (index 1) spectrum bytes copied into one packet.
constexpr int MAX_SPECTRUM_BYTES = 3000;

// Whole message length a set item needs for its parameters; 4 for an item
// whose parameters are a text or that has none we read.
int SetItemLength(quint16 item)
{
    // HandleSetItem drops any message shorter than this. Every byte a case reads lies below the
    // length, e.g. ItemFilter reads S16 at 9, bytes 9 and 10, so it needs 11.
    switch (item) {
    case ItemRunState: return 6;
    case ItemFrequency: return 10;
    case ItemDemodMode:
    case ItemDigitalMode:
    case ItemRfGain:
    case ItemAudioFilter:
    case ItemAudioCompression:
    case ItemReserved00B2:
    case ItemPtt:
    case ItemTxMode:
    case ItemVideoCompression: return 6;
    case ItemIqSampleRate: return 5;
    case ItemAgc: return 9;
    case ItemFilter: return 11;
    case ItemSquelch: return 7;
    case ItemTxTestSignal: return 7;
    case ItemTxEqualizer: return 14;
    case ItemTxFmSetup: return 9;
    case ItemSpectrumSetup: return 16;
    default: return 4;
    }
}

// Little-endian, low byte first. For example, bytes 0x38, 0xFF give S16 -200 and U16 65336.
qint16 S16(const ItemMessage& m, int pos) { return qint16(m.buf[pos] | (m.buf[pos + 1] << 8)); }
quint16 U16(const ItemMessage& m, int pos) { return quint16(m.buf[pos] | (m.buf[pos + 1] << 8)); }
quint32 U32(const ItemMessage& m, int pos)
{
    return quint32(m.buf[pos]) | quint32(m.buf[pos + 1]) << 8 | quint32(m.buf[pos + 2]) << 16 |
           quint32(m.buf[pos + 3]) << 24;
}

// The message's text parameter from byte 4, read as UTF-8.
QString TextParam(ItemMessage& m)
{
    // Moves the read cursor back to byte 4 before ReadText, whatever earlier reads left it at.
    m.index = 4;
    return QString::fromUtf8(m.ReadText());
}

// The worker's side of the session; a session without a worker (a test of
// the protocol alone) has none of it.
int WorkerFilterOffset(CDataProcess* w) { return w ? w->FilterOffset() : 0; }
void SetWorkerAudioHpf(CDataProcess* w, bool on)
{
    if (w)
        w->m_AudioHpfOn = on;
}
void RequestWorkerLevel(CDataProcess* w)
{
    if (w)
        w->m_LevelRequest = true;
}
bool WorkerTxActive(CDataProcess* w) { return w && w->m_TxActive; }
// Read on the worker's thread, while it builds the packet.
float WorkerLevel(CDataProcess* w) { return w ? w->m_Level : 0.0f; }
void WorkerPutTxAudio(CDataProcess* w, int n, const qint16* audio)
{
    if (w)
        w->PutTxAudio(n, audio);
}

} // namespace

CNetInterface::CNetInterface(CDataProcess* dataProcess, CHalvex* halvex)
    : m_pDataProcess(dataProcess)
    , m_pHalvex(halvex)
{
    // Registers char* with the meta-type system, which queued connections need to carry the buffer
    // pointer of SendTcpDataSig.
    qRegisterMetaType<char*>("char*");
    std::memset(m_FillBuf, 0, sizeof(m_FillBuf));
    std::memset(m_TxDecodeBuf, 0, sizeof(m_TxDecodeBuf));
    // Gives m_AudioCompression a value, which InterfaceInit() below reads back and re-applies.
    SetAudioCompression(0);
    m_RxOk = false;
    m_TxOk = false;
    m_IqDecimation = 32;
    m_pTimer = new QTimer(this);
    connect(m_pTimer, &QTimer::timeout, this, &CNetInterface::OnTimer);
    m_pTimer->start(500);
    // Created without a parent, so the destructor deletes it explicitly.
    m_pListSocket = new QTcpSocket;
    connect(m_pListSocket, &QTcpSocket::stateChanged, this, &CNetInterface::TcpClientStateChanged);
    connect(m_pListSocket, &QTcpSocket::readyRead, this, &CNetInterface::ReadTcpClientData);
    if (m_pHalvex)
        connect(m_pHalvex, &CHalvex::SetADOverload, this, &CNetInterface::OnSetADOverload);
    // HandOver() emits through the worker, and this connection delivers each buffer to
    // SendTcpDataSlot.
    if (m_pDataProcess)
        connect(m_pDataProcess, &CDataProcess::SendTcpDataSig, this, &CNetio::SendTcpDataSlot);
    qDebug() << "CNetInterface constructor";
    InterfaceInit();
}

CNetInterface::~CNetInterface()
{
    qDebug() << "CNetInterface destructor";
    // Slots are detached first, so any stateChanged that abort() emits no longer reaches this
    // object while it is being destroyed.
    m_pListSocket->disconnect(this);
    m_pListSocket->abort();
    delete m_pListSocket;
}

void CNetInterface::InterfaceInit()
{
    qDebug() << "CNetInterface Init";
    m_PttHold = 0;
    m_Keepalive = 0;
    m_TimeLeft = 0;
    m_LastClientName = QString();
    m_ListCountdown = LIST_INTERVAL_TICKS;
    m_RxOk = false;
    m_TxOk = false;
    // Re-applying the current format resets both G.726 states and empties any partly filled frame.
    SetAudioCompression(AudioCompression());
    SetVideoCompression(VideoCompression());
    SetStatus(NotListening);
}

void CNetInterface::ClientAccepted()
{
    // A password given on one connection never serves another.
    m_RxOk = false;
    m_TxOk = false;
}

// ---------------------------------------------------------------- handler

void CNetInterface::ProcessClientMessage(ItemMessage& msg)
{
    // Without an item code a message means nothing; it is not answered.
    if (msg.Length() < 4)
        return;
    // Any message, even one the gate below refuses, renews the keepalive while running. OnTimer
    // counts it down.
    if (GetServerStatus() == ClientRunning)
        m_Keepalive = KEEPALIVE_TICKS;
    msg.index = 4;
    // With no receive password configured, the first message opens the gate. Otherwise only
    // ItemRxPassword gets through, and every other message is dropped unanswered until a password
    // matches.
    if (!m_RxOk) {
        if (m_RxPassword.isEmpty())
            m_RxOk = true;
        else if (msg.Item() != ItemRxPassword)
            return;
    }
    switch (msg.Type()) {
    case MsgSetItem:
        HandleSetItem(msg);
        break;
    case MsgRequestItem:
        HandleRequestItem(msg);
        break;
    case MsgRequestRange:
        HandleRangeRequest(msg);
        break;
    case MsgDataItem0:
        HandleTransmitAudio(msg);
        break;
    case MsgDataItem3:
        // Only byte 2 equal to 0 selects this query. The answer echoes byte 3 and is sent only
        // while running.
        if (msg.buf[2] == 0 && GetServerStatus() == ClientRunning) {
            const quint8 answer[4] = {0x04, 0xE0, 0x01, msg.buf[3]};
            SendSmall(answer, 4);
        }
        break;
    default:
        break;
    }
}

void CNetInterface::HandleSetItem(ItemMessage& msg)
{
    const quint16 item = msg.Item();
    const int length = msg.Length();
    // A message too short for its parameters is dropped without an echo.
    if (length < SetItemLength(item))
        return;
    // The reply starts as a copy of the request, so each set item is echoed unless a case below
    // overwrites it.
    std::memcpy(m_ItemReply.buf, msg.buf, size_t(length));
    switch (item) {
    case ItemClientName: {
        const QString name = TextParam(msg);
        m_LastClientName = name.isEmpty() ? QStringLiteral("Unknown Client") : name;
        qDebug() << "Last Client=" << m_LastClientName;
        break;
    }
    case ItemRunState:
        // Only byte 4 zero with RUNSTATE_RUN in byte 5 starts streaming. Any other value drops
        // both password unlocks and returns to the connected state.
        if (msg.buf[4] == 0 && msg.buf[5] == RUNSTATE_RUN) {
            qDebug() << "RunState On";
            SetStatus(ClientRunning);
        } else {
            m_RxOk = false;
            m_TxOk = false;
            if (msg.buf[4] == 0)
                qDebug() << "RunState Off";
            SetStatus(ClientConnected);
        }
        break;
    case ItemRxPassword:
        // The password itself never reaches the log.
        if (TextParam(msg) == m_RxPassword) {
            m_RxOk = true;
            qDebug() << "Rx PW=" << "\"<hidden>\"";
        } else {
            m_RxOk = false;
            qDebug() << "Rx PW Mismatch=" << "\"<hidden>\"";
            // The echo is replaced by a six-byte refusal. The client can retry, since this item
            // still passes the gate while m_RxOk is false.
            static const quint8 refused[6] = {0x06, 0x00, 0x1A, 0x00, 0xFF, 0x00};
            std::memcpy(m_ItemReply.buf, refused, 6);
        }
        break;
    case ItemFrequency:
        if (m_pHalvex) {
            // The offset is set first, so the new frequency is applied with the worker's current
            // filter offset.
            m_pHalvex->SetFreqOffset(WorkerFilterOffset(m_pDataProcess));
            m_pHalvex->SetFrequency(qint64(U32(msg, 5)));
        }
        break;
    case ItemDemodMode: {
        const int m = msg.buf[5];
        if (m_pDataProcess)
            m_pDataProcess->SetDemodMode(unsigned(m));
        // The signal goes out even without a worker, so listeners follow the client's settings.
        emit GotNewDemod(m);
        qDebug() << "Demod Mode=" << m;
        break;
    }
    case ItemDigitalMode: {
        const int m = msg.buf[5];
        if (m_pDataProcess)
            m_pDataProcess->SetDigitalMode(m);
        emit GotNewDigitalMode(m);
        qDebug() << "Digital Mode=" << m;
        break;
    }
    case ItemRfGain: {
        // Read as a signed byte, e.g. 0xF6 gives -10.
        const int gain = qint8(msg.buf[5]);
        if (m_pHalvex)
            m_pHalvex->SetRfGain(gain);
        emit GotNewRfGain(gain);
        break;
    }
    case ItemAgc: {
        const int thresh = qint8(msg.buf[5]);
        const int slope = msg.buf[6];
        const int decay = U16(msg, 7);
        if (m_pDataProcess)
            m_pDataProcess->SetAgc(thresh, slope, decay);
        emit GotNewAgc(thresh, slope, decay);
        break;
    }
    case ItemFilter: {
        const int lo = S16(msg, 5);
        const int hi = S16(msg, 7);
        const int offset = S16(msg, 9);
        if (m_pDataProcess)
            m_pDataProcess->SetFilter(lo, hi, offset);
        if (m_pHalvex) {
            m_pHalvex->SetFreqOffset(offset);
            // Setting the current frequency again makes the receiver apply the new offset.
            m_pHalvex->SetFrequency(m_pHalvex->Frequency());
        }
        emit GotNewFilter(lo, hi, offset);
        break;
    }
    case ItemSquelch: {
        // Clamped to -160..0, so -200 becomes -160 and 5 becomes 0.
        const int thresh = qBound(-160, int(S16(msg, 5)), 0);
        if (m_pDataProcess)
            m_pDataProcess->SetSquelch(thresh);
        emit GotNewSquelch(thresh);
        break;
    }
    case ItemAudioFilter:
        SetWorkerAudioHpf(m_pDataProcess, msg.buf[5] != 0);
        break;
    case ItemAudioCompression: {
        const int index = msg.buf[5];
        // Resets the coder states and drops any partly filled frame even when the index is
        // unchanged.
        SetAudioCompression(index);
        emit GotNewAudioCompression(index);
        break;
    }
    case ItemPtt:
        // PTT turns on only after a matching transmit password and a value of 1; anything else
        // turns it off. The hold is renewed by transmit audio and counted down in OnTimer.
        if (m_TxOk && msg.buf[5] == 1) {
            m_PttHold = PTT_HOLD_TICKS;
            emit PttChanged(true);
        } else {
            m_PttHold = 0;
            emit PttChanged(false);
        }
        break;
    case ItemTxPassword: {
        m_LastTxPasswordText = TextParam(msg);
        // Only a configured, non-empty transmit password unlocks transmit.
        if (!m_TxPassword.isEmpty() && m_LastTxPasswordText == m_TxPassword) {
            m_TxOk = true;
            qDebug() << "Tx PW=" << "\"<hidden>\"";
        } else {
            m_TxOk = false;
            qDebug() << "Tx PW Mismatch=" << "\"<hidden>\"";
            // The echo is replaced by a five-byte refusal, and transmit stays locked.
            static const quint8 refused[5] = {0x05, 0x00, 0x1A, 0x01, 0x00};
            std::memcpy(m_ItemReply.buf, refused, 5);
        }
        break;
    }
    case ItemSpectrumSetup: {
        const int span = int(U32(msg, 4));
        if (m_pDataProcess)
            m_pDataProcess->SetSpectrumParams(span, S16(msg, 8), S16(msg, 10), S16(msg, 12), msg.buf[14],
                                              msg.buf[15]);
        emit GotNewSpanFreq(span);
        break;
    }
    case ItemVideoCompression: {
        const int index = msg.buf[5];
        SetVideoCompression(index);
        emit GotNewVideoCompression(index);
        break;
    }
    case ItemTxMode:
        if (m_pDataProcess)
            m_pDataProcess->SetTxMode(msg.buf[5]);
        break;
    case ItemTxTestSignal:
        if (m_pDataProcess)
            m_pDataProcess->SetTxTestSignal(msg.buf[4], U16(msg, 5));
        break;
    case ItemTxEqualizer:
        if (m_pDataProcess)
            m_pDataProcess->SetTxEqualizer(S16(msg, 6), qint8(msg.buf[5]), S16(msg, 9), qint8(msg.buf[8]),
                                           S16(msg, 12), qint8(msg.buf[11]));
        break;
    case ItemTxFmSetup:
        if (m_pDataProcess)
            m_pDataProcess->SetTxFmSetup(U16(msg, 5), U16(msg, 7));
        break;
    default:
        // Reserved and sample-rate items and unknown codes are echoed and
        // change nothing here.
        break;
    }
    // Sent after the switch, so the reply carries any refusal written above.
    SendMessage(m_ItemReply.buf);
}

// One byte per character (0 for a character above 255) and a zero byte; a
// text too long for the reply is cut so that its zero byte still fits.
void CNetInterface::AddReplyText(const QString& text)
{
    // If the reply already holds L bytes, at most MAX_HEADER_LENGTH - L - 1 characters go in. A
    // negative room is clamped to zero, so no characters are added and only the zero byte follows.
    const int room = MAX_HEADER_LENGTH - (m_ItemReply.Header() & LENGTH_MASK) - 1;
    const int n = qMin(text.size(), qMax(0, room));
    for (int i = 0; i < n; i++) {
        const ushort c = text.at(i).unicode();
        m_ItemReply.AddU8(c > 255 ? 0 : quint8(c));
    }
    m_ItemReply.AddU8(0);
}

void CNetInterface::HandleRequestItem(ItemMessage& msg)
{
    const quint16 item = msg.Item();
    if (item == ItemIdent16Set && msg.Length() < 5)
        return;  // the selector byte is missing
    if (item == ItemPassbandLevel) {
        // Answered by the worker's next spectrum tick.
        RequestWorkerLevel(m_pDataProcess);
        return;
    }
    // Starts a fresh response for the item. Cases append parameters, and unknown items go out with
    // none.
    m_ItemReply.BeginControl(MsgItemResponse, item);
    switch (item) {
    case ItemTargetName:
        AddReplyText(m_pHalvex ? m_pHalvex->ReceiverName() : QStringLiteral("HalvexServer"));
        break;
    case ItemSerialNumber:
        AddReplyText(m_pHalvex ? SerialText() : QString());
        break;
    case ItemIdent16:
        m_ItemReply.AddU16(m_pHalvex ? m_pHalvex->Ident16() : 0);
        break;
    case ItemIdent16Set: {
        const quint8 selector = msg.buf[4];
        m_ItemReply.AddU8(selector);
        // Selector 1 answers with the server's own version, and 0 or 2 ask the receiver. Any other
        // selector is answered with the selector byte alone.
        if (selector == 1)
            m_ItemReply.AddU16(m_ServerVersion);
        else if (selector == 0 || selector == 2)
            m_ItemReply.AddU16(m_pHalvex ? m_pHalvex->Ident16Set(selector) : 0);
        break;
    }
    case ItemStatus:
        m_ItemReply.AddU8(GetServerStatus() == ClientRunning ? 12 : 11);
        break;
    case ItemServerDesc:
        AddReplyText(m_SdrDesc);
        break;
    case ItemIdent32:
        m_ItemReply.AddU32(m_pHalvex ? m_pHalvex->Ident32() : 0);
        break;
    case ItemTimeLeft:
        m_ItemReply.AddU16(m_TimeLeft);
        break;
    case ItemSpectrumRanges:
        m_ItemReply.AddU32(1000);
        m_ItemReply.AddU32(1000000);
        m_ItemReply.AddU32(1000);
        m_ItemReply.AddU32(40000);
        break;
    default:
        break;
    }
    SendMessage(m_ItemReply.buf);
}

void CNetInterface::HandleRangeRequest(ItemMessage& msg)
{
    const quint16 item = msg.Item();
    m_ItemReply.BeginControl(MsgRangeResponse, item);
    // Only the frequency item has a range. The reply lists one range, with lo and hi each followed
    // by a zero byte; any other item gets a single zero byte.
    if (item == ItemFrequency) {
        const quint32 lo = m_pHalvex ? m_pHalvex->GetMinFreq() : 0;
        const quint32 hi = m_pHalvex ? m_pHalvex->GetMaxFreq() : 0;
        m_ItemReply.AddU8(0);  // channel
        m_ItemReply.AddU8(1);  // one range
        m_ItemReply.AddU32(lo);
        m_ItemReply.AddU8(0);
        m_ItemReply.AddU32(hi);
        m_ItemReply.AddU8(0);
        qDebug() << lo << hi;
    } else {
        m_ItemReply.AddU8(0);
    }
    SendMessage(m_ItemReply.buf);
}

void CNetInterface::HandleTransmitAudio(ItemMessage& msg)
{
    // The format index sits in byte 2, and the coded audio follows from byte 3.
    const int index = msg.buf[2];
    // Only the audio formats have a decoding.
    if (index < AudioLinear8 || index > AudioG726_16)
        return;
    // Audio that arrives while the worker is not transmitting is dropped and does not renew the
    // PTT hold.
    if (!WorkerTxActive(m_pDataProcess))
        return;
    DecodeTransmitAudio(index, msg.buf + 3, msg.Length() - 3);
    // Each packet renews the hold, so PTT stays on while audio flows and is released about 4 ticks
    // after it stops.
    m_PttHold = PTT_HOLD_TICKS;
}

// ---------------------------------------------------------------- streams

int CNetInterface::AudioCompression() const
{
    // The stream settings are shared with the worker thread's PutAudio, PutIq and PutSpectrumLine,
    // hence the lock.
    CMutexLocker lock(&m_StreamMutex);
    return m_AudioCompression;
}

int CNetInterface::VideoCompression() const
{
    CMutexLocker lock(&m_StreamMutex);
    return m_VideoCompression;
}

void CNetInterface::SetAudioCompression(int index)
{
    CMutexLocker lock(&m_StreamMutex);
    SetAudioCompressionLocked(index);
}

// The caller must hold m_StreamMutex.
void CNetInterface::SetAudioCompressionLocked(int index)
{
    m_AudioCompression = index;
    // Encoder and transmit decoder both restart from the initial G.726 state, matching a peer that
    // resets when the format is set.
    m_Encoder.Reset();
    m_Decoder.Reset();
    // Each frame fills whole bytes: 768x5, 1024x4, 1280x3 and 2048x2 bits make 480, 512, 480 and
    // 512 bytes.
    if (index == AudioLinear8 || index == AudioMuLaw) {
        m_FrameSize = 512;
    } else if (index >= AudioG726_40 && index <= AudioG726_16) {
        // Indexes run from AudioG726_40 to AudioG726_16, so index - AudioG726_40 picks 5, 4, 3 or
        // 2 bits.
        static const int bits[4] = {5, 4, 3, 2};
        static const int frames[4] = {768, 1024, 1280, 2048};
        m_Encoder.SetCodeSize(bits[index - AudioG726_40]);
        m_Decoder.SetCodeSize(bits[index - AudioG726_40]);
        m_FrameSize = frames[index - AudioG726_40];
    } else if (index >= AudioIq16000 && index <= AudioIq500) {
        // Each further I/Q index halves the kept rate: the first keeps every sample, the sixth
        // keeps one in 32.
        m_IqDecimation = 1 << (index - AudioIq16000);
        m_FrameSize = IQ_FRAME;
    }
    // Every call, whatever the index, restarts the decimation and drops any partly filled frame,
    // so no frame mixes two formats. Indexes matching no branch keep the previous frame size and
    // decimation.
    m_IqPhase = 0;
    m_FillCount = 0;
    m_FillSel = 0;
}

void CNetInterface::SetVideoCompression(int index)
{
    {
        // Scoped so the lock is released before logging.
        CMutexLocker lock(&m_StreamMutex);
        m_VideoCompression = index;
    }
    qDebug() << "Vid Com = " << index;
}

int CNetInterface::DroppedPackets() const
{
    return m_PacketRing.Dropped() + m_VideoPool.Dropped() + m_SmallPool.Dropped();
}

// The buffer is offered to each pool in turn until one accepts it.
void CNetInterface::PacketDone(char* pBuf)
{
    if (!m_PacketRing.Release(pBuf) && !m_VideoPool.Release(pBuf))
        m_SmallPool.Release(pBuf);
}

// Packets go out through the worker's signal, queued to the GUI thread.
void CNetInterface::HandOver(char* buf, int length)
{
    if (m_pDataProcess)
        emit m_pDataProcess->SendTcpDataSig(buf, length);
    else
        SendTcpDataSlot(buf, length);
}

void CNetInterface::SendSmall(const quint8* bytes, int n)
{
    // Without a free buffer, the message is dropped silently.
    char* buf = m_SmallPool.Acquire();
    if (!buf)
        return;
    std::memcpy(buf, bytes, size_t(n));
    HandOver(buf, n);
}

qint16 CNetInterface::PacketLevel() const
{
    // During the overload window the level field carries 1000 instead of the measured value.
    if (m_AdOverloadFlag.load(std::memory_order_relaxed))
        return 1000;
    // Tenths, truncated toward zero and clamped to 16 bits, so a level of -73.46 gives -734.
    const float v = WorkerLevel(m_pDataProcess) * 10.0f;
    return qint16(qBound(-32768.0f, std::trunc(v), 32767.0f));
}

void CNetInterface::PutAudio(const qint16* samples, int n, bool squelched)
{
    // Nothing is buffered unless a client is running. Samples offered at other times are lost, not
    // kept for later.
    if (GetServerStatus() != ClientRunning || n <= 0)
        return;
    CMutexLocker lock(&m_StreamMutex);
    if (m_AudioCompression == AudioNone)
        return;
    for (int i = 0; i < n; i++) {
        // Samples gather in the current buffer. At m_FrameSize the full buffer is sent and filling
        // switches to the other one. The squelch flag of the call that completes a frame decides
        // for the whole frame.
        m_FillBuf[m_FillSel][m_FillCount++] = samples[i];
        if (m_FillCount >= m_FrameSize) {
            const qint16* full = m_FillBuf[m_FillSel];
            m_FillCount = 0;
            m_FillSel ^= 1;
            SendAudioFrame(full, squelched);
        }
    }
}

// Audio and I/Q packets: header 0x8000 + length, level, format index, then
// the coded frame or, for a squelched frame, only its sample count.
quint8* CNetInterface::BeginStreamPacket(int index)
{
    auto* p = reinterpret_cast<quint8*>(m_PacketRing.Acquire());
    // When the ring has no free buffer, the frame is lost.
    if (!p)
        return nullptr;
    const qint16 level = PacketLevel();
    // The level goes little-endian into bytes 2-3 and the format into byte 4. Bytes 0-1 wait for
    // the length from FinishStreamPacket.
    p[2] = quint8(level & 0xFF);
    p[3] = quint8((quint16(level) >> 8) & 0xFF);
    p[4] = quint8(index);
    return p;
}

int CNetInterface::SquelchedBody(quint8* p, int count)
{
    // A squelched packet carries only the frame's sample count, e.g. 1024 as 0x00, 0x04, for a
    // total length of 7.
    p[5] = quint8(count & 0xFF);
    p[6] = quint8(count >> 8);
    return 7;
}

void CNetInterface::FinishStreamPacket(quint8* p, int length)
{
    // The low 8 bits of the length go into byte 0 and the rest go under the 0x80 flag in byte 1. A
    // Linear8 frame of length 517 gives 0x05, 0x82.
    p[0] = quint8(length & 0xFF);
    p[1] = quint8(0x80 | (length >> 8));
    HandOver(reinterpret_cast<char*>(p), length);
}

void CNetInterface::SendAudioFrame(const qint16* frame, bool squelched)
{
    const int index = m_AudioCompression;
    // The I/Q formats and unknown indexes have no audio coding.
    if (index < AudioLinear8 || index > AudioG726_16)
        return;
    quint8* p = BeginStreamPacket(index);
    if (!p)
        return;
    int length;
    if (squelched) {
        // Squelched frames skip the coder, so the G.726 encoder state does not advance for them.
        length = SquelchedBody(p, m_FrameSize);
    } else {
        int payload = 0;
        if (index == AudioLinear8)
            payload = CLinear8Coder::Encode(frame, m_FrameSize, p + 5);
        else if (index == AudioMuLaw)
            payload = CG711::Encode(frame, m_FrameSize, p + 5);
        else
            payload = m_Encoder.Encode(frame, m_FrameSize, p + 5);
        // Five header bytes plus the coded frame, e.g. 1280 samples at 3 bits make 480 bytes, 485
        // in all.
        length = 5 + payload;
    }
    FinishStreamPacket(p, length);
}

void CNetInterface::PutIq(const CplxSample* samples, int n, bool squelched)
{
    if (GetServerStatus() != ClientRunning || n <= 0)
        return;
    CMutexLocker lock(&m_StreamMutex);
    // The phase runs on across calls and restarts only when the format is set.
    const unsigned decimation = unsigned(m_IqDecimation);
    for (int i = 0; i < n; i++) {
        // With decimation 4 and phase 2, samples 2 and 6 of this call are taken.
        if (m_IqPhase++ % decimation != 0)
            continue;
        // Toward zero, no clipping: a quotient outside -128..127 wraps.
        const quint16 iv = CIqCoder::Reduce(samples[i].re);
        const quint16 qv = CIqCoder::Reduce(samples[i].im);
        m_FillBuf[m_FillSel][m_FillCount++] = qint16(quint16(iv | (qv << 8)));
        if (m_FillCount >= IQ_FRAME) {
            const qint16* full = m_FillBuf[m_FillSel];
            m_FillCount = 0;
            m_FillSel ^= 1;
            SendIqFrame(full, squelched);
        }
    }
}

void CNetInterface::SendIqFrame(const qint16* frame, bool squelched)
{
    // The current index, an I/Q one while PutIq fills frames, becomes the packet's format byte.
    quint8* p = BeginStreamPacket(m_AudioCompression);
    if (!p)
        return;
    int length;
    if (squelched) {
        length = SquelchedBody(p, IQ_FRAME);
    } else {
        for (int i = 0; i < IQ_FRAME; i++) {
            p[5 + 2 * i] = quint8(quint16(frame[i]) & 0xFF);
            p[6 + 2 * i] = quint8(quint16(frame[i]) >> 8);
        }
        length = 5 + 2 * IQ_FRAME;
    }
    FinishStreamPacket(p, length);
}

void CNetInterface::PutSpectrumLine(const quint8* line, int n)
{
    if (GetServerStatus() != ClientRunning || n <= 0)
        return;
    CMutexLocker lock(&m_StreamMutex);
    const int index = m_VideoCompression;
    if (index != 1 && index != 2)
        return;  // no payload is defined for other indexes
    // Spectrum packets come from their own pool, separate from the audio ring.
    auto* p = reinterpret_cast<quint8*>(m_VideoPool.Acquire());
    if (!p)
        return;
    // The format goes into byte 2 and the payload starts at byte 3, one header byte fewer than
    // audio packets.
    p[2] = quint8(index);
    int bytes;
    if (index == 1) {
        // A longer raw line is cut, so a 4096-byte line sends 3000 bytes.
        bytes = qMin(n, MAX_SPECTRUM_BYTES);
        std::memcpy(p + 3, line, size_t(bytes));
    } else {
        bytes = CSpectrumCoder::Encode(line, n, p + 3);
    }
    const int length = bytes + 3;
    p[0] = quint8(length & 0xFF);
    // The length's high bits go under the 0xA0 flag, so 3003 (0x0BBB) gives 0xBB, 0xAB.
    p[1] = quint8(0xA0 | (length >> 8));
    HandOver(reinterpret_cast<char*>(p), length);
}

void CNetInterface::PutPskChar(quint8 ch)
{
    if (GetServerStatus() != ClientRunning)
        return;
    // Each character goes out alone as a four-byte message.
    const quint8 msg[4] = {0x04, 0xE0, 0x00, ch};
    SendSmall(msg, 4);
}

void CNetInterface::SendPassbandLevel(double level)
{
    if (GetServerStatus() != ClientRunning)
        return;
    // Hundredths, truncated toward zero, so -12.345 gives -1234.
    const qint16 v = qint16(qBound(-32768.0, std::trunc(level * 100.0), 32767.0));
    const quint8 msg[6] = {0x06, 0x00, 0x06, 0x04, quint8(quint16(v) & 0xFF), quint8(quint16(v) >> 8)};
    SendSmall(msg, 6);
}

void CNetInterface::DecodeTransmitAudio(int index, const quint8* bytes, int count)
{
    if (index < AudioLinear8 || index > AudioG726_16 || count <= 0)
        return;
    int pos = 0;
    // Works in pieces that fit m_TxDecodeBuf, taking the lock once per piece so that the worker is
    // called with it released.
    while (pos < count) {
        int n = 0;
        {
            CMutexLocker lock(&m_StreamMutex);
            // A client that switches transmit format also switches the stream format, which resets
            // both G.726 states and the fill buffers.
            if (index != m_AudioCompression)
                SetAudioCompressionLocked(index);
            if (index == AudioLinear8 || index == AudioMuLaw) {
                // One byte per sample, so each piece takes up to TX_DECODE_SIZE bytes.
                const int take = qMin(count - pos, TX_DECODE_SIZE);
                n = index == AudioLinear8 ? CLinear8Coder::Decode(bytes + pos, take, m_TxDecodeBuf)
                                          : CG711::Decode(bytes + pos, take, m_TxDecodeBuf);
                pos += take;
            } else {
                // Whole groups of codes that fill whole bytes, so each piece
                // starts on a byte boundary.
                const int bits = m_Decoder.CodeSize();
                const int groupBytes = bits;      // 8 codes
                // Bytes of as many whole 8-code groups as fit the buffer. With a buffer of 1024
                // and 3 bits, that is 128 groups of 3 bytes, so 384 bytes decode to 1024 samples.
                const int maxBytes = (TX_DECODE_SIZE / 8) * groupBytes;
                const int take = qMin(count - pos, maxBytes);
                // The decoder state runs on from piece to piece, since each piece ends exactly
                // between codes.
                n = m_Decoder.Decode(bytes + pos, take, m_TxDecodeBuf, TX_DECODE_SIZE);
                pos += take;
            }
        }
        // The worker takes its own lock: never called while holding ours.
        if (n > 0)
            WorkerPutTxAudio(m_pDataProcess, n, m_TxDecodeBuf);
    }
}

// ---------------------------------------------------------------- supervision

void CNetInterface::OnTimer()
{
    // A hold that reaches zero, with no renewal for 4 ticks, also withdraws the transmit unlock,
    // so transmitting again needs the password.
    if (m_PttHold != 0 && --m_PttHold == 0) {
        m_TxOk = false;
        emit PttChanged(false);
    }
    if (GetServerStatus() == ClientRunning && m_Keepalive != 0 && --m_Keepalive == 0) {
        // Silent while running: release transmit, stop the streams, and ask
        // for the password and the run item again.
        if (WorkerTxActive(m_pDataProcess)) {
            m_PttHold = 0;
            m_TxOk = false;
            emit PttChanged(false);
        }
        // The receive gate closes again, and later messages must carry the password unless none is
        // configured.
        m_RxOk = false;
        SetStatus(ClientConnected);
    }
    // Runs on every tick with the current status, after the two countdowns above.
    ListServerStep(GetServerStatus());
}

void CNetInterface::OnSetADOverload()
{
    if (m_AdOverloadFlag.load(std::memory_order_relaxed))
        return;  // an overload inside the window does not prolong it
    m_AdOverloadFlag.store(true, std::memory_order_relaxed);
    // The clearing runs on this object's thread, while PacketLevel reads the atomic flag from the
    // worker's thread.
    QTimer::singleShot(AD_OVERLOAD_MS, this, &CNetInterface::ClearADOverload);
}

void CNetInterface::ClearADOverload()
{
    m_AdOverloadFlag.store(false, std::memory_order_relaxed);
}

// ---------------------------------------------------------------- list server

void CNetInterface::ListServerStep(int s)
{
    // Entering the running state or the listening state posts at once. After that a post is made
    // every LIST_INTERVAL_TICKS while either state lasts. Entering any other state only records
    // it.
    if (s == ClientRunning) {
        if (m_LastPosted != ClientRunning) {
            m_LastPosted = ClientRunning;
            m_ListCountdown = LIST_INTERVAL_TICKS;
            Register();
            return;
        }
    } else if (m_LastPosted != s) {
        m_LastPosted = s;
        if (s == Listening) {
            m_ListCountdown = LIST_INTERVAL_TICKS;
            Register();
        }
        return;
    } else if (s != Listening) {
        return;
    }
    if (--m_ListCountdown <= 0) {
        m_ListCountdown = LIST_INTERVAL_TICKS;
        Register();
    }
}

void CNetInterface::Register()
{
    // With no list server configured nothing is posted, though callers have already restarted the
    // countdown.
    if (m_ListServer.isEmpty())
        return;
    qDebug() << "Open ListServer " << m_ListServer;
    m_RegistrationCount++;
    // Only connects here; the form is written by TcpClientStateChanged once the socket reports
    // ConnectedState.
    m_pListSocket->connectToHost(m_ListServer, m_ListServerPort, QIODevice::ReadWrite,
                                 QAbstractSocket::AnyIPProtocol);
}

QString CNetInterface::SerialText() const
{
    if (!m_pHalvex)
        return QString();
    const QString serial = m_pHalvex->SerialNumber();
    // Once m_SerialUnknown is set, any serial not 8 characters long reads "Unknown", while an
    // 8-character one is still reported.
    return m_SerialUnknown && serial.length() != 8 ? QStringLiteral("Unknown") : serial;
}

void CNetInterface::TcpClientStateChanged(QAbstractSocket::SocketState State)
{
    if (State != QAbstractSocket::ConnectedState || !m_pListSocket->isOpen())
        return;
    // A serial number of the wrong length is registered, and from now on
    // reported to clients, as "Unknown".
    if (m_pHalvex && m_pHalvex->SerialNumber().length() != 8)
        m_SerialUnknown = true;
    const QString serial = m_pHalvex ? SerialText() : QStringLiteral("Unknown");
    // The members themselves are replaced, so the description later sent to clients changes too.
    if (m_SdrDesc.length() > 150)
        m_SdrDesc = QStringLiteral("?");
    if (m_SdrDescUrl.length() > 150)
        m_SdrDescUrl = QStringLiteral("??");
    if (m_LastClientName.isEmpty())
        m_LastClientName = QStringLiteral("Unknown Client");
    QUrlQuery query;
    query.addQueryItem("sn", serial);
    query.addQueryItem("desc", m_SdrDesc);
    query.addQueryItem("stat", GetServerStatus() == ClientRunning ? "busy" : "idle");
    query.addQueryItem("dom", m_SdrServerUrl);
    query.addQueryItem("port", QString::number(Port()));
    query.addQueryItem("lat", m_Lat);
    query.addQueryItem("lon", m_Lon);
    query.addQueryItem("pw", m_RxPassword.isEmpty() ? "open" : "private");
    query.addQueryItem("durl", m_SdrDescUrl);
    query.addQueryItem("opt", "None");
    query.addQueryItem("lclient", m_LastClientName);
    // The body is built first, because Content-Length must count its bytes after percent-encoding.
    const QByteArray body = query.query(QUrl::FullyEncoded).toUtf8();
    const QString header = "POST " + m_ListServerActionPath + " HTTP/1.1\r\n" + "Host: " + m_ListServer +
                           "\r\n" + "Content-Type: application/x-www-form-urlencoded\r\n" +
                           "Connection: close\r\n" + "Content-Length: " + QString::number(body.size()) +
                           "\r\n" + "\r\n";
    const QByteArray request = header.toUtf8() + body;
    qDebug() << request;
    // If the socket is still connected 5 s later, TcpCloseTimeout aborts it.
    QTimer::singleShot(LIST_CLOSE_MS, this, &CNetInterface::TcpCloseTimeout);
    m_pListSocket->write(request);
}

QAbstractSocket::SocketState CNetInterface::ListSocketState() const
{
    return m_pListSocket->state();
}

// Whatever the list server answers, however long, is read and thrown away.
void CNetInterface::ReadTcpClientData()
{
    char buf[10000];
    while (m_pListSocket->read(buf, 9999) > 0) {
    }
}

void CNetInterface::TcpCloseTimeout()
{
    // A socket the server has already closed is left alone.
    if (m_pListSocket->state() == QAbstractSocket::ConnectedState) {
        m_pListSocket->abort();
        m_pListSocket->close();
        qDebug() << "Timed TCP Close";
    }
}
