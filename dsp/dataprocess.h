#pragma once
#include "dsp/cplxsample.h"
#include "dsp/pskcharsink.h"
#include "protocol/threadwrapper.h"
#include <atomic>

class CAgc;
class CAmDetector;
class CDecimate;
class CFastFIR;
class CFft;
class CFirFilter;
class CFmDetector;
class CFractResampler;
class CHalvex;
class CLevelMeter;
class CModulator;
class CNetInterface;
class CPskDemod;
class CSoundOut;
class CSsbDetector;
class CSyncAmDetector;
class CWAmDemod;
class CWFmDemod;
class QTimer;

// Demodulation modes.
enum DemodMode { LSB = 0, USB, DSB, CWL, CWU, FM, AM, SAM, WFM, WAM, PSK, RAW };

// The receive path's worker: collects the receiver's I/Q into a ring of three
// blocks on the UDP thread and runs each block through decimation, channel
// filter, level meter and squelch, AGC, detector and resampler on its own
// thread. The audio (or, in RAW, 16000 Hz I/Q) goes to the client sender and
// to the local monitor; a timer turns the averaged input spectrum into lines
// for the client.
//
// One mutex (m_Mutex) guards every setting and DSP object. A block holds it
// from decimation to the client hand-off, so no setting changes halfway
// through a block; setters called from the GUI thread wait for it.
class CDataProcess : public CThreadWrapper, public CPskCharSink
{
    Q_OBJECT
public:
    static constexpr int MAX_BUF_SIZE = 16384;   // complex samples per ring block
    static constexpr int SPEC_FFT_SIZE = 2048;   // spectrum transform
    static constexpr int MAX_SPEC_POINTS = 8192; // longest spectrum line

    explicit CDataProcess(CSoundOut* soundOut);
    ~CDataProcess() override;

    void SetHalvex(CHalvex* halvex) { m_pHalvex = halvex; }
    void SetNetInterface(CNetInterface* net) { m_pNetInterface = net; }

    // UDP thread: one datagram's payload of 6-byte I/Q samples (24-bit little
    // endian I then Q); swapIq exchanges I and Q (mirrored spectrum).
    void PutIqData(bool swapIq, const quint8* data, int length);
    // The receiver's answer to an I/Q rate request, Hz. A rate of 0 or above
    // the A/D rate is ignored (the previous rate stays).
    void SetInputRate(unsigned iqRate);
    // Rebuilds rates and blocks for m_IQRate and the mode.
    void ConfigureChain();
    void SetLevelCalibration(float rfGainDb, unsigned freqHz, bool byFrequency);
    void RequestSpanRate(unsigned span);
    // points: 1..8192 (more are limited to 8192; 0 or fewer send no lines).
    void SetSpectrumParams(int span, int points, int minDb, int maxDb, quint8 average, quint8 rate);
    void SetDemodMode(unsigned mode);
    void SetDigitalMode(int mode);
    void SetFilter(int loCut, int hiCut, int offset);
    void SetAgc(int thresh, int slope, int decay);
    // thresh: dB, -160 (always open) .. 0 (closed below 0 dB).
    void SetSquelch(int thresh);
    void SetPtt(bool on);
    void PutTxAudio(int n, const qint16* audio);
    // The transmit modulator's settings, from the client session (GUI thread);
    // ignored while the worker thread has no modulator.
    void SetTxMode(int mode);
    void SetTxTestSignal(int type, int frequency);
    void SetTxEqualizer(qint16 f1, qint8 g1, qint16 f2, qint8 g2, qint16 f3, qint8 g3);
    void SetTxFmSetup(int deviation, int tone);
    void OutputAudio(int n, const qint16* audio);
    void SetVolume(int vol);
    void StartSound(int OutDevIndx);
    void StopSound();
    void ResetOnStart();
    void SendSpectrum();

    // CPskCharSink: a character decoded on the worker thread.
    void SendPskChar(quint8 ch) override;

    // The I/Q rate to ask of the receiver for a spectrum span in a mode.
    static unsigned SpanToIqRate(int mode, unsigned span);

    // Inspection (each takes the mutex).
    bool IsReady();
    float IqRate();
    float ProcRate();
    int BufSize();
    int Mode();
    int Span();
    int FilterOffset();
    int SpecPoints();
    int SpecRate();
    int TimerRate();
    float PskBaud();
    float SpecCalDb();
    float MeterCalDb();
    float Level();
    float SpectrumRate();
    // Ring blocks taken through the whole chain so far.
    int ProcessedBlocks();

    // Written by other threads without the mutex.
    std::atomic<bool> m_AudioHpfOn{false};   // client session: high-pass the audio
    std::atomic<bool> m_LevelRequest{false}; // client session: one pass-band level at the next line
    std::atomic<bool> m_ClientActive{false}; // main window: a client session runs
    std::atomic<bool> m_TxActive{false};     // push-to-talk on

    // dB, latest level with calibration; read by the client sender on the worker thread.
    float m_Level = -120.0f;

signals:
    void GotNewData(int NumInSample);
    void SendTcpDataSig(char* pBuf, int Length);

public slots:
    void ThreadInit() override;
    void ThreadExit() override;
    void ProcNewData(int NumInSample);
    void OnFftTimer();

private:
    // ProcNewData's hand-offs run with the mutex released.
    void UnlockMutex();
    void RelockMutex();

    CSoundOut* m_pSoundOut;
    CNetInterface* m_pNetInterface = nullptr;
    CHalvex* m_pHalvex = nullptr;

    // configuration
    int m_Mode = SAM;
    int m_LowCut = -2500;         // Hz
    int m_HighCut = 2500;         // Hz
    int m_FilterOffset = 0;       // Hz
    int m_SpecMinDb = -100;       // dB at byte 255
    int m_SpecMaxDb = 0;          // dB at byte 0
    int m_SpecAverage = 1;        // frames
    int m_SpecPoints = 10;        // line length
    int m_Span = 1;               // Hz
    int m_SpecRate = 10;          // lines per second, 1..10
    int m_TimerRate = 1;          // lines per second the timer runs at
    int m_SquelchLevel = -160;    // dB
    int m_BufSize = 8192;         // complex samples per ring block
    float m_IQRate = 200000.0f;   // Hz
    float m_ProcRate = 48000.0f;  // Hz
    float m_PskBaud = 31.25f;     // baud
    float m_RfGainDb = 0.0f;      // dB, 0/-10/-20/-30
    float m_SpecCalDb = -8.0f;    // dB
    float m_MeterCalDb = -1.0f;   // dB

    // state
    int m_RingWrite = 0;          // ring block being filled
    int m_RingRead = 0;           // next ring block to process
    int m_InputPos = 0;           // samples in the block being filled
    int m_TxSpecIndex = 0;        // samples in the transmit spectrum buffer
    int m_BlocksDone = 0;         // ring blocks processed
    CplxSample* m_pRing[3];

    // owned objects, created by ThreadInit and deleted by ThreadExit
    QTimer* m_pFftTimer = nullptr;
    CDecimate* m_pDecimate = nullptr;
    CFastFIR* m_pFastFir = nullptr;
    CAgc* m_pAgc = nullptr;
    CFft* m_pSpecFft = nullptr;
    CLevelMeter* m_pLevelMeter = nullptr;
    CSsbDetector* m_pSsbDet = nullptr;
    CSyncAmDetector* m_pSamDet = nullptr;
    CAmDetector* m_pAmDet = nullptr;
    CFmDetector* m_pFmDet = nullptr;
    CWFmDemod* m_pWFmDemod = nullptr;
    CWAmDemod* m_pWAmDemod = nullptr;
    CPskDemod* m_pPskDemod = nullptr;
    CFractResampler* m_pResampler = nullptr;
    CFirFilter* m_pAudioHpf = nullptr;
    CModulator* m_pModulator = nullptr;
    CplxSample* m_pTxSpecBuf = nullptr;   // SPEC_FFT_SIZE

    // work buffers
    CplxSample m_WorkA[MAX_BUF_SIZE];
    CplxSample m_WorkB[MAX_BUF_SIZE];
    float m_DemodAudio[MAX_BUF_SIZE];
    qint16 m_AudioOut[MAX_BUF_SIZE];
    quint8 m_SpecLine[MAX_SPEC_POINTS];
    float* m_pOutFloat;                   // MAX_BUF_SIZE, OutputAudio
    CplxSample* m_pMonitorIn;             // MAX_BUF_SIZE, OutputAudio at 8000 Hz
    CplxSample* m_pOutCplx;               // 6 * MAX_BUF_SIZE, OutputAudio at 48000 Hz
};
