/*
 * Checks how CSettings reads and writes its values through a QSettings store in a temporary
 * directory: defaults from an empty store, a full write-and-read round trip with key counts per
 * group, the port and Icom address cut to their low bits, and zero for values that do not convert.
 */
#include "app/settings.h"
#include <gtest/gtest.h>
#include <QSettings>
#include <QTemporaryDir>

namespace {

class SettingsStore : public ::testing::Test
{
protected:
    // Every test uses the same file name inside its own temporary directory, which is removed with
    // the fixture.
    QString path() const { return dir.filePath("HalvexServer.conf"); }
    QTemporaryDir dir;
};

TEST_F(SettingsStore, EmptyStoreGivesTheDefaults)
{
    QSettings store(path(), QSettings::NativeFormat);
    CSettings s;
    // The default differs from this value, so a Read that left the field alone would fail the
    // check below.
    s.SdrPort = 1;  // make sure Read sets it
    s.Read(store);
    EXPECT_EQ(s.SdrIPAdr.toString(), QString("192.168.1.100"));
    EXPECT_EQ(s.SdrPort, 50001u);
    EXPECT_EQ(s.Port, 50000);
    EXPECT_EQ(s.MonitorVolume, 80);
    EXPECT_FALSE(s.UseSoundMonitor);
    EXPECT_TRUE(s.SoundConnectedOnly);
    EXPECT_EQ(s.CenterFrequency, 1000000);
    EXPECT_EQ(s.FrequencySpan, 1000);
    EXPECT_EQ(s.RfGain, -30);
    EXPECT_EQ(s.AgcDecay, 200);
    EXPECT_EQ(s.AgcThresh, -160);
    EXPECT_EQ(s.DemodMode, 6);
    EXPECT_EQ(s.LowCut, -3000);
    EXPECT_EQ(s.HiCut, 3000);
    EXPECT_EQ(s.SquelchThresh, -160);
    EXPECT_EQ(s.TcpTimeLimit, 0);
    EXPECT_EQ(s.TxPassword, QString("kitemulb"));
    EXPECT_EQ(s.SdrDesc, QString("Default Server"));
    EXPECT_TRUE(s.ListServer.isEmpty());
    EXPECT_EQ(s.ListServerActionPath, QString("/cgi-bin/putentry.py"));
    EXPECT_EQ(s.Lat, QString("0.0"));
    EXPECT_EQ(s.Lon, QString("-180.0"));
    EXPECT_EQ(s.ExtRadio.ExtRadioIndex, 0);
    EXPECT_EQ(s.ExtRadio.PortName, QString("COM1"));
    EXPECT_EQ(s.ExtRadio.PortRate, 9600);
    EXPECT_EQ(s.ExtRadio.DataBits, 8);
    EXPECT_EQ(s.ExtRadio.StopBits, 1);
    EXPECT_EQ(s.ExtRadio.IcomAdr, 74);
}

TEST_F(SettingsStore, WriteThenReadGivesBackEveryValue)
{
    CSettings out;
    out.state = QByteArray("state-bytes");
    out.minstate = true;
    out.SdrIPAdr = QHostAddress("127.0.0.1");
    out.SdrPort = 50123;
    out.Port = 50999;
    out.NCONullValueI = 0.125;
    out.NCONullValueQ = -0.5;
    // 5000000000 needs more than 32 bits, so this checks that the frequency is stored and read
    // back as a 64-bit value.
    out.CenterFrequency = 5000000000ll;  // above 32 bits
    out.FrequencyOffset = -1500;
    out.SNFilter = "AB*";
    out.RxPassword = "rx secret";
    out.ListServer = "127.0.0.1";
    out.ExtRadio.ExtRadioIndex = 3;
    out.ExtRadio.IcomAdr = 0x5C;
    out.ExtRadio.PortName = "/dev/ttyUSB0";
    {
        QSettings store(path(), QSettings::NativeFormat);
        out.Write(store);
        store.beginGroup("MainWindow");
        // Write stores every key of each group, not only the ones changed here: 37 under
        // MainWindow and 8 under ExtRadio.
        EXPECT_EQ(store.childKeys().size(), 37);
        store.endGroup();
        store.beginGroup("ExtRadio");
        EXPECT_EQ(store.childKeys().size(), 8);
        store.endGroup();
    }
    QSettings store(path(), QSettings::NativeFormat);
    CSettings in;
    in.Read(store);
    EXPECT_EQ(in.state, out.state);
    EXPECT_TRUE(in.minstate);
    EXPECT_EQ(in.SdrIPAdr, out.SdrIPAdr);
    EXPECT_EQ(in.SdrPort, 50123u);
    EXPECT_EQ(in.Port, 50999);
    EXPECT_DOUBLE_EQ(in.NCONullValueI, 0.125);
    EXPECT_DOUBLE_EQ(in.NCONullValueQ, -0.5);
    EXPECT_EQ(in.CenterFrequency, 5000000000ll);
    EXPECT_EQ(in.FrequencyOffset, -1500);
    EXPECT_EQ(in.SNFilter, QString("AB*"));
    EXPECT_EQ(in.RxPassword, QString("rx secret"));
    EXPECT_EQ(in.ListServer, QString("127.0.0.1"));
    EXPECT_EQ(in.ExtRadio.ExtRadioIndex, 3);
    EXPECT_EQ(in.ExtRadio.IcomAdr, 0x5C);
    EXPECT_EQ(in.ExtRadio.PortName, QString("/dev/ttyUSB0"));
}

TEST_F(SettingsStore, PortAndIcomAddressKeepOnlyTheirLowBits)
{
    const struct { int port; quint16 used; int icom; quint8 adr; } cases[] = {
        {65536, 0, 256, 0}, {65536 + 50000, 50000, 256 + 74, 74}, {65535, 65535, 255, 255}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        // The cases share one file, and each overwrites both keys before reading.
        QSettings store(path(), QSettings::NativeFormat);
        store.setValue("MainWindow/Port", c.port);
        store.setValue("ExtRadio/IcomAdr", c.icom);
        CSettings s;
        s.Read(store);
        EXPECT_EQ(s.Port, c.used);
        EXPECT_EQ(s.ExtRadio.IcomAdr, c.adr);
    }
}

TEST_F(SettingsStore, UnconvertibleValuesReadAsZero)
{
    QSettings store(path(), QSettings::NativeFormat);
    store.setValue("MainWindow/RfGain", "loud");
    store.setValue("MainWindow/SdrIPAdr", "nowhere");
    CSettings s;
    s.Read(store);
    // "loud" does not convert to a number and "nowhere" is not an address, so both fields come out
    // 0.
    EXPECT_EQ(s.RfGain, 0);
    EXPECT_EQ(s.SdrIPAdr.toIPv4Address(), 0u);
}

} // namespace
