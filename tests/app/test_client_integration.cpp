// End to end over loopback: the simulated receiver, the server's real objects
// under its main window, and halvex-client as a separate process.
#include "app/mainwindow.h"
#include "dsp/dataprocess.h"
#include "server/netinterface.h"
#include "support/simprocess.h"
#include "support/testpaths.h"
#include "support/waituntil.h"
#include <gtest/gtest.h>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

namespace {

// Holds one client run: the exit code and everything the client printed. The exit code stays -1
// when the process never started or was killed on timeout, and the output is then empty.
struct ClientRun {
    int exitCode = -1;
    QString out;
    // Finds the client's "packets index N length L count K" line for one format and packet size.
    // It returns 0 when no such line exists, so callers asserting a minimum fail cleanly.
    int count(int index, int length) const
    {
        const QRegularExpression re(QString("packets index %1 length %2 count (\\d+)").arg(index).arg(length));
        const auto m = re.match(out);
        return m.hasMatch() ? m.captured(1).toInt() : 0;
    }
    // Reads the first number printed after the key and a space. A missing key gives -1.0, which
    // fails every rate and count check below.
    double value(const char* key) const
    {
        const auto m = QRegularExpression(QString(key) + " ([-0-9.]+)").match(out);
        return m.hasMatch() ? m.captured(1).toDouble() : -1.0;
    }
};

class ClientIntegration : public ::testing::Test
{
protected:
    // Builds one simulator and one server window for the whole suite. The settings path is moved
    // into the temporary directory, and the store is cleared and synced, before MainWindow is
    // constructed, so the window reads exactly these values.
    static void SetUpTestSuite()
    {
        // A weak carrier: a squelch at 0 dB closes on it.
        sim = new SimProcess({"--signal", "am", "--tone", "700", "--level", "-70"});
        ASSERT_TRUE(sim->Started());
        dir = new QTemporaryDir;
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir->path());
        QSettings store(QSettings::UserScope, "Talvenor",
                        MainWindow::AppNameFromPath(QCoreApplication::applicationFilePath()));
        store.clear();
        store.setValue("MainWindow/SdrIPAdr", 2130706433u);  // 127.0.0.1
        store.setValue("MainWindow/SdrPort", uint(sim->Port()));
        // A free port for the server to listen on; clients reach it through
        // window->Settings().Port.
        store.setValue("MainWindow/Port", uint(freeTcpPort()));
        store.setValue("MainWindow/ListServer", "");
        store.setValue("MainWindow/RxPassword", "open sesame");
        store.setValue("MainWindow/CenterFrequency", 7100000);
        store.setValue("MainWindow/FrequencySpan", 20000);
        store.sync();
        window = new MainWindow;
        ASSERT_TRUE(waitUntil([] { return window->NetInterface()->GetServerStatus() == Listening; }, 15000));
    }
    static void TearDownTestSuite()
    {
        delete window;
        delete sim;
        delete dir;
    }
    // A client from the previous test may still be winding down, so each test first waits for the
    // server to return to Listening.
    void SetUp() override
    {
        ASSERT_TRUE(window);
        ASSERT_TRUE(waitUntil([] { return window->NetInterface()->GetServerStatus() == Listening; }, 10000));
    }
    static QStringList base(double seconds)
    {
        // Every client sets the squelch and filter it needs: they persist on the server.
        return {"--port", QString::number(window->Settings().Port), "--password", "open sesame", "--seconds",
                QString::number(seconds), "--squelch", "-160", "--filter", "-3000,3000,0"};
    }
    // Runs the client to its end while this thread serves the event loop.
    static ClientRun run(const QStringList& args, int timeoutMs = 20000)
    {
        // Blocks this thread until the client exits. The waiting in waitUntil keeps the server's
        // objects running, since they live on this thread.
        QProcess p;
        p.start(binDir() + "/halvex-client", args);
        ClientRun r;
        if (!p.waitForStarted(5000))
            return r;
        waitUntil([&] { return p.state() == QProcess::NotRunning; }, timeoutMs);
        // Past the timeout the client is killed, and the returned run keeps exitCode -1.
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(3000);
            return r;
        }
        r.exitCode = p.exitCode();
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        return r;
    }

    // Shared by every test of the suite; TearDownTestSuite deletes the window before the simulator
    // it talks to.
    static SimProcess* sim;
    static QTemporaryDir* dir;
    static MainWindow* window;
};

SimProcess* ClientIntegration::sim = nullptr;
QTemporaryDir* ClientIntegration::dir = nullptr;
MainWindow* ClientIntegration::window = nullptr;

struct StreamCase {
    int index;
    const char* mode;
    int length;   // packet bytes
    int frame;    // samples or pairs per packet
    double rate;  // per second
    double seconds;
};

// The parameterised suite reuses the same static simulator, window and settings setup as
// ClientIntegration.
class ClientStreams : public ClientIntegration, public ::testing::WithParamInterface<StreamCase>
{
};

// Samples per second between the first and the last packet received.
TEST_P(ClientStreams, RightPacketsAtTheRightRate)
{
    const StreamCase c = GetParam();
    const QString wav = dir->filePath("a.wav");
    const ClientRun r = run(base(c.seconds) + QStringList{"--mode", c.mode, "--audio", QString::number(c.index),
                                                         "--wav", wav, "--iq", dir->filePath("a.iq")});
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString();
    const int packets = r.count(c.index, c.length);
    ASSERT_GE(packets, 2) << r.out.toStdString();
    // Indices 7 to 12 are I/Q formats, counted in pairs; 1 to 6 are audio, counted in samples.
    const bool iq = c.index >= 7;
    const double total = r.value(iq ? "iq pairs" : "audio samples");
    // Every packet counted has this format's full frame, so the total is an exact multiple of the
    // frame.
    EXPECT_EQ(total, double(packets) * c.frame) << "only full packets of this format";
    // The first packet's samples predate the data clock, so one frame is left out. For index 4 at
    // 8000/s, 24 packets of 1024 over 2.944 s give (24576 - 1024) / 2.944 = 8000.
    const double measured = (total - c.frame) / r.value("data seconds");
    EXPECT_NEAR(measured, c.rate, 0.15 * c.rate) << r.out.toStdString();
    if (!iq) {
        QFile f(wav);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // A 44-byte WAV header plus two bytes for each 16-bit sample.
        EXPECT_EQ(f.size(), 44 + 2 * qint64(total));
    }
}

// Each length is the payload plus five bytes. G.726 at 40 kbit/s packs 768 samples at 5 bits into
// 480 bytes, giving 485, and 512 I/Q pairs of two bytes give 1029. The slowest I/Q rates get more
// seconds: at 500 pairs/s a 512-pair packet takes about a second.
INSTANTIATE_TEST_SUITE_P(Formats, ClientStreams,
    ::testing::Values(StreamCase{1, "AM", 517, 512, 8000, 3}, StreamCase{2, "AM", 517, 512, 8000, 3},
                      StreamCase{3, "AM", 485, 768, 8000, 3}, StreamCase{4, "AM", 517, 1024, 8000, 3},
                      StreamCase{5, "AM", 485, 1280, 8000, 3}, StreamCase{6, "AM", 517, 2048, 8000, 4},
                      StreamCase{7, "RAW", 1029, 512, 16000, 3}, StreamCase{8, "RAW", 1029, 512, 8000, 3},
                      StreamCase{9, "RAW", 1029, 512, 4000, 3}, StreamCase{10, "RAW", 1029, 512, 2000, 3},
                      StreamCase{11, "RAW", 1029, 512, 1000, 4}, StreamCase{12, "RAW", 1029, 512, 500, 5}),
    [](const auto& info) { return "index" + std::to_string(info.param.index); });

TEST_F(ClientIntegration, SpectrumLinesAtTheRequestedRate)
{
    const QString png = dir->filePath("w.png");
    const ClientRun r = run(base(4) + QStringList{"--mode", "AM", "--audio", "0", "--video", "2", "--spectrum",
                                                 "20000,300,-120,0,1,5", "--png", png});
    ASSERT_EQ(r.exitCode, 0);
    const double lines = r.value("spectrum lines");
    // Four seconds at the requested five lines per second should give about 20 lines.
    EXPECT_NEAR(lines, 20.0, 6.0) << r.out.toStdString();
    // 300 points in 150 bytes: 153-byte packets.
    EXPECT_EQ(r.count(102, 153), int(lines));
    QImage img(png);
    EXPECT_EQ(img.width(), 300);
    // The PNG holds one 300-pixel row for each spectrum line received.
    EXPECT_EQ(img.height(), int(lines));
}

TEST_F(ClientIntegration, SquelchedStreamIsSevenBytePackets)
{
    // The suite's carrier is weak, so a squelch of 0 closes on it: only 7-byte packets may arrive,
    // never a full 517-byte one.
    const ClientRun r = run(base(2) + QStringList{"--mode", "AM", "--audio", "2", "--squelch", "0"});
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_GE(r.count(2, 7), 2) << r.out.toStdString();
    EXPECT_EQ(r.count(2, 517), 0);
}

TEST_F(ClientIntegration, PskCharactersReachTheClient)
{
    QProcess p;
    // Started directly rather than through run() so this thread can inject characters while the
    // client is connected.
    p.start(binDir() + "/halvex-client", base(3) + QStringList{"--mode", "AM", "--audio", "0"});
    // Characters are sent only once the server reports a running client, or they would have no one
    // to reach.
    ASSERT_TRUE(waitUntil([] { return window->NetInterface()->GetServerStatus() == ClientRunning; }, 10000));
    for (char ch : QByteArray("CQ DE HX"))
        window->DataProcess()->SendPskChar(quint8(ch));
    ASSERT_TRUE(waitUntil([&] { return p.state() == QProcess::NotRunning; }, 15000));
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardOutput()).contains("psk text \"CQ DE HX\""));
}

TEST_F(ClientIntegration, RefusalsExitNonZero)
{
    // A wrong password (only the case differs) and a missing password are both refused with exit
    // code 3.
    EXPECT_EQ(run({"--port", QString::number(window->Settings().Port), "--password", "Open sesame", "--seconds",
                   "1"}).exitCode, 3);
    EXPECT_EQ(run({"--port", QString::number(window->Settings().Port), "--seconds", "1"}).exitCode, 3);
    // A second client while one runs is turned away as busy.
    QProcess first;
    first.start(binDir() + "/halvex-client", base(4));
    ASSERT_TRUE(waitUntil([] { return window->NetInterface()->GetServerStatus() == ClientRunning; }, 10000));
    // The first client runs for four seconds, so this one-second client arrives while the server
    // is busy and exits with 2.
    EXPECT_EQ(run(base(1)).exitCode, 2);
    ASSERT_TRUE(waitUntil([&] { return first.state() == QProcess::NotRunning; }, 15000));
    EXPECT_EQ(first.exitCode(), 0);
    // Nothing listens on port 1, so the connection fails and the client exits with 1.
    EXPECT_EQ(run({"--port", "1", "--seconds", "1"}).exitCode, 1);
}

TEST_F(ClientIntegration, VanishedClientIsReplacedByTheNext)
{
    QProcess first;
    first.start(binDir() + "/halvex-client", base(30) + QStringList{"--audio", "4"});
    ASSERT_TRUE(waitUntil([] { return window->NetInterface()->GetServerStatus() == ClientRunning; }, 10000));
    QTest::qWait(500);  // mid-stream
    // Killed without a goodbye, so the server must notice the lost connection on its own and
    // return to Listening.
    first.kill();       // this test's own child, by its handle
    first.waitForFinished(3000);
    ASSERT_TRUE(waitUntil([] { return window->NetInterface()->GetServerStatus() == Listening; }, 10000));
    const ClientRun r = run(base(2) + QStringList{"--audio", "4"});
    EXPECT_EQ(r.exitCode, 0);
    // The replacement client gets full 32 kbit/s packets, showing that the server's streaming
    // resumed.
    EXPECT_GE(r.count(4, 517), 1) << r.out.toStdString();
}

} // namespace
