/*
 * Runs the local sound output on the object's own thread: StartSlot opens a 48000 Hz, stereo,
 * 16-bit QAudioOutput, and every notify (each 20 ms) calls GetNewData, which takes whole frames
 * from the ring with TakeFrames and writes them to the card. Producers on other threads append
 * with PutOutputData, and the two sides meet only under m_Mutex, while output state, counters and
 * readiness are atomics read without the lock. StartSig and StopSig are queued to this thread, so
 * a stop raised inside GetNewData runs only after the notify handler has returned. Priming,
 * underflow and overflow all put the ring back at kWorkingPoint, and a smoothed fill level yields
 * a drift figure about once per second of play.
 */
#include "audio/soundout.h"

#include <QAudioOutput>
#include <QDebug>
#include <QThread>
#include <cmath>
#include <cstring>

#include "protocol/mutexlocker.h"

namespace {

// Truncates toward zero and limits to the 16-bit range (NaN gives 0).
inline qint16 ToSample(double v)
{
    // The range checks come first; NaN fails both of them and is caught by v != v, since it is the
    // only value unequal to itself. Example: 40000.0 gives 32767, -1.7 gives -1.
    if (v >= 32767.0)
        return 32767;
    if (v <= -32768.0)
        return -32768;
    if (v != v)
        return 0;
    return static_cast<qint16>(v);
}

} // namespace

CSoundOut::CSoundOut()
{
    // Only the rate is set here; StartSlot sets the full format before each open.
    m_Format.setSampleRate(48000);
    std::memset(m_Ring, 0, sizeof(m_Ring));
    std::memset(m_Transfer, 0, sizeof(m_Transfer));
    // Both buffers are zeroed before the thread starts, so no slot can ever read uninitialised
    // samples.
    StartThread();
}

CSoundOut::~CSoundOut()
{
    ExitThread();
}

void CSoundOut::ThreadInit()
{
    // Queued even within this thread: a StopSig from GetNewData must not
    // delete the output inside its own notify signal.
    connect(this, &CSoundOut::StartSig, this, &CSoundOut::StartSlot, Qt::QueuedConnection);
    connect(this, &CSoundOut::StopSig, this, &CSoundOut::StopSlot, Qt::QueuedConnection);
    qDebug() << "Soundout Thread Init " << QThread::currentThread();
    // Set last, after the queued connections exist, so a caller that sees IsReady can rely on
    // StartSig being delivered.
    m_Ready.store(true);
}

void CSoundOut::ThreadExit()
{
    // Frees the output on its own thread before that thread ends.
    StopSlot();
}

QList<QAudioDeviceInfo> CSoundOut::OutputDevices()
{
    return QAudioDeviceInfo::availableDevices(QAudio::AudioOutput);
}

QStringList CSoundOut::OutputDeviceNames()
{
    QStringList names;
    for (const QAudioDeviceInfo& d : OutputDevices())
        names << d.deviceName();
    return names;
}

int CSoundOut::WriteSize(int bytesFree)
{
    if (bytesFree <= 0)
        return 0;
    if (bytesFree > kTransferBytes)
        bytesFree = kTransferBytes;
    // Clearing the low two bits keeps whole 4-byte frames (two channels of 16 bits): 30003 free
    // bytes give 30000, 7 give 4, 3 give 0.
    return bytesFree & ~3;
}

void CSoundOut::ClearRing()
{
    m_WriteIndex = 0;
    m_ReadIndex = 0;
    m_FillLevel = 0;
    m_Drift = 0;
    m_AverageFill = 0.0;
    // Equal read and write indices mean empty; priming again means the card gets silence until
    // PutOutputData has refilled the ring past kWorkingPoint.
    m_Priming = true;
}

void CSoundOut::StartSlot(int OutDevIndx)
{
    // A start while an output exists (for instance an idle one) replaces it
    // rather than leaving it allocated. Releasing may run queued slots, which
    // can start another output meanwhile: release until none is left.
    while (m_pAudioOutput)
        StopSlot();
    {
        CMutexLocker lock(&m_Mutex);
        ClearRing();
        // The samples are zeroed too, so an underflow replay right after a start plays silence
        // rather than audio from before it.
        std::memset(m_Ring, 0, sizeof(m_Ring));
    }
    m_Devices = OutputDevices();
    if (m_Devices.isEmpty()) {
        qDebug() << "Soundcard not found";
        return;
    }
    int index = OutDevIndx;
    // Out-of-range indices are clamped: 5 with three devices picks index 2, and -1 picks 0.
    if (index >= m_Devices.size())
        index = m_Devices.size() - 1;
    if (index < 0)
        index = 0;   // "no selection" from an empty dialog list
    m_Device = m_Devices.at(index);
    {
        CMutexLocker lock(&m_Mutex);
        m_DeviceName = m_Device.deviceName();
    }

    m_Format.setSampleRate(48000);
    m_Format.setChannelCount(2);
    m_Format.setSampleSize(16);
    m_Format.setCodec("audio/pcm");
    m_Format.setByteOrder(QAudioFormat::LittleEndian);
    m_Format.setSampleType(QAudioFormat::SignedInt);
    m_pAudioOutput = new QAudioOutput(m_Device, m_Format, this);
    connect(m_pAudioOutput, &QAudioOutput::stateChanged, this,
            [this](QAudio::State s) { SetState(static_cast<int>(s)); });
    // The state is published before the error check, so OutputState shows a failed open as well.
    SetState(static_cast<int>(m_pAudioOutput->state()));
    if (m_pAudioOutput->error() != QAudio::NoError) {
        qDebug() << "Soundcard output error";
        return;
    }
    ResetOutputRing();
    // WriteSize also caps every write at kTransferBytes, so one notify never writes more than
    // m_Transfer holds.
    m_pAudioOutput->setBufferSize(kTransferBytes);
    // Connected before start() so no notify is missed.
    connect(m_pAudioOutput, &QAudioOutput::notify, this, &CSoundOut::GetNewData);
    m_pOutputDevice = m_pAudioOutput->start();
    m_pAudioOutput->setNotifyInterval(20);
    SetState(static_cast<int>(m_pAudioOutput->state()));
    // Fills the card once at once instead of waiting a whole notify interval.
    GetNewData();
}

void CSoundOut::StopSlot()
{
    // Deleting a QAudioOutput may run this thread's pending events (the pulse
    // backend does), so StartSig/StopSig can arrive while it is being freed:
    // forget the output first, so a nested slot never sees it half deleted.
    QAudioOutput* out = m_pAudioOutput;
    if (!out)
        return;
    m_pAudioOutput = nullptr;
    m_pOutputDevice = nullptr;
    SetState(kNoOutput);
    // Cuts notify and stateChanged off first, so neither can reach this object while the output is
    // being stopped and deleted.
    disconnect(out, nullptr, this, nullptr);
    const QAudio::State s = out->state();
    if (s == QAudio::ActiveState || s == QAudio::IdleState)
        out->stop();
    delete out;
}

void CSoundOut::GetNewData()
{
    if (!m_pAudioOutput)
        return;
    m_NotifyCount.fetch_add(1);
    const QAudio::State s = m_pAudioOutput->state();
    // Any state other than idle or active tears the output down through the queued StopSig.
    if (s != QAudio::IdleState && s != QAudio::ActiveState) {
        emit StopSig();
        qDebug() << "SoundOut Error";
        return;
    }
    const int n = WriteSize(m_pAudioOutput->bytesFree());
    if (n > 0 && m_pOutputDevice) {
        // n / 4 frames of two int16 values each fill exactly n bytes of m_Transfer.
        TakeFrames(n / 4, m_Transfer);
        const qint64 w = m_pOutputDevice->write(reinterpret_cast<const char*>(m_Transfer), n);
        if (w > 0)
            m_BytesWritten.fetch_add(w);
    }
    // Published for other threads, which never touch the QAudioOutput themselves.
    m_ProcessedUSecs.store(m_pAudioOutput->processedUSecs());
}

int CSoundOut::TakeFrames(int frames, qint16* dst)
{
    if (frames <= 0)
        return 0;
    CMutexLocker lock(&m_Mutex);
    if (m_Priming) {
        std::memset(dst, 0, sizeof(qint16) * 2 * frames);
        if (m_FillLevel > kWorkingPoint) {
            m_Priming = false;
            m_FramesRead = -240000;   // first drift check after 6 s of play
            m_Drift = 0;
            m_AverageFill = m_FillLevel;
        }
        return frames;
    }
    int read = m_ReadIndex;
    for (int i = 0; i < frames; ++i) {
        if (read == m_WriteIndex) {
            // Ran empty: replay from half a ring back.
            read = m_WriteIndex - kWorkingPoint;
            if (read < 0)
                read += kRingFrames;
            dst[2 * i] = m_Ring[2 * read];
            dst[2 * i + 1] = m_Ring[2 * read + 1];
            read = (read == kRingFrames - 1) ? 0 : read + 1;
            m_FillLevel = kWorkingPoint;
            m_AverageFill = kWorkingPoint;
            qDebug() << "Snd Out Underflow";
        } else {
            dst[2 * i] = m_Ring[2 * read];
            dst[2 * i + 1] = m_Ring[2 * read + 1];
            read = (read == kRingFrames - 1) ? 0 : read + 1;
            // The guard keeps the count at 0 if it was already out of step with the indices.
            if (m_FillLevel > 0)
                --m_FillLevel;
        }
    }
    m_ReadIndex = read;
    m_FramesRead += frames;
    // Smoothed once per call, not per frame, so its time constant is about 1000 calls.
    m_AverageFill = 0.999 * m_AverageFill + 0.001 * m_FillLevel;
    if (m_FramesRead > 47999) {
        // An average of 16000 frames gives int(1000 × 0.238) = 238; the 1500 log limit is crossed
        // only when the average is more than about 6300 frames from 15000.
        m_Drift = static_cast<int>((m_AverageFill - kWorkingPoint) * 2.38e-7 * 1000000.0);
        if (std::abs(m_Drift) > 1500)
            qDebug() << "SoundOut " << m_Drift << m_AverageFill;
        m_FramesRead = 0;
    }
    return frames;
}

void CSoundOut::PutOutputData(bool fullScale, int count, const CplxSample* samples)
{
    if (count <= 0 || !samples)
        return;
    CMutexLocker lock(&m_Mutex);
    // fullScale skips the monitor volume, so transmit I/Q reaches the card unscaled.
    const double gain = fullScale ? 1.0 : m_Volume;
    int write = m_WriteIndex;
    for (int i = 0; i < count; ++i) {
        m_Ring[2 * write] = ToSample(gain * samples[i].re);
        m_Ring[2 * write + 1] = ToSample(gain * samples[i].im);
        write = (write == kRingFrames - 1) ? 0 : write + 1;
        ++m_FillLevel;
        // The check follows the advance: write catching up with the read index means the ring has
        // just become full.
        if (write == m_ReadIndex) {
            // Full: drop half a ring of unplayed frames and the rest of this call.
            m_ReadIndex = (write + kWorkingPoint) % kRingFrames;
            m_FillLevel = kWorkingPoint;
            m_AverageFill = kWorkingPoint;
            qDebug() << "Snd Out Overflow";
            break;
        }
    }
    m_WriteIndex = write;
    m_AverageFill = 0.999 * m_AverageFill + 0.001 * m_FillLevel;
}

void CSoundOut::ResetOutputRing()
{
    CMutexLocker lock(&m_Mutex);
    ClearRing();
}

void CSoundOut::SetVolume(int v)
{
    CMutexLocker lock(&m_Mutex);
    // Example: v 99 gives 10^0 = 1; v 60 gives 10^(-39 / 39.2), about 0.101.
    if (v == 0)
        m_Volume = 0.0;
    else if (v >= 1 && v <= 99)
        m_Volume = std::pow(10.0, (v - 99) / 39.2);
}

bool CSoundOut::IsActive() const
{
    // Reads the atomic copy of the state, not the QAudioOutput, so it can be called from any
    // thread.
    return m_State.load() == static_cast<int>(QAudio::ActiveState);
}

int CSoundOut::FillLevel()
{
    CMutexLocker lock(&m_Mutex);
    return m_FillLevel;
}

int CSoundOut::ReadIndex()
{
    CMutexLocker lock(&m_Mutex);
    return m_ReadIndex;
}

int CSoundOut::WriteIndex()
{
    CMutexLocker lock(&m_Mutex);
    return m_WriteIndex;
}

bool CSoundOut::IsPriming()
{
    CMutexLocker lock(&m_Mutex);
    return m_Priming;
}

double CSoundOut::Volume()
{
    CMutexLocker lock(&m_Mutex);
    return m_Volume;
}

double CSoundOut::AverageFill()
{
    CMutexLocker lock(&m_Mutex);
    return m_AverageFill;
}

int CSoundOut::Drift()
{
    CMutexLocker lock(&m_Mutex);
    return m_Drift;
}

void CSoundOut::PeekFrames(int first, int count, qint16* dst)
{
    CMutexLocker lock(&m_Mutex);
    for (int i = 0; i < count; ++i) {
        // The double modulo maps negative positions into range: first -1 gives (-1 + 30000) %
        // 30000 = 29999.
        const int k = ((first + i) % kRingFrames + kRingFrames) % kRingFrames;
        dst[2 * i] = m_Ring[2 * k];
        dst[2 * i + 1] = m_Ring[2 * k + 1];
    }
}

QString CSoundOut::DeviceName()
{
    CMutexLocker lock(&m_Mutex);
    return m_DeviceName;
}
