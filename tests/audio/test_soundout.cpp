// CSoundOut: the ring's logic driven directly (priming, overflow, underflow,
// volume law, saturation, drift check, write sizes), and playback on a real
// device: PulseAudio's null sink (tools/null-sink.sh), whose monitor is
// recorded and measured.
#include <gtest/gtest.h>

#include <QAudioDeviceInfo>
#include <QAudioOutput>
#include <QElapsedTimer>
#include <QMutex>
#include <QProcess>
#include <QStringList>
#include <QTimer>
#include <cmath>
#include <atomic>
#include <complex>
#include <cstring>
#include <vector>

#include "audio/soundout.h"
#include "support/waituntil.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Collects debug lines from every thread while alive.
class MessageLog
{
public:
    MessageLog()
    {
        s_Self = this;
        m_Previous = qInstallMessageHandler(&MessageLog::Handler);
    }
    ~MessageLog()
    {
        qInstallMessageHandler(m_Previous);
        s_Self = nullptr;
    }
    int Count(const QString& text)
    {
        QMutexLocker lock(&m_Mutex);
        int n = 0;
        for (const QString& l : m_Lines)
            n += l.startsWith(text);
        return n;
    }
    QStringList Lines()
    {
        QMutexLocker lock(&m_Mutex);
        return m_Lines;
    }

private:
    static void Handler(QtMsgType, const QMessageLogContext&, const QString& msg)
    {
        if (MessageLog* self = s_Self) {
            QMutexLocker lock(&self->m_Mutex);
            self->m_Lines << msg;
        }
    }
    static MessageLog* s_Self;
    QtMessageHandler m_Previous;
    QMutex m_Mutex;
    QStringList m_Lines;
};
MessageLog* MessageLog::s_Self = nullptr;

// Frames whose left value is the frame number (mod 30000) and right its negative.
std::vector<CplxSample> Numbered(int first, int count)
{
    std::vector<CplxSample> v(count);
    for (int i = 0; i < count; ++i) {
        const int k = (first + i) % 30000;
        v[i] = CplxSample{static_cast<float>(k), static_cast<float>(-k)};
    }
    return v;
}

std::vector<qint16> Take(CSoundOut& s, int frames)
{
    std::vector<qint16> out(2 * frames, 7);
    EXPECT_EQ(s.TakeFrames(frames, out.data()), frames);
    return out;
}

bool AllZero(const std::vector<qint16>& v)
{
    for (qint16 x : v)
        if (x != 0)
            return false;
    return true;
}

// Fills the ring past the working point and leaves priming.
void Prime(CSoundOut& s, int frames)
{
    const auto v = Numbered(0, frames);
    s.PutOutputData(true, frames, v.data());
    EXPECT_TRUE(AllZero(Take(s, 10)));
    ASSERT_FALSE(s.IsPriming());
}

} // namespace

TEST(SoundOutRingTest, SilenceUntilMoreThanHalfFullThenFirstFramesFirst)
{
    CSoundOut s;
    const auto a = Numbered(0, 15000);
    s.PutOutputData(true, 15000, a.data());
    EXPECT_TRUE(AllZero(Take(s, 500)));
    EXPECT_TRUE(s.IsPriming());                 // 15000 is not more than 15000
    EXPECT_EQ(s.ReadIndex(), 0);
    const auto b = Numbered(15000, 1);
    s.PutOutputData(true, 1, b.data());
    EXPECT_TRUE(AllZero(Take(s, 500)));         // this call still plays silence
    EXPECT_FALSE(s.IsPriming());
    EXPECT_DOUBLE_EQ(s.AverageFill(), 15001.0);
    const auto played = Take(s, 3);
    EXPECT_EQ(played, (std::vector<qint16>{0, 0, 1, -1, 2, -2}));
    EXPECT_EQ(s.FillLevel(), 14998);
}

TEST(SoundOutRingTest, OverflowOnTheFrameThatMeetsTheReadIndex)
{
    MessageLog log;
    CSoundOut s;
    const auto v = Numbered(0, 30010);
    s.PutOutputData(true, 30010, v.data());
    EXPECT_EQ(log.Count("Snd Out Overflow"), 1);
    EXPECT_EQ(s.WriteIndex(), 0);               // frame 30000 met the read index; the rest dropped
    EXPECT_EQ(s.ReadIndex(), 15000);
    EXPECT_EQ(s.FillLevel(), 15000);
    const auto one = Numbered(30000, 1);        // frame 0 of the next lap
    s.PutOutputData(true, 1, one.data());
    Take(s, 1);                                 // leaves priming (15001 held)
    EXPECT_EQ(Take(s, 2), (std::vector<qint16>{15000, -15000, 15001, -15001}));
}

TEST(SoundOutRingTest, UnderflowReplaysFromHalfARingBack)
{
    MessageLog log;
    CSoundOut s;
    Prime(s, 15001);
    const auto played = Take(s, 15001);
    EXPECT_EQ(played[2 * 15000], 15000);        // the last frame put
    EXPECT_EQ(log.Count("Snd Out Underflow"), 0);
    const auto again = Take(s, 2);              // empty: jump to write index - 15000
    EXPECT_EQ(log.Count("Snd Out Underflow"), 1);
    EXPECT_EQ(again, (std::vector<qint16>{1, -1, 2, -2}));
    EXPECT_EQ(s.ReadIndex(), 3);
    EXPECT_EQ(s.FillLevel(), 14999);
}

TEST(SoundOutRingTest, ResetStartsPrimingAgain)
{
    CSoundOut s;
    Prime(s, 20000);
    Take(s, 100);
    s.ResetOutputRing();
    EXPECT_TRUE(s.IsPriming());
    EXPECT_EQ(s.ReadIndex(), 0);
    EXPECT_EQ(s.WriteIndex(), 0);
    EXPECT_EQ(s.FillLevel(), 0);
    EXPECT_TRUE(AllZero(Take(s, 100)));
}

struct VolumeCase {
    const char* name;
    int setting;        // -1: not called
    bool fullScale;
    float in;
    qint16 expect;
};

class SoundOutVolumeTest : public ::testing::TestWithParam<VolumeCase> {};

TEST_P(SoundOutVolumeTest, GainAndConversion)
{
    const VolumeCase& c = GetParam();
    SCOPED_TRACE(c.name);
    CSoundOut s;
    s.SetVolume(50);
    if (c.setting != -1)
        s.SetVolume(c.setting);
    std::vector<CplxSample> v(15001, CplxSample{c.in, -c.in});
    s.PutOutputData(c.fullScale, 15001, v.data());
    Take(s, 1);
    const auto f = Take(s, 1);
    EXPECT_EQ(f[0], c.expect);
    const qint16 right = (c.expect == -32768) ? 32767 : (c.expect == 32767 ? -32768 : -c.expect);
    EXPECT_EQ(f[1], right);
}

// 10^((v - 99) / 39.2): 99 -> 1, 50 -> 10^-1.25 = 0.056234, 1 -> 10^-2.5 = 0.0031623.
INSTANTIATE_TEST_SUITE_P(Law, SoundOutVolumeTest, ::testing::Values(
    VolumeCase{"volume 0 silences", 0, false, 20000.f, 0},
    VolumeCase{"volume 99 is unit gain", 99, false, 20000.9f, 20000},
    VolumeCase{"volume 50 is -25 dB", -1, false, 20000.f, 1124},
    VolumeCase{"volume 1 is -50 dB", 1, false, 20000.f, 63},
    VolumeCase{"volume 100 keeps the previous", 100, false, 20000.f, 1124},
    VolumeCase{"negative keeps the previous", -5, false, 20000.f, 1124},
    VolumeCase{"full scale ignores the volume", 0, true, 12345.7f, 12345},
    VolumeCase{"truncation toward zero", 99, true, -1000.9f, -1000},
    VolumeCase{"above the range saturates", 99, true, 40000.f, 32767},
    VolumeCase{"below the range saturates", 99, true, -40000.f, -32768}));

TEST(SoundOutRingTest, VolumeValues)
{
    CSoundOut s;
    EXPECT_DOUBLE_EQ(s.Volume(), 1.0);
    s.SetVolume(50);
    EXPECT_NEAR(s.Volume(), std::pow(10.0, -1.25), 1e-12);
    s.SetVolume(1);
    EXPECT_NEAR(s.Volume(), std::pow(10.0, -2.5), 1e-12);
    s.SetVolume(100);
    EXPECT_NEAR(s.Volume(), std::pow(10.0, -2.5), 1e-12);
    s.SetVolume(0);
    EXPECT_EQ(s.Volume(), 0.0);
}

TEST(SoundOutRingTest, DriftCheckAfter288000FramesPlayed)
{
    MessageLog log;
    CSoundOut s;
    Prime(s, 29000);                            // priming ends with 29000 held
    const auto block = Numbered(0, 960);
    for (int played = 0; played < 288000 - 960; played += 960) {
        s.PutOutputData(true, 960, block.data());
        Take(s, 960);
    }
    EXPECT_EQ(log.Count("SoundOut "), 0);       // 287040 played: not yet
    s.PutOutputData(true, 960, block.data());
    Take(s, 960);
    // The fill level swings between 29000 and 29960, so the average does too:
    // (29000 - 15000) x 0.238 = 3332 .. (29960 - 15000) x 0.238 = 3560, above 1500.
    ASSERT_EQ(log.Count("SoundOut "), 1);
    EXPECT_GE(s.Drift(), 3332);
    EXPECT_LE(s.Drift(), 3560);
    // A ring kept at the working point reports nothing.
    CSoundOut calm;
    Prime(calm, 15500);
    for (int played = 0; played < 400000; played += 960) {
        calm.PutOutputData(true, 960, block.data());
        Take(calm, 960);
    }
    EXPECT_EQ(log.Count("SoundOut "), 1);
    EXPECT_LT(std::abs(calm.Drift()), 200);
}

TEST(SoundOutRingTest, WriteSizes)
{
    const struct { int free, bytes; } cases[] = {
        {30002, 30000}, {7, 4}, {0, 0}, {-1, 0}, {3, 0}, {100000, 30000}, {4096, 4096}, {30000, 30000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CSoundOut::WriteSize(c.free), c.bytes) << c.free;
}

// ---- a real device ----------------------------------------------------------

namespace {

bool PulseReachable()
{
    QProcess p;
    p.start("pactl", {"info"});
    if (!p.waitForFinished(3000))
        return false;
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

int DefaultDeviceIndex()
{
    const QStringList names = CSoundOut::OutputDeviceNames();
    const int i = names.indexOf(QAudioDeviceInfo::defaultOutputDevice().deviceName());
    return i < 0 ? 0 : i;
}

#define SKIP_WITHOUT_PULSE()                                                                    \
    if (!PulseReachable() || CSoundOut::OutputDevices().isEmpty())                              \
        GTEST_SKIP() << "no PulseAudio server reachable (run under tools/run-tests.sh, or "     \
                        "source tools/null-sink.sh and start_null_sink)";

// Amplitude of a real sinusoid at f in one channel of interleaved frames.
double ChannelLine(const std::vector<qint16>& x, int channel, int start, int n, double f)
{
    std::complex<double> s = 0.0;
    for (int i = 0; i < n; ++i)
        s += static_cast<double>(x[2 * (start + i) + channel]) * std::polar(1.0, -2.0 * kPi * f * i / 48000.0);
    return 2.0 * std::abs(s) / n;
}

} // namespace

TEST(SoundOutDeviceTest, PlaysWhatWasPutInRealTime)
{
    SKIP_WITHOUT_PULSE();
    MessageLog log;
    CSoundOut s;
    ASSERT_TRUE(waitUntil([&] { return s.IsReady(); }, 3000));

    QProcess rec;
    rec.start("parec", {"--device=@DEFAULT_MONITOR@", "--format=s16le", "--rate=48000",
                        "--channels=2", "--latency-msec=20"});
    ASSERT_TRUE(rec.waitForStarted(3000));

    emit s.StartSig(DefaultDeviceIndex());
    ASSERT_TRUE(waitUntil([&] { return s.OutputState() != CSoundOut::kNoOutput; }, 3000));

    // Feed at the card's pace from this thread, as the worker does: left a
    // 1000 Hz tone of 8000, right 1500 Hz of 4000, at full scale.
    qint64 frames = 0;
    QElapsedTimer clock;
    clock.start();
    QTimer feed;
    std::vector<CplxSample> block(4800);
    QObject::connect(&feed, &QTimer::timeout, [&] {
        if (s.OutputState() != static_cast<int>(QAudio::ActiveState)
            && s.OutputState() != static_cast<int>(QAudio::IdleState))
            return;
        const qint64 due = clock.elapsed() * 48 + 15000 - frames;   // keep about half a ring ahead
        const int n = static_cast<int>(std::min<qint64>(due, 4800));
        for (int i = 0; i < n; ++i) {
            const double t = static_cast<double>(frames + i) / 48000.0;
            block[i] = CplxSample{static_cast<float>(8000.0 * std::cos(2 * kPi * 1000 * t)),
                                  static_cast<float>(4000.0 * std::cos(2 * kPi * 1500 * t))};
        }
        if (n > 0) {
            s.PutOutputData(true, n, block.data());
            frames += n;
        }
    });
    feed.start(10);

    ASSERT_TRUE(waitUntil([&] { return s.IsActive(); }, 3000)) << "state " << s.OutputState();
    // The card keeps taking data: a second and a half of audio consumed.
    ASSERT_TRUE(waitUntil([&] { return s.ProcessedUSecs() >= 1500000; }, 8000))
        << s.ProcessedUSecs() << " us after " << clock.elapsed() << " ms";
    EXPECT_GT(s.NotifyCount(), 10);
    EXPECT_EQ(log.Count("SoundOut Error"), 0);
    feed.stop();

    // What the output consumed is what this object wrote (192 bytes per ms).
    ASSERT_TRUE(waitUntil([&] {
        return std::llabs(s.BytesWritten() - s.ProcessedUSecs() * 192 / 1000) <= 192;
    }, 2000)) << s.BytesWritten() << " bytes, " << s.ProcessedUSecs() << " us";

    emit s.StopSig();
    ASSERT_TRUE(waitUntil([&] { return s.OutputState() == CSoundOut::kNoOutput; }, 3000));
    rec.terminate();
    rec.waitForFinished(3000);
    const QByteArray raw = rec.readAllStandardOutput();
    std::vector<qint16> mon(raw.size() / 2);
    std::memcpy(mon.data(), raw.constData(), mon.size() * 2);
    const int monFrames = static_cast<int>(mon.size() / 2);

    // The recorded tone: a window in the middle of the stretch that holds it
    // (its ends may meet priming silence or, once feeding stopped, a replay).
    int first = -1, last = -1;
    for (int start = 0; start + 4800 <= monFrames; start += 480) {
        if (ChannelLine(mon, 0, start, 4800, 1000) > 7000.0) {
            if (first < 0)
                first = start;
            last = start;
        }
    }
    ASSERT_GE(first, 0) << "no 1000 Hz tone in " << monFrames << " recorded frames";
    ASSERT_GE(last - first, 9600) << "tone recorded for too short a time";
    const int best = (first + last) / 2 / 480 * 480;
    EXPECT_NEAR(ChannelLine(mon, 0, best, 4800, 1000), 8000.0, 80.0);
    EXPECT_NEAR(ChannelLine(mon, 1, best, 4800, 1500), 4000.0, 40.0);
    EXPECT_LT(ChannelLine(mon, 0, best, 4800, 1500), 40.0);     // left is the real part
    EXPECT_LT(ChannelLine(mon, 1, best, 4800, 1000), 40.0);
}

TEST(SoundOutDeviceTest, IndexPastTheEndSelectsTheLastDevice)
{
    SKIP_WITHOUT_PULSE();
    CSoundOut s;
    ASSERT_TRUE(waitUntil([&] { return s.IsReady(); }, 3000));
    emit s.StartSig(1000);
    ASSERT_TRUE(waitUntil([&] { return !s.DeviceName().isEmpty(); }, 3000));
    EXPECT_EQ(s.DeviceName(), CSoundOut::OutputDeviceNames().last());
    emit s.StopSig();
    ASSERT_TRUE(waitUntil([&] { return s.OutputState() == CSoundOut::kNoOutput; }, 3000));
}

TEST(SoundOutDeviceTest, StartReleasesTheEarlierOutput)
{
    SKIP_WITHOUT_PULSE();
    CSoundOut s;
    ASSERT_TRUE(waitUntil([&] { return s.IsReady(); }, 3000));
    emit s.StartSig(DefaultDeviceIndex());
    ASSERT_TRUE(waitUntil([&] { return s.OutputState() != CSoundOut::kNoOutput; }, 3000));
    emit s.StartSig(DefaultDeviceIndex());
    emit s.StartSig(DefaultDeviceIndex());
    emit s.StopSig();
    emit s.StartSig(DefaultDeviceIndex());
    // The slots run in order on the sound thread; after the last start only
    // its output is left.
    // Let the sound thread run everything queued so far (its output may need
    // this thread's event loop meanwhile, so no blocking call).
    std::atomic<bool> flushed{false};
    QMetaObject::invokeMethod(&s, [&] { flushed = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(waitUntil([&] { return flushed.load(); }, 5000));
    EXPECT_NE(s.OutputState(), CSoundOut::kNoOutput);
    EXPECT_EQ(s.findChildren<QAudioOutput*>().size(), 1);
}

TEST(SoundOutDeviceTest, StartAndStopRepeatedly)
{
    SKIP_WITHOUT_PULSE();
    CSoundOut s;
    ASSERT_TRUE(waitUntil([&] { return s.IsReady(); }, 3000));
    for (int i = 0; i < 5; ++i) {
        emit s.StartSig(DefaultDeviceIndex());
        ASSERT_TRUE(waitUntil([&] { return s.OutputState() != CSoundOut::kNoOutput; }, 3000));
        emit s.StopSig();
        ASSERT_TRUE(waitUntil([&] { return s.OutputState() == CSoundOut::kNoOutput; }, 3000));
    }
}

TEST(SoundOutDeviceTest, DeletedWhilePlaying)
{
    SKIP_WITHOUT_PULSE();
    auto* s = new CSoundOut;
    ASSERT_TRUE(waitUntil([&] { return s->IsReady(); }, 3000));
    emit s->StartSig(DefaultDeviceIndex());
    ASSERT_TRUE(waitUntil([&] { return s->IsActive(); }, 3000));
    delete s;   // stops and frees the output in the sound thread, then ends it
}
