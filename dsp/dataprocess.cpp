/*
 * Turns packed receiver I/Q into client audio, client I/Q, spectrum lines and monitor sound, and
 * turns client audio into the transmit signal. PutIqData fills a three-block ring and signals
 * ProcNewData, which drains the ring through decimation, channel filter, AGC, a detector per mode
 * and a resampler to 8000 Hz audio or 16000 Hz I/Q. The chain objects exist only between
 * ThreadInit and ThreadExit, and every method that uses them tests the pointers under m_Mutex.
 * ConfigureChain applies the current I/Q rate and mode to all stages.
 */
#include "dsp/dataprocess.h"
#include "audio/soundout.h"
#include "dsp/agc.h"
#include "dsp/amdetector.h"
#include "dsp/decimate.h"
#include "dsp/fastfir.h"
#include "dsp/fft.h"
#include "dsp/firfilter.h"
#include "dsp/fmdetector.h"
#include "dsp/fractresampler.h"
#include "dsp/levelmeter.h"
#include "dsp/interpolate.h"
#include "dsp/modulator.h"
#include "dsp/pskdemod.h"
#include "dsp/ssbdetector.h"
#include "dsp/syncamdetector.h"
#include "dsp/wamdemod.h"
#include "dsp/wfmdemod.h"
#include "protocol/mutexlocker.h"
#include "receiver/halvex.h"
#include "server/netinterface.h"
#include <QDebug>
#include <QTimer>
#include <algorithm>

namespace {

constexpr float AUDIO_RATE = 8000.0f;  // client audio, Hz
constexpr float RAW_RATE = 16000.0f;   // client I/Q in the RAW mode, Hz
constexpr float FM_NOISE_REF = 4000.0f; // centre of the noise band the FM squelch watches, Hz
constexpr int MONITOR_UPSAMPLE = 6;    // 8000 Hz to the sound card's 48000 Hz

// Largest input count whose resampled output (ratio = in rate / out rate)
// still fits a MAX_BUF_SIZE buffer, with room for rounding.
int FitForOutput(int n, float ratio)
{
    // Output count is n / ratio, so at most (MAX_BUF_SIZE - 4) · ratio inputs fit; with ratio 2 a
    // larger n is cut to twice that room, and a smaller n passes unchanged.
    const float room = float(CDataProcess::MAX_BUF_SIZE - 4) * ratio;
    return room < float(n) ? std::max(0, int(room)) : n;
}

} // namespace

// Only the buffers are allocated here, all zeroed; the DSP objects are made in ThreadInit.
CDataProcess::CDataProcess(CSoundOut* soundOut)
    : m_pSoundOut(soundOut)
{
    for (auto& block : m_pRing)
        block = new CplxSample[MAX_BUF_SIZE]();
    m_pOutFloat = new float[MAX_BUF_SIZE]();
    m_pMonitorIn = new CplxSample[MAX_BUF_SIZE]();
    // Six output frames per input sample: the monitor interpolates 8000 Hz audio to 48000 Hz into
    // this buffer.
    m_pOutCplx = new CplxSample[MONITOR_UPSAMPLE * MAX_BUF_SIZE]();
    qDebug() << "CDataProcess constructor";
    StartThread();
}

CDataProcess::~CDataProcess()
{
    ExitThread();
    for (auto& block : m_pRing)
        delete[] block;
    delete[] m_pOutFloat;
    delete[] m_pMonitorIn;
    delete[] m_pOutCplx;
    qDebug() << "CDataProcess destructor";
}

// Paired with RelockMutex, so other threads can take the lock in the middle of a method that holds
// it and the chain is touched again only after relocking.
void CDataProcess::UnlockMutex()
{
    HALVEX_TSAN_RELEASE(&m_Mutex);
    m_Mutex.unlock();
}

void CDataProcess::RelockMutex()
{
    m_Mutex.lock();
    HALVEX_TSAN_ACQUIRE(&m_Mutex);
}

// Resets the ring and mode, then builds every DSP object inside one lock, so IsReady and the
// setters, which test the pointers under the same lock, see either none or all of them.
void CDataProcess::ThreadInit()
{
    m_pThread->setPriority(QThread::HighPriority);
    ResetOnStart();
    {
        CMutexLocker lock(&m_Mutex);
        m_pDecimate = new CDecimate;
        m_pFastFir = new CFastFIR;
        m_pAgc = new CAgc;
        m_pSpecFft = new CFft;
        // Calibration 0 and the receive view hold until ConfigureChain or SetLevelCalibration
        // applies the real offsets.
        m_pSpecFft->Configure(SPEC_FFT_SIZE, 0.0f, false);
        m_pSpecFft->SetAveraging(m_SpecAverage);
        m_pLevelMeter = new CLevelMeter;
        m_pSsbDet = new CSsbDetector;
        m_pSamDet = new CSyncAmDetector;
        m_pAmDet = new CAmDetector;
        m_pFmDet = new CFmDetector;
        // The wide demodulators start from the current I/Q rate; ConfigureChain later sets the
        // rate they work at.
        m_pWFmDemod = new CWFmDemod(m_IQRate);
        m_pWAmDemod = new CWAmDemod(m_IQRate);
        m_pPskDemod = new CPskDemod(this);
        m_pResampler = new CFractResampler;
        m_pResampler->Prepare(65536);
        m_pAudioHpf = new CFirFilter;
        // Audio high-pass at the 8000 Hz client rate; ProcNewData applies it only while
        // m_AudioHpfOn is set.
        m_pAudioHpf->DesignHighPass(0, 1.0f, 30.0f, 250.0f, 200.0f, AUDIO_RATE);
        m_pModulator = new CModulator;
        m_pTxSpecBuf = new CplxSample[SPEC_FFT_SIZE]();
        m_pFftTimer = new QTimer(this);
        // Ticks every 100 ms until OnFftTimer adopts the requested spectrum rate.
        m_pFftTimer->start(100);
        // Connected before the lock is released: a block completed as soon
        // as the objects exist must not signal into the void.
        connect(this, &CDataProcess::GotNewData, this, &CDataProcess::ProcNewData);
        connect(m_pFftTimer, &QTimer::timeout, this, &CDataProcess::OnFftTimer);
    }
}

// Stops the timer and cuts both connections before anything is deleted, then deletes every object
// under the lock and nulls its pointer for the callers' tests.
void CDataProcess::ThreadExit()
{
    if (m_pFftTimer)
        m_pFftTimer->stop();
    disconnect(this, &CDataProcess::GotNewData, this, &CDataProcess::ProcNewData);
    if (m_pFftTimer)
        disconnect(m_pFftTimer, &QTimer::timeout, this, &CDataProcess::OnFftTimer);
    {
        // The UDP thread may still deliver a datagram: it finds the objects gone.
        CMutexLocker lock(&m_Mutex);
        delete m_pFftTimer;
        m_pFftTimer = nullptr;
        delete m_pDecimate;
        m_pDecimate = nullptr;
        delete m_pFastFir;
        m_pFastFir = nullptr;
        delete m_pAgc;
        m_pAgc = nullptr;
        delete m_pSpecFft;
        m_pSpecFft = nullptr;
        delete m_pLevelMeter;
        m_pLevelMeter = nullptr;
        delete m_pSsbDet;
        m_pSsbDet = nullptr;
        delete m_pSamDet;
        m_pSamDet = nullptr;
        delete m_pAmDet;
        m_pAmDet = nullptr;
        delete m_pFmDet;
        m_pFmDet = nullptr;
        delete m_pWFmDemod;
        m_pWFmDemod = nullptr;
        delete m_pWAmDemod;
        m_pWAmDemod = nullptr;
        delete m_pPskDemod;
        m_pPskDemod = nullptr;
        delete m_pResampler;
        m_pResampler = nullptr;
        delete m_pAudioHpf;
        m_pAudioHpf = nullptr;
        delete m_pModulator;
        m_pModulator = nullptr;
        delete[] m_pTxSpecBuf;
        m_pTxSpecBuf = nullptr;
    }
    qDebug() << "DataProcessExit";
}

// Unpacks 6-byte samples (3 bytes I, then 3 bytes Q, least significant byte first) into the block
// being written, continuing at m_InputPos across calls. Each m_BufSize samples complete a block
// and advance the write index; only a call that completed a block feeds the spectrum and signals.
void CDataProcess::PutIqData(bool swapIq, const quint8* data, int length)
{
    CMutexLocker lock(&m_Mutex);
    int lastCompleted = -1;
    CplxSample* block = m_pRing[m_RingWrite];
    int pos = m_InputPos;
    // Trailing bytes that do not make a whole 6-byte sample are ignored.
    for (int i = 0; i + 6 <= length; i += 6) {
        // 24-bit two's complement placed in the top of an int, scaled to 16-bit audio.
        const qint32 iv = qint32(quint32(data[i]) << 8 | quint32(data[i + 1]) << 16 | quint32(data[i + 2]) << 24);
        const qint32 qv = qint32(quint32(data[i + 3]) << 8 | quint32(data[i + 4]) << 16 | quint32(data[i + 5]) << 24);
        // After the shift the value is raw · 256, and dividing by 65536 leaves raw / 256: a 24-bit
        // full scale of 8388607 becomes about 32768.
        const float fi = float(iv) * (1.0f / 65536.0f);
        const float fq = float(qv) * (1.0f / 65536.0f);
        block[pos].re = swapIq ? fq : fi;
        block[pos].im = swapIq ? fi : fq;
        if (++pos >= m_BufSize) {
            pos = 0;
            lastCompleted = m_RingWrite;
            // Three blocks in turn; ProcNewData processes every block from m_RingRead up to this
            // index.
            m_RingWrite = (m_RingWrite + 1) % 3;
            block = m_pRing[m_RingWrite];
        }
    }
    m_InputPos = pos;
    if (lastCompleted < 0)
        return;
    // At most one spectrum per line sent: a result still waiting is kept.
    if (m_pSpecFft && !m_TxActive && !m_pSpecFft->HasNewResult())
        m_pSpecFft->PutSpectrumData(SPEC_FFT_SIZE, m_pRing[lastCompleted]);
    // One block's count is signalled even when this datagram completed more, because the
    // ProcNewData loop drains all completed blocks.
    emit GotNewData(m_BufSize);
}

// For each completed block: decimate, read the level and squelch, filter and AGC (except in the
// wide modes), detect by mode, resample to the client rate, then play on the monitor and send to
// the client. It returns at once once ThreadExit has deleted the chain.
void CDataProcess::ProcNewData(int NumInSample)
{
    CMutexLocker lock(&m_Mutex);
    if (!m_pDecimate)
        return;
    // The count is limited to the ring block size, and a negative count becomes 0.
    const int numIn = std::clamp(NumInSample, 0, int(MAX_BUF_SIZE));
    while (m_RingRead != m_RingWrite) {
        CplxSample* block = m_pRing[m_RingRead];
        // The read index moves on before the lock is dropped later in the loop, so each block is
        // taken only once.
        m_RingRead = (m_RingRead + 1) % 3;
        int n = m_pDecimate->Process(numIn, block, m_WorkA);

        // Level, squelch decision and channel filter.
        bool squelched;
        // Wide modes read the level straight from the decimator output and skip the channel filter
        // and I/Q AGC; WAM applies the AGC to its audio further down.
        if (m_Mode == WFM || m_Mode == WAM) {
            m_pLevelMeter->Process(n, m_WorkA, m_ProcRate);
            m_Level = m_pLevelMeter->GetLevel();
            // The squelch closes when the measured level is below the set level; FM replaces this
            // decision with the detector's own.
            squelched = float(m_SquelchLevel) > m_Level;
        } else {
            n = m_pFastFir->Process(n, m_WorkA, m_WorkB);
            m_pLevelMeter->Process(n, m_WorkB, m_ProcRate);
            m_Level = m_pLevelMeter->GetLevel();
            squelched = float(m_SquelchLevel) > m_Level;
            // The complex AGC needs separate buffers, so it writes back into m_WorkA, which every
            // detector below reads.
            m_pAgc->Process(n, m_WorkB, m_WorkA);
        }

        // Detector and resampler to the client rate.
        int m = 0;
        // Example: a processing rate of 16000 Hz gives ratio 2, so n inputs give about n/2 audio
        // samples.
        const float audioRatio = m_ProcRate / AUDIO_RATE;
        switch (m_Mode) {
        case LSB:
        case USB:
        case DSB:
        case CWL:
        case CWU:
            // The detector output goes through the resampler, so the input is trimmed until the
            // result fits m_AudioOut.
            n = FitForOutput(n, audioRatio);
            m_pSsbDet->Process(n, m_WorkA, m_DemodAudio);
            m = m_pResampler->ResampleReal(n, audioRatio, m_DemodAudio, m_AudioOut, 1.0f);
            break;
        case FM:
            n = FitForOutput(n, audioRatio);
            m_pFmDet->Process(n, FM_NOISE_REF, m_WorkA, m_DemodAudio);
            squelched = m_pFmDet->IsSquelchClosed();
            m = m_pResampler->ResampleReal(n, audioRatio, m_DemodAudio, m_AudioOut, 1.0f);
            break;
        case AM:
            n = FitForOutput(n, audioRatio);
            m_pAmDet->Process(n, m_WorkA, m_DemodAudio);
            m = m_pResampler->ResampleReal(n, audioRatio, m_DemodAudio, m_AudioOut, 1.0f);
            break;
        case SAM:
            n = FitForOutput(n, audioRatio);
            m_pSamDet->Process(n, m_WorkA, m_DemodAudio);
            m = m_pResampler->ResampleReal(n, audioRatio, m_DemodAudio, m_AudioOut, 1.0f);
            break;
        case WFM: {
            const int k = m_pWFmDemod->Process(n, m_WorkA, m_DemodAudio);
            const float ratio = m_pWFmDemod->GetOutputRate() / AUDIO_RATE;
            // The wide demodulators change the rate themselves, so the ratio comes from their
            // output rate and the count they produced, k.
            m = m_pResampler->ResampleReal(FitForOutput(k, ratio), ratio, m_DemodAudio, m_AudioOut, 1.0f);
            break;
        }
        case WAM: {
            const int k = m_pWAmDemod->Process(n, m_WorkA, m_DemodAudio);
            // The real AGC works in place on the detector audio; ConfigureChain set its rate to
            // the WAM output rate.
            m_pAgc->Process(k, m_DemodAudio, m_DemodAudio);
            const float ratio = m_pWAmDemod->GetOutputRate() / AUDIO_RATE;
            m = m_pResampler->ResampleReal(FitForOutput(k, ratio), ratio, m_DemodAudio, m_AudioOut, 1.0f);
            break;
        }
        case PSK:
            n = FitForOutput(n, audioRatio);
            m_pPskDemod->Process(n, m_WorkA, m_DemodAudio);
            m = m_pResampler->ResampleReal(n, audioRatio, m_DemodAudio, m_AudioOut, 1.0f);
            break;
        case RAW:
        default: {
            const float rawRatio = m_ProcRate / RAW_RATE;
            n = FitForOutput(n, rawRatio);
            // The I/Q is resampled in place to 16000 Hz in m_WorkA, which is what RAW sends.
            m = m_pResampler->ResampleComplex(n, rawRatio, m_WorkA, m_WorkA);
            break;
        }
        }

        // In RAW the resampler wrote to m_WorkA, not m_AudioOut, so the m audio samples played are
        // zeroed, just as squelched audio is.
        if ((squelched || m_Mode == RAW) && m > 0)
            std::fill(m_AudioOut, m_AudioOut + m, qint16(0));
        // A block with no output still counts. The lock is released and retaken so waiting threads
        // can run.
        if (m == 0) {
            m_BlocksDone++;
            if (!m_TxActive) {
                UnlockMutex();
                RelockMutex();
            }
            continue;
        }
        if (m_AudioHpfOn)
            m_pAudioHpf->Process(m, m_AudioOut, m_AudioOut);
        // While transmitting the monitor plays only the transmit signal.
        if (!m_TxActive) {
            // OutputAudio takes m_Mutex itself, so it is released around the call.
            UnlockMutex();
            OutputAudio(m, m_AudioOut);
            RelockMutex();
        }
        // RAW sends the m resampled I/Q samples and every other mode sends audio; both carry the
        // squelch flag.
        if (m_pNetInterface) {
            if (m_Mode == RAW)
                m_pNetInterface->PutIq(m_WorkA, m, squelched);
            else
                m_pNetInterface->PutAudio(m_AudioOut, m, squelched);
        }
        m_BlocksDone++;
    }
}

// Each transmit setter forwards under the lock and does nothing while the modulator does not
// exist.
void CDataProcess::SetTxMode(int mode)
{
    CMutexLocker lock(&m_Mutex);
    if (m_pModulator)
        m_pModulator->SetMode(mode);
}

void CDataProcess::SetTxTestSignal(int type, int frequency)
{
    CMutexLocker lock(&m_Mutex);
    if (m_pModulator)
        m_pModulator->SetTestSignal(type, frequency);
}

void CDataProcess::SetTxEqualizer(qint16 f1, qint8 g1, qint16 f2, qint8 g2, qint16 f3, qint8 g3)
{
    CMutexLocker lock(&m_Mutex);
    if (m_pModulator)
        m_pModulator->SetEqualizer(f1, g1, f2, g2, f3, g3);
}

void CDataProcess::SetTxFmSetup(int deviation, int tone)
{
    CMutexLocker lock(&m_Mutex);
    if (m_pModulator)
        m_pModulator->SetFmSetup(deviation, tone);
}

// Client audio uses the same OutputAudio path; with PTT off that path only plays it on the
// monitor.
void CDataProcess::PutTxAudio(int n, const qint16* audio)
{
    if (n != 0)
        OutputAudio(n, audio);
}

// Scales 16-bit audio to ±1. Outside transmit it equalises the audio and interpolates it into
// stereo monitor frames. In transmit it adds the test source, then equalises, modulates and
// shifts, and feeds the transmit spectrum. The result k goes to the sound output.
void CDataProcess::OutputAudio(int n, const qint16* audio)
{
    if (n <= 0)
        return;
    CMutexLocker lock(&m_Mutex);
    if (!m_pModulator)
        return;
    // Samples beyond MAX_BUF_SIZE are dropped.
    n = std::min(n, int(MAX_BUF_SIZE));
    float* f = m_pOutFloat;
    for (int i = 0; i < n; i++)
        f[i] = float(audio[i]) / 32767.0f;
    int k;
    if (!m_TxActive) {
        // Monitor: equalised audio on both channels, 8000 to 48000 Hz.
        m_pModulator->Equalize(n, f, f);
        for (int i = 0; i < n; i++) {
            const float v = f[i] * 32767.0f;
            // Both channels get the same sample, back on the 16-bit scale.
            m_pMonitorIn[i] = {v, v};
        }
        k = m_pModulator->Interpolator()->Process(n, m_pMonitorIn, m_pOutCplx);
    } else {
        m_pModulator->TestSource(n, f);
        m_pModulator->Equalize(n, f, f);
        k = m_pModulator->Modulate(n, f, m_pOutCplx);
        m_pModulator->Shift(k, m_pOutCplx);
        for (int i = 0; i < k; i++) {
            // Transmit frames fill a SPEC_FFT_SIZE buffer across calls, and each time it fills the
            // spectrum gets one frame. m_pSpecFft exists whenever m_pModulator does, since both
            // are made and deleted together.
            m_pTxSpecBuf[m_TxSpecIndex++] = m_pOutCplx[i];
            if (m_TxSpecIndex >= SPEC_FFT_SIZE) {
                m_TxSpecIndex = 0;
                m_pSpecFft->PutSpectrumData(SPEC_FFT_SIZE, m_pTxSpecBuf);
            }
        }
    }
    // Without a playing output the samples are dropped. The output's state is
    // the sound thread's copy: the QAudioOutput itself is never touched here.
    if (m_pSoundOut && m_pSoundOut->IsActive())
        m_pSoundOut->PutOutputData(m_TxActive, k, m_pOutCplx);
}

// Picks up a changed spectrum rate as the timer interval; rates are 1..10 per second, so rate 4
// gives 250 ms. A line is sent only when a result is ready and a client is active.
void CDataProcess::OnFftTimer()
{
    int newRate = 0;
    {
        CMutexLocker lock(&m_Mutex);
        if (m_SpecRate != m_TimerRate) {
            m_TimerRate = m_SpecRate;
            newRate = m_SpecRate;
        }
    }
    if (newRate > 0 && m_pFftTimer)
        m_pFftTimer->setInterval(1000 / newRate);
    if (m_pSpecFft && m_pSpecFft->HasNewResult() && m_ClientActive)
        SendSpectrum();
}

// The line covers m_Span centred on the filter offset: offset 1000 and span 20000 give
// -9000..11000.
void CDataProcess::SendSpectrum()
{
    CMutexLocker lock(&m_Mutex);
    if (!m_pSpecFft)
        return;
    const int lo = m_FilterOffset - m_Span / 2;
    const int hi = m_FilterOffset + m_Span / 2;
    // The flag is read and cleared in one step, so a pending request is answered once.
    if (m_LevelRequest.exchange(false)) {
        const double level = m_pSpecFft->GetPassbandLevel(lo, hi);
        if (m_pNetInterface)
            m_pNetInterface->SendPassbandLevel(level);
    }
    // A line of no points is never sent.
    if (m_SpecPoints <= 0)
        return;
    m_pSpecFft->GetSpectrumLine(m_SpecPoints, float(m_SpecMaxDb), float(m_SpecMinDb), lo, hi, m_SpecLine);
    if (m_pNetInterface)
        m_pNetInterface->PutSpectrumLine(m_SpecLine, m_SpecPoints);
}

void CDataProcess::SendPskChar(quint8 ch)
{
    if (m_pNetInterface)
        m_pNetInterface->PutPskChar(ch);
}

// Examples: span 100000 in AM gives 120000; WFM or WAM up to 199999 gives 240000; FM span 20000
// gives 30000.
unsigned CDataProcess::SpanToIqRate(int mode, unsigned span)
{
    const auto widened = [span] { return unsigned(float(double(span) + 0.2 * double(span))); };
    if (mode == WFM || mode == WAM)
        return span <= 199999 ? 240000u : widened();
    if (mode == FM && span <= 24999)
        return 30000u;
    return widened();
}

// The mode is read under the lock, and the receiver is called after the lock is released.
void CDataProcess::RequestSpanRate(unsigned span)
{
    unsigned rate;
    {
        CMutexLocker lock(&m_Mutex);
        rate = SpanToIqRate(m_Mode, span);
    }
    if (m_pHalvex)
        m_pHalvex->SetIqSampleRate(int(rate));
}

// Rounds the request to a whole decimation of the A/D rate: A/D 1000000 and request 300000 give
// decimation 3 and 333333.3 Hz. Without a receiver, ad is 0 and every rate is ignored.
void CDataProcess::SetInputRate(unsigned iqRate)
{
    CMutexLocker lock(&m_Mutex);
    const unsigned ad = m_pHalvex ? unsigned(m_pHalvex->AdSampleRate()) : 0u;
    // A rate of 0 would divide by zero and one above the A/D rate would give
    // decimation 0; the chain keeps the rate it has.
    if (iqRate == 0 || iqRate > ad) {
        qDebug() << "IQ rate ignored" << iqRate << ad;
        return;
    }
    const unsigned decimation = ad / iqRate;
    m_IQRate = float(ad) / float(decimation);
    qDebug() << "AD rate m_IQRate   Decimation Rate = " << ad << m_IQRate << decimation;
}

// Applies m_IQRate and m_Mode: the decimator and the mode's stages fix the processing rate, the
// AGC gets the rate of the signal it works on, and the block size follows. It does nothing before
// ThreadInit.
void CDataProcess::ConfigureChain()
{
    {
        CMutexLocker lock(&m_Mutex);
        if (!m_pDecimate)
            return;
        // While transmitting, the spectrum keeps the 48000 Hz transmit rate.
        if (!m_TxActive)
            m_pSpecFft->SetSampleRate(m_IQRate);
        m_pSpecFft->Configure(SPEC_FFT_SIZE, m_SpecCalDb - m_RfGainDb, m_TxActive);
        m_pLevelMeter->SetCalibration(m_MeterCalDb - m_RfGainDb);
        float agcRate;
        switch (m_Mode) {
        case WFM:
            // m_ProcRate is whatever the decimator and then the demodulator report back.
            m_ProcRate = m_pDecimate->SetWideRate(m_IQRate, 300000.0f);
            m_ProcRate = m_pWFmDemod->SetSampleRate(m_ProcRate, true);
            agcRate = m_ProcRate;
            break;
        case WAM:
            m_ProcRate = m_pDecimate->SetWideRate(m_IQRate, 200000.0f);
            m_ProcRate = m_pWAmDemod->SetSampleRate(m_ProcRate);
            // The AGC works on the detector's audio here.
            agcRate = m_pWAmDemod->GetOutputRate();
            break;
        case FM:
            m_ProcRate = m_pDecimate->SetNarrowRate(m_IQRate, 15000.0f);
            m_pFastFir->SetSampleRate(m_ProcRate);
            m_pFmDet->SetSampleRate(m_ProcRate);
            agcRate = m_ProcRate;
            break;
        default:
            m_ProcRate = m_pDecimate->SetNarrowRate(m_IQRate, 3800.0f);
            m_pFastFir->SetSampleRate(m_ProcRate);
            m_pAmDet->SetParams(3800.0f, m_ProcRate);
            m_pSamDet->SetSampleRate(m_ProcRate);
            agcRate = m_ProcRate;
            break;
        }
        m_pAgc->SetSampleRate(agcRate);
        if (m_Mode == PSK)
            m_pPskDemod->SetRates(m_ProcRate, m_PskBaud, 0);
        // Enough input for 2048 samples after decimations up to 8.
        m_BufSize = std::clamp(2048 * int(m_IQRate / m_ProcRate), 2048, int(MAX_BUF_SIZE));
    }
    qDebug() << "m_IQRate  m_ProcRate = " << m_BufSize << m_IQRate << m_ProcRate << m_ProcRate / AUDIO_RATE;
}

// Either stores an RF gain or, when byFrequency is set, picks the calibration pair for 40 MHz and
// above or for below 40 MHz. Both paths reapply offsets corrected by the gain.
void CDataProcess::SetLevelCalibration(float rfGainDb, unsigned freqHz, bool byFrequency)
{
    CMutexLocker lock(&m_Mutex);
    if (!byFrequency) {
        m_RfGainDb = rfGainDb;
    } else if (freqHz > 39999999u) {
        m_SpecCalDb = -36.0f;
        m_MeterCalDb = -29.0f;
    } else {
        m_SpecCalDb = -8.0f;
        m_MeterCalDb = -1.0f;
    }
    // Before ThreadInit only the stored values change; ConfigureChain applies them later.
    if (!m_pLevelMeter)
        return;
    m_pLevelMeter->SetCalibration(m_MeterCalDb - m_RfGainDb);
    m_pSpecFft->Configure(SPEC_FFT_SIZE, m_SpecCalDb - m_RfGainDb, m_TxActive);
}

// The lock is handled by hand because it must be dropped around RequestSpanRate, which takes it
// again.
void CDataProcess::SetSpectrumParams(int span, int points, int minDb, int maxDb, quint8 average, quint8 rate)
{
    RelockMutex();
    // The line buffers hold 8192 points.
    m_SpecPoints = std::min(points, int(MAX_SPEC_POINTS));
    m_SpecMinDb = minDb;
    m_SpecMaxDb = maxDb;
    m_SpecAverage = average;
    // Rate 0 becomes 1 and 20 becomes 10.
    m_SpecRate = std::clamp(int(rate), 1, 10);
    if (m_pSpecFft)
        m_pSpecFft->SetAveraging(m_SpecAverage);
    if (!m_TxActive) {
        if (span != m_Span) {
            // A rate change is requested only when the span differs; the stored span is kept
            // within 1000..1000000.
            m_Span = std::clamp(span, 1000, 1000000);
            const int newSpan = m_Span;
            UnlockMutex();
            RequestSpanRate(unsigned(newSpan));
            RelockMutex();
        }
        qDebug() << "RxSpectrum " << m_Span << m_SpecPoints << m_SpecMinDb << m_SpecMaxDb << m_SpecRate;
    } else {
        // In transmit the span is stored as given, and the spectrum shows the 48000 Hz transmit
        // signal, refilled from the start.
        m_TxSpecIndex = 0;
        m_Span = span;
        if (m_pSpecFft) {
            m_pSpecFft->SetSampleRate(48000.0f);
            m_pSpecFft->Configure(SPEC_FFT_SIZE, m_SpecCalDb - m_RfGainDb, true);
        }
        qDebug() << "TxSpectrum " << m_Span << m_SpecPoints << m_SpecMinDb << m_SpecMaxDb << m_SpecRate;
    }
    UnlockMutex();
}

void CDataProcess::SetDemodMode(unsigned mode)
{
    // Modes above 11 become 11.
    const int newMode = int(std::min(mode, 11u));
    if (newMode == m_Mode)
        return;
    qDebug() << "Demodmode = " << newMode;
    {
        CMutexLocker lock(&m_Mutex);
        m_Mode = newMode;
    }
    // While transmitting, only the mode is stored and the chain keeps its rates.
    if (!m_TxActive)
        ConfigureChain();
}

void CDataProcess::SetDigitalMode(int mode)
{
    CMutexLocker lock(&m_Mutex);
    // Mode 1 selects 62.5 baud; any other value selects 31.25.
    m_PskBaud = mode == 1 ? 62.5f : 31.25f;
    if (m_pPskDemod)
        m_pPskDemod->SetRates(m_ProcRate, m_PskBaud, 0);
}

void CDataProcess::SetFilter(int loCut, int hiCut, int offset)
{
    // Wide modes keep their filter: the band is neither stored nor applied.
    if (m_Mode == WFM || m_Mode == WAM)
        return;
    CMutexLocker lock(&m_Mutex);
    m_LowCut = loCut;
    m_HighCut = hiCut;
    m_FilterOffset = offset;
    qDebug() << "Filter Demod mode = " << m_Mode;
    if (m_pFastFir)
        m_pFastFir->SetBand(float(loCut), float(hiCut), float(offset));
}

void CDataProcess::SetAgc(int thresh, int slope, int decay)
{
    CMutexLocker lock(&m_Mutex);
    if (m_pAgc)
        m_pAgc->SetAgcParams(thresh, slope, decay);
}

void CDataProcess::SetSquelch(int thresh)
{
    CMutexLocker lock(&m_Mutex);
    m_SquelchLevel = thresh;
    if (m_pFmDet)
        m_pFmDet->SetSquelch(thresh);
}

void CDataProcess::SetPtt(bool on)
{
    CMutexLocker lock(&m_Mutex);
    m_TxActive = on;
    if (!m_pSpecFft)
        return;
    // Entering transmit clears the monitor interpolator and the sound output ring. Both directions
    // reconfigure the spectrum and restart its averaging.
    if (on) {
        m_pModulator->Interpolator()->Reset();
        if (m_pSoundOut)
            m_pSoundOut->ResetOutputRing();
    }
    // Back in receive the spectrum shows the input again at once.
    if (!on)
        m_pSpecFft->SetSampleRate(m_IQRate);
    m_pSpecFft->Configure(SPEC_FFT_SIZE, m_SpecCalDb - m_RfGainDb, on);
    m_pSpecFft->ResetAveraging();
    m_TxSpecIndex = 0;
}

void CDataProcess::SetVolume(int vol)
{
    if (m_pSoundOut)
        m_pSoundOut->SetVolume(vol);
}

void CDataProcess::StartSound(int OutDevIndx)
{
    {
        CMutexLocker lock(&m_Mutex);
        // The start is sent as a signal to the sound output, and only when it is not already
        // active.
        if (m_pSoundOut && !m_pSoundOut->IsActive())
            emit m_pSoundOut->StartSig(OutDevIndx);
    }
    qDebug() << "Sound Start";
}

void CDataProcess::StopSound()
{
    {
        CMutexLocker lock(&m_Mutex);
        // Also while a start is still on its way or the output is idle: the
        // stop is queued behind the start, so the monitor really ends (a stop
        // without an output does nothing).
        if (m_pSoundOut)
            emit m_pSoundOut->StopSig();
    }
    qDebug() << "Sound Stop";
}

// Called from ThreadInit: empty ring, SAM, a ±2500 Hz filter at offset 0, no RF gain, and span 1,
// so the first SetSpectrumParams always requests a rate.
void CDataProcess::ResetOnStart()
{
    m_Span = 1;
    m_RingWrite = 0;
    m_RingRead = 0;
    m_Mode = SAM;
    m_LowCut = -2500;
    m_HighCut = 2500;
    m_FilterOffset = 0;
    m_RfGainDb = 0.0f;
    m_TxSpecIndex = 0;
    m_InputPos = 0;
}

// Each getter reads one value under the lock. IsReady is true from ThreadInit until ThreadExit.
bool CDataProcess::IsReady()
{
    CMutexLocker lock(&m_Mutex);
    return m_pDecimate != nullptr;
}

float CDataProcess::IqRate()
{
    CMutexLocker lock(&m_Mutex);
    return m_IQRate;
}

float CDataProcess::ProcRate()
{
    CMutexLocker lock(&m_Mutex);
    return m_ProcRate;
}

int CDataProcess::BufSize()
{
    CMutexLocker lock(&m_Mutex);
    return m_BufSize;
}

int CDataProcess::Mode()
{
    CMutexLocker lock(&m_Mutex);
    return m_Mode;
}

int CDataProcess::Span()
{
    CMutexLocker lock(&m_Mutex);
    return m_Span;
}

int CDataProcess::FilterOffset()
{
    CMutexLocker lock(&m_Mutex);
    return m_FilterOffset;
}

int CDataProcess::SpecPoints()
{
    CMutexLocker lock(&m_Mutex);
    return m_SpecPoints;
}

int CDataProcess::SpecRate()
{
    CMutexLocker lock(&m_Mutex);
    return m_SpecRate;
}

int CDataProcess::TimerRate()
{
    CMutexLocker lock(&m_Mutex);
    return m_TimerRate;
}

float CDataProcess::PskBaud()
{
    CMutexLocker lock(&m_Mutex);
    return m_PskBaud;
}

float CDataProcess::SpecCalDb()
{
    CMutexLocker lock(&m_Mutex);
    return m_SpecCalDb;
}

float CDataProcess::MeterCalDb()
{
    CMutexLocker lock(&m_Mutex);
    return m_MeterCalDb;
}

float CDataProcess::Level()
{
    CMutexLocker lock(&m_Mutex);
    return m_Level;
}

int CDataProcess::ProcessedBlocks()
{
    CMutexLocker lock(&m_Mutex);
    return m_BlocksDone;
}

float CDataProcess::SpectrumRate()
{
    CMutexLocker lock(&m_Mutex);
    // 0 while no spectrum FFT exists.
    return m_pSpecFft ? m_pSpecFft->GetSampleRate() : 0.0f;
}
