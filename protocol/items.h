#pragma once
#include <QtGlobal>

// Control items of the receiver link (shared with the client link, which uses
// the same codes and layouts for them).
enum ReceiverItem : quint16 {
    ItemTargetName = 0x0001,
    ItemSerialNumber = 0x0002,
    ItemIdent16 = 0x0003,
    ItemIdent16Set = 0x0004,
    ItemStatus = 0x0005,
    ItemIdent32 = 0x0009,
    ItemRunState = 0x0018,
    ItemFrequency = 0x0020,
    ItemRfGain = 0x0038,
    ItemAdSampleRate = 0x00B0,
    ItemIqSampleRate = 0x00B8,
    ItemSerialPortSetup = 0x0200,
    ItemSerialPortClose = 0x0201,
};

// The receiver's serial port bytes travel as data item 2.
constexpr int SerialPortData = 6;  // MsgDataItem2

constexpr quint8 RUNSTATE_RUN = 2;
constexpr quint8 RUNSTATE_STOP = 1;
constexpr quint8 STATUS_AD_OVERLOAD = 0x20;
