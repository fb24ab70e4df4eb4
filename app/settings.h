#pragma once
#include "app/extradiosettings.h"
#include <QByteArray>
#include <QHostAddress>
#include <QString>

class QSettings;

// Every operating value that persists between runs, one member per key, named
// by its key. Read once at start and written once at close by the main window.
struct CSettings {
    // group "MainWindow"
    QByteArray state;
    QByteArray geometry;
    bool minstate = false;
    QHostAddress SdrIPAdr;
    quint32 SdrPort = 50001;
    quint16 Port = 50000;
    qint32 sndout = 0;
    qint32 MonitorVolume = 80;
    bool UseSoundMonitor = false;
    bool SoundConnectedOnly = true;
    double NCONullValueI = 0.0;
    double NCONullValueQ = 0.0;
    bool UseNagle = false;
    bool EnableLogFile = false;
    qint64 CenterFrequency = 1000000;
    qint32 FrequencySpan = 1000;
    qint32 FrequencyOffset = 0;
    qint32 RfGain = -30;
    qint32 AgcDecay = 200;
    qint32 AgcThresh = -160;
    qint32 AgcSlope = 0;
    qint32 DemodMode = 6;
    qint32 DigitalMode = 0;
    qint32 LowCut = -3000;
    qint32 HiCut = 3000;
    qint32 SquelchThresh = -160;
    qint32 TcpTimeLimit = 0;
    QString RxPassword;
    QString TxPassword;
    QString SdrDesc;
    QString SdrDescUrl;
    QString SNFilter;
    QString ListServer;
    QString ListServerActionPath;
    QString SdrServerUrl;
    QString Lat;
    QString Lon;
    // group "ExtRadio" (the radio-derived fields are not stored)
    ExtRadioSettings ExtRadio;

    // Reads every key, taking the default for each that is absent.
    void Read(QSettings& store);
    // Writes every key of both groups.
    void Write(QSettings& store) const;

    static constexpr quint32 DEFAULT_SDR_ADDRESS = 3232235876u;  // 192.168.1.100
    static const char* const DEFAULT_TX_PASSWORD;
};
