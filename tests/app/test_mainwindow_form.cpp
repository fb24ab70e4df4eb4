// The main window's form, its display texts, the setup dialogs it opens and
// the connection log.
#include "../server/clientpeer.h"
#include "app/mainwindow.h"
#include "dialogs/editnetdlg.h"
#include "dialogs/extradiodlg.h"
#include "dialogs/serverdlg.h"
#include "dialogs/sounddlg.h"
#include "dialogs/ui_extradiodlg.h"
#include "dialogs/ui_serverdlg.h"
#include "receiver/halvex.h"
#include "server/netinterface.h"
#include "support/simprocess.h"
#include "support/testpaths.h"
#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QNetworkInterface>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

namespace {

// Tests the main window's static text helpers, then drives a live window through its form, display
// slots, setup dialogs and connection log. The MainWindowForm fixture isolates QSettings in a
// temporary directory and seeds it before each window is built. It points the receiver at a
// loopback port on which the test opens nothing and stops the window's timer, so every state
// change comes from the test itself. Dialog tests arm whenModal before invoking the slot, because
// the slot blocks while its modal dialog runs. The log test runs a simulated receiver and real
// clients, then parses the file the window writes.
TEST(MainWindowTexts, Frequency)
{
    // The cases cross each unit boundary. From 1000 the text is in kHz with three decimals, from
    // 1000000 in MHz with six, and from 1000000000 in GHz with nine. kHz and MHz numbers are
    // right-aligned to nine characters: 7100000 gives "7.100000", padded with one space. Negative
    // values stay in plain Hz whatever their size.
    const struct {
        qint64 f;
        const char* text;
    } cases[] = {
        {999, "999 Hz"},
        {0, "0 Hz"},
        {-5, "-5 Hz"},
        {-1234567, "-1234567 Hz"},
        {1000, "    1.000 kHz"},
        {999999, "  999.999 kHz"},
        {1000000, " 1.000000 MHz"},
        {7100000, " 7.100000 MHz"},
        {999999999, "999.999999 MHz"},
        {1000000000, "1.000000000 GHz"},
        {1296000000, "1.296000000 GHz"},
        {10368000000, "10.368000000 GHz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.f);
        EXPECT_EQ(MainWindow::FreqText(c.f), QString(c.text));
    }
}

TEST(MainWindowTexts, Mode)
{
    // The digital value only matters for mode 10: zero gives BPSK31 and any other tested value (1,
    // 7) gives BPSK63. Modes outside 0..11 give "?".
    const struct {
        int mode, digital;
        const char* text;
    } cases[] = {
        {0, 0, "LSB"}, {1, 0, "USB"}, {2, 0, "DSB"}, {3, 0, "CWL"}, {4, 0, "CWU"}, {5, 0, "FM"},
        {6, 0, "AM"}, {7, 0, "SAM"}, {8, 0, "WFM"}, {9, 0, "WAM"}, {10, 0, "BPSK31"}, {10, 1, "BPSK63"},
        {10, 7, "BPSK63"}, {11, 0, "RAW"}, {12, 0, "?"}, {-1, 0, "?"}, {1, 1, "USB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << "/" << c.digital);
        EXPECT_EQ(MainWindow::ModeText(c.mode, c.digital), QString(c.text));
    }
}

TEST(MainWindowTexts, StreamFormat)
{
    // The index is the stream format number: entries 1 and 2 share the same text, and 0 means no
    // audio.
    const char* texts[] = {"No Audio", "64kbps", "64kbps", "40kbps", "32kbps", "24kbps", "16kbps",
                           "16ksps",   "8ksps",  "4ksps",  "2ksps",  "1ksps",  "500sps"};
    for (int i = 0; i < 13; i++)
        EXPECT_EQ(MainWindow::FormatText(i), QString(texts[i])) << i;
    // Both ends beyond the table fall back to "?".
    EXPECT_EQ(MainWindow::FormatText(13), QString("?"));
    EXPECT_EQ(MainWindow::FormatText(-1), QString("?"));
}

TEST(MainWindowTexts, LogLineFieldByField)
{
    // A fixed UTC instant makes the leading timestamp field exact.
    const QDateTime now(QDate(2024, 3, 5), QTime(7, 8, 9), Qt::UTC);
    // Fields are timestamp, address and seconds joined by " , ", then the frequency text, a bare
    // comma and the name, ending in one newline. The frequency keeps its own leading space from
    // FreqText.
    EXPECT_EQ(MainWindow::LogLine(now, "192.168.1.7", 42, " 7.100000 MHz", "Bob"),
              QString("2024-03-05/07:08:09 , 192.168.1.7 , 42 Sec ,  7.100000 MHz,Bob\n"));
    // Empty frequency and name still leave their separators, so the field count does not change.
    EXPECT_EQ(MainWindow::LogLine(now, "::1", 0, "", ""), QString("2024-03-05/07:08:09 , ::1 , 0 Sec , ,\n"));
    // The duration takes a 64-bit value, and values above 32 bits print in full.
    EXPECT_EQ(MainWindow::LogLine(now, "10.0.0.1", 5000000000LL, "999 Hz", "A"),
              QString("2024-03-05/07:08:09 , 10.0.0.1 , 5000000000 Sec , 999 Hz,A\n"));
}

TEST(MainWindowTexts, LogLineScrubsControlCharacters)
{
    const QDateTime now(QDate(2024, 12, 31), QTime(23, 59, 58), Qt::UTC);
    // The name carries a CR/LF pair, a forged second record, two C0 control codes, a tab, DEL and
    // a non-ASCII letter.
    const QString name = QString("Eve\r\n2024-01-01/00:00:00 , 1.2.3.4 , 1 Sec , x,Fake") + QChar(0x01) + QChar(0x1F) +
                         "\t!" + QChar(0x7F) + QChar(0xE9);
    const QString line = MainWindow::LogLine(now, "10.0.0.\n2", 3, "1\r2", name);
    // Each character below 0x20 becomes one space, in the address, the frequency and the name
    // alike: CR LF becomes two spaces, and 0x01, 0x1F and the tab become three. DEL and é pass
    // through. Commas and " , " inside the name are left as they are.
    EXPECT_EQ(line, QString("2024-12-31/23:59:58 , 10.0.0. 2 , 3 Sec , 1 2,Eve  2024-01-01/00:00:00 , 1.2.3.4 , 1 Sec , "
                            "x,Fake   !") + QChar(0x7F) + QChar(0xE9) + "\n");
    // After scrubbing, the only newline left is the terminator, so a name cannot start a new log
    // record.
    EXPECT_EQ(line.count('\n'), 1);
    EXPECT_FALSE(line.contains('\r'));
}

// A window whose receiver address leads nowhere (a closed loopback port) and
// whose supervision tick is stopped: the form and the slots without a receiver.
class MainWindowForm : public ::testing::Test
{
protected:
    // Each test gets a fresh settings store under its own temporary directory, keyed by the same
    // application name the window derives from its path.
    void SetUp() override
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
        QSettings store(QSettings::UserScope, "Talvenor", MainWindow::AppNameFromPath(QCoreApplication::applicationFilePath()));
        store.clear();
        store.setValue("MainWindow/SdrIPAdr", 2130706433u);  // 127.0.0.1
        // Separate ports from freeTcpPort go to the receiver address and to the window's own
        // server port. Nothing listens on the receiver port, so the window stays unconnected.
        store.setValue("MainWindow/SdrPort", uint(freeTcpPort()));
        store.setValue("MainWindow/Port", uint(freeTcpPort()));
        store.setValue("MainWindow/ListServer", "");
        // These seeded values are the ones later tests read back: volume 37, both checkboxes on, a
        // device index of 99 (beyond any list), and the password and description the server dialog
        // must show.
        store.setValue("MainWindow/MonitorVolume", 37);
        store.setValue("MainWindow/UseSoundMonitor", true);
        store.setValue("MainWindow/EnableLogFile", true);
        store.setValue("MainWindow/sndout", 99);
        store.setValue("MainWindow/RxPassword", "rxpw");
        store.setValue("MainWindow/SdrDesc", "Test receiver");
        // The values are flushed before the window is built so its constructor reads them.
        store.sync();
        window = std::make_unique<MainWindow>();
        // The timer findChild returns is stopped, so no periodic work changes the form between
        // assertions.
        window->findChild<QTimer*>()->stop();
    }
    // Destroys the window before the fixture's temporary directory, which QSettings still points
    // at.
    void TearDown() override { window.reset(); }

    template <typename T>
    T* child(const char* name)
    {
        // A missing child gives a non-fatal failure naming it, and the helper then returns null.
        T* w = window->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Invokes a slot by name; with no connection type given, a window in this thread runs it
    // before returning, so assertions can follow at once.
    void call(const char* slot) { QMetaObject::invokeMethod(window.get(), slot); }
    template <typename A>
    void call(const char* slot, const char* type, A arg)
    {
        // The type string must match the slot's declared parameter type (e.g. "qint64"), and the
        // argument is passed as a pointer to the local copy, which outlives the synchronous call.
        QMetaObject::invokeMethod(window.get(), slot, QGenericArgument(type, &arg));
    }

    QTemporaryDir dir;
    std::unique_ptr<MainWindow> window;
};

// Runs body on the next modal dialog of type T once it is up.
template <typename T>
void whenModal(std::function<void(T*)> body)
{
    // Polls every 10 ms. The slot's modal dialog runs a nested event loop, and this timer fires
    // inside it; so whenModal must be armed before the slot is called.
    QTimer::singleShot(10, [body] {
        auto* dlg = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!dlg) {
            // No matching modal yet, so it tries again on the next tick, until one is up.
            whenModal<T>(body);
            return;
        }
        // The body must accept or reject the dialog, otherwise the slot that opened it never
        // returns.
        body(dlg);
    });
}

TEST_F(MainWindowForm, WidgetsGeometryAndTexts)
{
    EXPECT_EQ(window->objectName(), QString("MainWindow"));
    EXPECT_EQ(window->windowTitle(), MainWindow::AppNameFromPath(QCoreApplication::applicationFilePath()) + " 1.00");
    // Rows are listed in creation order; the loop below relies on that order for the children of
    // the central widget.
    const struct {
        const char* name;
        const char* cls;
        QRect geometry;
    } widgets[] = {
        {"groupBox", "QGroupBox", {10, 0, 141, 121}},
        {"plainTextEdit_IP", "QPlainTextEdit", {10, 20, 121, 91}},
        {"checkBoxMonitor", "QCheckBox", {160, 0, 70, 17}},
        {"horizontalSliderVol", "QSlider", {160, 20, 61, 21}},
        {"label_freq", "QLabel", {155, 50, 91, 20}},
        {"label_mode", "QLabel", {170, 70, 41, 20}},
        {"label_bps", "QLabel", {170, 90, 61, 20}},
        {"pushButtonCal", "QPushButton", {160, 110, 71, 21}},
        {"label_Status", "QLabel", {0, 140, 251, 20}},
        {"checkBoxLog", "QCheckBox", {20, 120, 121, 20}},
    };
    QWidget* central = window->centralWidget();
    // -1 lets the first central child sit at any index; each later one must come after the one
    // before it.
    int previous = -1;
    for (const auto& w : widgets) {
        SCOPED_TRACE(w.name);
        QWidget* widget = child<QWidget>(w.name);
        ASSERT_NE(widget, nullptr);
        EXPECT_STREQ(widget->metaObject()->className(), w.cls);
        EXPECT_EQ(widget->geometry(), w.geometry);
        if (widget->parentWidget() == central) {  // creation order among the central widget's children
            const int at = central->children().indexOf(widget);
            EXPECT_GT(at, previous);
            previous = at;
        }
    }
    EXPECT_EQ(child<QPlainTextEdit>("plainTextEdit_IP")->parentWidget(), child<QGroupBox>("groupBox"));
    // The menu bar spans the same 251-pixel width as the status label.
    EXPECT_EQ(child<QMenuBar>("menuBar")->geometry(), QRect(0, 0, 251, 21));

    EXPECT_EQ(child<QGroupBox>("groupBox")->title(), QString("Host Addresses"));
    auto* ip = child<QPlainTextEdit>("plainTextEdit_IP");
    EXPECT_TRUE(ip->isReadOnly());
    EXPECT_TRUE(ip->overwriteMode());
    EXPECT_EQ(ip->font().pointSize(), 8);
    EXPECT_EQ(ip->frameShape(), QFrame::NoFrame);
    EXPECT_EQ(ip->lineWidth(), 0);
    EXPECT_FALSE(ip->acceptDrops());
    EXPECT_EQ(child<QCheckBox>("checkBoxMonitor")->text(), QString("Monitor"));
    auto* slider = child<QSlider>("horizontalSliderVol");
    EXPECT_EQ(slider->orientation(), Qt::Horizontal);
    EXPECT_EQ(slider->minimum(), 0);
    EXPECT_EQ(slider->maximum(), 99);
    EXPECT_EQ(slider->toolTip(), QString("Monitor Volume"));
    EXPECT_EQ(child<QLabel>("label_mode")->alignment(), Qt::AlignCenter);
    EXPECT_EQ(child<QLabel>("label_bps")->alignment(), Qt::AlignCenter);
    EXPECT_EQ(child<QPushButton>("pushButtonCal")->text(), QString("NCO Null"));
    auto* status = child<QLabel>("label_Status");
    EXPECT_EQ(status->alignment(), Qt::AlignCenter);
    EXPECT_EQ(status->font().pointSize(), 8);
    EXPECT_EQ(status->textFormat(), Qt::AutoText);
    EXPECT_EQ(child<QCheckBox>("checkBoxLog")->text(), QString("Enable Log File"));

    // The Setup menu holds exactly four actions, in this order; index 1 is the server action
    // checked for its tooltip.
    auto* menu = child<QMenu>("menuSetup");
    EXPECT_EQ(menu->title(), QString("Setup"));
    const QList<QAction*> actions = menu->actions();
    const char* names[] = {"actionSoundCard", "actionServerDlg", "actionExternalRadio", "actionFind_Halvex"};
    const char* texts[] = {"SoundCard", "Server Setup", "External Radio", "Find Halvex"};
    ASSERT_EQ(actions.size(), 4);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(actions[i]->objectName(), QString(names[i]));
        EXPECT_EQ(actions[i]->text(), QString(texts[i]));
    }
    EXPECT_EQ(actions[1]->toolTip(), QString("Network, Password, and Server Setup"));
}

TEST_F(MainWindowForm, StateAfterConstruction)
{
    EXPECT_EQ(child<QLabel>("label_freq")->text(), QString());
    EXPECT_EQ(child<QLabel>("label_mode")->text(), QString());
    EXPECT_EQ(child<QLabel>("label_bps")->text(), QString());
    EXPECT_EQ(child<QLabel>("label_mode")->styleSheet(), QString("background:transparent;"));
    // With no receiver reachable, the status label shows the not-connected text while the three
    // readouts stay empty.
    EXPECT_EQ(child<QLabel>("label_Status")->text(), QString("SDR Not Connected"));
    EXPECT_EQ(child<QSlider>("horizontalSliderVol")->value(), 37);
    EXPECT_EQ(window->Settings().MonitorVolume, 37);
    EXPECT_TRUE(child<QCheckBox>("checkBoxMonitor")->isChecked());
    EXPECT_TRUE(child<QCheckBox>("checkBoxLog")->isChecked());

    // The address box should list every IPv4 address of the host, in the order QNetworkInterface
    // gives them, one per line; the loopback must be among them.
    QStringList expected;
    for (const QHostAddress& a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol)
            expected << a.toString();
    EXPECT_EQ(child<QPlainTextEdit>("plainTextEdit_IP")->toPlainText(), expected.join('\n'));
    EXPECT_TRUE(expected.contains("127.0.0.1"));
    // With no explicit path set, the log path is derived from the executable's path.
    EXPECT_EQ(window->LogFilePath(), MainWindow::LogPathFromPath(QCoreApplication::applicationFilePath()));
}

TEST_F(MainWindowForm, DisplaySlots)
{
    auto* freq = child<QLabel>("label_freq");
    auto* mode = child<QLabel>("label_mode");
    auto* bps = child<QLabel>("label_bps");
    // A new frequency is both shown through FreqText and stored as the centre frequency.
    call("GotNewFreq", "qint64", qint64(7100000));
    EXPECT_EQ(freq->text(), QString(" 7.100000 MHz"));
    EXPECT_EQ(window->Settings().CenterFrequency, 7100000);

    call("GotNewDemod", "int", 1);
    EXPECT_EQ(mode->text(), QString("USB"));
    // Trace: the digital mode 1 is kept while USB is shown. Switching the demodulator to 10 then
    // shows BPSK63, and resetting the digital mode to 0 shows BPSK31.
    call("GotNewDigitalMode", "int", 1);  // another mode is active: label stays
    EXPECT_EQ(mode->text(), QString("USB"));
    call("GotNewDemod", "int", 10);
    EXPECT_EQ(mode->text(), QString("BPSK63"));
    call("GotNewDigitalMode", "int", 0);
    EXPECT_EQ(mode->text(), QString("BPSK31"));
    call("GotNewDemod", "int", 42);
    EXPECT_EQ(mode->text(), QString("?"));

    // The compression number is shown through FormatText; 13 lies past the table.
    call("GotNewAudioCompression", "int", 2);
    EXPECT_EQ(bps->text(), QString("64kbps"));
    call("GotNewAudioCompression", "int", 13);
    EXPECT_EQ(bps->text(), QString("?"));

    // PTT only changes the mode label's background, red while on and transparent when off.
    call("OnPttChanged", "bool", true);
    EXPECT_EQ(mode->styleSheet(), QString("background-color: rgb(255, 55, 55)"));
    call("OnPttChanged", "bool", false);
    EXPECT_EQ(mode->styleSheet(), QString("background:transparent;"));
}

TEST_F(MainWindowForm, ControlsStoreTheirValues)
{
    // setValue emits the slider's change signal, which stores the volume.
    child<QSlider>("horizontalSliderVol")->setValue(12);
    EXPECT_EQ(window->Settings().MonitorVolume, 12);
    // Both boxes start checked from the seeded settings, so one click turns each setting off.
    child<QCheckBox>("checkBoxLog")->click();
    EXPECT_FALSE(window->Settings().EnableLogFile);
    child<QCheckBox>("checkBoxMonitor")->click();
    EXPECT_FALSE(window->Settings().UseSoundMonitor);
    // A full copy of the settings taken before the button click, so its NCO values can be compared
    // afterwards.
    const CSettings before = window->Settings();
    child<QPushButton>("pushButtonCal")->click();  // does nothing
    EXPECT_EQ(window->Settings().NCONullValueI, before.NCONullValueI);
    EXPECT_EQ(window->Settings().NCONullValueQ, before.NCONullValueQ);
    EXPECT_EQ(child<QLabel>("label_Status")->text(), QString("SDR Not Connected"));
}

TEST_F(MainWindowForm, SoundCardDialog)
{
    // Accepted: the index and the option are taken.
    int lastIndex = -2;
    // lastIndex starts at -2, a value the dialog cannot report, so a body that never ran shows up
    // in the comparison below.
    whenModal<CSoundDlg>([&](CSoundDlg* dlg) {
        lastIndex = dlg->m_LastDeviceIndex;
        // The stored index 99 is beyond the list: the last device is shown.
        EXPECT_EQ(dlg->comboBoxSndOut->currentIndex(), lastIndex);
        EXPECT_TRUE(dlg->checkBoxConnectOnly->isChecked());
        dlg->checkBoxConnectOnly->setChecked(false);
        dlg->accept();
    });
    call("SoundCardDlg");
    EXPECT_EQ(window->Settings().sndout, lastIndex);
    EXPECT_FALSE(window->Settings().SoundConnectedOnly);

    // Cancelled: nothing changes.
    whenModal<CSoundDlg>([&](CSoundDlg* dlg) {
        EXPECT_FALSE(dlg->checkBoxConnectOnly->isChecked());
        dlg->checkBoxConnectOnly->setChecked(true);
        // Even an emptied selection is dropped, because the dialog is rejected.
        dlg->comboBoxSndOut->setCurrentIndex(-1);
        dlg->reject();
    });
    call("SoundCardDlg");
    EXPECT_EQ(window->Settings().sndout, lastIndex);
    EXPECT_FALSE(window->Settings().SoundConnectedOnly);

    // No device at all: accepting stores -1.
    whenModal<CSoundDlg>([&](CSoundDlg* dlg) {
        // Emptying the device list leaves no current item, and accepting then stores -1.
        dlg->FillDeviceList({});
        dlg->accept();
    });
    call("SoundCardDlg");
    EXPECT_EQ(window->Settings().sndout, -1);
}

TEST_F(MainWindowForm, ServerDialog)
{
    const quint16 oldPort = window->Settings().Port;
    // Old port plus one, wrapping to 1024 at the top, so the new port differs from the old and
    // still fits 16 bits.
    const quint16 newPort = quint16(oldPort == 65535 ? 1024 : oldPort + 1);
    whenModal<CServerDlg>([&](CServerDlg* dlg) {
        Ui::CServerDlg* f = dlg->ui;
        EXPECT_EQ(f->lineEditRxPw->text(), QString("rxpw"));
        EXPECT_EQ(f->lineEditSdrDesc->text(), QString("Test receiver"));
        EXPECT_EQ(f->lineEditSNFilter->text(), QString());  // the form's placeholder is overwritten
        EXPECT_EQ(f->spinBoxPort->value(), oldPort);
        // No timeout was seeded, so the spin box shows 0.
        EXPECT_EQ(f->spinBoxTimeout->value(), 0);
        f->lineEditRxPw->setText("newrx");
        f->lineEditTxPw->setText("newtx");
        f->lineEditSdrDesc->setText("Desc");
        f->lineEditSdrDescUrl->setText("example.org/sdr");
        f->lineEditSNFilter->setText("HX");
        f->lineEditListServerUrl->setText("list.example.org");
        f->lineEditListServerActionPath->setText("/add.php");
        f->lineEditSdrServerUrl->setText("sdr.example.org");
        f->lineEditLat->setText("45.5");
        f->lineEditLon->setText("-73.6");
        f->checkBoxNagle->setChecked(true);
        f->spinBoxTimeout->setValue(7);
        f->spinBoxPort->setValue(newPort);
        dlg->accept();
    });
    call("ServerDlg");
    const CSettings& st = window->Settings();
    EXPECT_EQ(st.RxPassword, QString("newrx"));
    EXPECT_EQ(st.TxPassword, QString("newtx"));
    EXPECT_EQ(st.SdrDesc, QString("Desc"));
    EXPECT_EQ(st.SdrDescUrl, QString("example.org/sdr"));
    EXPECT_EQ(st.SNFilter, QString("HX"));
    EXPECT_EQ(st.ListServer, QString("list.example.org"));
    EXPECT_EQ(st.ListServerActionPath, QString("/add.php"));
    EXPECT_EQ(st.SdrServerUrl, QString("sdr.example.org"));
    EXPECT_EQ(st.Lat, QString("45.5"));
    EXPECT_EQ(st.Lon, QString("-73.6"));
    EXPECT_TRUE(st.UseNagle);
    EXPECT_EQ(st.TcpTimeLimit, 7);
    EXPECT_EQ(st.Port, newPort);
    // Handed to the session as well; not listening, so nothing is moved.
    EXPECT_EQ(window->NetInterface()->SdrDesc(), QString("Desc"));
    EXPECT_EQ(window->NetInterface()->SdrDescUrl(), QString("example.org/sdr"));
    EXPECT_TRUE(window->NetInterface()->UseNagle());
    // The port changed while the server was not listening, so its status stays NotListening.
    EXPECT_EQ(window->NetInterface()->GetServerStatus(), NotListening);

    whenModal<CServerDlg>([&](CServerDlg* dlg) {
        dlg->ui->lineEditSdrDesc->setText("cancelled");
        // Edits made before a reject reach neither the settings nor the network interface.
        dlg->ui->spinBoxPort->setValue(1);
        dlg->reject();
    });
    call("ServerDlg");
    EXPECT_EQ(window->Settings().SdrDesc, QString("Desc"));
    EXPECT_EQ(window->Settings().Port, newPort);
    EXPECT_EQ(window->NetInterface()->SdrDesc(), QString("Desc"));
}

TEST_F(MainWindowForm, ExternalRadioDialog)
{
    whenModal<CExtRadioDlg>([&](CExtRadioDlg* dlg) {
        dlg->ui->comboBoxExtRadio->setCurrentIndex(2);
        dlg->ui->serialPortNameListBox->setCurrentText("Tarnix");
        // The baud list's second entry is stored as 19200.
        dlg->ui->baudRateBox->setCurrentIndex(1);
        dlg->ui->spinBoxIcomAdr->setValue(0x4A);
        dlg->accept();
    });
    call("ExternalRadioDlg");
    ExtRadioSettings st = window->Settings().ExtRadio;
    EXPECT_EQ(st.ExtRadioIndex, 2);
    EXPECT_EQ(st.PortName, QString("Tarnix"));
    // Each accepted field is copied into the ExtRadio part of the settings.
    EXPECT_EQ(st.PortRate, 19200);
    EXPECT_EQ(st.IcomAdr, 0x4A);

    // Shown again as stored; cancelled edits are dropped.
    whenModal<CExtRadioDlg>([&](CExtRadioDlg* dlg) {
        EXPECT_EQ(dlg->ui->comboBoxExtRadio->currentIndex(), 2);
        EXPECT_EQ(dlg->ui->serialPortNameListBox->currentText(), QString("Tarnix"));
        // The address spin box shows its value in hex with a 0x prefix.
        EXPECT_EQ(dlg->ui->spinBoxIcomAdr->text(), QString("0x4A"));
        dlg->ui->comboBoxExtRadio->setCurrentIndex(0);
        dlg->reject();
    });
    call("ExternalRadioDlg");
    EXPECT_EQ(window->Settings().ExtRadio.ExtRadioIndex, 2);
}

TEST_F(MainWindowForm, FindHalvexDialog)
{
    const QHostAddress oldAddress = window->Settings().SdrIPAdr;
    const quint32 oldPort = window->Settings().SdrPort;

    // Accepted untouched: nothing changes.
    whenModal<CEditNetDlg>([&](CEditNetDlg* dlg) {
        // The address is split into one field per octet; B3 holds the first octet of the stored
        // loopback address and B0 the last.
        EXPECT_EQ(dlg->findChild<QLineEdit*>("lineEdit_B3")->text(), QString("127"));
        EXPECT_EQ(dlg->findChild<QLineEdit*>("lineEdit_TCPPort")->text(), QString::number(oldPort));
        dlg->accept();
    });
    call("FindHalvexDlg");
    EXPECT_EQ(window->Settings().SdrIPAdr, oldAddress);
    EXPECT_EQ(window->Settings().SdrPort, oldPort);

    // Cancelled after typing: nothing changes.
    whenModal<CEditNetDlg>([&](CEditNetDlg* dlg) {
        auto* b0 = dlg->findChild<QLineEdit*>("lineEdit_B0");
        b0->selectAll();
        // Keystrokes go through the line edit's own input handling, as a user's typing would.
        QTest::keyClicks(b0, "9");
        dlg->reject();
    });
    call("FindHalvexDlg");
    EXPECT_EQ(window->Settings().SdrIPAdr, oldAddress);

    // The last octet and the port typed, then accepted.
    whenModal<CEditNetDlg>([&](CEditNetDlg* dlg) {
        auto* b0 = dlg->findChild<QLineEdit*>("lineEdit_B0");
        b0->selectAll();
        QTest::keyClicks(b0, "9");
        auto* port = dlg->findChild<QLineEdit*>("lineEdit_TCPPort");
        port->selectAll();
        QTest::keyClicks(port, "50005");
        dlg->accept();
    });
    call("FindHalvexDlg");
    EXPECT_EQ(window->Settings().SdrIPAdr, QHostAddress("127.0.0.9"));
    EXPECT_EQ(window->Settings().SdrPort, 50005u);
}

// Two clients of a running receiver, one after the other, with logging on:
// two lines, each with its own client, name and duration.
TEST(ConnectionLog, OneLinePerDepartingClient)
{
    // A simulated receiver is started so the window can connect and open its own server; its port
    // is stored as the receiver port.
    SimProcess sim;
    ASSERT_TRUE(sim.Started());
    QTemporaryDir dir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    // Rewrites the whole store before each window so the two blocks differ only in the logging
    // flag. The centre frequency gives the " 7.100000 MHz" field checked below.
    const auto configure = [&](bool logging) {
        QSettings store(QSettings::UserScope, "Talvenor", MainWindow::AppNameFromPath(QCoreApplication::applicationFilePath()));
        store.clear();
        store.setValue("MainWindow/SdrIPAdr", 2130706433u);
        store.setValue("MainWindow/SdrPort", uint(sim.Port()));
        store.setValue("MainWindow/Port", uint(freeTcpPort()));
        store.setValue("MainWindow/ListServer", "");
        store.setValue("MainWindow/EnableLogFile", logging);
        store.setValue("MainWindow/CenterFrequency", 7100000);
        store.sync();
    };
    const QString logPath = dir.filePath("server.log");
    // One client visit: connect to the window's server port, wait for the connected state,
    // optionally send a name, stay, leave. It then waits for Listening again so the log line is
    // written before the next visit starts.
    const auto session = [&](MainWindow& window, const QByteArray& name, int holdMs) {
        ClientPeer peer(window.Settings().Port);
        EXPECT_TRUE(peer.connected());
        EXPECT_TRUE(waitUntil([&] { return window.NetInterface()->GetServerStatus() == ClientConnected; }));
        if (!name.isEmpty())
            peer.exchange(controlItem(0, 0x000D, textParam(name)));
        QTest::qWait(holdMs);  // the stay whose length the log records
        peer.socket.disconnectFromHost();
        EXPECT_TRUE(waitUntil([&] { return window.NetInterface()->GetServerStatus() == Listening; }));
    };

    {
        configure(true);
        MainWindow window;
        window.SetLogFilePath(logPath);
        ASSERT_TRUE(waitUntil([&] { return window.NetInterface()->GetServerStatus() == Listening; }, 15000));
        window.findChild<QTimer*>()->stop();
        // The window starts a second early and is cut to whole seconds below, because log
        // timestamps have no milliseconds.
        const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-1);
        // The newline in this name is scrubbed to a space; its " , " stays and adds one field when
        // the line is split.
        session(window, "Alpha\nInjected , line", 1100);
        session(window, "Bravo", 2100);
        const QDateTime end = QDateTime::currentDateTimeUtc().addSecs(1);

        QFile file(logPath);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
        const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
        // The file ends in a newline, so splitting on '\n' leaves an empty last entry after the
        // two records.
        ASSERT_EQ(lines.size(), 3) << lines.join('|').toStdString();  // two lines and the empty rest
        EXPECT_EQ(lines[2], QString());
        const char* names[] = {"Alpha Injected , line", "Bravo"};
        const int minSeconds[] = {1, 2};
        for (int i = 0; i < 2; i++) {
            SCOPED_TRACE(lines[i].toStdString());
            const QStringList f = lines[i].split(" , ");
            // Five fields for the first line because of the separator inside its name, four for
            // the second.
            ASSERT_EQ(f.size(), 4 + (i == 0 ? 1 : 0));
            const QDateTime when = QDateTime::fromString(f[0], "yyyy-MM-dd/hh:mm:ss");
            ASSERT_TRUE(when.isValid());
            QDateTime whenUtc = when;
            // The timestamp carries no zone; it is read as UTC so it can be compared with the UTC
            // bounds.
            whenUtc.setTimeSpec(Qt::UTC);
            EXPECT_GE(whenUtc, start.addMSecs(-start.time().msec()));
            EXPECT_LE(whenUtc, end);
            // The server listens on both stacks, so the client may show in its IPv4-mapped form.
            EXPECT_TRUE(QHostAddress(f[1]).isEqual(QHostAddress(QHostAddress::LocalHost),
                                                   QHostAddress::ConvertV4MappedToIPv4)) << f[1].toStdString();
            ASSERT_TRUE(f[2].endsWith(" Sec"));
            // Drops " Sec" and parses the count. Holds of 1100 and 2100 ms must give at least 1
            // and 2 seconds; 30 is a loose upper bound.
            const qint64 secs = f[2].chopped(4).toLongLong();
            EXPECT_GE(secs, minSeconds[i]);
            EXPECT_LE(secs, 30);
            // Everything after the duration separator is the frequency field and the name, so the
            // name's own " , " does not upset this check.
            const QString rest = lines[i].section(" Sec , ", 1);
            EXPECT_EQ(rest, QString(" 7.100000 MHz,") + names[i]);
        }
    }
    // The file is removed so the next block can test that no file is created.
    QFile::remove(logPath);

    // Logging off: a client comes and goes, no file appears.
    {
        configure(false);
        MainWindow window;
        window.SetLogFilePath(logPath);
        ASSERT_TRUE(waitUntil([&] { return window.NetInterface()->GetServerStatus() == Listening; }, 15000));
        window.findChild<QTimer*>()->stop();
        // A zero-length stay with a name still produces a full connect and disconnect.
        session(window, "Charlie", 0);
    }
    // Checked after the window is destroyed, so nothing written during its shutdown is missed
    // either.
    EXPECT_FALSE(QFile::exists(logPath));
}

}  // namespace
