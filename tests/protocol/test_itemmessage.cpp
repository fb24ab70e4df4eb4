/*
 * Checks the byte layout of item messages built by appending parameters. It covers complete images
 * of the messages the receiver link sends, how the header packs type and length, where appending
 * stops, little-endian parameter reads and zero-terminated text. Builders start with BeginControl
 * or BeginData and then add parameters. Readers set index to 4, just past a control message's
 * leading bytes, and each read moves index forward.
 */
#include "protocol/itemmessage.h"
#include "protocol/items.h"
#include <gtest/gtest.h>
#include <QByteArray>
#include <functional>

namespace {

// Only the first Length() bytes of buf belong to the message.
QByteArray bytes(const ItemMessage& m) { return QByteArray(reinterpret_cast<const char*>(m.buf), m.Length()); }

// A name for SCOPED_TRACE, the calls that build the message, and its expected image as spaced hex.
struct ImageCase {
    const char* name;
    std::function<void(ItemMessage&)> build;
    const char* hex;
};

// Every message the receiver link sends, built by appending as the link does.
const ImageCase kImages[] = {
    {"target name", [](ItemMessage& m) { m.BeginControl(MsgRequestItem, ItemTargetName); }, "04 20 01 00"},
    {"serial number", [](ItemMessage& m) { m.BeginControl(MsgRequestItem, ItemSerialNumber); }, "04 20 02 00"},
    {"ident16", [](ItemMessage& m) { m.BeginControl(MsgRequestItem, ItemIdent16); }, "04 20 03 00"},
    {"ident16 set 1", [](ItemMessage& m) { m.BeginControl(MsgRequestItem, ItemIdent16Set); m.AddU8(1); }, "05 20 04 00 01"},
    {"status", [](ItemMessage& m) { m.BeginControl(MsgRequestItem, ItemStatus); }, "04 20 05 00"},
    {"ident32", [](ItemMessage& m) { m.BeginControl(MsgRequestItem, ItemIdent32); }, "04 20 09 00"},
    {"frequency range", [](ItemMessage& m) { m.BeginControl(MsgRequestRange, ItemFrequency); }, "04 40 20 00"},
    {"a/d rate", [](ItemMessage& m) { m.BeginControl(MsgRequestItem, ItemAdSampleRate); m.AddU8(2); }, "05 20 B0 00 02"},
    {"run", [](ItemMessage& m) { m.BeginControl(MsgSetItem, ItemRunState); m.AddU8(0x81); m.AddU8(2); m.AddU8(0x80); m.AddU8(1); },
     "08 00 18 00 81 02 80 01"},
    {"stop", [](ItemMessage& m) { m.BeginControl(MsgSetItem, ItemRunState); m.AddU8(0x81); m.AddU8(1); m.AddU8(0x80); m.AddU8(1); },
     "08 00 18 00 81 01 80 01"},
    {"frequency 10.7 MHz", [](ItemMessage& m) { m.BeginControl(MsgSetItem, ItemFrequency); m.AddU8(0); m.AddFrequency(10700000); },
     "0A 00 20 00 00 E0 44 A3 00 00"},
    {"rf gain -10", [](ItemMessage& m) { m.BeginControl(MsgSetItem, ItemRfGain); m.AddU8(0); m.AddU8(quint8(qint8(-10))); }, "06 00 38 00 00 F6"},
    {"iq rate 240000", [](ItemMessage& m) { m.BeginControl(MsgSetItem, ItemIqSampleRate); m.AddU8(0); m.AddU32(240000); },
     "09 00 B8 00 00 80 A9 03 00"},
    {"serial setup 9600 8N1",
     [](ItemMessage& m) {
         // Six setup bytes, then the baud rate as 32 bits. This is the same image row 2 with no
         // parity sends in the external-radio tests.
         m.BeginControl(MsgSetItem, ItemSerialPortSetup);
         for (quint8 b : {0, 2, 8, 0, 1, 0})
             m.AddU8(b);
         m.AddU32(9600);
     },
     "0E 00 00 02 00 02 08 00 01 00 80 25 00 00"},
    {"serial close", [](ItemMessage& m) { m.BeginControl(MsgSetItem, ItemSerialPortClose); m.AddU8(0); }, "05 00 01 02 00"},
    {"serial data 14 bytes", [](ItemMessage& m) { m.BeginData(SerialPortData); m.AddBytes("0123456789ABCD", 14); },
     "10 C0 30 31 32 33 34 35 36 37 38 39 41 42 43 44"},
    {"frequency above 32 bits", [](ItemMessage& m) { m.BeginControl(MsgSetItem, ItemFrequency); m.AddU8(0); m.AddFrequency(0x1234567890ull); },
     "0A 00 20 00 00 90 78 56 34 12"},
};

TEST(ItemMessage, ByteImagesOfTheReceiverLink)
{
    // Each case builds into a fresh message, so nothing carries over between images.
    for (const auto& c : kImages) {
        SCOPED_TRACE(c.name);
        ItemMessage m;
        c.build(m);
        EXPECT_EQ(bytes(m).toHex(' '), QByteArray::fromHex(c.hex).toHex(' '));
    }
}

TEST(ItemMessage, HeaderCarriesTypeAndLength)
{
    ItemMessage m;
    // A control message is four bytes long before any parameter is added.
    m.BeginControl(MsgRangeResponse, ItemFrequency);
    EXPECT_EQ(m.Type(), 2);
    EXPECT_EQ(m.Length(), 4);
    EXPECT_EQ(m.Item(), ItemFrequency);
    // The largest length does not fit the header's length field. Length() reads the stored 0 back
    // as MAX_MSG_LENGTH, and the type is kept.
    m.SetLength(MsgDataItem0, MAX_MSG_LENGTH);
    EXPECT_EQ(m.Header() & LENGTH_MASK, 0);  // 8194 is written as length 0
    EXPECT_EQ(m.Length(), MAX_MSG_LENGTH);
    EXPECT_EQ(m.Type(), MsgDataItem0);
}

TEST(ItemMessage, AppendingStopsBeforeTheLengthCarriesIntoTheType)
{
    ItemMessage m;
    m.BeginData(MsgDataItem1);
    int added = 0;
    // AddU8 returns false once another byte would pass MAX_HEADER_LENGTH. A data message starts
    // with two bytes, so exactly MAX_HEADER_LENGTH - 2 additions succeed.
    while (m.AddU8(quint8(added)))
        added++;
    EXPECT_EQ(added, MAX_HEADER_LENGTH - 2);
    EXPECT_EQ(m.Type(), MsgDataItem1);
    EXPECT_EQ(m.Length(), MAX_HEADER_LENGTH);
}

TEST(ItemMessage, ReadsParametersLittleEndian)
{
    ItemMessage m;
    m.BeginControl(MsgItemResponse, ItemFrequency);
    m.AddU8(7);
    m.AddU16(0xBEEF);
    m.AddU32(0xDEADBEEF);
    m.AddFrequency(0xAB12345678ull);
    m.index = 4;
    // The parameters take 1 + 2 + 4 + 5 = 12 bytes after index 4. Has(n) is true only while n
    // bytes remain, and index ends at 4 + 12 = 16.
    EXPECT_TRUE(m.Has(12));
    EXPECT_FALSE(m.Has(13));
    EXPECT_EQ(m.ReadU8(), 7);
    EXPECT_EQ(m.ReadU16(), 0xBEEF);
    EXPECT_EQ(m.ReadU32(), 0xDEADBEEFu);
    EXPECT_EQ(m.ReadFrequency(), 0xAB12345678ull);
    EXPECT_EQ(m.index, 16);
}

TEST(ItemMessage, TextEndsAtZeroByteOrAtEndOfMessage)
{
    ItemMessage m;
    m.BeginControl(MsgItemResponse, ItemTargetName);
    m.AddText("Halvex");
    m.AddBytes("XY", 2);
    m.index = 4;
    // ReadText stops at a zero byte and moves past it. The next text has no zero byte and runs to
    // Length(), and a read at the end returns an empty array.
    EXPECT_EQ(m.ReadText(), QByteArray("Halvex"));
    EXPECT_EQ(m.ReadText(), QByteArray("XY"));  // no zero byte: ends with the message
    EXPECT_EQ(m.index, m.Length());
    EXPECT_EQ(m.ReadText(), QByteArray());
}

} // namespace
