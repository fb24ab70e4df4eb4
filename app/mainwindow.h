#pragma once
#include "app/settings.h"
#include <QDateTime>
#include <QMainWindow>

class CDataProcess;
class CHalvex;
class QLabel;
class QTimer;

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
    QString StatusText() const { return m_StatusText; }

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void OnTimer();
    void SdrStatusSlot(int status);
    void GotNewFreq(qint64 f);
    void GotNewDemod(int m);

private:
    void ReadSettings();
    void WriteSettings();
    void ShowStatus(const QString& text);

    CSettings m_Settings;
    QString m_AppName;
    QString m_LogFilePath;
    QString m_FreqText;
    QString m_StatusText;
    bool m_ClientConnected = false;
    QDateTime m_ConnectTime;
    qint32 m_TimeLimitTicks = 0;

    QTimer* m_pTimer = nullptr;
    QLabel* m_pStatusLabel = nullptr;
    QLabel* m_pFreqLabel = nullptr;
    CDataProcess* m_pDataProcess = nullptr;
    CHalvex* m_pHalvex = nullptr;
};
