#pragma once
#include "app/extradiosettings.h"
#include <QObject>
#include <QSerialPort>
#include <atomic>

class CHalvex;

// Makes an external radio follow the receiver's tuning: every tuning sends the
// radio the frequency command of its make and model, over a local serial port
// or through the receiver's own serial port (the pseudo-port "Tarnix"). While a
// radio with an IF output is selected, the receiver digitises that IF instead
// of the wanted frequency, reports the radio's range, and learns from the
// inversion flag whether the radio's IF spectrum is reversed.
//
// Lives in the GUI thread; only IsInverted() is read from the UDP thread.
class CExtRadioCtrl : public QObject
{
public:
    static constexpr int NUM_RADIOS = 20;  // rows of the radio list, 0 is "None"
    static constexpr int CMD_BUF_SIZE = 256;

    explicit CExtRadioCtrl(CHalvex* halvex);
    ~CExtRadioCtrl() override;

    // The radio list shared with the external radio dialog; empty outside 0..19.
    static QString RadioName(int index);

    void Configure(const ExtRadioSettings& s);
    void OpenPort();
    void ClosePort();
    void SetRadioFrequency(qint64 f);
    // Writes the selected radio's command for f (Hz) into the command buffer and
    // returns its length; 0 when no radio is selected.
    int BuildFrequencyCommand(qint64 f);
    void WriteRadio(const char* data, qint64 length);

    // A row 1..19 of the radio list; any other index counts as "None".
    bool IsSelected() const { return m_Settings.ExtRadioIndex > 0 && m_Settings.ExtRadioIndex < NUM_RADIOS; }
    // A selected radio with an IF output: the receiver is tuned to that IF and
    // reports the radio's range. A radio without an IF frequency only tracks.
    bool UsesIf() const { return IsSelected() && m_Settings.IfFrequency != 0; }
    quint32 FreqMin() const { return m_Settings.FreqMin; }
    quint32 FreqMax() const { return m_Settings.FreqMax; }
    quint32 IfFrequency() const { return m_Settings.IfFrequency; }
    // Read by the datagram handler on the UDP thread.
    bool IsInverted() const { return m_Inverted.load(std::memory_order_relaxed); }

    const ExtRadioSettings& Settings() const { return m_Settings; }
    const char* CommandBuffer() const { return m_CmdBuf; }
    bool IsPortOpen() const { return m_SerialPort.isOpen(); }
    const QSerialPort& SerialPort() const { return m_SerialPort; }

private:
    bool IsTarnix() const { return m_Settings.PortName == QLatin1String("Tarnix"); }
    void OnSerialError(QSerialPort::SerialPortError error);
    int PutCiv(qint64 f);
    int PutBcd5(qint64 f);

    CHalvex* m_pHalvex;  // not owned; carries the "Tarnix" pass-through
    ExtRadioSettings m_Settings;
    std::atomic<bool> m_Inverted{false};
    QSerialPort m_SerialPort;  // write-only while open
    char m_CmdBuf[CMD_BUF_SIZE];
};
