#include "extradio/extradioctrl.h"
#include "support/waituntil.h"
#include <gtest/gtest.h>
#include <QFileInfo>
#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>

// The radio on a real serial port: a socat pty pair, the controller on one
// end and the test reading the other.

namespace {

class ExtRadioSerial : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        portA = dir.filePath("ttyA");
        portB = dir.filePath("ttyB");
        socat.setProgram("socat");
        socat.setArguments({"-d", "-d", "pty,raw,echo=0,link=" + portA, "pty,raw,echo=0,link=" + portB});
        socat.start();
        ASSERT_TRUE(socat.waitForStarted(5000));
        ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(portA) && QFileInfo::exists(portB); }));
        far.setPortName(portB);
        ASSERT_TRUE(far.open(QIODevice::ReadOnly));
    }
    void TearDown() override
    {
        far.close();
        StopSocat();
    }
    void StopSocat()
    {
        if (socat.state() != QProcess::NotRunning) {
            socat.kill();  // this process only, by its id
            socat.waitForFinished(3000);
        }
    }
    // Everything the far end gets until `count` bytes are in (or time runs out).
    QByteArray Received(int count)
    {
        waitUntil([&] {
            got += far.readAll();
            return got.size() >= count;
        }, 3000);
        QByteArray out = got;
        got.clear();
        return out;
    }
    // Nothing more arrives for a while.
    bool Quiet()
    {
        QTest::qWait(150);
        got += far.readAll();
        return got.isEmpty();
    }
    ExtRadioSettings Radio(int index, qint32 rate = 9600, qint32 parity = QSerialPort::NoParity)
    {
        ExtRadioSettings s;
        s.ExtRadioIndex = index;
        s.IcomAdr = 0x94;
        s.PortName = portA;
        s.PortRate = rate;
        s.Parity = parity;
        return s;
    }

    QTemporaryDir dir;
    QString portA, portB;
    QProcess socat;
    QSerialPort far;
    QByteArray got;
};

TEST_F(ExtRadioSerial, Ar5000SessionBytes)
{
    CExtRadioCtrl ctrl(nullptr);
    ctrl.Configure(Radio(1));
    ctrl.OpenPort();
    ASSERT_TRUE(ctrl.IsPortOpen());
    // "VA" CR LF and its terminating zero.
    EXPECT_EQ(Received(5).toHex(' '), QByteArray("56 41 0d 0a 00"));
    ctrl.SetRadioFrequency(14200000);
    EXPECT_EQ(Received(14).toHex(' '), QByteArray("56 41 30 30 31 34 32 30 30 30 30 30 0d 0a"));
    ctrl.ClosePort();
    EXPECT_FALSE(ctrl.IsPortOpen());
    EXPECT_EQ(Received(5).toHex(' '), QByteArray("45 58 0d 0a 00"));
    ctrl.SetRadioFrequency(14200000);  // a closed port drops it
    EXPECT_TRUE(Quiet());
}

TEST_F(ExtRadioSerial, PortParametersByRadio)
{
    const struct {
        int index;
        qint32 rate, parity;
        QSerialPort::FlowControl flow;
        QSerialPort::StopBits stop;
    } cases[] = {
        {1, 19200, QSerialPort::NoParity, QSerialPort::SoftwareControl, QSerialPort::TwoStop},
        {2, 4800, QSerialPort::EvenParity, QSerialPort::NoFlowControl, QSerialPort::OneStop},
        {9, 57600, QSerialPort::OddParity, QSerialPort::NoFlowControl, QSerialPort::OneStop},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        CExtRadioCtrl ctrl(nullptr);
        ctrl.Configure(Radio(c.index, c.rate, c.parity));
        ctrl.OpenPort();
        // A pty keeps 8 data bits without parity whatever it is asked: the
        // refused parity must not cost the port, but cannot be seen here.
        ASSERT_TRUE(ctrl.IsPortOpen());
        const QSerialPort& port = ctrl.SerialPort();
        EXPECT_EQ(port.openMode(), QIODevice::WriteOnly);
        EXPECT_EQ(port.baudRate(QSerialPort::Input), c.rate);
        EXPECT_EQ(port.baudRate(QSerialPort::Output), c.rate);
        EXPECT_EQ(port.dataBits(), QSerialPort::Data8);
        EXPECT_EQ(port.flowControl(), c.flow);
        EXPECT_EQ(port.stopBits(), c.stop);
        ctrl.ClosePort();
        Received(c.index == 1 ? 10 : 0);
    }
}

TEST_F(ExtRadioSerial, OpeningAnOpenPortConfiguresNothing)
{
    CExtRadioCtrl ctrl(nullptr);
    ctrl.Configure(Radio(1, 9600));
    ctrl.OpenPort();
    ASSERT_TRUE(ctrl.IsPortOpen());
    EXPECT_EQ(Received(5).toHex(' '), QByteArray("56 41 0d 0a 00"));

    // New parameters while open take effect only at the next opening.
    ctrl.Configure(Radio(1, 38400));
    ctrl.OpenPort();
    EXPECT_EQ(ctrl.SerialPort().baudRate(), 9600);
    EXPECT_TRUE(Quiet());  // no second greeting

    ctrl.ClosePort();
    EXPECT_EQ(Received(5).toHex(' '), QByteArray("45 58 0d 0a 00"));
    ctrl.OpenPort();
    EXPECT_EQ(ctrl.SerialPort().baudRate(), 38400);
    EXPECT_EQ(Received(5).toHex(' '), QByteArray("56 41 0d 0a 00"));
}

TEST_F(ExtRadioSerial, BinaryFramesGoOutUnchanged)
{
    // CI-V frames carry 0xFE/0xFD and BCD frames zeros and LF: a raw port
    // passes them as they are.
    const struct { int index; const char* hex; } cases[] = {
        {8, "fe fe 94 f1 05 00 00 20 14 00 fd"},
        {5, "00 00 42 01 0a"},
        {7, "2a 41 46 31 34 32 30 30 30 30 30 0a 0d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        CExtRadioCtrl ctrl(nullptr);
        ctrl.Configure(Radio(c.index));
        ctrl.OpenPort();
        ASSERT_TRUE(ctrl.IsPortOpen());
        ctrl.SetRadioFrequency(14200000);
        const QByteArray want = QByteArray::fromHex(c.hex);
        EXPECT_EQ(Received(want.size()).toHex(' '), want.toHex(' '));
        ctrl.ClosePort();
        EXPECT_TRUE(Quiet());
    }
}

TEST_F(ExtRadioSerial, NoneNeitherOpensNorSends)
{
    CExtRadioCtrl ctrl(nullptr);
    ctrl.Configure(Radio(0));
    ctrl.OpenPort();
    EXPECT_FALSE(ctrl.IsPortOpen());
    ctrl.SetRadioFrequency(14200000);
    ctrl.ClosePort();
    EXPECT_TRUE(Quiet());
}

TEST_F(ExtRadioSerial, LowerCaseTarnixIsAnOrdinaryPortName)
{
    // A pty linked under that name opens like any other device.
    const QString tarnix = dir.filePath("tarnix");
    ASSERT_TRUE(QFile::link(portA, tarnix));
    CExtRadioCtrl ctrl(nullptr);  // no receiver controller to pass through
    ExtRadioSettings s = Radio(6);
    s.PortName = tarnix;
    ctrl.Configure(s);
    ctrl.OpenPort();
    ASSERT_TRUE(ctrl.IsPortOpen());
    ctrl.SetRadioFrequency(14200000);
    EXPECT_EQ(Received(11).toHex(' '), QByteArray("46 41 31 34 32 30 30 30 30 30 3b"));
    ctrl.ClosePort();
    EXPECT_FALSE(ctrl.IsPortOpen());
}

TEST_F(ExtRadioSerial, VanishedPeerClosesThePort)
{
    CExtRadioCtrl ctrl(nullptr);
    ctrl.Configure(Radio(6));
    ctrl.OpenPort();
    ASSERT_TRUE(ctrl.IsPortOpen());
    far.close();
    StopSocat();
    // The next write (or the device's own error report) finds the device gone.
    EXPECT_TRUE(waitUntil([&] {
        ctrl.SetRadioFrequency(14200000);
        return !ctrl.IsPortOpen();
    }, 3000));
    ctrl.SetRadioFrequency(14200000);  // dropped quietly
    EXPECT_FALSE(ctrl.IsPortOpen());
}

} // namespace
