#include "extradio/extradioctrl.h"
#include "receiver/halvex.h"
#include <QDebug>
#include <cstdio>
#include <cstring>

namespace {

// How each row of the radio list is told its frequency.
enum CommandKind { CmdNone, CmdText, CmdMhzText, CmdCiv, CmdBcd5 };

struct RadioRow {
    const char* name;
    CommandKind kind;
    const char* format;  // printf format applied to the frequency in Hz (CmdText)
};

const RadioRow RADIOS[CExtRadioCtrl::NUM_RADIOS] = {
    {"None", CmdNone, nullptr},
    {"AOR AR5000/8600", CmdText, "VA%10.10lld\r\n"},
    {"Icom IC-R8500/R7x00/R9x00", CmdCiv, nullptr},
    {"Kelvane", CmdText, "RX%10.10lld;"},
    {"Elecraft K3", CmdText, "FA%11.11lld;"},
    {"Yaesu FT-1000MP", CmdBcd5, nullptr},
    {"Yaesu FT-2000/D/FT950 with IF2000", CmdText, "FA%8.8lld;"},
    {"Ten-Tec Orion-II,9MHZ IF", CmdText, "*AF%8.8lld\n\r"},
    {"Icom IC-756PROx,15.545MHz IF", CmdCiv, nullptr},
    {"Kenwood TS-850/870/950", CmdText, "FA%11.11lld;"},
    {"AOR SR2000", CmdMhzText, "VA%09.4f\r\n"},
    {"AOR AR_ONE*", CmdText, "VA%10.10lld\r\n"},
    {"DZKit SIENNA", CmdText, "FA%11.11lld;"},
    {"Yaesu FTDX-5000", CmdText, "FA%8.8lld;"},
    {"ICOM IC7700 36KHz IF", CmdCiv, nullptr},
    {"Kenwood TS-590 11.374MHz IF", CmdText, "FA%11.11lld;"},
    {"Icom IC-756PROx,13.345MHz IF", CmdCiv, nullptr},
    {"Elecraft K2", CmdText, "FA%11.11lld;"},
    {"Dorrit", CmdText, "FR%8.8lld;"},
    {"Yaesu FT-920 (HF Tracking Only)", CmdBcd5, nullptr},
};

// Row 1 (AOR AR5000/8600) reverses its IF spectrum up to this frequency.
constexpr qint64 AR5000_INVERTED_MAX = 1400000000;

// Packs the low 2*bytes decimal digits of v, two per byte with the higher digit
// in the high nibble, least significant pair first.
void packBcd(quint64 v, char* out, int bytes)
{
    for (int i = 0; i < bytes; i++) {
        const unsigned lo = unsigned(v % 10);
        v /= 10;
        const unsigned hi = unsigned(v % 10);
        v /= 10;
        out[i] = char((hi << 4) | lo);
    }
}

} // namespace

CExtRadioCtrl::CExtRadioCtrl(CHalvex* halvex)
    : QObject(nullptr)
    , m_pHalvex(halvex)
{
    m_Settings.ExtRadioIndex = 0;
    memset(m_CmdBuf, 0, sizeof m_CmdBuf);
    // A vanished device (a pty whose far end went away, a USB adapter pulled)
    // reports its error over and over until the port is closed.
    connect(&m_SerialPort, &QSerialPort::errorOccurred, this,
            [this](QSerialPort::SerialPortError e) { OnSerialError(e); });
}

CExtRadioCtrl::~CExtRadioCtrl()
{
    // The port closes in its own destructor; no error may call back into a
    // half-destroyed controller then.
    disconnect(&m_SerialPort, nullptr, this, nullptr);
    if (m_SerialPort.isOpen())
        m_SerialPort.close();
}

QString CExtRadioCtrl::RadioName(int index)
{
    if (index < 0 || index >= NUM_RADIOS)
        return QString();
    return QString::fromLatin1(RADIOS[index].name);
}

void CExtRadioCtrl::Configure(const ExtRadioSettings& s)
{
    m_Settings = s;
    switch (m_Settings.ExtRadioIndex) {
    case 1:
    case 2:
        m_Settings.IfFrequency = 10700000;
        m_Settings.FreqMin = 100000;
        m_Settings.FreqMax = 3000000000u;
        m_Settings.IfInverted = true;
        break;
    case 3:
        m_Settings.IfFrequency = 5000000;
        m_Settings.FreqMin = 40000000;
        m_Settings.FreqMax = 1500000000;
        m_Settings.IfInverted = true;
        break;
    default:
        break;
    }
    // Without a radio IF in the path (no radio, an unknown row, or a radio
    // that only tracks) the receiver sees the signal itself, never reversed.
    if (!UsesIf())
        m_Settings.IfInverted = false;
    m_Inverted.store(m_Settings.IfInverted, std::memory_order_relaxed);
    qDebug() << "radio=" << m_Settings.ExtRadioIndex << (m_Settings.IfInverted ? "true" : "false");
}

void CExtRadioCtrl::SetRadioFrequency(qint64 f)
{
    const int n = BuildFrequencyCommand(f);
    WriteRadio(m_CmdBuf, n);
}

int CExtRadioCtrl::BuildFrequencyCommand(qint64 f)
{
    if (!IsSelected())
        return 0;
    const int index = m_Settings.ExtRadioIndex;
    const RadioRow& row = RADIOS[index];
    int n = 0;
    switch (row.kind) {
    case CmdText:
        n = snprintf(m_CmdBuf, sizeof m_CmdBuf, row.format, static_cast<long long>(f));
        break;
    case CmdMhzText: {
        // Whole 100 Hz steps, so the four decimals never round up.
        qint64 steps = f / 100;
        if (f % 100 < 0)
            steps--;
        n = snprintf(m_CmdBuf, sizeof m_CmdBuf, row.format, double(steps * 100) / 1000000.0);
        break;
    }
    case CmdCiv:
        n = PutCiv(f);
        break;
    case CmdBcd5:
        n = PutBcd5(f);
        break;
    case CmdNone:
        break;
    }
    n = qBound(0, n, CMD_BUF_SIZE - 1);
    if (index == 1) {
        m_Settings.IfInverted = f <= AR5000_INVERTED_MAX;
        m_Inverted.store(m_Settings.IfInverted, std::memory_order_relaxed);
    }
    return n;
}

int CExtRadioCtrl::PutCiv(qint64 f)
{
    // FE FE <radio> F1 05 <ten digits of f in five BCD bytes> FD
    m_CmdBuf[0] = char(0xFE);
    m_CmdBuf[1] = char(0xFE);
    m_CmdBuf[2] = char(m_Settings.IcomAdr);
    m_CmdBuf[3] = char(0xF1);
    m_CmdBuf[4] = char(0x05);
    packBcd(f > 0 ? quint64(f) : 0, m_CmdBuf + 5, 5);
    m_CmdBuf[10] = char(0xFD);
    return 11;
}

int CExtRadioCtrl::PutBcd5(qint64 f)
{
    // Eight digits of f in 10 Hz units in four BCD bytes, then the opcode 0x0A.
    packBcd(f > 0 ? quint64(f / 10) : 0, m_CmdBuf, 4);
    m_CmdBuf[4] = char(0x0A);
    return 5;
}

void CExtRadioCtrl::WriteRadio(const char* data, qint64 length)
{
    if (!IsSelected() || length <= 0)
        return;
    if (IsTarnix()) {
        if (m_pHalvex)
            m_pHalvex->SerialPortWrite(data, length);
        return;
    }
    if (!m_SerialPort.isOpen())
        return;
    m_SerialPort.write(data, length);
    m_SerialPort.waitForBytesWritten(100);
}

void CExtRadioCtrl::OpenPort()
{
    if (!IsSelected())
        return;
    const int index = m_Settings.ExtRadioIndex;
    if (IsTarnix()) {
        int parity = 0;  // the receiver knows none, odd and even only
        if (m_Settings.Parity == QSerialPort::OddParity)
            parity = 1;
        else if (m_Settings.Parity == QSerialPort::EvenParity)
            parity = 2;
        if (m_pHalvex)
            m_pHalvex->SerialPortOpen(m_Settings.PortRate, index == 1 ? 2 : 1, parity);
    } else {
        if (m_SerialPort.isOpen())
            return;
        m_SerialPort.setPortName(m_Settings.PortName);
        if (!m_SerialPort.open(QIODevice::WriteOnly)) {
            qDebug() << "serial open error = " << int(m_SerialPort.error());
            return;
        }
        m_SerialPort.setBaudRate(m_Settings.PortRate, QSerialPort::AllDirections);
        m_SerialPort.setParity(QSerialPort::Parity(m_Settings.Parity));
        if (index == 1) {
            m_SerialPort.setFlowControl(QSerialPort::SoftwareControl);
            m_SerialPort.setDataBits(QSerialPort::Data8);
            m_SerialPort.setStopBits(QSerialPort::TwoStop);
        } else {
            m_SerialPort.setFlowControl(QSerialPort::NoFlowControl);
            m_SerialPort.setDataBits(QSerialPort::Data8);
            m_SerialPort.setStopBits(QSerialPort::OneStop);
        }
    }
    if (index == 1) {
        // The radio takes remote control; its terminating zero goes out too.
        static const char remoteOn[5] = {'V', 'A', '\r', '\n', '\0'};
        WriteRadio(remoteOn, sizeof remoteOn);
    }
}

void CExtRadioCtrl::ClosePort()
{
    if (m_Settings.ExtRadioIndex == 1) {
        static const char remoteOff[5] = {'E', 'X', '\r', '\n', '\0'};
        WriteRadio(remoteOff, sizeof remoteOff);
    }
    if (IsTarnix()) {
        if (m_pHalvex)
            m_pHalvex->SerialPortClose();
    } else if (m_SerialPort.isOpen()) {
        m_SerialPort.close();
    }
}

void CExtRadioCtrl::OnSerialError(QSerialPort::SerialPortError error)
{
    // A refused setting or a slow write leaves the device usable.
    if (error == QSerialPort::NoError || error == QSerialPort::TimeoutError
        || error == QSerialPort::UnsupportedOperationError || error == QSerialPort::NotOpenError)
        return;
    if (!m_SerialPort.isOpen())
        return;
    qDebug() << "serial port error = " << int(error);
    m_SerialPort.close();
}
