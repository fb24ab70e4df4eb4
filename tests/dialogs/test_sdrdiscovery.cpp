// The discovery datagrams and the list of answering receivers, without
// sockets: byte images in, records and line texts out.
#include "receiver/sdrdiscovery.h"
#include <gtest/gtest.h>
#include <QByteArray>
#include <QString>

namespace {

struct Reply {
    QByteArray model = "Halvex";
    QByteArray serial = "AB123456";
    quint8 ip[4] = {192, 168, 1, 10};  // dotted order
    quint16 port = 50000;
    quint8 status = 0;
    int size = 103;
    quint8 sig[2] = {0x5A, 0xA5};
};

// The reply image laid out field by field from the receiver's description.
QByteArray image(const Reply& r)
{
    // Bytes that are not set stay zero, so a model or serial shorter than 16 bytes ends in a zero
    // byte, while a 16-byte text fills its field with no terminator.
    QByteArray b(r.size, '\0');
    // The length goes low byte first: 103 gives 0x67, 0x00, and 3000 (0x0BB8) gives 0xB8, 0x0B.
    b[0] = char(r.size & 0xFF);
    b[1] = char(r.size >> 8);
    b[2] = char(r.sig[0]);
    b[3] = char(r.sig[1]);
    // The model takes bytes 5 to 20 and the serial takes bytes 21 to 36, and copying stops at 16
    // bytes so a longer text cannot spill into the next field.
    for (int i = 0; i < r.model.size() && i < 16; i++)
        b[5 + i] = r.model[i];
    for (int i = 0; i < r.serial.size() && i < 16; i++)
        b[21 + i] = r.serial[i];
    b[37] = char(r.ip[3]);  // last number of the dotted form first
    b[38] = char(r.ip[2]);
    b[39] = char(r.ip[1]);
    b[40] = char(r.ip[0]);
    // The port goes low byte first at 53 and 54: 50000 = 0xC350 gives 0x50, 0xC3.
    b[53] = char(r.port & 0xFF);
    b[54] = char(r.port >> 8);
    // The status byte at offset 87 is written only when the image reaches past it.
    if (r.size > 87)
        b[87] = char(r.status);
    return b;
}

// Builds the image and hands it to TakeReply as a raw pointer and length, the same form a datagram
// read gives.
CSdrDiscovery::Outcome take(CSdrDiscovery& list, const Reply& r)
{
    const QByteArray b = image(r);
    return list.TakeReply(b.constData(), b.size());
}

// Varies the default reply by serial, last address number and port, so each call stands for
// another unit on 192.168.1.x.
Reply receiver(const char* serial, quint8 last, quint16 port)
{
    Reply r;
    r.serial = serial;
    r.ip[3] = last;
    r.port = port;
    return r;
}

TEST(SdrDiscovery, RequestImage)
{
    char buf[64];
    // The buffer is filled with 0x77 beforehand, so any write past the 56-byte request shows up in
    // buf[56].
    memset(buf, 0x77, sizeof buf);
    ASSERT_EQ(CSdrDiscovery::BuildRequest(buf), 56);
    QByteArray expected(56, '\0');
    // The request has the same header as a reply, a little-endian length followed by the 0x5A 0xA5
    // signature, and every other byte is zero.
    expected[0] = char(0x38);  // 56, low byte first
    expected[2] = char(0x5A);
    expected[3] = char(0xA5);
    EXPECT_EQ(QByteArray(buf, 56), expected);
    EXPECT_EQ(quint8(buf[56]), 0x77);  // nothing written beyond the request
}

TEST(SdrDiscovery, LineOfTheExample)
{
    CSdrDiscovery list;
    const auto out = take(list, Reply{});
    ASSERT_TRUE(out.listed);
    // A removedLine of -1 means no earlier line was dropped to make room for this one.
    EXPECT_EQ(out.removedLine, -1);
    EXPECT_EQ(out.text, QString("Halvex   SN=AB123456   IP=192.168.1.10   Port=50000"));
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Model(0), QString("Halvex"));
    EXPECT_EQ(list.Serial(0), QString("AB123456"));
    // Address packs the dotted numbers with the first number in the high byte.
    EXPECT_EQ(list.Address(0), (192u << 24) | (168u << 16) | (1u << 8) | 10u);
    EXPECT_EQ(list.Port(0), 50000);
    EXPECT_FALSE(list.InUse(0));
}

TEST(SdrDiscovery, ModelNames)
{
    // The model must match "Halvex" or "Corvel" exactly: a trailing digit or space, lower case, a
    // shorter prefix, an empty name and a 16-byte name with no terminator are all refused.
    const struct {
        const char* model;
        bool listed;
    } cases[] = {
        {"Halvex", true}, {"Corvel", true}, {"Halvex1", false}, {"Corvel ", false}, {"halvex", false},
        {"Halve", false}, {"", false}, {"HalvexHalvexHalv", false},  // 16 bytes, no terminator
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        CSdrDiscovery list;
        Reply r;
        r.model = c.model;
        EXPECT_EQ(take(list, r).listed, c.listed);
        EXPECT_EQ(list.Count(), c.listed ? 1 : 0);
    }
}

TEST(SdrDiscovery, InUseByStatusBits)
{
    // Only the low two status bits decide the in-use state: 0x04 and 0xFC have both clear, while
    // 0x01, 0x02, 0x03 and 0xFF have at least one set.
    const struct {
        quint8 status;
        bool inUse;
    } cases[] = {{0x00, false}, {0x04, false}, {0xFC, false}, {0x01, true}, {0x02, true}, {0x03, true}, {0xFF, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.status));
        CSdrDiscovery list;
        Reply r;
        r.status = c.status;
        const auto out = take(list, r);
        ASSERT_TRUE(out.listed);
        const QString plain = "Halvex   SN=AB123456   IP=192.168.1.10   Port=50000";
        // An in-use receiver gets the same line with "(In Use) " in front.
        EXPECT_EQ(out.text, c.inUse ? "(In Use) " + plain : plain);
    }
}

TEST(SdrDiscovery, SizesAndSignature)
{
    // Any length from 103 bytes up is taken, including 2048 and 3000, and 102 is refused. Both
    // signature bytes must match, in order.
    const struct {
        const char* name;
        int size;
        quint8 sig0, sig1;
        bool listed;
    } cases[] = {
        {"shortest usable", 103, 0x5A, 0xA5, true},  {"one byte short", 102, 0x5A, 0xA5, false},
        {"header only", 4, 0x5A, 0xA5, false},       {"full read buffer", 2048, 0x5A, 0xA5, true},
        {"beyond the buffer", 3000, 0x5A, 0xA5, true}, {"swapped signature", 103, 0xA5, 0x5A, false},
        {"first byte wrong", 103, 0x5B, 0xA5, false}, {"second byte wrong", 103, 0x5A, 0xA4, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CSdrDiscovery list;
        Reply r;
        r.size = c.size;
        r.sig[0] = c.sig0;
        r.sig[1] = c.sig1;
        EXPECT_EQ(take(list, r).listed, c.listed);
        EXPECT_EQ(list.Count(), c.listed ? 1 : 0);
    }
}

TEST(SdrDiscovery, SameReceiverTwiceLeavesTheLaterReplyLast)
{
    CSdrDiscovery list;
    ASSERT_TRUE(take(list, receiver("AB123456", 10, 50000)).listed);
    const auto out = take(list, receiver("AB123456", 11, 50002));
    ASSERT_TRUE(out.listed);
    // The same serial counts as the same receiver: removedLine names the dropped line (0), and the
    // one remaining record holds the later address and port.
    EXPECT_EQ(out.removedLine, 0);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Port(0), 50002);
    EXPECT_EQ(list.Address(0) & 0xFF, 11u);
}

TEST(SdrDiscovery, RepeatedReplyMovesToTheEnd)
{
    CSdrDiscovery list;
    take(list, receiver("AAAAAAAA", 1, 50001));
    take(list, receiver("BBBBBBBB", 2, 50002));
    take(list, receiver("CCCCCCCC", 3, 50003));
    const auto out = take(list, receiver("AAAAAAAA", 1, 50001));
    EXPECT_EQ(out.removedLine, 0);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Serial(0), QString("BBBBBBBB"));
    EXPECT_EQ(list.Serial(1), QString("CCCCCCCC"));
    EXPECT_EQ(list.Serial(2), QString("AAAAAAAA"));
    // The first line now belongs to B, with B's address and port.
    EXPECT_EQ(list.Address(0), (192u << 24) | (168u << 16) | (1u << 8) | 2u);
    EXPECT_EQ(list.Port(0), 50002);
    // LineText is built from the record now at that index, not kept from the line's first text.
    EXPECT_EQ(list.LineText(0), QString("Halvex   SN=BBBBBBBB   IP=192.168.1.2   Port=50002"));
}

TEST(SdrDiscovery, SerialsCompareWholeTexts)
{
    CSdrDiscovery list;
    // AB12, AB123 and AB1 must stay three separate receivers, which a prefix comparison would
    // merge.
    take(list, receiver("AB12", 1, 1));
    // A longer serial that starts like a listed one is another receiver.
    EXPECT_EQ(take(list, receiver("AB123", 2, 2)).removedLine, -1);
    EXPECT_EQ(take(list, receiver("AB1", 3, 3)).removedLine, -1);
    EXPECT_EQ(list.Count(), 3);
}

TEST(SdrDiscovery, ThirtyThirdReceiverDropped)
{
    CSdrDiscovery list;
    // Serials SN0 to SN31 fill all 32 places.
    for (int i = 0; i < 32; i++) {
        const QByteArray serial = QByteArray("SN") + QByteArray::number(i);
        ASSERT_TRUE(take(list, receiver(serial.constData(), quint8(i), quint16(50000 + i))).listed) << i;
    }
    EXPECT_FALSE(take(list, receiver("SN32", 32, 50032)).listed);
    // A full list takes no reply at all, not even a listed receiver's.
    EXPECT_FALSE(take(list, receiver("SN0", 0, 50000)).listed);
    ASSERT_EQ(list.Count(), 32);
    EXPECT_EQ(list.Serial(31), QString("SN31"));
    EXPECT_EQ(list.Serial(0), QString("SN0"));
    // A new search starts from the first record again.
    list.Clear();
    EXPECT_TRUE(take(list, receiver("SN32", 32, 50032)).listed);
    EXPECT_EQ(list.Count(), 1);
}

TEST(SdrDiscovery, TextFieldsAreBounded)
{
    CSdrDiscovery list;
    Reply r;
    // A 16-byte serial with no terminator must be read as exactly 16 characters, not run on into
    // the address bytes at 37.
    r.serial = "0123456789ABCDEF";  // fills the field, no terminator
    take(list, r);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Serial(0), QString("0123456789ABCDEF"));
    // A serial that looks like a placeholder stays as it is.
    Reply p;
    // If the line were built by filling placeholders one after another, "%3%4" could be replaced
    // by later fields. This checks that it comes out unchanged.
    p.serial = "%3%4";
    EXPECT_EQ(take(list, p).text, QString("Halvex   SN=%3%4   IP=192.168.1.10   Port=50000"));
}

TEST(SdrDiscovery, AddressBytesAndPortLittleEndian)
{
    CSdrDiscovery list;
    Reply r;
    // The octets 0 and 255 test the edge values, and port 0x1234 is 4660, written as 0x34 then
    // 0x12.
    r.ip[0] = 10;
    r.ip[1] = 0;
    r.ip[2] = 255;
    r.ip[3] = 7;
    r.port = 0x1234;
    EXPECT_EQ(take(list, r).text, QString("Halvex   SN=AB123456   IP=10.0.255.7   Port=4660"));
    // 0x0A00FF07 is 10, 0, 255, 7 with the first number in the high byte.
    EXPECT_EQ(list.Address(0), 0x0A00FF07u);
}

}  // namespace
