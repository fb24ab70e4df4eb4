#include "extradio/extradioctrl.h"
#include <QDebug>

CExtRadioCtrl::CExtRadioCtrl(CHalvex* halvex)
    : QObject(nullptr)
    , m_pHalvex(halvex)
{
}

void CExtRadioCtrl::Configure(const ExtRadioSettings& s)
{
    m_Settings = s;
    m_Settings.IfInverted = false;
    m_Inverted.store(false, std::memory_order_relaxed);
    qDebug() << "radio=" << m_Settings.ExtRadioIndex << m_Settings.IfInverted;
}
