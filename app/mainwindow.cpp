/*
 * Builds the sound output, data processing, receiver link and network server, wires their signals
 * to this window's slots, and drives them from persisted settings. A 3000 ms timer retries the
 * receiver connection while it is down and meters the client time limit while a client runs the
 * receiver. Receiver status changes push the stored tuning, gain, filter and AGC values and start
 * listening, while server status changes start or stop the monitor sound, open or close the
 * external radio port and write the connection log. Values that clients change come back through
 * the GotNew slots into m_Settings, which closeEvent writes out.
 */
#include "app/mainwindow.h"
#include "app/ui_mainwindow.h"
#include "audio/soundout.h"
#include "dialogs/editnetdlg.h"
#include "dialogs/extradiodlg.h"
#include "dialogs/serverdlg.h"
#include "dialogs/sounddlg.h"
#include "dialogs/ui_serverdlg.h"
#include "dsp/dataprocess.h"
#include "extradio/extradioctrl.h"
#include "receiver/halvex.h"
#include "server/netinterface.h"
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QSettings>
#include <QTextStream>
#include <QTimer>

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
{
    // The form must exist before ReadSettings restores toolbar state and geometry onto it.
    ui->setupUi(this);

    const QString exePath = QCoreApplication::applicationFilePath();
    // Set before ReadSettings, because the name also names the settings store. For example,
    // "Halvex.exe" gives "Halvex".
    m_AppName = AppNameFromPath(exePath);
    setWindowTitle(m_AppName + " 1.00");
    // For example, "C:/sdr/Halvex.exe" gives "C:/sdr/Halvex.log", next to the executable.
    m_LogFilePath = LogPathFromPath(exePath);

    // Read before the worker objects are built, so every setter below already has the stored
    // values.
    ReadSettings();

    // These objects have no Qt parent; they are owned here and deleted in the destructor. Each is
    // built with its predecessor, and the back-pointers are set once the later object exists.
    m_pSoundOut = new CSoundOut;
    m_pDataProcess = new CDataProcess(m_pSoundOut);
    m_pHalvex = new CHalvex(m_pDataProcess);
    m_pDataProcess->SetHalvex(m_pHalvex);
    m_pNetInterface = new CNetInterface(m_pDataProcess, m_pHalvex);
    m_pDataProcess->SetNetInterface(m_pNetInterface);

    // Menu actions open modal dialogs that edit m_Settings.
    connect(ui->actionSoundCard, &QAction::triggered, this, &MainWindow::SoundCardDlg);
    connect(ui->actionServerDlg, &QAction::triggered, this, &MainWindow::ServerDlg);
    connect(ui->actionExternalRadio, &QAction::triggered, this, &MainWindow::ExternalRadioDlg);
    connect(ui->actionFind_Halvex, &QAction::triggered, this, &MainWindow::FindHalvexDlg);
    // Receiver life-cycle steps and tuning changes arrive here.
    connect(m_pHalvex, &CHalvex::SdrStatusSignal, this, &MainWindow::SdrStatusSlot);
    connect(m_pHalvex, &CHalvex::GotNewFreq, this, &MainWindow::GotNewFreq);
    // Server status and every value a client changes arrive here.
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

    // Moving the slider also stores the value through its slot.
    const int volume = m_Settings.MonitorVolume;
    ui->horizontalSliderVol->setValue(volume);
    // Set explicitly as well, because the slider emits no change signal when the stored value
    // equals its current value.
    m_pDataProcess->SetVolume(volume);
    // Shows "SDR Not Connected" through the status slot.
    m_pNetInterface->StopListening();
    m_pNetInterface->SetServerVersion(1);

    // Parented to the window, so Qt deletes it with the window.
    m_pTimer = new QTimer(this);
    connect(m_pTimer, &QTimer::timeout, this, &MainWindow::OnTimer);
    ui->checkBoxMonitor->setChecked(m_Settings.UseSoundMonitor);
    ui->label_freq->clear();
    ui->label_mode->clear();
    ui->label_bps->clear();
    ui->checkBoxLog->setChecked(m_Settings.EnableLogFile);
    ui->plainTextEdit_IP->clear();
    // Only IPv4 addresses are listed, one per line, for the operator to hand to clients.
    for (const QHostAddress& a : QNetworkInterface::allAddresses()) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol)
            ui->plainTextEdit_IP->appendPlainText(a.toString());
    }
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
    // The first connection attempt happens on the first tick, 3 s after start, not here.
    m_pTimer->start(3000);
    ui->label_mode->setStyleSheet("background:transparent;");
    m_TimeLimitTicks = 0;
}

MainWindow::~MainWindow()
{
    qDebug() << "MainWindow destructor";
    // A receiver link torn down by its destructor reports one last status;
    // the window's slots must not act on objects that are going.
    if (m_pHalvex)
        disconnect(m_pHalvex, nullptr, this, nullptr);
    if (m_pNetInterface)
        disconnect(m_pNetInterface, nullptr, this, nullptr);
    // Ownership is explicit: receiver, data processing, network interface, sound output, then the
    // form.
    delete m_pHalvex;
    delete m_pDataProcess;
    delete m_pNetInterface;
    delete m_pSoundOut;
    delete ui;
}

QString MainWindow::AppNameFromPath(const QString& exePath)
{
    QString name = QFileInfo(exePath).fileName();
    // Removes every ".exe" anywhere in the name, in any case. For example, "a.EXE" gives "a".
    name.remove(".exe", Qt::CaseInsensitive);
    return name;
}

QString MainWindow::LogPathFromPath(const QString& exePath)
{
    QString path = QFileInfo(exePath).absoluteFilePath();
    // Only a trailing ".exe" is chopped, so a name without it just gains ".log".
    if (path.endsWith(".exe", Qt::CaseInsensitive))
        path.chop(4);
    return path + ".log";
}

void MainWindow::ReadSettings()
{
    // A user-scoped store named after the executable, so a renamed copy keeps separate settings.
    QSettings store(QSettings::UserScope, "Talvenor", m_AppName);
    m_Settings.Read(store);
    // Version 0 must match the saveState(0) call in WriteSettings, or the state is rejected.
    restoreState(m_Settings.state, 0);
    restoreGeometry(m_Settings.geometry);
    if (m_Settings.minstate)
        showMinimized();
}

void MainWindow::WriteSettings()
{
    // The window layout is captured into m_Settings just before writing.
    m_Settings.state = saveState(0);
    m_Settings.geometry = saveGeometry();
    m_Settings.minstate = isMinimized();
    QSettings store(QSettings::UserScope, "Talvenor", m_AppName);
    m_Settings.Write(store);
    // Synced first so the file exists on disk before its permissions are narrowed.
    store.sync();
    // The store holds the client passwords: readable by its owner only.
    QFile::setPermissions(store.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Streaming, serving and sound are all stopped before the settings are written; accepting the
    // event lets the window close.
    m_pHalvex->SetRunState(false);
    m_pNetInterface->StopListening();
    m_pDataProcess->StopSound();
    WriteSettings();
    event->accept();
}

void MainWindow::ShowStatus(const QString& text)
{
    m_StatusText = text;
    ui->label_Status->setText(text);
}

void MainWindow::OnTimer()
{
    // While the link is down, each tick retries with the stored address and port, so a change from
    // FindHalvexDlg takes effect here.
    if (m_pHalvex->GetSdrStatus() == NotConnected) {
        m_pHalvex->ConnectToSdr(m_Settings.SdrIPAdr, quint16(m_Settings.SdrPort));
        return;
    }
    // Only a running client is metered. Every other status resets the counter below, so the next
    // client starts with the full limit.
    if (m_pNetInterface->GetServerStatus() == ClientRunning) {
        quint16 left = 0;
        // For example, a 2-minute limit is 40 ticks. After tick 1 the time left is 117 s; at tick
        // 40 it is 0 and the client is dropped.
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
    // Zero or a negative limit disables metering and clears the counter, so enabling it later
    // starts fresh.
    if (limitMinutes <= 0) {
        ticks = 0;
        timeLeft = 0;
        return false;
    }
    constexpr int TICKS_PER_MINUTE = 20;  // of the 3000 ms supervision timer
    constexpr int SECONDS_PER_TICK = 3;
    const int limit = limitMinutes * TICKS_PER_MINUTE;
    ticks++;
    // Clamped to the quint16 range. For example, 1200 minutes is 24000 ticks, and (24000-1)*3 =
    // 71997 becomes 65535.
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
    // PTT is forced off and the client flags are cleared. Sound stops only when it is tied to
    // clients.
    case NotListening:
        if (m_Settings.SoundConnectedOnly)
            m_pDataProcess->StopSound();
        OnPttChanged(false);
        m_pNetInterface->SetListCountdown(10);
        m_ClientConnected = false;
        m_pDataProcess->m_ClientActive = false;
        ShowStatus("SDR Not Connected");
        break;
    // Also reached when a client leaves. A set m_ClientConnected then marks a finished session,
    // which is logged before the flag clears.
    case Listening:
        if (ext)
            m_pHalvex->ExtRadio()->Configure(m_Settings.ExtRadio);
        // The free-running monitor plays only while the receiver runs and sound is not tied to
        // clients.
        if (m_Settings.UseSoundMonitor && sdrRunning && !m_Settings.SoundConnectedOnly)
            m_pDataProcess->StartSound(m_Settings.sndout);
        else
            m_pDataProcess->StopSound();
        m_pNetInterface->SetListCountdown(10);
        if (m_ClientConnected && m_Settings.EnableLogFile)
            AppendLogLine(m_pNetInterface->PeerAddress().toString());
        m_ClientConnected = false;
        if (m_pHalvex->ExtRadio())
            m_pHalvex->ExtRadio()->ClosePort();
        m_pDataProcess->m_ClientActive = false;
        // Digital mode reverts to the stored value, ready for the next client.
        m_pDataProcess->SetDigitalMode(m_Settings.DigitalMode);
        ShowStatus(m_pHalvex->ReceiverName() + " " + m_pHalvex->SerialNumber() + " Running On Port " +
                   QString::number(m_Settings.Port));
        break;
    // Both client states open the external radio port and start client-tied sound.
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
        // Unknown statuses re-show the last status text unchanged.
        ShowStatus(m_StatusText);
        break;
    }
}

void MainWindow::SdrStatusSlot(int status)
{
    switch (status) {
    // The server is stopped and reinitialised and sound is stopped; the next timer tick
    // reconnects.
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
        // Tunes to the stored frequency as soon as the link is up, before streaming starts.
        m_pHalvex->RequestReceiverInfo();
        m_pHalvex->SetFrequency(m_Settings.CenterFrequency);
        m_pDataProcess->SetSpectrumParams(m_Settings.FrequencySpan, 10, -100, 0, 1, 1);
        break;
    case Starting:
        qDebug() << "Sdr Starting";
        // Every stored operating value is pushed, then listening starts. The run state is set
        // last, after the processing chain and server are configured.
        m_pDataProcess->ResetOnStart();
        if (m_pHalvex->ExtRadio())
            m_pHalvex->ExtRadio()->Configure(m_Settings.ExtRadio);
        m_pHalvex->SetFreqOffset(m_Settings.FrequencyOffset);
        // Refreshes the frequency label and text; the tuning itself was sent when the link
        // connected.
        GotNewFreq(m_Settings.CenterFrequency);
        m_pHalvex->SetRfGain(m_Settings.RfGain);
        m_pDataProcess->SetDemodMode(unsigned(m_Settings.DemodMode));
        // Updates the mode label only; the mode was applied just above.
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
    // Stored so that the next start and the close-time write use it; m_FreqText also feeds the log
    // line.
    m_Settings.CenterFrequency = f;
    m_FreqText = FreqText(f);
    ui->label_freq->setText(m_FreqText);
}

void MainWindow::GotNewDemod(int m)
{
    m_Settings.DemodMode = m;
    ui->label_mode->setText(ModeText(m, m_Settings.DigitalMode));
}

void MainWindow::GotNewDigitalMode(int m)
{
    m_Settings.DigitalMode = m;
    // Mode 10 is the digital mode, the only one whose label depends on the digital mode value.
    if (m_Settings.DemodMode == 10)
        ui->label_mode->setText(ModeText(m_Settings.DemodMode, m));
}

void MainWindow::GotNewAudioCompression(int indx)
{
    ui->label_bps->setText(FormatText(indx));
}

void MainWindow::OnPttChanged(bool on)
{
    qDebug() << "PTT" << (on ? "true" : "false");
    m_pDataProcess->SetPtt(on);
    // The mode label turns red while PTT is on.
    ui->label_mode->setStyleSheet(on ? "background-color: rgb(255, 55, 55)" : "background:transparent;");
}

// The button is kept on the form, but the NCO null values are only carried
// through the settings.
void MainWindow::OnNcoNull() {}

void MainWindow::OnEnableLogFile(bool enable)
{
    // Only the flag changes; it is checked when a client connects and when one leaves.
    m_Settings.EnableLogFile = enable;
}

void MainWindow::UseMonitorClicked(bool state)
{
    m_Settings.UseSoundMonitor = state;
    // While the receiver is not running, the choice is only stored; the status slots apply it
    // later.
    if (m_pHalvex->GetSdrStatus() != Running)
        return;
    if (!state) {
        m_pDataProcess->StopSound();
        return;
    }
    // With client-tied sound, playback starts only while a client runs the receiver.
    if (m_Settings.SoundConnectedOnly && m_pNetInterface->GetServerStatus() != ClientRunning)
        return;
    m_pDataProcess->StartSound(m_Settings.sndout);
}

void MainWindow::VolumeSlider(int vol)
{
    m_pDataProcess->SetVolume(vol);
    m_Settings.MonitorVolume = vol;
}

QString MainWindow::FreqText(qint64 f)
{
    // For example, 999 gives "999 Hz" and 14074000 gives "14.074000 MHz". The width is 9, so a
    // short number is padded with leading spaces.
    if (f < 1000)
        return QString::asprintf("%lld Hz", static_cast<long long>(f));
    if (f <= 999999)
        return QString::asprintf("%9.3f kHz", f / 1000.0);
    if (f <= 999999999)
        return QString::asprintf("%9.6f MHz", f / 1000000.0);
    return QString::asprintf("%9.9f GHz", f / 1000000000.0);
}

QString MainWindow::ModeText(int demodMode, int digitalMode)
{
    // The null at index 10 is never returned, because mode 10 is handled first.
    static const char* const names[] = {"LSB", "USB", "DSB", "CWL", "CWU", "FM", "AM", "SAM", "WFM", "WAM", nullptr, "RAW"};
    if (demodMode == 10)
        return digitalMode == 0 ? "BPSK31" : "BPSK63";
    if (demodMode < 0 || demodMode > 11)
        return "?";
    return names[demodMode];
}

QString MainWindow::FormatText(int index)
{
    // Thirteen entries, indices 0 to 12; indices 1 and 2 both read "64kbps".
    static const char* const names[] = {"No Audio", "64kbps", "64kbps", "40kbps", "32kbps", "24kbps", "16kbps",
                                        "16ksps",   "8ksps",  "4ksps",  "2ksps",  "1ksps",  "500sps"};
    if (index < 0 || index > 12)
        return "?";
    return names[index];
}

QString MainWindow::LogLine(const QDateTime& nowUtc, const QString& peer, qint64 seconds, const QString& freqText,
                            const QString& clientName)
{
    const auto scrub = [](QString text) {
        for (QChar& c : text) {
            // Every character below 0x20, including newline, carriage return and tab, becomes a
            // space.
            if (c.unicode() < 0x20)
                c = QLatin1Char(' ');
        }
        return text;
    };
    // Fields are joined by " , ", except frequency and client name, which are joined by a bare
    // ",".
    return scrub(nowUtc.toString("yyyy-MM-dd/hh:mm:ss")) + " , " + scrub(peer) + " , " + QString::number(seconds) +
           " Sec , " + scrub(freqText) + "," + scrub(clientName) + "\n";
}

// Opened and closed for each line, never truncated; a file that cannot be
// opened loses the line silently.
void MainWindow::AppendLogLine(const QString& peer)
{
    QFile file(m_LogFilePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Without a recorded connect time, the duration is 0 seconds.
    const qint64 seconds = m_ConnectTime.isValid() ? m_ConnectTime.secsTo(now) : 0;
    QTextStream out(&file);
    out << LogLine(now, peer, seconds, m_FreqText, m_pNetInterface->LastClientName());
    out.flush();
    file.close();
}

void MainWindow::SoundCardDlg()
{
    CSoundDlg dlg(this);
    // Clamped to the last device index, so a stored index beyond the devices now present does not
    // select past the list.
    dlg.comboBoxSndOut->setCurrentIndex(qMin(m_Settings.sndout, dlg.m_LastDeviceIndex));
    dlg.checkBoxConnectOnly->setChecked(m_Settings.SoundConnectedOnly);
    if (!dlg.exec())
        return;
    m_Settings.sndout = dlg.comboBoxSndOut->currentIndex();
    m_Settings.SoundConnectedOnly = dlg.checkBoxConnectOnly->isChecked();
    // With client-tied sound, this stops playback even while a client runs; the next client status
    // restarts it.
    if (!m_Settings.SoundConnectedOnly && m_Settings.UseSoundMonitor && m_pHalvex->GetSdrStatus() == Running)
        m_pDataProcess->StartSound(m_Settings.sndout);
    else
        m_pDataProcess->StopSound();
}

void MainWindow::ServerDlg()
{
    CServerDlg dlg(this);
    // f points into the dialog's form and is only valid until dlg is destroyed at the end of this
    // method.
    Ui::CServerDlg* f = dlg.ui;
    f->lineEditRxPw->setText(m_Settings.RxPassword);
    f->lineEditTxPw->setText(m_Settings.TxPassword);
    f->lineEditSdrDesc->setText(m_Settings.SdrDesc);
    f->lineEditSdrDescUrl->setText(m_Settings.SdrDescUrl);
    f->lineEditSNFilter->setText(m_Settings.SNFilter);
    f->spinBoxPort->setValue(m_Settings.Port);
    f->lineEditListServerUrl->setText(m_Settings.ListServer);
    f->lineEditListServerActionPath->setText(m_Settings.ListServerActionPath);
    f->lineEditSdrServerUrl->setText(m_Settings.SdrServerUrl);
    f->lineEditLat->setText(m_Settings.Lat);
    f->lineEditLon->setText(m_Settings.Lon);
    f->checkBoxNagle->setChecked(m_Settings.UseNagle);
    f->spinBoxTimeout->setValue(m_Settings.TcpTimeLimit);
    if (!dlg.exec())
        return;
    // Each value is stored and pushed to the server at once, except SNFilter and TcpTimeLimit,
    // which are only stored. OnTimer reads the time limit on its next tick.
    m_Settings.RxPassword = f->lineEditRxPw->text();
    m_Settings.TxPassword = f->lineEditTxPw->text();
    m_pNetInterface->SetRxPassword(m_Settings.RxPassword);
    m_pNetInterface->SetTxPassword(m_Settings.TxPassword);
    m_Settings.SdrDesc = f->lineEditSdrDesc->text();
    m_pNetInterface->SetSdrDesc(m_Settings.SdrDesc);
    m_Settings.SdrDescUrl = f->lineEditSdrDescUrl->text();
    m_pNetInterface->SetSdrDescUrl(m_Settings.SdrDescUrl);
    m_Settings.SNFilter = f->lineEditSNFilter->text();
    m_Settings.ListServer = f->lineEditListServerUrl->text();
    m_pNetInterface->SetListServer(m_Settings.ListServer);
    m_Settings.ListServerActionPath = f->lineEditListServerActionPath->text();
    m_pNetInterface->SetListServerActionPath(m_Settings.ListServerActionPath);
    m_Settings.SdrServerUrl = f->lineEditSdrServerUrl->text();
    m_pNetInterface->SetSdrServerUrl(m_Settings.SdrServerUrl);
    m_Settings.Lon = f->lineEditLon->text();
    m_pNetInterface->SetLon(m_Settings.Lon);
    m_Settings.Lat = f->lineEditLat->text();
    m_pNetInterface->SetLat(m_Settings.Lat);
    m_Settings.UseNagle = f->checkBoxNagle->isChecked();
    m_pNetInterface->SetUseNagle(m_Settings.UseNagle);
    m_Settings.TcpTimeLimit = f->spinBoxTimeout->value();
    const quint16 port = quint16(f->spinBoxPort->value());
    if (port != m_Settings.Port) {
        m_Settings.Port = port;
        // Listening without a client, or a client running the receiver:
        // move now. Otherwise the next start listens on the new port.
        const int status = m_pNetInterface->GetServerStatus();
        if (status == Listening || status == ClientRunning) {
            // Stop, reinitialise, then listen on the new port, in that order.
            m_pNetInterface->StopListening();
            m_pNetInterface->InterfaceInit();
            m_pNetInterface->StartListening(m_Settings.Port);
        }
    }
}

void MainWindow::ExternalRadioDlg()
{
    CExtRadioDlg dlg(this);
    // The dialog edits a copy; only an accepted dialog writes back.
    dlg.m_Settings = m_Settings.ExtRadio;
    dlg.ShowSettings();
    if (!dlg.exec())
        return;
    m_Settings.ExtRadio = dlg.m_Settings;
    // Applied at once when an external radio controller exists.
    if (m_pHalvex->ExtRadio())
        m_pHalvex->ExtRadio()->Configure(m_Settings.ExtRadio);
}

// The new address is used at the next connection attempt, once the link is down.
void MainWindow::FindHalvexDlg()
{
    CEditNetDlg dlg(this);
    dlg.SetAddress(m_Settings.SdrIPAdr);
    dlg.SetPort(m_Settings.SdrPort);
    dlg.InitDlg();
    // Stored only when the dialog is accepted and reports a change.
    if (dlg.exec() && dlg.IsChanged()) {
        m_Settings.SdrIPAdr = dlg.Address();
        m_Settings.SdrPort = dlg.Port();
    }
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
    // Stored only; the Starting case of SdrStatusSlot applies it at the next start.
    m_Settings.RfGain = gain;
}

void MainWindow::GotNewFilter(int LoCut, int HiCut, int Offset)
{
    m_Settings.LowCut = LoCut;
    m_Settings.HiCut = HiCut;
    // The offset also feeds SetFreqOffset and SetFilter at the next start.
    m_Settings.FrequencyOffset = Offset;
}

void MainWindow::GotNewSquelch(int thresh)
{
    // Stored only; the Starting case of SdrStatusSlot applies it at the next start.
    m_Settings.SquelchThresh = thresh;
}

void MainWindow::GotNewSpanFreq(int spanfreq)
{
    // Used when the receiver link next connects, for the spectrum parameters.
    m_Settings.FrequencySpan = spanfreq;
}
