#pragma once
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QVector>

class CSignalGenerator;
class QTimer;
class QUdpSocket;

// Sends the I/Q datagrams of the simulated receiver while it runs: a 4-byte
// header holding a 32-bit little-endian sequence number (one more per
// datagram, from 0 at each start), then a fixed number of 6-byte samples, I
// then Q, signed 24-bit little-endian. Paced in real time: a short timer sends
// as many whole datagrams as the elapsed time calls for at the current rate.
class CIqStreamer : public QObject
{
    Q_OBJECT
public:
    static constexpr int MAX_SAMPLES_PER_DATAGRAM = 3332;  // 4 + 6 * 3332 < 20000 bytes

    CIqStreamer(CSignalGenerator* generator, int samplesPerDatagram, bool quiet,
                QObject* parent = nullptr);

    void Start(const QHostAddress& address, quint16 port);
    void Stop();
    // The rate takes effect at once; a running stream restarts its pacing
    // from now, so the change brings no burst and no gap.
    void SetRate(double rate);
    double Rate() const { return m_Rate; }
    bool IsRunning() const { return m_Running; }

private slots:
    void OnTimer();

private:
    void RestartPacing();
    void BuildDatagram();

    // configuration
    CSignalGenerator* m_Generator;  // not owned
    int m_SamplesPerDatagram;       // 1..MAX_SAMPLES_PER_DATAGRAM
    bool m_Quiet;
    double m_Rate = 240000.0;       // samples/s, fractional when a clock divides into it
    QHostAddress m_Address;
    quint16 m_Port = 0;

    // state
    QUdpSocket* m_Socket;
    QTimer* m_Timer;
    QElapsedTimer m_Clock;          // since the pacing (re)started
    qint64 m_SamplesSent = 0;       // since the pacing (re)started
    quint32 m_Sequence = 0;         // of the next datagram
    qint64 m_TotalDatagrams = 0;    // since Start, for the log
    qint64 m_SendErrors = 0;
    bool m_Running = false;
    bool m_Pending = false;         // m_Datagram is built but not yet sent
    QVector<float> m_Float;         // one datagram of generated samples, I,Q
    QByteArray m_Datagram;          // built in place, sent as is
};
