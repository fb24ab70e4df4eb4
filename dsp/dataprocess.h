#pragma once
#include "dsp/cplxsample.h"
#include "protocol/threadwrapper.h"
#include <atomic>

class CHalvex;
class CNetInterface;
class CSoundOut;

// Demodulation modes.
enum DemodMode { LSB = 0, USB, DSB, CWL, CWU, FM, AM, SAM, WFM, WAM, PSK, RAW };

// The receive path's worker: collects the receiver's I/Q into a ring of three
// blocks on the UDP thread and processes each block on its own thread. Every
// setter is called from another thread and takes m_Mutex.
class CDataProcess : public CThreadWrapper
{
    Q_OBJECT
public:
    explicit CDataProcess(CSoundOut* soundOut);
    ~CDataProcess() override;

    void SetHalvex(CHalvex* halvex) { m_pHalvex = halvex; }
    void SetNetInterface(CNetInterface* net) { m_pNetInterface = net; }

    void PutIqData(bool swapIq, const quint8* data, int length);
    void SetInputRate(unsigned iqRate);
    void ConfigureChain();
    void SetLevelCalibration(float rfGainDb, unsigned freqHz, bool byFrequency);
    void RequestSpanRate(unsigned span);
    void SetSpectrumParams(int span, int points, int minDb, int maxDb, quint8 average, quint8 rate);
    void SetDemodMode(unsigned mode);
    void SetDigitalMode(int mode);
    void SetFilter(int loCut, int hiCut, int offset);
    void SetAgc(int thresh, int slope, int decay);
    void SetSquelch(int thresh);
    void SetPtt(bool on);
    void SetVolume(int vol);
    void StartSound(int OutDevIndx);
    void StopSound();
    void ResetOnStart();

    // The I/Q rate to ask of the receiver for a spectrum span in a mode.
    static unsigned SpanToIqRate(int mode, unsigned span);

    float IqRate() const { return m_IQRate; }
    int Mode() const { return m_Mode; }
    int Span() const { return m_Span; }

    std::atomic<bool> m_ClientActive{false};

signals:
    void GotNewData(int NumInSample);
    void SendTcpDataSig(char* pBuf, int Length);

public slots:
    void ThreadInit() override;
    void ThreadExit() override;
    void ProcNewData(int NumInSample);

private:
    static constexpr int MAX_BUF_SIZE = 16384;

    CSoundOut* m_pSoundOut;
    CNetInterface* m_pNetInterface = nullptr;
    CHalvex* m_pHalvex = nullptr;

    // configuration
    int m_Mode = SAM;
    int m_DigitalMode = 0;
    int m_LowCut = -2500;
    int m_HighCut = 2500;
    int m_FilterOffset = 0;
    int m_AgcThresh = -160;
    int m_AgcSlope = 0;
    int m_AgcDecay = 200;
    int m_SquelchLevel = -160;
    int m_SpecMinDb = -100;
    int m_SpecMaxDb = 0;
    int m_SpecAverage = 1;
    int m_SpecPoints = 10;
    int m_Span = 1;
    int m_SpecRate = 10;
    int m_BufSize = 8192;
    float m_IQRate = 200000.0f;
    float m_ProcRate = 48000.0f;
    float m_RfGainDb = 0.0f;
    float m_SpecCalDb = -8.0f;
    float m_MeterCalDb = -1.0f;
    bool m_TxActive = false;

    // state
    int m_RingWrite = 0;
    int m_RingRead = 0;
    int m_InputPos = 0;
    CplxSample* m_pRing[3];
};
