/*
 * Tests the reader that cuts a byte stream into item messages. However the bytes are split across
 * Feed calls, the same messages come out, and the reader's state shows where in a header or body
 * it stands. The edge lengths are covered: 2 is a header-only message, 0 stands for the largest
 * message, and 1 is dropped. ReadPass drains a device in order across more than one read.
 */
#include "protocol/messagereader.h"
#include <gtest/gtest.h>
#include <QBuffer>
#include <QByteArray>
#include <QVector>

namespace {

// Collects copies of every message handed over.
struct Collector {
    QVector<QByteArray> messages;
    // Copies Length() bytes into a new array, so later checks do not rest on the message passed
    // in.
    void operator()(ItemMessage& m) { messages.append(QByteArray(reinterpret_cast<const char*>(m.buf), m.Length())); }
};

// Four messages back to back, among them a header-only one of length 2.
QByteArray stream()
{
    return QByteArray::fromHex("04 20 01 00"            // request, no parameters
                               "02 80"                  // header only, data item 0
                               "0A 00 20 00 00 E0 44 A3 00 00"
                               "05 20 05 00 20");
}

const QVector<QByteArray> kExpected = {
    QByteArray::fromHex("04 20 01 00"), QByteArray::fromHex("02 80"),
    QByteArray::fromHex("0A 00 20 00 00 E0 44 A3 00 00"), QByteArray::fromHex("05 20 05 00 20")};

void feed(CMessageReader& r, Collector& c, const QByteArray& bytes)
{
    r.Feed(reinterpret_cast<const quint8*>(bytes.constData()), bytes.size(), c);
}

TEST(MessageReader, WholeByteByByteAndEverySplitGiveTheSameMessages)
{
    const QByteArray all = stream();
    {
        CMessageReader r;
        Collector c;
        feed(r, c, all);
        EXPECT_EQ(c.messages, kExpected);
    }
    {
        CMessageReader r;
        Collector c;
        for (char b : all)
            feed(r, c, QByteArray(1, b));
        EXPECT_EQ(c.messages, kExpected);
    }
    // Every split point, including an empty first or second half. After the last message the
    // reader is waiting for a new header.
    for (int split = 0; split <= all.size(); split++) {
        SCOPED_TRACE(split);
        CMessageReader r;
        Collector c;
        feed(r, c, all.left(split));
        feed(r, c, all.mid(split));
        EXPECT_EQ(c.messages, kExpected);
        EXPECT_EQ(r.GetState(), CMessageReader::WaitFirst);
    }
}

TEST(MessageReader, LengthTwoIsHandedOverWithoutConsumingMore)
{
    CMessageReader r;
    Collector c;
    // The message is handed over as soon as its second header byte arrives.
    feed(r, c, QByteArray::fromHex("02 C0 04"));
    ASSERT_EQ(c.messages.size(), 1);
    EXPECT_EQ(c.messages[0], QByteArray::fromHex("02 C0"));
    EXPECT_EQ(r.GetState(), CMessageReader::WaitSecond);  // the 04 starts the next header
}

TEST(MessageReader, LengthZeroCollects8192FurtherBytes)
{
    CMessageReader r;
    Collector c;
    QByteArray msg = QByteArray::fromHex("00 80");
    // Two header bytes plus 8192 body bytes give the full 8194.
    for (int i = 0; i < 8192; i++)
        msg.append(char(i * 7));
    // 8193 bytes leave the last body byte out, so nothing is handed over yet.
    feed(r, c, msg.left(8193));
    EXPECT_TRUE(c.messages.isEmpty());
    feed(r, c, msg.mid(8193) + QByteArray::fromHex("04 20 05 00"));
    ASSERT_EQ(c.messages.size(), 2);
    EXPECT_EQ(c.messages[0], msg);
    EXPECT_EQ(c.messages[1], QByteArray::fromHex("04 20 05 00"));
}

TEST(MessageReader, ResetDiscardsAFragmentOfTheLastConnection)
{
    CMessageReader r;
    Collector c;
    // Five of ten bytes leave the reader mid-body.
    feed(r, c, QByteArray::fromHex("0A 00 20 00 00"));
    EXPECT_EQ(r.GetState(), CMessageReader::Collect);
    r.Reset();
    EXPECT_EQ(r.GetState(), CMessageReader::WaitFirst);
    // Reset clears the count and the expected length too, not only the state.
    EXPECT_EQ(r.Count(), 0);
    EXPECT_EQ(r.Expected(), 0);
    feed(r, c, QByteArray::fromHex("04 20 02 00"));
    ASSERT_EQ(c.messages.size(), 1);
    EXPECT_EQ(c.messages[0], QByteArray::fromHex("04 20 02 00"));
}

TEST(MessageReader, LengthOneHeaderIsDroppedInsteadOfCollectingForever)
{
    CMessageReader r;
    Collector c;
    // A length of 1 is shorter than the two-byte header. Those two bytes are skipped and the next
    // message is read whole.
    feed(r, c, QByteArray::fromHex("01 00 04 20 05 00"));
    ASSERT_EQ(c.messages.size(), 1);
    EXPECT_EQ(c.messages[0], QByteArray::fromHex("04 20 05 00"));
}

TEST(MessageReader, ReadPassDrainsMoreThanOneBufferInOrder)
{
    // 3000 four-byte messages: 12000 bytes, more than one 9999-byte read.
    QByteArray data;
    // Item() reads the two bytes after the header, here the loop index little-endian, so the order
    // of messages can be checked one by one.
    for (int i = 0; i < 3000; i++) {
        data.append(QByteArray::fromHex("04 20"));
        data.append(char(i & 0xFF));
        data.append(char(i >> 8));
    }
    QBuffer device(&data);
    device.open(QIODevice::ReadOnly);
    CMessageReader r;
    int count = 0;
    bool inOrder = true;
    r.ReadPass(device, [&](ItemMessage& m) {
        inOrder = inOrder && m.Item() == count;
        count++;
    });
    EXPECT_EQ(count, 3000);
    EXPECT_TRUE(inOrder);
}

} // namespace
