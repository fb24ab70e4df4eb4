/*
 * Simulates the receiver's TCP control link. One client at a time connects; m_Reader splits its
 * bytes into item messages, which HandleMessage sends to HandleSerialData or HandleControl. Each
 * reply is built in m_Tx by Begin() and the Add calls, then written by Send(). A run-state set
 * starts or stops the CIqStreamer toward the client, at the rate SetIqRate() derives from the A/D
 * clock. Per connection, timers inject faults: a forced close, repeated overload reports and,
 * through ItemStatus, silence. Listen() must succeed before any connection can arrive.
 */
#include "simreceiver.h"
#include "iqstreamer.h"
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <cstdarg>
#include <cstdio>

namespace {

// Control items of the receiver link.
enum : quint16 {
    ItemTargetName = 0x0001,
    ItemSerialNumber = 0x0002,
    ItemIdent16 = 0x0003,
    ItemIdent16Set = 0x0004,
    ItemStatus = 0x0005,
    ItemIdent32 = 0x0009,
    ItemRunState = 0x0018,
    ItemFrequency = 0x0020,
    ItemRfGain = 0x0038,
    ItemAdSampleRate = 0x00B0,
    ItemIqSampleRate = 0x00B8,
    ItemSerialPortSetup = 0x0200,
    ItemSerialPortClose = 0x0201,
};

// Fixed identification values, distinct so a test can see each handed on.
constexpr quint16 IDENT16 = 0x0104;
constexpr quint16 IDENT16_SET[3] = {0x0201, 0x0302, 0x0403};
constexpr quint32 IDENT32 = 0x00485358;  // "XSH"

constexpr quint8 RUN_RUN = 2;
constexpr quint8 RUN_STOP = 1;
constexpr quint8 STATUS_IDLE = 0x0B;
constexpr quint8 STATUS_RUNNING = 0x0C;
constexpr quint8 STATUS_AD_OVERLOAD = 0x20;

const char* typeName(int type)
{
    switch (type) {
    case MsgSetItem: return "set";
    case MsgRequestItem: return "request";
    case MsgRequestRange: return "range request";
    default: return "type 3";
    }
}

const char* itemName(quint16 item)
{
    switch (item) {
    case ItemTargetName: return "ItemTargetName";
    case ItemSerialNumber: return "ItemSerialNumber";
    case ItemIdent16: return "ItemIdent16";
    case ItemIdent16Set: return "ItemIdent16Set";
    case ItemStatus: return "ItemStatus";
    case ItemIdent32: return "ItemIdent32";
    case ItemRunState: return "ItemRunState";
    case ItemFrequency: return "ItemFrequency";
    case ItemRfGain: return "ItemRfGain";
    case ItemAdSampleRate: return "ItemAdSampleRate";
    case ItemIqSampleRate: return "ItemIqSampleRate";
    case ItemSerialPortSetup: return "ItemSerialPortSetup";
    case ItemSerialPortClose: return "ItemSerialPortClose";
    default: return nullptr;
    }
}

}  // namespace

CSimReceiver::CSimReceiver(const SimSettings& settings, CIqStreamer* streamer, QObject* parent)
    : QObject(parent),
      m_Settings(settings),
      m_Streamer(streamer),
      m_Server(new QTcpServer(this)),
      m_CloseTimer(new QTimer(this)),
      m_OverloadTimer(new QTimer(this)),
      m_Frequency(settings.frequency),
      m_IqRate(settings.iqRate),
      m_StreamRate(settings.iqRate)
{
    m_Uptime.start();
    // Coarse timers may fire a few per cent early; fault times are asserted on.
    m_CloseTimer->setTimerType(Qt::PreciseTimer);
    m_OverloadTimer->setTimerType(Qt::PreciseTimer);
    m_CloseTimer->setSingleShot(true);
    connect(m_CloseTimer, &QTimer::timeout, this, &CSimReceiver::OnCloseFault);
    connect(m_OverloadTimer, &QTimer::timeout, this, &CSimReceiver::OnOverloadFault);
    connect(m_Server, &QTcpServer::newConnection, this, &CSimReceiver::OnNewConnection);
    m_Streamer->SetRate(m_StreamRate);
    if (!m_Settings.serialOut.isEmpty())
        m_SerialOut.setFileName(m_Settings.serialOut);
}

bool CSimReceiver::Listen(QString* error)
{
    // The serial output file is opened before the server listens, so a file that cannot be opened
    // stops start-up before any client is accepted.
    if (!m_SerialOut.fileName().isEmpty() && !m_SerialOut.open(QIODevice::WriteOnly | QIODevice::Append)) {
        *error = QString("cannot open %1: %2").arg(m_SerialOut.fileName(), m_SerialOut.errorString());
        return false;
    }
    if (!m_Server->listen(m_Settings.address, m_Settings.port)) {
        *error = m_Server->errorString();
        return false;
    }
    return true;
}

QHostAddress CSimReceiver::ListenAddress() const { return m_Server->serverAddress(); }

quint16 CSimReceiver::ListenPort() const { return m_Server->serverPort(); }

void CSimReceiver::Log(const char* fmt, ...) const
{
    if (m_Settings.quiet)
        return;
    // vsnprintf truncates longer lines to 599 characters. The timestamp is seconds since
    // construction, not since the connection.
    char line[600];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    fprintf(stderr, "[%8.3f] %s\n", m_Uptime.elapsed() / 1000.0, line);
}

void CSimReceiver::OnNewConnection()
{
    while (QTcpSocket* s = m_Server->nextPendingConnection()) {
        if (m_Socket) {
            // The receiver takes one control connection at a time.
            Log("refused a second connection from %s:%u", qPrintable(s->peerAddress().toString()),
                s->peerPort());
            s->abort();
            s->deleteLater();
            continue;
        }
        m_Socket = s;
        s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(s, &QTcpSocket::readyRead, this, &CSimReceiver::OnReadyRead);
        connect(s, &QTcpSocket::disconnected, this, &CSimReceiver::OnDisconnected);
        // Bytes left over from an earlier connection must not be joined to the new client's first
        // message.
        m_Reader.Reset();
        // Restarted for each connection, so the silence fault in ItemStatus counts from this
        // connection.
        m_Connected.start();
        m_SilentLogged = false;
        Log("connection from %s:%u", qPrintable(s->peerAddress().toString()), s->peerPort());
        // A negative faultCloseAfter turns the close fault off; 0 closes as soon as the event loop
        // runs the timer.
        if (m_Settings.faultCloseAfter >= 0.0)
            m_CloseTimer->start(int(m_Settings.faultCloseAfter * 1000.0));
        // qMax keeps the period at 1 ms or more: a faultOverloadEvery of 0.0004 s gives int(0.4) =
        // 0, which would make the timer fire on every pass of the event loop.
        if (m_Settings.faultOverloadEvery > 0.0)
            m_OverloadTimer->start(qMax(1, int(m_Settings.faultOverloadEvery * 1000.0)));
    }
}

void CSimReceiver::OnDisconnected()
{
    if (!m_Socket)
        return;
    Log("connection closed");
    // Stopped first so that no fault fires for a socket that is going away.
    m_CloseTimer->stop();
    m_OverloadTimer->stop();
    SetRun(false);
    // Disconnecting this object's slots keeps readyRead from reaching OnReadyRead while the socket
    // waits for deleteLater.
    m_Socket->disconnect(this);
    m_Socket->deleteLater();
    m_Socket = nullptr;
    if (!m_Settings.acceptAgain) {
        m_Server->close();
        Log("not accepting another connection (--no-accept-again)");
    }
}

void CSimReceiver::OnCloseFault()
{
    if (!m_Socket)
        return;
    Log("fault: closing the control link after %.3f s", m_Settings.faultCloseAfter);
    // OnDisconnected does the cleanup; this only starts the close.
    m_Socket->disconnectFromHost();  // emits disconnected once written out
}

void CSimReceiver::OnOverloadFault()
{
    if (!m_Socket)
        return;
    Log("fault: unsolicited A/D overload report");
    // Sent without any request, again on every timeout, since the overload timer is not
    // single-shot.
    Begin(MsgUnsolicitedItem, ItemStatus);
    m_Tx.AddU8(STATUS_AD_OVERLOAD);
    Send();
}

void CSimReceiver::OnReadyRead()
{
    if (!m_Socket)
        return;
    // Each complete message found in this pass is handed to HandleMessage through the lambda.
    m_Reader.ReadPass(*m_Socket, [this](ItemMessage& msg) { HandleMessage(msg); });
}

void CSimReceiver::Send()
{
    // When the link is not connected, the message in m_Tx is dropped.
    if (m_Socket && m_Socket->state() == QAbstractSocket::ConnectedState)
        m_Socket->write(reinterpret_cast<const char*>(m_Tx.buf), m_Tx.Length());
}

void CSimReceiver::SetRun(bool run)
{
    // Repeated run commands do not restart the streamer.
    if (run == m_Running)
        return;
    m_Running = run;
    if (run) {
        QHostAddress peer = m_Socket->peerAddress();
        bool isV4 = false;
        // Unwrapping a mapped IPv6 peer lets the streamer send to a plain IPv4 address.
        const quint32 v4 = peer.toIPv4Address(&isV4);  // also unwraps ::ffff:a.b.c.d
        if (isV4)
            peer = QHostAddress(v4);
        // A udpPort of 0 sends the I/Q data to the same port number the TCP server listens on.
        const quint16 port = m_Settings.udpPort ? m_Settings.udpPort : ListenPort();
        m_Streamer->SetRate(m_StreamRate);
        m_Streamer->Start(peer, port);
    } else {
        m_Streamer->Stop();
    }
}

void CSimReceiver::HandleMessage(ItemMessage& msg)
{
    const int type = msg.Type();
    if (type == MsgDataItem2) {
        HandleSerialData(msg);
        return;
    }
    // Control messages need the 2-byte header and the 2-byte item code, hence at least 4 bytes.
    if (type >= MsgDataItem0 || type == 3 || msg.Length() < 4) {
        Log("<- type %d, %d bytes: ignored", type, msg.Length());
        return;
    }
    HandleControl(msg);
}

void CSimReceiver::HandleSerialData(const ItemMessage& msg)
{
    // The payload is everything after the 2-byte header.
    const int n = msg.Length() - 2;
    const QByteArray bytes(reinterpret_cast<const char*>(msg.buf + 2), n);
    Log("<- SerialPortData, %d bytes: %s", n, bytes.toHex(' ').constData());
    if (m_SerialOut.isOpen()) {
        m_SerialOut.write(bytes);
        // Flushed after each message so the file follows the link as data arrives.
        m_SerialOut.flush();
    }
}

void CSimReceiver::SetIqRate(quint32 wanted)
{
    // A receiver makes its I/Q rates by dividing its A/D clock by a whole
    // number: the first such rate at or above the request (at or below the
    // highest rate). It streams at exactly that rate and answers it rounded
    // down, which the host divides back into the same whole number.
    const quint32 ad = m_Settings.adRate;
    // The caller passes a nonzero rate. Above the A/D clock no divider exists, so the request is
    // streamed as given.
    if (ad < wanted) {
        m_IqRate = wanted;
        m_StreamRate = wanted;
        return;
    }
    quint32 divider = ad / wanted;
    // Example: adRate 80000000, maxIqRate 1950000, wanted 1950000: the divider is 41, giving
    // 1951219 S/s, which is above the maximum, so it becomes 42, giving 1904761.9 S/s streamed and
    // 1904761 answered.
    if (quint32(double(ad) / divider) > m_Settings.maxIqRate)
        divider++;
    m_StreamRate = double(ad) / divider;
    m_IqRate = quint32(m_StreamRate);
}

void CSimReceiver::HandleControl(ItemMessage& msg)
{
    const int type = msg.Type();
    const quint16 item = msg.Item();
    const bool set = type == MsgSetItem;
    const char* name = itemName(item);
    // Hex text of the parameters, used only for the log lines.
    const QByteArray params = QByteArray(reinterpret_cast<const char*>(msg.buf + 4), msg.ParamCount()).toHex(' ');
    // Unknown items get no reply at all.
    if (!name) {
        Log("<- %s item 0x%04X [%s]: unknown, ignored", typeName(type), item, params.constData());
        return;
    }
    // Only the frequency has a range; other range requests get no reply.
    if (type == MsgRequestRange && item != ItemFrequency) {
        Log("<- range request %s: no range, ignored", name);
        return;
    }

    switch (item) {
    case ItemTargetName:
        Log("<- %s %s -> \"%s\"", typeName(type), name, m_Settings.targetName.constData());
        Begin(MsgItemResponse, item);
        m_Tx.AddText(m_Settings.targetName);
        break;

    case ItemSerialNumber:
        // A serial number of any other length is still sent, and only flagged in the log.
        Log("<- %s %s -> \"%s\"%s", typeName(type), name, m_Settings.serial.constData(),
            m_Settings.serial.size() == 8 ? "" : " (fault: not 8 characters)");
        Begin(MsgItemResponse, item);
        m_Tx.AddText(m_Settings.serial);
        break;

    case ItemIdent16:
        Log("<- %s %s -> 0x%04X", typeName(type), name, IDENT16);
        Begin(MsgItemResponse, item);
        m_Tx.AddU16(IDENT16);
        break;

    case ItemIdent16Set: {
        // A missing selector counts as 0; values above 2 fall outside the three-entry table and
        // get no reply.
        const quint8 sel = msg.Has(1) ? msg.ReadU8() : 0;
        if (sel > 2) {
            Log("<- %s %s selector %u: no such selector, ignored", typeName(type), name, sel);
            return;
        }
        Log("<- %s %s selector %u -> 0x%04X", typeName(type), name, sel, IDENT16_SET[sel]);
        Begin(MsgItemResponse, item);
        m_Tx.AddU8(sel);
        m_Tx.AddU16(IDENT16_SET[sel]);
        break;
    }

    case ItemStatus: {
        const double connected = m_Connected.elapsed() / 1000.0;
        // A negative faultSilentAfter disables this. Once the time has passed, every status
        // request on this connection goes unanswered, and m_SilentLogged limits the log to one
        // line until the next connection.
        if (m_Settings.faultSilentAfter >= 0.0 && connected >= m_Settings.faultSilentAfter) {
            if (!m_SilentLogged)
                Log("<- %s %s: fault: no longer answered (after %.3f s)", typeName(type), name,
                    m_Settings.faultSilentAfter);
            m_SilentLogged = true;
            return;
        }
        const quint8 status = m_Running ? STATUS_RUNNING : STATUS_IDLE;
        Log("<- %s %s -> 0x%02X", typeName(type), name, status);
        Begin(MsgItemResponse, item);
        m_Tx.AddU8(status);
        break;
    }

    case ItemIdent32:
        Log("<- %s %s -> 0x%08X", typeName(type), name, IDENT32);
        Begin(MsgItemResponse, item);
        m_Tx.AddU32(IDENT32);
        break;

    case ItemRunState: {
        // Answered in the layout it was set with; the second byte tells the state.
        quint8 b0 = 0x81, b2 = 0x80, b3 = 0x01;
        // Requests and sets shorter than 2 bytes are answered with the default layout; a 2-byte
        // set keeps the defaults for the last two bytes. Any run byte other than RUN_RUN stops.
        if (set && msg.Has(2)) {
            b0 = msg.ReadU8();
            const quint8 run = msg.ReadU8();
            if (msg.Has(2)) {
                b2 = msg.ReadU8();
                b3 = msg.ReadU8();
            }
            Log("<- set %s %s", name, run == RUN_RUN ? "run" : "stop");
            SetRun(run == RUN_RUN);
        } else {
            Log("<- %s %s", typeName(type), name);
        }
        Begin(MsgItemResponse, item);
        m_Tx.AddU8(b0);
        // Read after SetRun, so the reply shows the state just set.
        m_Tx.AddU8(m_Running ? RUN_RUN : RUN_STOP);
        m_Tx.AddU8(b2);
        m_Tx.AddU8(b3);
        break;
    }

    case ItemFrequency:
        if (type == MsgRequestRange) {
            Log("<- range request %s -> %llu..%llu Hz", name, static_cast<unsigned long long>(m_Settings.minFreq),
                static_cast<unsigned long long>(m_Settings.maxFreq));
            // The range reply is a zero byte followed by the lowest and the highest frequency.
            Begin(MsgRangeResponse, item);
            m_Tx.AddU8(0);
            m_Tx.AddFrequency(m_Settings.minFreq);
            m_Tx.AddFrequency(m_Settings.maxFreq);
            break;
        }
        if (set) {
            if (!msg.Has(6)) {
                Log("<- set %s, %d parameter bytes: too short, ignored", name, msg.ParamCount());
                return;
            }
            msg.ReadU8();  // channel
            const quint64 want = msg.ReadFrequency();
            // The reply carries the clamped value, so a request above maxFreq is answered with
            // maxFreq and the host sees the frequency in effect.
            m_Frequency = qBound(m_Settings.minFreq, want, m_Settings.maxFreq);
            Log("<- set %s %llu Hz -> %llu Hz", name, static_cast<unsigned long long>(want),
                static_cast<unsigned long long>(m_Frequency));
        } else {
            Log("<- request %s -> %llu Hz", name, static_cast<unsigned long long>(m_Frequency));
        }
        Begin(MsgItemResponse, item);
        m_Tx.AddU8(0);
        m_Tx.AddFrequency(m_Frequency);
        break;

    case ItemRfGain:
        if (set && msg.Has(2)) {
            msg.ReadU8();  // channel
            // Taken as signed, so a byte of 0xF6 is stored and echoed as -10 dB.
            m_RfGain = qint8(msg.ReadU8());
            Log("<- set %s %d dB (no effect on the signal)", name, m_RfGain);
        } else {
            Log("<- %s %s -> %d dB", typeName(type), name, m_RfGain);
        }
        Begin(MsgItemResponse, item);
        m_Tx.AddU8(0);
        m_Tx.AddU8(quint8(m_RfGain));
        break;

    case ItemAdSampleRate: {
        // A missing channel byte counts as channel 0; the channel is echoed in the reply.
        const quint8 channel = msg.Has(1) ? msg.ReadU8() : 0;
        Log("<- %s %s channel %u -> %u Hz", typeName(type), name, channel, m_Settings.adRate);
        Begin(MsgItemResponse, item);
        m_Tx.AddU8(channel);
        m_Tx.AddU32(m_Settings.adRate);
        break;
    }

    case ItemIqSampleRate:
        if (set) {
            // One channel byte and a 32-bit rate.
            if (!msg.Has(5)) {
                Log("<- set %s, %d parameter bytes: too short, ignored", name, msg.ParamCount());
                return;
            }
            msg.ReadU8();  // channel
            const quint32 want = msg.ReadU32();
            // A rate of 0 leaves the rate unchanged, but the request is still answered with the
            // current rate.
            if (want > 0)
                SetIqRate(qBound(m_Settings.minIqRate, want, m_Settings.maxIqRate));
            // Applied at once, also while streaming, since SetRun only sets the rate again when
            // the run state changes.
            m_Streamer->SetRate(m_StreamRate);
            Log("<- set %s %u S/s -> %u S/s (%.3f S/s streamed)", name, want, m_IqRate, m_StreamRate);
        } else {
            Log("<- request %s -> %u S/s", name, m_IqRate);
        }
        Begin(MsgItemResponse, item);
        m_Tx.AddU8(0);
        m_Tx.AddU32(m_IqRate);
        break;

    case ItemSerialPortSetup:
        // Three skipped bytes, parity, stop bits, one skipped byte and a 32-bit baud rate make the
        // 10 bytes.
        if (set && msg.Has(10)) {
            msg.index += 3;  // 0, 2, 8 data bits
            const quint8 parity = msg.ReadU8();
            const quint8 stop = msg.ReadU8();
            msg.index += 1;
            const quint32 baud = msg.ReadU32();
            static const char* const parities[] = {"none", "odd", "even"};
            // A parity value above 2 has no name in the table and is logged as "?".
            Log("<- set %s: serial port open, %u baud, 8 data bits, parity %s, %u stop bit(s)", name, baud,
                parity < 3 ? parities[parity] : "?", stop);
        } else {
            Log("<- %s %s [%s]: ignored", typeName(type), name, params.constData());
            return;
        }
        // Echoed like any set, though the host does not look at it.
        m_Tx = msg;
        break;

    case ItemSerialPortClose:
        // Only a set is answered, and its echo is the reply.
        if (!set) {
            Log("<- %s %s: ignored", typeName(type), name);
            return;
        }
        Log("<- set %s: serial port closed", name);
        m_Tx = msg;
        break;
    }
    // Reached only through a break; every case that returns sends nothing.
    Send();
}
