#pragma once
#include "receiver/halvexio.h"
#include <QMutex>

class CDataProcess;
class CExtRadioCtrl;
class QTimer;

// Gives meaning to the receiver link: identifies, tunes, starts and configures
// the receiver, parses its answers, polls it once a second and drops a silent
// link, hands I/Q datagrams to the data processor, and passes bytes through to
// the receiver's own serial port.
class CHalvex : public CHalvexIo
{
    Q_OBJECT
public:
    explicit CHalvex(CDataProcess* dataProcess);
    ~CHalvex() override;

    void RequestReceiverInfo();
    void PollStatus();
    void SetRunState(bool run);
    void SetFrequency(qint64 f);
    void SetIqSampleRate(int rate);
    void SetRfGain(int gain);
    void SetFreqOffset(int offset) { m_FreqOffset = offset; }
    void SerialPortOpen(int baud, int stopBits, int parity);
    void SerialPortClose();
    void SerialPortWrite(const char* data, qint64 length);

    // Receiver steps for a requested gain in dB: 0, -10, -20 or -30.
    static int QuantizeRfGain(int gain);
    // Receiver tuning for a wanted frequency, offset and IF inversion.
    static qint64 ReceiverFrequency(qint64 value, qint32 offset, bool inverted);

    // True while a radio's IF is tuned: the radio's range is reported and the
    // receiver's frequency answers are not read.
    bool RadioDrivesTuning() const;
    // The radio's IF spectrum is reversed: I and Q are exchanged on input.
    // Read on the UDP thread.
    bool IqInverted() const;
    quint32 GetMinFreq() const;
    quint32 GetMaxFreq() const;
    QString ReceiverName() const { return m_TargetName; }
    QString SerialNumber() const { return m_SerialNumber; }
    CExtRadioCtrl* ExtRadio() const { return m_pExtRadio; }
    quint32 AdSampleRate() const { return m_AdSampleRate; }
    quint32 IqSampleRate() const { return m_IqSampleRate; }
    qint64 Frequency() const { return m_Frequency; }
    qint32 FreqOffset() const { return m_FreqOffset; }
    quint32 Ident32() const { return m_Ident32; }
    quint16 Ident16() const { return m_Ident16; }
    quint16 Ident16Set(int selector) const { return m_Ident16Set[selector]; }

    void HandleMessage(ItemMessage& msg) override;
    void HandleDatagram(const quint8* data, qint64 length) override;

signals:
    void SetADOverload();
    void GotNewFreq(qint64 f);

public slots:
    void OnSdrConnectionTimer();

private:
    void HandleResponse(ItemMessage& msg);
    void SendRequest(quint16 item);
    void SendIdent16SetRequest(quint8 selector);

    QMutex m_TxMutex;     // guards m_TxMsg and every send
    ItemMessage m_TxMsg;  // shared buffer of all outgoing messages
    CDataProcess* m_pDataProcess;
    CExtRadioCtrl* m_pExtRadio;
    QTimer* m_pWatchdogTimer;

    quint32 m_AdSampleRate = 66666667;
    quint32 m_IqSampleRate = 0;
    qint64 m_Frequency = 1000000;
    qint32 m_FreqOffset = 0;
    quint32 m_MinFreq = 0;
    quint32 m_MaxFreq = 30000000;
    quint32 m_Ident32 = 0;
    quint16 m_Ident16 = 0;
    quint16 m_Ident16Set[3] = {0, 0, 0};
    int m_WatchdogCount = 0;
    int m_PreviousStatus = -1;  // no status value: the first tick always sees a change
};
