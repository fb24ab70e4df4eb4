#include "server/netinterface.h"

CNetInterface::CNetInterface(CDataProcess* dataProcess, CHalvex* halvex)
    : QObject(nullptr)
    , m_pDataProcess(dataProcess)
    , m_pHalvex(halvex)
{
}

CNetInterface::~CNetInterface() = default;

// Nothing is sent until a client runs the receiver.
void CNetInterface::PutAudio(const qint16*, int, bool) {}
void CNetInterface::PutIq(const CplxSample*, int, bool) {}
void CNetInterface::PutSpectrumLine(const quint8*, int) {}
void CNetInterface::PutPskChar(quint8) {}
void CNetInterface::SendPassbandLevel(double) {}
