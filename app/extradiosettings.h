#pragma once
#include <QString>
#include <QtGlobal>

// The external radio record exchanged by value between the main window, the
// external radio dialog and the radio controller.
struct ExtRadioSettings {
    qint32 ExtRadioIndex = 0;  // row of the radio table; 0 is "None"
    quint8 IcomAdr = 0;        // Icom CI-V address
    quint32 FreqMin = 0;       // Hz, from the selected radio
    quint32 FreqMax = 0;       // Hz, from the selected radio
    quint32 IfFrequency = 0;   // Hz; the receiver is tuned here while a radio is selected
    bool IfInverted = false;   // the radio's IF spectrum is reversed
    QString PortName;          // serial port; "Tarnix" is the receiver's own port
    qint32 PortRate = 0;       // baud
    qint32 DataBits = 0;       // QSerialPort::DataBits
    qint32 Parity = 0;         // QSerialPort::Parity
    qint32 StopBits = 0;       // QSerialPort::StopBits
    qint32 FlowControl = 0;    // QSerialPort::FlowControl
};
