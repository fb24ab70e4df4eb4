// Receiver discovery over real UDP broadcasts. These tests send to
// 255.255.255.255 and must only run inside a private network namespace with
// just a loopback link (the test registration runs them under
// `unshare --net`); anywhere else they skip themselves.
#include "dialogs/editnetdlg.h"
#include "dialogs/ipeditwidget.h"
#include "dialogs/sdrdiscoverdlg.h"
#include "receiver/sdrdiscovery.h"
#include "support/simprocess.h"
#include "support/waituntil.h"
#include <gtest/gtest.h>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QSet>
#include <QTimer>
#include <QUdpSocket>
#include <functional>

namespace {

// Only a loopback link: a broadcast cannot leave this namespace.
bool insidePrivateNamespace()
{
    // Any interface that is not loopback makes this false, and having no interfaces at all is also
    // false.
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& ifc : interfaces) {
        if (!(ifc.flags() & QNetworkInterface::IsLoopBack))
            return false;
    }
    return !interfaces.isEmpty();
}

// Counts messages reading exactly "UDP Close". A search waits for this count to rise to know that
// its socket was closed.
int g_CloseCount = 0;
QtMessageHandler g_PreviousHandler = nullptr;

void countCloses(QtMsgType type, const QMessageLogContext& ctx, const QString& msg)
{
    if (msg == "UDP Close")
        g_CloseCount++;
    // Passes every message on to the handler that was installed before, so log output still
    // appears.
    if (g_PreviousHandler)
        g_PreviousHandler(type, ctx, msg);
}

// Unlike the unit test's Reply, the address here is always 10.0.0.lastOctet and the status byte is
// always written.
struct ReplySpec {
    QByteArray model = "Halvex";
    QByteArray serial;
    quint8 lastOctet = 1;  // address 10.0.0.lastOctet
    quint16 port = 50000;
    quint8 status = 0;
    int size = 103;
};

QByteArray replyImage(const ReplySpec& r)
{
    // Bytes 0 and 1 stay zero. The tests below still expect these replies to be listed, so
    // acceptance rests on the datagram size and the signature.
    QByteArray b(r.size, '\0');
    b[2] = char(0x5A);
    b[3] = char(0xA5);
    // replace overwrites in place, so the image keeps its size.
    b.replace(5, r.model.size(), r.model);
    b.replace(21, r.serial.size(), r.serial);
    // For 10.0.0.x, byte 37 holds x and byte 40 holds 10, with bytes 38 and 39 left zero.
    b[37] = char(r.lastOctet);  // 10.0.0.x, last number first
    b[40] = char(10);
    b[53] = char(r.port & 0xFF);
    b[54] = char(r.port >> 8);
    b[87] = char(r.status);
    return b;
}

// A scripted receiver in the test process: records each request and answers
// it with the given datagrams, in order.
class ScriptedResponder : public QObject
{
public:
    explicit ScriptedResponder(QList<QByteArray> replies = {})
        : m_Replies(std::move(replies))
    {
        // The socket binds the request port with sharing flags so several responders and simulated
        // receivers can listen on it together.
        bound = m_Socket.bind(QHostAddress::AnyIPv4, CSdrDiscovery::REQUEST_PORT,
                              QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint);
        // Each request is recorded and answered with every scripted datagram, in list order, sent
        // to the request's sender address and port.
        connect(&m_Socket, &QUdpSocket::readyRead, this, [this] {
            while (m_Socket.hasPendingDatagrams()) {
                const QNetworkDatagram d = m_Socket.receiveDatagram();
                requests << d;
                for (const QByteArray& r : m_Replies)
                    m_Socket.writeDatagram(r, d.senderAddress(), quint16(d.senderPort()));
            }
        });
    }
    // bound is false if the bind failed, and each test asserts it first.
    bool bound = false;
    QList<QNetworkDatagram> requests;

private:
    QUdpSocket m_Socket;
    QList<QByteArray> m_Replies;
};

class DiscoveryNetns : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping in SetUp leaves the body unrun. The handler is installed only when the test
        // goes ahead.
        if (!insidePrivateNamespace())
            GTEST_SKIP() << "needs a private network namespace with only loopback (run through ctest)";
        g_CloseCount = 0;
        g_PreviousHandler = qInstallMessageHandler(countCloses);
    }
    void TearDown() override
    {
        if (g_PreviousHandler)
            qInstallMessageHandler(g_PreviousHandler);
        g_PreviousHandler = nullptr;
    }

    // One whole search: the request after 250 ms, replies for 250 ms, then the close.
    static QStringList search(CSdrDiscoverDlg& dlg)
    {
        // The count is taken before OnFind so that only a close from this search ends the wait,
        // which lasts up to 5000 ms.
        const int closes = g_CloseCount;
        dlg.OnFind();
        EXPECT_TRUE(waitUntil([&] { return g_CloseCount > closes; }, 5000));
        return lines(dlg);
    }

    static QStringList lines(CSdrDiscoverDlg& dlg)
    {
        QStringList out;
        // Reads the texts of listWidget in display order.
        auto* list = dlg.findChild<QListWidget*>("listWidget");
        for (int i = 0; i < list->count(); i++)
            out << list->item(i)->text();
        return out;
    }
};

TEST_F(DiscoveryNetns, RequestIsBroadcastFromTheReplyPort)
{
    ScriptedResponder receiver;
    ASSERT_TRUE(receiver.bound);
    CSdrDiscoverDlg dlg;
    search(dlg);
    // One search sends exactly one request.
    ASSERT_EQ(receiver.requests.size(), 1);
    const QNetworkDatagram& d = receiver.requests.first();
    QByteArray expected(56, '\0');
    expected[0] = char(56);
    expected[2] = char(0x5A);
    expected[3] = char(0xA5);
    EXPECT_EQ(d.data(), expected);
    // The request leaves from port 48322, the same port the replies come back to.
    EXPECT_EQ(d.senderPort(), 48322);
    EXPECT_EQ(d.senderAddress(), QHostAddress(QHostAddress::LocalHost));
    // The destination is checked only when the platform reports one for the datagram.
    if (!d.destinationAddress().isNull()) {
        EXPECT_EQ(d.destinationAddress(), QHostAddress(QHostAddress::Broadcast));
    }

    // Pressing find again clears the list and asks once more, on a rebound socket.
    search(dlg);
    EXPECT_EQ(receiver.requests.size(), 2);
}

TEST_F(DiscoveryNetns, SimulatedReceiversAreListed)
{
    // Receiver c's model "Halvex1" is refused, b's status 2 marks it in use, and d's status 4 has
    // neither low bit set.
    SimProcess a({"--discovery", "--serial", "SIMA0001"});
    SimProcess b({"--discovery", "--serial", "SIMB0002", "--discovery-model", "Corvel", "--discovery-status", "2"});
    SimProcess c({"--discovery", "--serial", "SIMC0003", "--discovery-model", "Halvex1"});
    SimProcess d({"--discovery", "--serial", "SIMD0004", "--discovery-status", "4"});
    ASSERT_TRUE(a.Started() && b.Started() && c.Started() && d.Started());
    CSdrDiscoverDlg dlg;
    const QStringList got = search(dlg);
    const QSet<QString> expected{
        QString("Halvex   SN=SIMA0001   IP=127.0.0.1   Port=%1").arg(a.Port()),
        QString("(In Use) Corvel   SN=SIMB0002   IP=127.0.0.1   Port=%1").arg(b.Port()),
        QString("Halvex   SN=SIMD0004   IP=127.0.0.1   Port=%1").arg(d.Port()),
    };
    EXPECT_EQ(got.size(), 3) << got.join('\n').toStdString();
    // The lines are compared as a set because the order in which separate processes answer is not
    // fixed. The size check catches a duplicate line that the set would hide.
    EXPECT_EQ(QSet<QString>(got.begin(), got.end()), expected) << got.join('\n').toStdString();
}

TEST_F(DiscoveryNetns, ReceiverAnsweringTwiceLeavesOneLine)
{
    SimProcess sim({"--discovery", "--serial", "TWICE001", "--discovery-replies", "2"});
    ASSERT_TRUE(sim.Started());
    CSdrDiscoverDlg dlg;
    // A receiver that sends two replies still gives a single line.
    EXPECT_EQ(search(dlg), QStringList{QString("Halvex   SN=TWICE001   IP=127.0.0.1   Port=%1").arg(sim.Port())});
}

TEST_F(DiscoveryNetns, RepeatedReplyMovesToTheEndAndTheFirstLineChoosesB)
{
    // The fields are filled in order: model, serial, last octet, port.
    ReplySpec a{"Halvex", "AAAA0001", 1, 50001};
    ReplySpec b{"Halvex", "BBBB0002", 2, 50002};
    ReplySpec c{"Corvel", "CCCC0003", 3, 50003};
    // With replies A, B, C, A, the second A moves A to the end, so row 0 becomes B.
    ScriptedResponder receivers({replyImage(a), replyImage(b), replyImage(c), replyImage(a)});
    ASSERT_TRUE(receivers.bound);
    CSdrDiscoverDlg dlg;
    // The chosen values are set in advance so the test can see accept overwrite them from the
    // selected row.
    dlg.m_ChosenAddress = 0x7F000001;
    dlg.m_ChosenPort = 1234;
    const QStringList got = search(dlg);
    EXPECT_EQ(got, (QStringList{"Halvex   SN=BBBB0002   IP=10.0.0.2   Port=50002",
                                "Corvel   SN=CCCC0003   IP=10.0.0.3   Port=50003",
                                "Halvex   SN=AAAA0001   IP=10.0.0.1   Port=50001"}));
    auto* list = dlg.findChild<QListWidget*>("listWidget");
    list->setCurrentRow(0);
    dlg.accept();
    EXPECT_EQ(dlg.m_ChosenAddress, 0x0A000002u);
    EXPECT_EQ(dlg.m_ChosenPort, 50002);
    EXPECT_EQ(dlg.m_ChosenModel, QString("Halvex"));
}

TEST_F(DiscoveryNetns, ShortOversizedAndSurplusReplies)
{
    QList<QByteArray> replies;
    ReplySpec shortReply{"Halvex", "SHORT001", 9, 50009};
    // The 102-byte reply is refused, while the 3000-byte one is taken and fills the first place.
    // That leaves 31 places, so R0 to R30 get in and R31 does not.
    shortReply.size = 102;
    replies << replyImage(shortReply);
    ReplySpec big{"Halvex", "BIG00001", 8, 50008};
    big.size = 3000;  // beyond the read buffer: cut, still read
    replies << replyImage(big);
    for (int i = 0; i < 32; i++)
        replies << replyImage(ReplySpec{"Corvel", QByteArray("R") + QByteArray::number(i), quint8(i + 10), quint16(51000 + i)});
    ScriptedResponder receivers(replies);
    ASSERT_TRUE(receivers.bound);
    CSdrDiscoverDlg dlg;
    const QStringList got = search(dlg);
    ASSERT_EQ(got.size(), 32);
    EXPECT_EQ(got.first(), QString("Halvex   SN=BIG00001   IP=10.0.0.8   Port=50008"));
    // The big reply took one place, so the last of the 32 others did not get in.
    EXPECT_EQ(got.last(), QString("Corvel   SN=R30   IP=10.0.0.40   Port=51030"));
}

// Runs body once the next modal dialog of type T is up.
template <typename T>
void whenModal(const std::function<void(T*)>& body)
{
    // Re-arms a 10 ms single shot until the active modal widget is a T. FindSdrs blocks while its
    // dialog runs, so the body has to be queued before that call.
    QTimer::singleShot(10, [body] {
        auto* dlg = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!dlg) {
            whenModal<T>(body);
            return;
        }
        body(dlg);
    });
}

TEST_F(DiscoveryNetns, ChoosingAReceiverFillsTheNetworkSetup)
{
    SimProcess sim({"--discovery", "--serial", "PICK0001"});
    ASSERT_TRUE(sim.Started());
    CEditNetDlg net;
    net.SetAddress(QHostAddress("192.168.1.100"));
    net.SetPort(50001);
    // InitDlg fills the fields from the address and port set just before.
    net.InitDlg();

    bool listed = false;
    whenModal<CSdrDiscoverDlg>([&](CSdrDiscoverDlg* dlg) {
        auto* list = dlg->findChild<QListWidget*>("listWidget");
        // waitUntil keeps events running, so the modal dialog's search can finish while the test
        // waits.
        listed = waitUntil([&] { return list->count() == 1; }, 5000);
        if (!listed) {
            dlg->reject();
            return;
        }
        // A double click on the line selects it and chooses it.
        list->setCurrentRow(0);
        // Emitting the signal stands in for a real double click. The dialog is expected to accept
        // and close itself.
        emit list->itemDoubleClicked(list->item(0));
        if (dlg->isVisible()) {
            ADD_FAILURE() << "the double click did not close the dialog";
            dlg->reject();
        }
    });
    net.FindSdrs();
    ASSERT_TRUE(listed);
    EXPECT_TRUE(net.IsChanged());
    // Choosing a receiver fills the address, the port, the SDR label, the port field and the octet
    // fields before the outer dialog is accepted.
    EXPECT_EQ(net.Address(), QHostAddress("127.0.0.1"));
    EXPECT_EQ(net.Port(), sim.Port());
    EXPECT_EQ(net.findChild<QLabel*>("label_SDR")->text(), QString("Halvex"));
    EXPECT_EQ(net.findChild<QLineEdit*>("lineEdit_TCPPort")->text(), QString::number(sim.Port()));
    // lineEdit_B3 holds the first number of the address (127) and lineEdit_B0 holds the last (1).
    EXPECT_EQ(net.findChild<QLineEdit*>("lineEdit_B3")->text(), QString("127"));
    EXPECT_EQ(net.findChild<QLineEdit*>("lineEdit_B0")->text(), QString("1"));
    net.accept();
    EXPECT_TRUE(net.IsChanged());
    EXPECT_EQ(net.Address(), QHostAddress("127.0.0.1"));
    EXPECT_EQ(net.Port(), sim.Port());
}

TEST_F(DiscoveryNetns, ChoosingTheReceiverAlreadySetChangesNothing)
{
    SimProcess sim({"--discovery", "--serial", "SAME0001"});
    ASSERT_TRUE(sim.Started());
    CEditNetDlg net;
    // The address and port already match the simulated receiver, so choosing it leaves IsChanged
    // false and label_SDR empty.
    net.SetAddress(QHostAddress("127.0.0.1"));
    net.SetPort(sim.Port());
    net.InitDlg();

    bool listed = false;
    whenModal<CSdrDiscoverDlg>([&](CSdrDiscoverDlg* dlg) {
        auto* list = dlg->findChild<QListWidget*>("listWidget");
        listed = waitUntil([&] { return list->count() == 1; }, 5000);
        if (listed)
            list->setCurrentRow(0);
        dlg->accept();
    });
    net.FindSdrs();
    ASSERT_TRUE(listed);
    EXPECT_FALSE(net.IsChanged());
    EXPECT_EQ(net.findChild<QLabel*>("label_SDR")->text(), QString());
    net.accept();
    EXPECT_FALSE(net.IsChanged());

    // Cancelled with a line selected: nothing changes either.
    CEditNetDlg other;
    other.SetAddress(QHostAddress("192.168.1.100"));
    other.SetPort(50001);
    other.InitDlg();
    whenModal<CSdrDiscoverDlg>([&](CSdrDiscoverDlg* dlg) {
        auto* list = dlg->findChild<QListWidget*>("listWidget");
        if (waitUntil([&] { return list->count() == 1; }, 5000))
            list->setCurrentRow(0);
        dlg->reject();
    });
    other.FindSdrs();
    EXPECT_FALSE(other.IsChanged());
    // Rejecting the search dialog, even with a line selected, leaves the port field at 50001.
    EXPECT_EQ(other.findChild<QLineEdit*>("lineEdit_TCPPort")->text(), QString("50001"));
}

}  // namespace
