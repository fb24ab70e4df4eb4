#pragma once

#include <QAudioDeviceInfo>
#include <QAudioFormat>
#include <QList>
#include <QStringList>
#include <atomic>

#include "dsp/cplxsample.h"
#include "protocol/threadwrapper.h"

class QAudioOutput;
class QIODevice;

// Local sound output: 48000 Hz, 16-bit, stereo on a sound card, fed from a
// ring of 30000 frames that absorbs the difference between the processing
// clock and the card's clock. The ring starts half full (priming plays
// silence until it holds more than 15000 frames) and is put back to half full
// when it runs empty (underflow: up to 15000 older frames are replayed) or
// full (overflow: 15000 unplayed frames are dropped).
//
// The QAudioOutput lives in this object's thread, started and stopped through
// StartSig/StopSig. The processing worker writes with PutOutputData from its
// thread and reads the output's state through OutputState(), a copy kept by
// the sound thread, so it never touches the QAudioOutput itself.
class CSoundOut : public CThreadWrapper
{
    Q_OBJECT
public:
    static constexpr int kRingFrames = 30000;      // 625 ms
    static constexpr int kWorkingPoint = 15000;    // 312.5 ms
    static constexpr int kTransferBytes = 30000;   // one write to the card
    static constexpr int kNoOutput = -1;           // OutputState() without an output

    CSoundOut();
    ~CSoundOut() override;

    // The output devices in the order that StartSig's index selects.
    static QList<QAudioDeviceInfo> OutputDevices();
    static QStringList OutputDeviceNames();
    // Bytes to write for a bytesFree() value: at most one transfer buffer,
    // whole frames only, 0 when nothing is free.
    static int WriteSize(int bytesFree);

    // Any thread, under m_Mutex. Appends count frames: left = re, right = im,
    // times the volume, or times 1 with fullScale (transmit I/Q); truncated
    // toward zero and limited to the 16-bit range.
    void PutOutputData(bool fullScale, int count, const CplxSample* samples);
    // Empties the ring and starts priming again.
    void ResetOutputRing();
    // 0: silent; 1..99: -50..0 dB in steps of about 0.51 dB; others: unchanged.
    void SetVolume(int v);

    // Takes frames for the card into dst (2 int16 per frame): silence while
    // priming, else the ring with underflow re-centring. Returns frames.
    int TakeFrames(int frames, qint16* dst);

    // QAudio::State of the output, or kNoOutput; readable from any thread.
    int OutputState() const { return m_State.load(); }
    bool IsActive() const;

    // Inspection (ring values under m_Mutex).
    bool IsReady() const { return m_Ready.load(); }
    int FillLevel();
    int ReadIndex();
    int WriteIndex();
    bool IsPriming();
    double Volume();
    double AverageFill();
    int Drift();
    QString DeviceName();
    // Copies count frames from ring position first on (wrapping), unplayed or not.
    void PeekFrames(int first, int count, qint16* dst);
    qint64 BytesWritten() const { return m_BytesWritten.load(); }
    qint64 ProcessedUSecs() const { return m_ProcessedUSecs.load(); }
    int NotifyCount() const { return m_NotifyCount.load(); }

signals:
    void StartSig(int OutDevIndx);
    void StopSig();

public slots:
    void StartSlot(int OutDevIndx);
    void StopSlot();
    void GetNewData();
    void ThreadInit() override;
    void ThreadExit() override;

private:
    void ClearRing();      // with m_Mutex held
    void SetState(int state) { m_State.store(state); }

    // devices (sound thread)
    QList<QAudioDeviceInfo> m_Devices;
    QAudioDeviceInfo m_Device;
    QAudioFormat m_Format;
    QAudioOutput* m_pAudioOutput = nullptr;     // child of this object
    QIODevice* m_pOutputDevice = nullptr;       // from QAudioOutput::start()
    QString m_DeviceName;                       // under m_Mutex

    // ring (under m_Mutex)
    bool m_Priming = true;
    int m_WriteIndex = 0;       // frames, 0..29999
    int m_ReadIndex = 0;        // frames, 0..29999
    int m_FramesRead = 0;       // frames played since the last drift check
    int m_FillLevel = 0;        // frames held
    int m_Drift = 0;            // diagnostic
    double m_Volume = 1.0;      // monitor gain
    double m_AverageFill = 0.0; // frames, smoothed
    qint16 m_Ring[2 * kRingFrames];
    qint16 m_Transfer[kTransferBytes / 2];

    // shared with other threads without the lock
    std::atomic<int> m_State{kNoOutput};
    std::atomic<bool> m_Ready{false};
    std::atomic<qint64> m_BytesWritten{0};
    std::atomic<qint64> m_ProcessedUSecs{0};
    std::atomic<int> m_NotifyCount{0};
};
