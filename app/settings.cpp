/*
 * Maps CSettings members to QSettings keys of the same names, in two groups, "MainWindow" and
 * "ExtRadio". Read takes a per-key default when a key is absent; Write stores every persisted key
 * unconditionally and never removes any. The caller opens the store and syncs it.
 */
#include "app/settings.h"
#include <QSettings>

// Used by Read only when no TxPassword key exists.
const char* const CSettings::DEFAULT_TX_PASSWORD = "kitemulb";

void CSettings::Read(QSettings& store)
{
    store.beginGroup("MainWindow");
    // When the key is absent the arrays stay empty, and the main window's restore calls have
    // nothing to apply.
    state = store.value("state", QByteArray()).toByteArray();
    geometry = store.value("geometry", QByteArray()).toByteArray();
    minstate = store.value("minstate", false).toBool();
    // Stored as the integer form of an IPv4 address and rebuilt from it here.
    SdrIPAdr = QHostAddress(quint32(store.value("SdrIPAdr", DEFAULT_SDR_ADDRESS).toInt()));
    SdrPort = store.value("SdrPort", 50001).toUInt();
    // For example, a stored 65537 reads back as port 1.
    Port = quint16(store.value("Port", 50000).toUInt());  // low 16 bits only
    sndout = store.value("sndout", 0).toInt();
    MonitorVolume = store.value("MonitorVolume", 80).toInt();
    UseSoundMonitor = store.value("UseSoundMonitor", false).toBool();
    SoundConnectedOnly = store.value("SoundConnectedOnly", true).toBool();
    NCONullValueI = store.value("NCONullValueI", 0.0).toDouble();
    NCONullValueQ = store.value("NCONullValueQ", 0.0).toDouble();
    UseNagle = store.value("UseNagle", false).toBool();
    EnableLogFile = store.value("EnableLogFile", false).toBool();
    CenterFrequency = store.value("CenterFrequency", qint64(1000000)).toLongLong();
    FrequencySpan = store.value("FrequencySpan", 1000).toInt();
    FrequencyOffset = store.value("FrequencyOffset", 0).toInt();
    RfGain = store.value("RfGain", -30).toInt();
    AgcDecay = store.value("AgcDecay", 200).toInt();
    AgcThresh = store.value("AgcThresh", -160).toInt();
    AgcSlope = store.value("AgcSlope", 0).toInt();
    DemodMode = store.value("DemodMode", 6).toInt();
    DigitalMode = store.value("DigitalMode", 0).toInt();
    LowCut = store.value("LowCut", -3000).toInt();
    HiCut = store.value("HiCut", 3000).toInt();
    SquelchThresh = store.value("SquelchThresh", -160).toInt();
    TcpTimeLimit = store.value("TcpTimeLimit", 0).toInt();
    // An empty receive password is the default when the key is absent.
    RxPassword = store.value("RxPassword", "").toString();
    TxPassword = store.value("TxPassword", DEFAULT_TX_PASSWORD).toString();
    SdrDesc = store.value("SdrDesc", "Default Server").toString();
    SdrDescUrl = store.value("SdrDescUrl", "").toString();
    SNFilter = store.value("SNFilter", "").toString();
    // Empty: nothing is announced until the operator names a list server.
    ListServer = store.value("ListServer", "").toString();
    ListServerActionPath = store.value("ListServerActionPath", "/cgi-bin/putentry.py").toString();
    SdrServerUrl = store.value("SdrServerUrl", "").toString();
    // Latitude and longitude stay text and are passed to the server as written.
    Lat = store.value("Lat", "0.0").toString();
    Lon = store.value("Lon", "-180.0").toString();
    store.endGroup();

    store.beginGroup("ExtRadio");
    ExtRadio.ExtRadioIndex = store.value("ExtRadioIndex", 0).toInt();
    ExtRadio.PortName = store.value("PortName", "COM1").toString();
    ExtRadio.PortRate = store.value("PortRate", 9600).toInt();
    ExtRadio.DataBits = store.value("DataBits", 8).toInt();
    ExtRadio.Parity = store.value("Parity", 0).toInt();
    ExtRadio.StopBits = store.value("StopBits", 1).toInt();
    ExtRadio.FlowControl = store.value("FlowControl", 0).toInt();
    // For example, a stored 300 reads back as 44.
    ExtRadio.IcomAdr = quint8(store.value("IcomAdr", 74).toInt());  // low 8 bits only
    store.endGroup();
}

void CSettings::Write(QSettings& store) const
{
    store.beginGroup("MainWindow");
    store.setValue("state", state);
    store.setValue("geometry", geometry);
    store.setValue("minstate", minstate);
    // QHostAddress gives 0 for an address that is not IPv4, so such an address is stored as 0.
    store.setValue("SdrIPAdr", quint32(SdrIPAdr.toIPv4Address()));
    store.setValue("SdrPort", uint(SdrPort));
    store.setValue("Port", int(Port));
    store.setValue("sndout", sndout);
    store.setValue("MonitorVolume", MonitorVolume);
    store.setValue("UseSoundMonitor", UseSoundMonitor);
    store.setValue("SoundConnectedOnly", SoundConnectedOnly);
    store.setValue("NCONullValueI", NCONullValueI);
    store.setValue("NCONullValueQ", NCONullValueQ);
    store.setValue("UseNagle", UseNagle);
    store.setValue("EnableLogFile", EnableLogFile);
    store.setValue("CenterFrequency", CenterFrequency);
    store.setValue("FrequencySpan", FrequencySpan);
    store.setValue("FrequencyOffset", FrequencyOffset);
    store.setValue("RfGain", RfGain);
    store.setValue("AgcDecay", AgcDecay);
    store.setValue("AgcThresh", AgcThresh);
    store.setValue("AgcSlope", AgcSlope);
    store.setValue("DemodMode", DemodMode);
    store.setValue("DigitalMode", DigitalMode);
    store.setValue("LowCut", LowCut);
    store.setValue("HiCut", HiCut);
    store.setValue("SquelchThresh", SquelchThresh);
    store.setValue("TcpTimeLimit", TcpTimeLimit);
    store.setValue("RxPassword", RxPassword);
    store.setValue("TxPassword", TxPassword);
    store.setValue("SdrDesc", SdrDesc);
    store.setValue("SdrDescUrl", SdrDescUrl);
    store.setValue("SNFilter", SNFilter);
    store.setValue("ListServer", ListServer);
    store.setValue("ListServerActionPath", ListServerActionPath);
    store.setValue("SdrServerUrl", SdrServerUrl);
    store.setValue("Lat", Lat);
    store.setValue("Lon", Lon);
    store.endGroup();

    // FreqMin, FreqMax, IfFrequency and IfInverted are neither written nor read, so Read leaves
    // them at whatever values the struct already holds.
    store.beginGroup("ExtRadio");
    store.setValue("ExtRadioIndex", ExtRadio.ExtRadioIndex);
    store.setValue("PortName", ExtRadio.PortName);
    store.setValue("PortRate", ExtRadio.PortRate);
    store.setValue("Parity", ExtRadio.Parity);
    store.setValue("DataBits", ExtRadio.DataBits);
    store.setValue("StopBits", ExtRadio.StopBits);
    store.setValue("FlowControl", ExtRadio.FlowControl);
    store.setValue("IcomAdr", int(ExtRadio.IcomAdr));
    store.endGroup();
}
