#include "protocol/itemmessage.h"
#include <gtest/gtest.h>
#include <QByteArray>

namespace {

QByteArray bytes(const ItemMessage& m) { return QByteArray(reinterpret_cast<const char*>(m.buf), m.Length()); }

TEST(ItemMessage, AppendingFrequencyAdvancesHeaderToTen)
{
    ItemMessage m;
    m.BeginControl(MsgSetItem, 0x0020);
    EXPECT_EQ(m.Header(), 0x0004);
    m.AddU8(0);
    m.AddFrequency(10700000);
    EXPECT_EQ(m.Header(), 0x000A);
    EXPECT_EQ(bytes(m), QByteArray::fromHex("0A 00 20 00 00 E0 44 A3 00 00"));
}
}
