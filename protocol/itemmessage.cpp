/*
 * Builds and parses item messages in place in the fixed buffer. When writing, the header word
 * doubles as the write cursor: each Add call takes the length field as the next position, stores
 * the byte there and increments the header. When reading, index advances instead, and callers
 * check Has() first. Multi-byte values are little-endian and are built from single bytes.
 */
#include "protocol/itemmessage.h"
#include <cstring>

void ItemMessage::BeginControl(int type, quint16 item)
{
    // The type goes into the top three bits, and the length 4 covers the header and item code, so
    // the first AddU8 writes at offset 4. For example, type 1 and item 0x0020 give the bytes 04 20
    // 20 00.
    SetHeader(quint16((type << 13) + 4));
    buf[2] = quint8(item & 0xFF);
    buf[3] = quint8(item >> 8);
    index = 4;
}

void ItemMessage::BeginData(int type)
{
    SetHeader(quint16((type << 13) + 2));
    index = 2;
}

void ItemMessage::SetLength(int type, int length)
{
    // Any length of 8194 or more is stored as field 0, which Length() reads back as 8194.
    const int field = length >= MAX_MSG_LENGTH ? 0 : length;
    SetHeader(quint16((type << 13) | (field & LENGTH_MASK)));
}

bool ItemMessage::AddU8(quint8 v)
{
    // A length field below 2 means no Begin call has set up the header, or the field encodes the
    // full 8194 bytes; both are rejected.
    const quint16 h = Header();
    const int pos = h & LENGTH_MASK;
    // One more byte would carry into the type bits.
    if (pos >= MAX_HEADER_LENGTH || pos < 2)
        return false;
    buf[pos] = v;
    SetHeader(quint16(h + 1));
    return true;
}

bool ItemMessage::AddU16(quint16 v)
{
    return AddU8(quint8(v & 0xFF)) && AddU8(quint8(v >> 8));
}

bool ItemMessage::AddU32(quint32 v)
{
    return AddU16(quint16(v & 0xFFFF)) && AddU16(quint16(v >> 16));
}

bool ItemMessage::AddFrequency(quint64 hz)
{
    return AddU32(quint32(hz & 0xFFFFFFFFu)) && AddU8(quint8((hz >> 32) & 0xFF));
}

bool ItemMessage::AddBytes(const void* data, int n)
{
    const auto* p = static_cast<const quint8*>(data);
    for (int i = 0; i < n; i++)
        if (!AddU8(p[i]))
            return false;
    return true;
}

bool ItemMessage::AddText(const QByteArray& text)
{
    return AddBytes(text.constData(), text.size()) && AddU8(0);
}

quint16 ItemMessage::ReadU16()
{
    const quint16 v = quint16(buf[index] | (buf[index + 1] << 8));
    index += 2;
    return v;
}

quint32 ItemMessage::ReadU32()
{
    const quint32 v = quint32(buf[index]) | (quint32(buf[index + 1]) << 8) |
                      (quint32(buf[index + 2]) << 16) | (quint32(buf[index + 3]) << 24);
    index += 4;
    return v;
}

quint64 ItemMessage::ReadFrequency()
{
    const quint64 low = ReadU32();
    const quint64 high = ReadU8();
    return low | (high << 32);
}

QByteArray ItemMessage::ReadText()
{
    const int end = Length();
    int start = index;
    int stop = start;
    while (stop < end && buf[stop] != 0)
        stop++;
    // Steps past the zero byte so the next read starts after it; with no zero, index stops at the
    // message end.
    index = quint16(stop < end ? stop + 1 : end);
    return QByteArray(reinterpret_cast<const char*>(buf + start), stop - start);
}
