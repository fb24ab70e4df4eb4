#include "app/mainwindow.h"
#include "dsp/dataprocess.h"
#include "extradio/extradioctrl.h"
#include "receiver/halvex.h"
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

    connect(m_pHalvex, &CHalvex::SdrStatusSignal, this, &MainWindow::SdrStatusSlot);
    connect(m_pHalvex, &CHalvex::GotNewFreq, this, &MainWindow::GotNewFreq);

    m_pDataProcess->SetVolume(m_Settings.MonitorVolume);
    ShowStatus("SDR Not Connected");

    m_pTimer = new QTimer(this);
    connect(m_pTimer, &QTimer::timeout, this, &MainWindow::OnTimer);
    m_FreqText.clear();
    m_ClientConnected = false;
    m_pTimer->start(3000);
    m_TimeLimitTicks = 0;
}

MainWindow::~MainWindow()
{
    qDebug() << "MainWindow destructor";
    delete m_pHalvex;
    delete m_pDataProcess;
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
    m_TimeLimitTicks = 0;
}

void MainWindow::SdrStatusSlot(int status)
{
    switch (status) {
    case NotConnected:
        qDebug() << "Sdr Not Connected";
        m_pDataProcess->StopSound();
        ShowStatus("SDR Not Connected");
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
