#pragma once
#include <QtGlobal>
#include <QString>

// Message types. Host-to-target and target-to-host names share a value.
enum MsgType : quint8 {
    MsgSetItem = 0,
    MsgItemResponse = 0,
    MsgRequestItem = 1,
    MsgUnsolicitedItem = 1,
    MsgRequestRange = 2,
    MsgRangeResponse = 2,
    MsgDataItem0 = 4,
    MsgDataItem1 = 5,
    MsgDataItem2 = 6,
    MsgDataItem3 = 7,
};

constexpr int MAX_MSG_LENGTH = 8194;     // header + 8192 payload bytes (length field 0)
constexpr int MAX_HEADER_LENGTH = 8191;  // largest length the 13-bit field can carry
constexpr quint16 LENGTH_MASK = 0x1FFF;

// One framed control-item message, for reading or for writing.
// Wire layout: 16-bit little-endian header (bits 0-12 length, 13-15 type), then
// for a control item the 16-bit item code and its parameters, for a data item
// the payload.
struct ItemMessage {
    quint8 buf[MAX_MSG_LENGTH];
    quint16 index = 0;  // offset of the next parameter byte to read

    quint16 Header() const { return quint16(buf[0] | (buf[1] << 8)); }
    void SetHeader(quint16 h)
    {
        buf[0] = quint8(h & 0xFF);
        buf[1] = quint8(h >> 8);
    }
    int Type() const { return buf[1] >> 5; }
    // Whole message length in bytes; a length field of 0 means 8194.
    int Length() const
    {
        const int field = Header() & LENGTH_MASK;
        return field == 0 ? MAX_MSG_LENGTH : field;
    }
    quint16 Item() const { return quint16(buf[2] | (buf[3] << 8)); }

    // --- writing ---
    void BeginControl(int type, quint16 item);
    void BeginData(int type);
    // Stores a final length in one step (8194 is encoded as 0), keeping the type.
    void SetLength(int type, int length);
    // Appending advances the header word itself: the length field is the write
    // position. A full message (length 8191) takes no more bytes; returns false.
    bool AddU8(quint8 v);
    bool AddU16(quint16 v);
    bool AddU32(quint32 v);
    bool AddFrequency(quint64 hz);  // 40 bits, low 32 first
    bool AddBytes(const void* data, int n);
    bool AddText(const QByteArray& text);  // text plus its zero byte

    // --- reading, from index (4 for a control item) ---
    // True when n more bytes lie inside the message: a short answer is then
    // ignored instead of being read past its end.
    bool Has(int n) const { return index + n <= Length(); }
    quint8 ReadU8() { return buf[index++]; }
    quint16 ReadU16();
    quint32 ReadU32();
    quint64 ReadFrequency();
    // Text up to its zero byte, or to the end of the message without one.
    QByteArray ReadText();
    // Parameter byte i (0 is the first after the item code).
    quint8 Param(int i) const { return buf[4 + i]; }
    int ParamCount() const { return Length() - 4; }
};
