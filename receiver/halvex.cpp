/*
 * Drives the receiver over its control link. Requests are composed in the shared m_TxMsg under
 * m_TxMutex and sent; responses passed to HandleMessage update cached identity, range, rates,
 * status and tuning. Tuning goes through the external radio controller when one is selected, which
 * may tune the receiver to the radio's IF and reverse the sign of the frequency offset. A
 * one-second watchdog counts down between status replies and aborts a link that stops answering,
 * while datagrams feed I/Q samples to the data processor only in the Running state.
 */
#include "receiver/halvex.h"
#include "dsp/dataprocess.h"
#include "extradio/extradioctrl.h"
#include "protocol/items.h"
#include "protocol/mutexlocker.h"
#include <QDebug>
#include <QTimer>

CHalvex::CHalvex(CDataProcess* dataProcess)
    : m_pDataProcess(dataProcess)
{
    // The controller gets this object so that its "Tarnix" pass-through can reach SerialPortOpen,
    // SerialPortWrite and SerialPortClose; the destructor deletes it.
    m_pExtRadio = new CExtRadioCtrl(this);
    m_pWatchdogTimer = new QTimer(this);
    connect(m_pWatchdogTimer, &QTimer::timeout, this, &CHalvex::OnSdrConnectionTimer);
    m_pWatchdogTimer->start(1000);
    // A link that goes down gets the full count at once, not only at the next
    // tick: the main window may connect again before that tick, and the new
    // link must not inherit the count that the dropped one ran out of.
    connect(this, &CHalvexIo::SdrStatusSignal, this, [this](int status) {
        if (status == NotConnected)
            m_WatchdogCount = 5;
    });
}

CHalvex::~CHalvex()
{
    delete m_pExtRadio;
}

void CHalvex::SendRequest(quint16 item)
{
    m_TxMsg.BeginControl(MsgRequestItem, item);
    SendMessage(m_TxMsg);
}

void CHalvex::SendIdent16SetRequest(quint8 selector)
{
    m_TxMsg.BeginControl(MsgRequestItem, ItemIdent16Set);
    m_TxMsg.AddU8(selector);
    SendMessage(m_TxMsg);
}

void CHalvex::RequestReceiverInfo()
{
    if (GetSdrStatus() != Connected)
        return;
    // This value holds until the ItemAdSampleRate answer replaces it.
    m_AdSampleRate = 80000000;
    // One lock covers the whole sequence, because every request rewrites the same m_TxMsg.
    CMutexLocker lock(&m_TxMutex);
    SendRequest(ItemTargetName);
    SendRequest(ItemIdent16);
    SendRequest(ItemIdent32);
    // Selectors 0 to 2 match the three slots of m_Ident16Set that HandleResponse fills.
    SendIdent16SetRequest(0);
    SendIdent16SetRequest(1);
    SendIdent16SetRequest(2);
    m_TxMsg.BeginControl(MsgRequestRange, ItemFrequency);
    SendMessage(m_TxMsg);
    m_TxMsg.BeginControl(MsgRequestItem, ItemAdSampleRate);
    m_TxMsg.AddU8(2);
    SendMessage(m_TxMsg);
    SendRequest(ItemSerialNumber);
}

void CHalvex::PollStatus()
{
    CMutexLocker lock(&m_TxMutex);
    SendRequest(ItemStatus);
}

void CHalvex::SetRunState(bool run)
{
    qDebug() << "Run";
    CMutexLocker lock(&m_TxMutex);
    m_TxMsg.BeginControl(MsgSetItem, ItemRunState);
    // The run state goes in the second parameter byte, which HandleResponse reads back as
    // Param(1).
    m_TxMsg.AddU8(0x81);
    m_TxMsg.AddU8(run ? RUNSTATE_RUN : RUNSTATE_STOP);
    m_TxMsg.AddU8(0x80);
    m_TxMsg.AddU8(0x01);
    SendMessage(m_TxMsg);
}

qint64 CHalvex::ReceiverFrequency(qint64 value, qint32 offset, bool inverted)
{
    // For example, value 10700000 with offset 1000 gives 10699000, or 10701000 when inverted.
    // HandleResponse undoes this with the opposite sign.
    return inverted ? value + qint64(offset) : value - qint64(offset);
}

void CHalvex::SetFrequency(qint64 f)
{
    const int status = GetSdrStatus();
    if (status != Connected && status != Running)
        return;
    // The wanted f is kept even while the receiver is tuned to the radio's IF, so SetIqSampleRate
    // can tune again to it.
    m_Frequency = f;
    qint64 value = f;
    // The radio's own pass-through write takes the transmit lock: call it first.
    // A radio without an IF output only tracks; the receiver is tuned to f.
    if (m_pExtRadio && m_pExtRadio->IsSelected()) {
        m_pExtRadio->SetRadioFrequency(f);
        if (m_pExtRadio->UsesIf())
            value = qint64(m_pExtRadio->IfFrequency());
    }
    // This is read after SetRadioFrequency, because for radio row 1 that call has just recomputed
    // the inversion for f.
    const bool inverted = IqInverted();
    CMutexLocker lock(&m_TxMutex);
    m_TxMsg.BeginControl(MsgSetItem, ItemFrequency);
    m_TxMsg.AddU8(0);
    m_TxMsg.AddFrequency(quint64(ReceiverFrequency(value, m_FreqOffset, inverted)));
    SendMessage(m_TxMsg);
}

void CHalvex::SetIqSampleRate(int rate)
{
    if (GetSdrStatus() <= Connecting)
        return;
    {
        CMutexLocker lock(&m_TxMutex);
        m_TxMsg.BeginControl(MsgSetItem, ItemIqSampleRate);
        m_TxMsg.AddU8(0);
        m_TxMsg.AddU32(quint32(rate));
        SendMessage(m_TxMsg);
    }
    // SetFrequency takes m_TxMutex itself, so the scope above must already have released it.
    SetFrequency(m_Frequency);
}

// Rounds to the nearest 10 dB step, so -4 gives 0, -14 gives -10, -15 gives -20 and -25 gives -30.
int CHalvex::QuantizeRfGain(int gain)
{
    if (gain >= -4)
        return 0;
    if (gain >= -14)
        return -10;
    if (gain >= -24)
        return -20;
    return -30;
}

void CHalvex::SetRfGain(int gain)
{
    if (GetSdrStatus() <= Connecting)
        return;
    const int step = QuantizeRfGain(gain);
    {
        CMutexLocker lock(&m_TxMutex);
        m_TxMsg.BeginControl(MsgSetItem, ItemRfGain);
        m_TxMsg.AddU8(0);
        // A negative step is sent as its two's-complement byte, so -20 becomes 0xEC.
        m_TxMsg.AddU8(quint8(qint8(step)));
        SendMessage(m_TxMsg);
    }
    if (m_pDataProcess)
        m_pDataProcess->SetLevelCalibration(float(step), quint32(m_Frequency), false);
}

void CHalvex::SerialPortOpen(int baud, int stopBits, int parity)
{
    const int status = GetSdrStatus();
    if (status != Connected && status != Running)
        return;
    CMutexLocker lock(&m_TxMutex);
    m_TxMsg.BeginControl(MsgSetItem, ItemSerialPortSetup);
    m_TxMsg.AddU8(0);
    // After the fixed bytes 0, 2 and 8, the parity and stop bits come as the controller passes
    // them: parity 0 none, 1 odd, 2 even; stop bits 2 for radio row 1, else 1.
    m_TxMsg.AddU8(2);
    m_TxMsg.AddU8(8);
    m_TxMsg.AddU8(quint8(parity));
    m_TxMsg.AddU8(quint8(stopBits));
    m_TxMsg.AddU8(0);
    m_TxMsg.AddU32(quint32(baud));
    SendMessage(m_TxMsg);
}

void CHalvex::SerialPortClose()
{
    const int status = GetSdrStatus();
    if (status != Connected && status != Running)
        return;
    CMutexLocker lock(&m_TxMutex);
    m_TxMsg.BeginControl(MsgSetItem, ItemSerialPortClose);
    m_TxMsg.AddU8(0);
    SendMessage(m_TxMsg);
}

void CHalvex::SerialPortWrite(const char* data, qint64 length)
{
    const int status = GetSdrStatus();
    if (status != Connected && status != Running)
        return;
    CMutexLocker lock(&m_TxMutex);
    m_TxMsg.BeginData(SerialPortData);
    // A message holds at most 8189 payload bytes on this link; the rest is cut.
    m_TxMsg.AddBytes(data, int(qMin<qint64>(length, MAX_HEADER_LENGTH - 2)));
    SendMessage(m_TxMsg);
}

bool CHalvex::RadioDrivesTuning() const
{
    return m_pExtRadio && m_pExtRadio->UsesIf();
}

bool CHalvex::IqInverted() const
{
    return m_pExtRadio && m_pExtRadio->IsInverted();
}

quint32 CHalvex::GetMinFreq() const
{
    return RadioDrivesTuning() ? m_pExtRadio->FreqMin() : m_MinFreq;
}

quint32 CHalvex::GetMaxFreq() const
{
    return RadioDrivesTuning() ? m_pExtRadio->FreqMax() : m_MaxFreq;
}

void CHalvex::HandleMessage(ItemMessage& msg)
{
    // Anything shorter has no item code to switch on.
    if (msg.Length() < 4)
        return;
    msg.index = 4;
    switch (msg.Type()) {
    case MsgItemResponse:
        HandleResponse(msg);
        break;
    case MsgUnsolicitedItem:
        // Has(1) is tested before ReadU8, so a status message with no parameter is never read past
        // its end.
        if (msg.Item() == ItemStatus && msg.Has(1) && msg.ReadU8() == STATUS_AD_OVERLOAD)
            emit SetADOverload();
        break;
    case MsgRangeResponse:
        // The receiver's own range is kept even while a radio's range is
        // reported, so that it is right again once the radio is deselected.
        if (msg.Item() == ItemFrequency && msg.Has(11)) {
            // This skips the leading byte; Has(11) covers it plus two 5-byte frequencies.
            msg.ReadU8();
            m_MinFreq = quint32(msg.ReadFrequency());
            m_MaxFreq = quint32(msg.ReadFrequency());
        }
        break;
    default:
        break;
    }
}

void CHalvex::HandleResponse(ItemMessage& msg)
{
    switch (msg.Item()) {
    case ItemTargetName:
        m_TargetName = QString::fromLocal8Bit(msg.ReadText());
        qDebug() << m_TargetName;
        break;
    case ItemSerialNumber:
        m_SerialNumber = QString::fromLocal8Bit(msg.ReadText());
        // Only an 8-character serial number moves the link to Starting; any other value leaves the
        // status unchanged and is shown as Unknown.
        if (m_SerialNumber.length() == 8)
            SetStatus(Starting);
        else
            m_SerialNumber = QStringLiteral("Unknown");
        qDebug() << m_SerialNumber;
        break;
    case ItemIdent16:
        if (msg.Has(2))
            m_Ident16 = msg.ReadU16();
        break;
    case ItemIdent16Set:
        if (msg.Has(3)) {
            const quint8 selector = msg.ReadU8();
            const quint16 value = msg.ReadU16();
            if (selector < 3)
                m_Ident16Set[selector] = value;
        }
        break;
    case ItemStatus:
        // Each reply sets the count to 2. The next tick decrements it to 1 and polls; if no reply
        // restores it, the tick after that reaches 0 and aborts.
        if (msg.Has(1))
            m_WatchdogCount = 2;
        break;
    case ItemIdent32:
        if (msg.Has(4))
            m_Ident32 = msg.ReadU32();
        break;
    case ItemRunState:
        if (msg.Has(4))
            SetStatus(msg.Param(1) == RUNSTATE_RUN ? Running : Connected);
        break;
    case ItemFrequency: {
        // Tuned to a radio's IF, the receiver's value says nothing about f.
        if (!RadioDrivesTuning()) {
            if (!msg.Has(6))
                break;
            // This skips the leading byte; Has(6) covers it plus one 5-byte frequency.
            msg.ReadU8();
            const qint64 value = qint64(msg.ReadFrequency());
            const bool inverted = IqInverted();
            // This is the inverse of ReceiverFrequency, so it returns the wanted frequency before
            // the offset was applied.
            m_Frequency = inverted ? value - m_FreqOffset : value + m_FreqOffset;
        }
        // While a radio drives tuning, the last wanted frequency is announced again unchanged.
        if (m_pDataProcess)
            m_pDataProcess->SetLevelCalibration(0.0f, quint32(m_Frequency), true);
        emit GotNewFreq(m_Frequency);
        qDebug() << "CenterFreq=" << m_Frequency;
        break;
    }
    case ItemAdSampleRate:
        if (msg.Has(5)) {
            msg.ReadU8();
            m_AdSampleRate = msg.ReadU32();
            qDebug() << "SDR A/D sample Rate = " << m_AdSampleRate;
        }
        break;
    case ItemIqSampleRate:
        if (msg.Has(5)) {
            msg.ReadU8();
            m_IqSampleRate = msg.ReadU32();
            qDebug() << "IQsamplerate = " << m_IqSampleRate;
            if (m_pDataProcess) {
                m_pDataProcess->SetInputRate(m_IqSampleRate);
                m_pDataProcess->ConfigureChain();
            }
        }
        break;
    default:
        break;
    }
}

void CHalvex::HandleDatagram(const quint8* data, qint64 length)
{
    // The first 4 bytes are the datagram header; anything shorter carries no samples.
    if (GetSdrStatus() != Running || length < 4 || !m_pDataProcess)
        return;
    // IqInverted() reads the controller's atomic flag, so this thread sees each change to the
    // inversion without taking the GUI thread's state.
    m_pDataProcess->PutIqData(IqInverted(), data + 4, int(length - 4));
}

void CHalvex::OnSdrConnectionTimer()
{
    const int status = GetSdrStatus();
    switch (status) {
    case NotConnected:
        m_WatchdogCount = 5;
        break;
    case Connecting:
        // The first Connecting tick arms the count at 4; it then falls to 3, 2, 1 and 0, so the
        // fifth consecutive Connecting tick aborts.
        if (m_PreviousStatus != Connecting) {
            m_WatchdogCount = 4;
        } else if (--m_WatchdogCount <= 0) {
            AbortConnection();
        }
        break;
    default:
        // In any state after connecting, the abort comes only if no status reply has restored the
        // count since the last ticks.
        if (--m_WatchdogCount <= 0)
            AbortConnection();
        else
            PollStatus();
        break;
    }
    // The status is read again rather than reusing status, so the next tick compares against the
    // status this tick left behind.
    m_PreviousStatus = GetSdrStatus();
}
