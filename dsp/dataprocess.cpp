#include "dsp/dataprocess.h"
#include "protocol/mutexlocker.h"
#include "receiver/halvex.h"
#include <QDebug>

CDataProcess::CDataProcess(CSoundOut* soundOut)
    : m_pSoundOut(soundOut)
{
    for (auto& block : m_pRing)
        block = new CplxSample[MAX_BUF_SIZE]();
    StartThread();
}

CDataProcess::~CDataProcess()
{
    ExitThread();
    for (auto& block : m_pRing)
        delete[] block;
}

void CDataProcess::ThreadInit()
{
    m_pThread->setPriority(QThread::HighPriority);
    ResetOnStart();
    connect(this, &CDataProcess::GotNewData, this, &CDataProcess::ProcNewData);
}

void CDataProcess::ThreadExit()
{
    disconnect(this, &CDataProcess::GotNewData, this, &CDataProcess::ProcNewData);
}

void CDataProcess::PutIqData(bool swapIq, const quint8* data, int length)
{
    CMutexLocker lock(&m_Mutex);
    bool completed = false;
    CplxSample* block = m_pRing[m_RingWrite];
    int pos = m_InputPos;
    // Trailing bytes that do not make a whole 6-byte sample are ignored.
    for (int i = 0; i + 6 <= length; i += 6) {
        // 24-bit two's complement placed in the top of an int, scaled to 16-bit audio.
        const qint32 iv = qint32(quint32(data[i]) << 8 | quint32(data[i + 1]) << 16 | quint32(data[i + 2]) << 24);
        const qint32 qv = qint32(quint32(data[i + 3]) << 8 | quint32(data[i + 4]) << 16 | quint32(data[i + 5]) << 24);
        const float fi = float(iv) * (1.0f / 65536.0f);
        const float fq = float(qv) * (1.0f / 65536.0f);
        block[pos].re = swapIq ? fq : fi;
        block[pos].im = swapIq ? fi : fq;
        if (++pos >= m_BufSize) {
            pos = 0;
            completed = true;
            m_RingWrite = (m_RingWrite + 1) % 3;
            block = m_pRing[m_RingWrite];
        }
    }
    m_InputPos = pos;
    if (completed)
        emit GotNewData(m_BufSize);
}

void CDataProcess::ProcNewData(int)
{
    CMutexLocker lock(&m_Mutex);
    // Blocks are taken in order until the reader meets the writer.
    while (m_RingRead != m_RingWrite)
        m_RingRead = (m_RingRead + 1) % 3;
}

unsigned CDataProcess::SpanToIqRate(int mode, unsigned span)
{
    const auto widened = [span] { return unsigned(float(double(span) + 0.2 * double(span))); };
    if (mode == WFM || mode == WAM)
        return span <= 199999 ? 240000u : widened();
    if (mode == FM && span <= 24999)
        return 30000u;
    return widened();
}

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

void CDataProcess::SetInputRate(unsigned iqRate)
{
    CMutexLocker lock(&m_Mutex);
    const unsigned ad = m_pHalvex ? m_pHalvex->AdSampleRate() : 80000000u;
    if (iqRate == 0)
        return;  // a receiver answering rate 0 would divide by zero
    const unsigned decimation = qMax(1u, ad / iqRate);
    m_IQRate = float(ad / decimation);
    qDebug() << "AD rate m_IQRate   Decimation Rate = " << ad << m_IQRate << decimation;
}

void CDataProcess::ConfigureChain() {}

void CDataProcess::SetLevelCalibration(float rfGainDb, unsigned, bool byFrequency)
{
    CMutexLocker lock(&m_Mutex);
    if (!byFrequency)
        m_RfGainDb = rfGainDb;
}

void CDataProcess::SetSpectrumParams(int span, int points, int minDb, int maxDb, quint8 average, quint8 rate)
{
    m_Mutex.lock();
    m_SpecPoints = qBound(1, points, 8192);
    m_SpecMinDb = minDb;
    m_SpecMaxDb = maxDb;
    m_SpecAverage = average;
    m_SpecRate = qBound(1, int(rate), 10);
    if (!m_TxActive && span != m_Span) {
        m_Span = qBound(1000, span, 1000000);
        const int newSpan = m_Span;
        m_Mutex.unlock();
        RequestSpanRate(unsigned(newSpan));
        m_Mutex.lock();
    }
    qDebug() << "RxSpectrum " << m_Span << m_SpecPoints << m_SpecMinDb << m_SpecMaxDb << m_SpecRate;
    m_Mutex.unlock();
}

void CDataProcess::SetDemodMode(unsigned mode)
{
    CMutexLocker lock(&m_Mutex);
    m_Mode = int(qMin(mode, 11u));
}

void CDataProcess::SetDigitalMode(int mode)
{
    CMutexLocker lock(&m_Mutex);
    m_DigitalMode = mode;
}

void CDataProcess::SetFilter(int loCut, int hiCut, int offset)
{
    CMutexLocker lock(&m_Mutex);
    m_LowCut = loCut;
    m_HighCut = hiCut;
    m_FilterOffset = offset;
}

void CDataProcess::SetAgc(int thresh, int slope, int decay)
{
    CMutexLocker lock(&m_Mutex);
    m_AgcThresh = thresh;
    m_AgcSlope = slope;
    m_AgcDecay = decay;
}

void CDataProcess::SetSquelch(int thresh)
{
    CMutexLocker lock(&m_Mutex);
    m_SquelchLevel = thresh;
}

void CDataProcess::SetPtt(bool on)
{
    CMutexLocker lock(&m_Mutex);
    m_TxActive = on;
}

void CDataProcess::SetVolume(int) {}

void CDataProcess::StartSound(int) { qDebug() << "Sound Start"; }

void CDataProcess::StopSound() { qDebug() << "Sound Stop"; }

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
    m_InputPos = 0;
}
