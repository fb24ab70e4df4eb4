#pragma once
#include "dsp/cplxsample.h"
#include <QObject>

class CDataProcess;
class CHalvex;

// The client server. The data processing worker hands it every processed block
// through the data-sender entries below (on the worker thread); they are
// virtual so a test can stand in for the client side.
class CNetInterface : public QObject
{
    Q_OBJECT
public:
    CNetInterface(CDataProcess* dataProcess, CHalvex* halvex);
    ~CNetInterface() override;

    // Client data sender, called on the worker thread.
    virtual void PutAudio(const qint16* samples, int n, bool squelched);
    virtual void PutIq(const CplxSample* samples, int n, bool squelched);
    virtual void PutSpectrumLine(const quint8* line, int n);
    virtual void PutPskChar(quint8 ch);
    virtual void SendPassbandLevel(double level);

protected:
    CDataProcess* m_pDataProcess;
    CHalvex* m_pHalvex;
};
