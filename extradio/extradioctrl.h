#pragma once
#include "app/extradiosettings.h"
#include <QObject>
#include <atomic>

class CHalvex;

// Makes an external radio follow the receiver's tuning. This build knows only
// "None": no radio is ever selected, so the receiver is tuned directly and its
// spectrum is never inverted.
class CExtRadioCtrl : public QObject
{
public:
    explicit CExtRadioCtrl(CHalvex* halvex);

    void Configure(const ExtRadioSettings& s);
    void OpenPort() {}
    void ClosePort() {}
    void SetRadioFrequency(qint64) {}

    bool IsSelected() const { return false; }
    quint32 FreqMin() const { return m_Settings.FreqMin; }
    quint32 FreqMax() const { return m_Settings.FreqMax; }
    quint32 IfFrequency() const { return m_Settings.IfFrequency; }
    // Read by the datagram handler on the UDP thread.
    bool IsInverted() const { return m_Inverted.load(std::memory_order_relaxed); }

private:
    CHalvex* m_pHalvex;
    ExtRadioSettings m_Settings;
    std::atomic<bool> m_Inverted{false};
};
