// Registration with the list server: a real HTTP listener on loopback gets the
// POST at the transitions and intervals of the schedule, driven tick by tick.
#include "clientpeer.h"
#include "dsp/dataprocess.h"
#include "receiver/halvex.h"
#include "server/netinterface.h"
#include "support/testpaths.h"
#include <gtest/gtest.h>
#include <QTcpServer>
#include <QUrlQuery>
#include <memory>

namespace {

struct HttpRequest {
    QByteArray head;  // request line and header lines
    QByteArray body;
};

// Reads one request per connection, answers 200 "OK" and closes.
class HttpListener
{
public:
    // Port 0 lets the system pick a free loopback port, which Port() then reports to the
    // registrar.
    HttpListener()
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server.nextPendingConnection()) {
                // Each connection gets its own heap buffer because a request may arrive over
                // several readyRead calls; the disconnected handler frees it.
                auto* buf = new QByteArray;
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, buf] {
                    *buf += s->readAll();
                    // There is nothing to parse until the blank line that ends the headers has
                    // arrived.
                    const int end = buf->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    // end + 2 keeps the CRLF of the last header line, which is why the expected
                    // head in RequestImage ends with one.
                    const QByteArray head = buf->left(end + 2);
                    const int at = head.indexOf("Content-Length: ");
                    // 16 is the length of the text Content-Length and its colon and space. The
                    // digits run to the next CRLF, so a header line Content-Length: 123 gives 123.
                    // With no such header the body is taken as empty.
                    const int length = at < 0 ? 0 : head.mid(at + 16, head.indexOf("\r\n", at) - at - 16).toInt();
                    // The whole body must be in: the header block, the four bytes of the blank
                    // line, then length bytes.
                    if (buf->size() < end + 4 + length)
                        return;
                    requests.append({head, buf->mid(end + 4, length)});
                    s->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nOK");
                    s->disconnectFromHost();
                });
                // With the socket as context object, both lambdas go away with the socket, and the
                // buffer is freed once per connection.
                QObject::connect(s, &QTcpSocket::disconnected, s, [s, buf] {
                    delete buf;
                    s->deleteLater();
                });
            }
        });
    }
    quint16 Port() const { return server.serverPort(); }
    QTcpServer server;
    QVector<HttpRequest> requests;
};

QString field(const HttpRequest& r, const char* key)
{
    // The body is parsed as a form, so percent escapes such as %20 come back as spaces.
    return QUrlQuery(QString::fromUtf8(r.body)).queryItemValue(key, QUrl::FullyDecoded);
}

struct Registrar {
    Registrar()
    {
        // With the supervision timer stopped, only tick() calls OnTimer, so each test controls its
        // ticks exactly.
        net.SupervisionTimer()->stop();
        net.SetListServer("127.0.0.1");
        net.SetListServerPort(http.Port());
        net.SetSdrDesc("Test Server");
    }
    // One 500 ms tick; a registration it starts is awaited to its end.
    void tick()
    {
        // A changed count means this tick started a registration. The test then waits for the
        // request to reach the listener and for the list socket to close, so the next tick starts
        // from rest.
        const int before = net.RegistrationCount();
        net.OnTimer();
        if (net.RegistrationCount() != before) {
            // The target count is fixed before waiting, one more than the requests seen so far.
            const int want = http.requests.size() + 1;
            EXPECT_TRUE(waitUntil([&] { return http.requests.size() == want; }));
            EXPECT_TRUE(waitUntil([&] { return net.ListSocketState() == QAbstractSocket::UnconnectedState; }));
        }
    }
    QStringList stats() const
    {
        QStringList s;
        for (const auto& r : http.requests)
            s << field(r, "stat");
        return s;
    }
    HttpListener http;
    // Members are built in declaration order: the listener first, then dp and halvex, which net
    // receives as pointers.
    CDataProcess dp{nullptr};
    CHalvex halvex{&dp};
    CNetInterface net{&dp, &halvex};
};

TEST(ListServer, RequestImage)
{
    Registrar r;
    // The space in this URL must appear as %20 in the durl field of the body.
    r.net.SetSdrDescUrl("http://example.org/a b");
    r.net.SetSdrServerUrl("sdr.example.org");
    r.net.SetLat("51.5");
    r.net.SetLon("-0.12");
    r.net.StartListening(freeTcpPort());
    r.tick();
    ASSERT_EQ(r.http.requests.size(), 1);
    const HttpRequest& q = r.http.requests[0];
    const QByteArray expectedHead = "POST /cgi-bin/putentry.py HTTP/1.1\r\n"
                                    "Host: 127.0.0.1\r\n"
                                    "Content-Type: application/x-www-form-urlencoded\r\n"
                                    "Connection: close\r\n"
                                    "Content-Length: " + QByteArray::number(q.body.size()) + "\r\n";
    EXPECT_EQ(q.head.toStdString(), expectedHead.toStdString());
    const QByteArray expectedBody = "sn=Unknown&desc=Test%20Server&stat=idle&dom=sdr.example.org&port=" +
                                    QByteArray::number(r.net.Port()) +
                                    "&lat=51.5&lon=-0.12&pw=open&durl=http://example.org/a%20b&opt=None"
                                    "&lclient=Unknown%20Client";
    EXPECT_EQ(q.body.toStdString(), expectedBody.toStdString());
    // The serial number sent as "Unknown" is what clients are told from now on.
    auto peer = std::make_unique<ClientPeer>(r.net.Port());
    // The greeting is discarded so that exchange returns only the serial-number answer.
    ASSERT_TRUE(waitUntil([&] { return !peer->messages.isEmpty(); }));
    peer->messages.clear();
    EXPECT_EQ(peer->exchange(hex("04 20 02 00")), controlItem(0, 0x0002, textParam("Unknown")));
}

TEST(ListServer, RegistersOnEnteringListeningAndRunningOnly)
{
    Registrar r;
    r.net.StartListening(freeTcpPort());
    r.tick();                                  // 1: registers
    auto peer = std::make_unique<ClientPeer>(r.net.Port());
    ASSERT_TRUE(waitUntil([&] { return r.net.GetServerStatus() == ClientConnected; }));
    r.tick();                                  // 2: nothing
    // The client name set here is reported as lclient in the last registration.
    peer->exchange(controlItem(0, 0x000D, textParam("Nina")));
    // Run state 00 02 makes the client running, which the next tick registers as stat busy; the
    // later 00 01 leaves it merely connected, which does not register.
    peer->exchange(controlItem(0, 0x0018, hex("00 02")));
    r.tick();                                  // 3: registers
    r.tick();
    peer->exchange(controlItem(0, 0x0018, hex("00 01")));
    r.tick();                                  // 2: nothing
    peer->socket.disconnectFromHost();
    ASSERT_TRUE(waitUntil([&] { return r.net.GetServerStatus() == Listening; }));
    r.tick();                                  // 1: registers
    EXPECT_EQ(r.stats(), (QStringList{"idle", "busy", "idle"}));
    EXPECT_EQ(field(r.http.requests.last(), "lclient"), "Nina");
}

TEST(ListServer, EveryFiveMinutesWhileListening)
{
    Registrar r;
    r.net.StartListening(freeTcpPort());
    // The first tick registers, then every 600th: ticks 1, 601 and 1201.
    for (int t = 0; t < 1200; t++)
        r.tick();
    // At 500 ms a tick, 600 ticks make five minutes: ticks 1 and 601 have registered, and tick
    // 1201 brings the third.
    EXPECT_EQ(r.http.requests.size(), 2);
    r.tick();
    EXPECT_EQ(r.http.requests.size(), 3);
    // Not listening: the countdown rests.
    r.net.StopListening();
    // 700 ticks are more than one interval, yet no request follows while not listening.
    for (int t = 0; t < 700; t++)
        r.tick();
    EXPECT_EQ(r.http.requests.size(), 3);
}

TEST(ListServer, PasswordAndDescriptionRules)
{
    // A configured receive password is sent as pw=private and none as open. A 150-character
    // description is sent whole, while a 151-character one is replaced by a question mark.
    const struct {
        const char* rx;
        int descLength;
        const char* pw;
        bool descWhole;
    } cases[] = {{"secret", 150, "private", true}, {"", 151, "open", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.descLength);
        Registrar r;
        const QString desc(c.descLength, 'd');
        r.net.SetSdrDesc(desc);
        r.net.SetRxPassword(c.rx);
        r.net.StartListening(freeTcpPort());
        r.tick();
        ASSERT_EQ(r.http.requests.size(), 1);
        EXPECT_EQ(field(r.http.requests[0], "pw"), c.pw);
        EXPECT_EQ(field(r.http.requests[0], "desc"), c.descWhole ? desc : QString("?"));
        // The replacement is also stored in the interface, not only put in the request.
        EXPECT_EQ(r.net.SdrDesc(), c.descWhole ? desc : QString("?"));
    }
}

TEST(ListServer, NoHostNoRegistration)
{
    Registrar r;
    r.net.SetListServer("");
    r.net.StartListening(freeTcpPort());
    // With no host set, 700 ticks, more than one interval, start no registration at all.
    for (int t = 0; t < 700; t++)
        r.tick();
    EXPECT_EQ(r.net.RegistrationCount(), 0);
    EXPECT_TRUE(r.http.requests.isEmpty());
}

} // namespace
