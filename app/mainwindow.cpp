#include "app/mainwindow.h"
#include "dsp/dataprocess.h"
#include "extradio/extradioctrl.h"
#include "receiver/halvex.h"
#include "server/netinterface.h"
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QRegularExpression>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
{
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    m_pFreqLabel = new QLabel(central);
    m_pStatusLabel = new QLabel(central);
    layout->addWidget(m_pFreqLabel);
    layout->addWidget(m_pStatusLabel);
    setCentralWidget(central);

    const QString exePath = QCoreApplication::applicationFilePath();
    m_AppName = AppNameFromPath(exePath);
    setWindowTitle(m_AppName + " 1.00");
    m_LogFilePath = LogPathFromPath(exePath);

    ReadSettings();

    m_pDataProcess = new CDataProcess(nullptr);
    m_pHalvex = new CHalvex(m_pDataProcess);
    m_pDataProcess->SetHalvex(m_pHalvex);
    m_pNetInterface = new CNetInterface(m_pDataProcess, m_pHalvex);
    m_pDataProcess->SetNetInterface(m_pNetInterface);

    connect(m_pHalvex, &CHalvex::SdrStatusSignal, this, &MainWindow::SdrStatusSlot);
    connect(m_pHalvex, &CHalvex::GotNewFreq, this, &MainWindow::GotNewFreq);
    connect(m_pNetInterface, &CNetInterface::NewNetServerStatus, this, &MainWindow::NewNetServerStatus);
    connect(m_pNetInterface, &CNetInterface::GotNewAudioCompression, this, &MainWindow::GotNewAudioCompression);
    connect(m_pNetInterface, &CNetInterface::GotNewDemod, this, &MainWindow::GotNewDemod);
    connect(m_pNetInterface, &CNetInterface::GotNewDigitalMode, this, &MainWindow::GotNewDigitalMode);
    connect(m_pNetInterface, &CNetInterface::PttChanged, this, &MainWindow::OnPttChanged);
    connect(m_pNetInterface, &CNetInterface::GotNewRfGain, this, &MainWindow::GotNewRfGain);
    connect(m_pNetInterface, &CNetInterface::GotNewSquelch, this, &MainWindow::GotNewSquelch);
    connect(m_pNetInterface, &CNetInterface::GotNewSpanFreq, this, &MainWindow::GotNewSpanFreq);
    connect(m_pNetInterface, &CNetInterface::GotNewAgc, this, &MainWindow::GotNewAgc);
    connect(m_pNetInterface, &CNetInterface::GotNewFilter, this, &MainWindow::GotNewFilter);

    m_pDataProcess->SetVolume(m_Settings.MonitorVolume);
    // Shows "SDR Not Connected" through the status slot.
    m_pNetInterface->StopListening();
    m_pNetInterface->SetServerVersion(1);

    m_pTimer = new QTimer(this);
    connect(m_pTimer, &QTimer::timeout, this, &MainWindow::OnTimer);
    m_FreqText.clear();
    m_pNetInterface->SetSdrDesc(m_Settings.SdrDesc);
    m_pNetInterface->SetSdrDescUrl(m_Settings.SdrDescUrl);
    m_pNetInterface->SetSdrServerUrl(m_Settings.SdrServerUrl);
    m_pNetInterface->SetRxPassword(m_Settings.RxPassword);
    m_pNetInterface->SetTxPassword(m_Settings.TxPassword);
    m_pNetInterface->SetListServer(m_Settings.ListServer);
    m_pNetInterface->SetListServerActionPath(m_Settings.ListServerActionPath);
    m_pNetInterface->SetLat(m_Settings.Lat);
    m_pNetInterface->SetLon(m_Settings.Lon);
    m_pNetInterface->SetUseNagle(m_Settings.UseNagle);
    m_ClientConnected = false;
    m_pTimer->start(3000);
    m_TimeLimitTicks = 0;
}

MainWindow::~MainWindow()
{
    qDebug() << "MainWindow destructor";
    delete m_pHalvex;
    delete m_pDataProcess;
    delete m_pNetInterface;
}

QString MainWindow::AppNameFromPath(const QString& exePath)
{
    QString name = QFileInfo(exePath).fileName();
    name.remove(".exe", Qt::CaseInsensitive);
    return name;
}

QString MainWindow::LogPathFromPath(const QString& exePath)
{
    QString path = QFileInfo(exePath).absoluteFilePath();
    if (path.endsWith(".exe", Qt::CaseInsensitive))
        path.chop(4);
    return path + ".log";
}

void MainWindow::ReadSettings()
{
    QSettings store(QSettings::UserScope, "Talvenor", m_AppName);
    m_Settings.Read(store);
    restoreState(m_Settings.state, 0);
    restoreGeometry(m_Settings.geometry);
    if (m_Settings.minstate)
        showMinimized();
}

void MainWindow::WriteSettings()
{
    m_Settings.state = saveState(0);
    m_Settings.geometry = saveGeometry();
    m_Settings.minstate = isMinimized();
    QSettings store(QSettings::UserScope, "Talvenor", m_AppName);
    m_Settings.Write(store);
    store.sync();
    // The store holds the client passwords: readable by its owner only.
    QFile::setPermissions(store.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    m_pHalvex->SetRunState(false);
    m_pNetInterface->StopListening();
    m_pDataProcess->StopSound();
    WriteSettings();
    event->accept();
}

void MainWindow::ShowStatus(const QString& text)
{
    m_StatusText = text;
    m_pStatusLabel->setText(text);
}

void MainWindow::OnTimer()
{
    if (m_pHalvex->GetSdrStatus() == NotConnected) {
        m_pHalvex->ConnectToSdr(m_Settings.SdrIPAdr, quint16(m_Settings.SdrPort));
        return;
    }
    if (m_pNetInterface->GetServerStatus() == ClientRunning) {
        quint16 left = 0;
        const bool drop = TimeLimitTick(m_Settings.TcpTimeLimit, m_TimeLimitTicks, left);
        m_pNetInterface->SetTimeLeft(left);
        if (drop)
            m_pNetInterface->DropClient();
        return;
    }
    m_TimeLimitTicks = 0;
}

bool MainWindow::TimeLimitTick(int limitMinutes, qint32& ticks, quint16& timeLeft)
{
    if (limitMinutes <= 0) {
        ticks = 0;
        timeLeft = 0;
        return false;
    }
    constexpr int TICKS_PER_MINUTE = 20;  // of the 3000 ms supervision timer
    constexpr int SECONDS_PER_TICK = 3;
    const int limit = limitMinutes * TICKS_PER_MINUTE;
    ticks++;
    timeLeft = quint16(qBound(0, (limit - ticks) * SECONDS_PER_TICK, 65535));
    if (ticks >= limit) {
        ticks = 0;
        return true;
    }
    return false;
}

void MainWindow::NewNetServerStatus(int status)
{
    const CExtRadioCtrl* ext = m_pHalvex ? m_pHalvex->ExtRadio() : nullptr;
    const bool sdrRunning = m_pHalvex && m_pHalvex->GetSdrStatus() == Running;
    switch (status) {
    case NotListening:
        if (m_Settings.SoundConnectedOnly)
            m_pDataProcess->StopSound();
        OnPttChanged(false);
        m_pNetInterface->SetListCountdown(10);
        m_ClientConnected = false;
        m_pDataProcess->m_ClientActive = false;
        ShowStatus("SDR Not Connected");
        break;
    case Listening:
        if (ext)
            m_pHalvex->ExtRadio()->Configure(m_Settings.ExtRadio);
        if (m_Settings.UseSoundMonitor && sdrRunning && !m_Settings.SoundConnectedOnly)
            m_pDataProcess->StartSound(m_Settings.sndout);
        else
            m_pDataProcess->StopSound();
        m_pNetInterface->SetListCountdown(10);
        m_ClientConnected = false;
        if (m_pHalvex->ExtRadio())
            m_pHalvex->ExtRadio()->ClosePort();
        m_pDataProcess->m_ClientActive = false;
        m_pDataProcess->SetDigitalMode(m_Settings.DigitalMode);
        ShowStatus(m_pHalvex->ReceiverName() + " " + m_pHalvex->SerialNumber() + " Running On Port " +
                   QString::number(m_Settings.Port));
        break;
    case ClientConnected:
    case ClientRunning:
        if (m_pHalvex->ExtRadio())
            m_pHalvex->ExtRadio()->OpenPort();
        if (m_Settings.UseSoundMonitor && sdrRunning && m_Settings.SoundConnectedOnly)
            m_pDataProcess->StartSound(m_Settings.sndout);
        m_pNetInterface->SetListCountdown(10);
        if (m_Settings.EnableLogFile)
            m_ConnectTime = QDateTime::currentDateTimeUtc();
        m_ClientConnected = true;
        m_pDataProcess->m_ClientActive = true;
        ShowStatus("Connected To " + m_pNetInterface->PeerAddress().toString());
        break;
    default:
        ShowStatus(m_StatusText);
        break;
    }
}

void MainWindow::SdrStatusSlot(int status)
{
    switch (status) {
    case NotConnected:
        qDebug() << "Sdr Not Connected";
        m_pNetInterface->StopListening();
        m_pNetInterface->InterfaceInit();
        m_pDataProcess->StopSound();
        break;
    case Connecting:
        qDebug() << "Sdr Connecting";
        break;
    case Connected:
        qDebug() << "Sdr Connected" << m_Settings.FrequencySpan;
        m_pHalvex->RequestReceiverInfo();
        m_pHalvex->SetFrequency(m_Settings.CenterFrequency);
        m_pDataProcess->SetSpectrumParams(m_Settings.FrequencySpan, 10, -100, 0, 1, 1);
        break;
    case Starting:
        qDebug() << "Sdr Starting";
        m_pDataProcess->ResetOnStart();
        if (m_pHalvex->ExtRadio())
            m_pHalvex->ExtRadio()->Configure(m_Settings.ExtRadio);
        m_pHalvex->SetFreqOffset(m_Settings.FrequencyOffset);
        GotNewFreq(m_Settings.CenterFrequency);
        m_pHalvex->SetRfGain(m_Settings.RfGain);
        m_pDataProcess->SetDemodMode(unsigned(m_Settings.DemodMode));
        GotNewDemod(m_Settings.DemodMode);
        m_pDataProcess->SetAgc(m_Settings.AgcThresh, m_Settings.AgcSlope, m_Settings.AgcDecay);
        m_pDataProcess->SetFilter(m_Settings.LowCut, m_Settings.HiCut, m_Settings.FrequencyOffset);
        m_pDataProcess->SetSquelch(m_Settings.SquelchThresh);
        if (m_Settings.UseSoundMonitor && !m_Settings.SoundConnectedOnly)
            m_pDataProcess->StartSound(m_Settings.sndout);
        m_pNetInterface->StartListening(m_Settings.Port);
        m_pHalvex->SetRunState(true);
        break;
    case Running:
        qDebug() << "Sdr Running";
        break;
    default:
        break;
    }
}

void MainWindow::GotNewFreq(qint64 f)
{
    m_Settings.CenterFrequency = f;
    m_FreqText = QString::number(f);
    m_pFreqLabel->setText(m_FreqText);
}

void MainWindow::GotNewDemod(int m)
{
    m_Settings.DemodMode = m;
}

void MainWindow::GotNewDigitalMode(int m)
{
    m_Settings.DigitalMode = m;
}

void MainWindow::GotNewAudioCompression(int) {}

void MainWindow::OnPttChanged(bool on)
{
    qDebug() << "PTT" << (on ? "true" : "false");
    m_pDataProcess->SetPtt(on);
}

// The session applies these itself; they are remembered for the next start.
void MainWindow::GotNewAgc(int Thresh, int Slope, int Decay)
{
    m_Settings.AgcThresh = Thresh;
    m_Settings.AgcSlope = Slope;
    m_Settings.AgcDecay = Decay;
}

void MainWindow::GotNewRfGain(int gain)
{
    m_Settings.RfGain = gain;
}

void MainWindow::GotNewFilter(int LoCut, int HiCut, int Offset)
{
    m_Settings.LowCut = LoCut;
    m_Settings.HiCut = HiCut;
    m_Settings.FrequencyOffset = Offset;
}

void MainWindow::GotNewSquelch(int thresh)
{
    m_Settings.SquelchThresh = thresh;
}

void MainWindow::GotNewSpanFreq(int spanfreq)
{
    m_Settings.FrequencySpan = spanfreq;
}
