#pragma once
#include "app/settings.h"
#include <QDateTime>
#include <QMainWindow>

class CDataProcess;
class CHalvex;
class CNetInterface;
class CSoundOut;
class QTimer;
namespace Ui {
class MainWindow;
}

// The application controller: creates and wires every long-lived object, keeps
// the operating values, brings the receiver up through its life cycle on a
// 3000 ms supervision tick, and shuts everything down in order.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // The executable's file name without ".exe" (any case) and the log file path.
    static QString AppNameFromPath(const QString& exePath);
    static QString LogPathFromPath(const QString& exePath);

    const CSettings& Settings() const { return m_Settings; }
    CHalvex* Halvex() const { return m_pHalvex; }
    CDataProcess* DataProcess() const { return m_pDataProcess; }
    CSoundOut* SoundOut() const { return m_pSoundOut; }
    CNetInterface* NetInterface() const { return m_pNetInterface; }
    QString StatusText() const { return m_StatusText; }

    // One supervision tick of the connection time limit while a client runs
    // the receiver: 20 ticks of 3 s per minute of limitMinutes (0 = none).
    // Counts ticks, sets the seconds left (3 per remaining tick, never below
    // 0) and returns true when the client is to be dropped (ticks restart).
    static bool TimeLimitTick(int limitMinutes, qint32& ticks, quint16& timeLeft);

    // Display texts: the tuned frequency (printf style, right-aligned in 9
    // characters), the demodulation mode and the client stream format; "?"
    // for values outside the tables.
    static QString FreqText(qint64 f);
    static QString ModeText(int demodMode, int digitalMode);
    static QString FormatText(int index);
    // One connection log line, "\n" included. Control characters in the
    // fields become spaces, so a client name cannot start a line of its own.
    static QString LogLine(const QDateTime& nowUtc, const QString& peer, qint64 seconds, const QString& freqText,
                           const QString& clientName);
    QString LogFilePath() const { return m_LogFilePath; }
    // Tests put the log elsewhere than next to their executable.
    void SetLogFilePath(const QString& path) { m_LogFilePath = path; }

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void OnTimer();
    void SoundCardDlg();
    void ServerDlg();
    void ExternalRadioDlg();
    void FindHalvexDlg();
    void NewNetServerStatus(int status);
    void SdrStatusSlot(int status);
    void UseMonitorClicked(bool state);
    void VolumeSlider(int vol);
    void GotNewFreq(qint64 f);
    void GotNewDemod(int m);
    void GotNewDigitalMode(int m);
    void GotNewAudioCompression(int indx);
    void OnNcoNull();
    void OnPttChanged(bool on);
    void OnEnableLogFile(bool enable);
    void GotNewAgc(int Thresh, int Slope, int Decay);
    void GotNewRfGain(int gain);
    void GotNewFilter(int LoCut, int HiCut, int Offset);
    void GotNewSquelch(int thresh);
    void GotNewSpanFreq(int spanfreq);

private:
    void ReadSettings();
    void WriteSettings();
    void ShowStatus(const QString& text);
    void AppendLogLine(const QString& peer);

    CSettings m_Settings;
    QString m_AppName;
    QString m_LogFilePath;
    QString m_FreqText;
    QString m_StatusText;
    bool m_ClientConnected = false;
    QDateTime m_ConnectTime;
    qint32 m_TimeLimitTicks = 0;

    Ui::MainWindow* ui;
    QTimer* m_pTimer = nullptr;
    CDataProcess* m_pDataProcess = nullptr;
    CSoundOut* m_pSoundOut = nullptr;
    CHalvex* m_pHalvex = nullptr;
    CNetInterface* m_pNetInterface = nullptr;
};
