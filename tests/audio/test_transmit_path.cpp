// The worker, the client session and the sound output together, on a real
// device (PulseAudio null sink): monitor audio reaches the ring while
// receiving; with transmit unlocked and push-to-talk on, the monitor path is
// closed and the client's transmit audio arrives modulated at full scale;
// push-to-talk ends four supervision ticks (2 s) after its last renewal.
#include <gtest/gtest.h>

#include <QAudioDeviceInfo>
#include <QProcess>
#include <QSignalSpy>
#include <cmath>
#include <memory>
#include <vector>

#include "app/dataprocessharness.h"
#include "audio/soundout.h"
#include "dsp/dataprocess.h"
#include "protocol/items.h"
#include "receiver/halvex.h"
#include "server/clientpeer.h"
#include "server/netinterface.h"
#include "support/testpaths.h"
#include "support/waituntil.h"

namespace {

bool PulseReachable()
{
    QProcess p;
    p.start("pactl", {"info"});
    return p.waitForFinished(3000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The parts as the main window makes and wires them, deleted in its order.
struct Station {
    Station()
        : snd(std::make_unique<CSoundOut>())
        , dp(std::make_unique<CDataProcess>(snd.get()))
        , halvex(std::make_unique<CHalvex>(dp.get()))
        , net(std::make_unique<CNetInterface>(dp.get(), halvex.get()))
    {
        dp->SetHalvex(halvex.get());
        dp->SetNetInterface(net.get());
        net->SupervisionTimer()->stop();   // the test gives the 500 ms ticks
        net->SetServerVersion(1);
        QObject::connect(net.get(), &CNetInterface::PttChanged, [this](bool on) { dp->SetPtt(on); });
    }
    ~Station()
    {
        halvex.reset();
        dp.reset();
        net.reset();
        snd.reset();
    }
    void Respond(quint16 item, quint32 value)
    {
        ItemMessage msg;
        msg.BeginControl(MsgItemResponse, item);
        msg.AddU8(0);
        msg.AddU32(value);
        halvex->HandleMessage(msg);
    }
    // A 1000 Hz tone at the receiver's I/Q rate, in 240-sample datagrams,
    // waiting for each completed block to pass the chain.
    bool Feed(double seconds)
    {
        const double fs = 80000000.0 / 333.0;
        const int total = int(seconds * fs);
        std::vector<quint8> payload(chaintest::DATAGRAM_SAMPLES * 6);
        QSignalSpy spy(dp.get(), &CDataProcess::GotNewData);
        for (int at = 0; at < total; at += chaintest::DATAGRAM_SAMPLES) {
            for (int i = 0; i < chaintest::DATAGRAM_SAMPLES; i++) {
                const double ph = K_2PI * 1000.0 * (m_Phase++) / fs;
                chaintest::Put24(&payload[6 * i], 3000.0 * std::cos(ph));
                chaintest::Put24(&payload[6 * i + 3], 3000.0 * std::sin(ph));
            }
            const int before = spy.count();
            dp->PutIqData(false, payload.data(), int(payload.size()));
            if (spy.count() != before) {
                ++m_Blocks;
                if (!waitUntil([&] { return dp->ProcessedBlocks() >= m_Blocks; }, 10000))
                    return false;
            }
        }
        return true;
    }
    std::unique_ptr<CSoundOut> snd;
    std::unique_ptr<CDataProcess> dp;
    std::unique_ptr<CHalvex> halvex;
    std::unique_ptr<CNetInterface> net;
    long m_Phase = 0;
    int m_Blocks = 0;
};

// A data message of 8-bit linear transmit audio (stream format 1).
QByteArray TxAudio(int n, double amplitude)
{
    QByteArray m;
    const int length = 3 + n;
    m.append(char(length & 0xFF));
    m.append(char(0x80 | (length >> 8)));
    m.append(char(1));
    for (int i = 0; i < n; i++)
        m.append(char(qint8(std::lround(amplitude * std::sin(K_2PI * 1000.0 * i / 8000.0)))));
    return m;
}

} // namespace

TEST(TransmitPathTest, TransmitAudioReplacesTheMonitorUntilPttEnds)
{
    if (!PulseReachable() || CSoundOut::OutputDevices().isEmpty())
        GTEST_SKIP() << "no PulseAudio server reachable (run under tools/run-tests.sh, or "
                        "source tools/null-sink.sh and start_null_sink)";
    Station st;
    ASSERT_TRUE(waitUntil([&] { return st.dp->IsReady() && st.snd->IsReady(); }, 5000));
    st.Respond(ItemAdSampleRate, chaintest::AD_RATE);
    st.dp->SetDemodMode(USB);
    st.Respond(ItemIqSampleRate, 240240);
    st.dp->SetFilter(300, 2800, 0);

    // Monitor while receiving.
    st.dp->SetVolume(99);
    const QStringList names = CSoundOut::OutputDeviceNames();
    st.dp->StartSound(qMax(0, names.indexOf(QAudioDeviceInfo::defaultOutputDevice().deviceName())));
    ASSERT_TRUE(waitUntil([&] { return st.snd->IsActive(); }, 5000));
    const int before = st.snd->WriteIndex();
    ASSERT_TRUE(st.Feed(0.3));
    EXPECT_NE(st.snd->WriteIndex(), before) << "the monitor audio reaches the sound output";

    // A client that unlocks transmit and keys push-to-talk.
    st.net->SetTxPassword("kitemulb");
    st.net->StartListening(freeTcpPort());
    ClientPeer peer(st.net->Port());
    ASSERT_TRUE(peer.connected());
    ASSERT_TRUE(waitUntil([&] { return !peer.messages.isEmpty(); }));
    peer.exchange(controlItem(0, 0x0018, hex("00 02")));
    peer.exchange(controlItem(0, 0x011A, textParam("kitemulb")));
    peer.exchange(controlItem(0, 0x0118, hex("00 01")));
    ASSERT_TRUE(st.dp->m_TxActive.load());
    EXPECT_TRUE(st.snd->IsPriming());
    EXPECT_EQ(st.snd->WriteIndex(), 0);

    // The receive chain keeps running, but nothing of it reaches the ring.
    ASSERT_TRUE(st.Feed(0.3));
    EXPECT_EQ(st.snd->WriteIndex(), 0) << "monitor audio while transmitting";

    // Transmit audio goes through the modulator at full scale: the monitor
    // volume 0 does not touch it. 800 samples give 6 x 800 - 5 frames after
    // the interpolator's reset.
    st.dp->SetVolume(0);
    peer.send(TxAudio(800, 64.0));   // about 0.5 of full scale
    ASSERT_TRUE(waitUntil([&] { return st.snd->WriteIndex() == 4795; }, 3000)) << st.snd->WriteIndex();
    std::vector<qint16> frames(2 * 4795);
    st.snd->PeekFrames(0, 4795, frames.data());
    double peak = 0;
    for (int i = 2400; i < 4795; i++)   // past the filters' start
        peak = std::max(peak, std::hypot(double(frames[2 * i]), double(frames[2 * i + 1])));
    // USB of a 0.5 tone: one line of 0.5 x 30000
    EXPECT_NEAR(peak, 15000.0, 1000.0);

    // Push-to-talk ends four ticks after the last renewal (the audio renewed it).
    EXPECT_EQ(st.net->PttHold(), 4);
    for (int tick = 1; tick <= 3; tick++) {
        st.net->OnTimer();
        EXPECT_TRUE(st.dp->m_TxActive.load()) << tick;
    }
    st.net->OnTimer();
    EXPECT_FALSE(st.dp->m_TxActive.load());

    // Back in receive the monitor feeds the ring again.
    const int after = st.snd->WriteIndex();
    ASSERT_TRUE(st.Feed(0.3));
    EXPECT_NE(st.snd->WriteIndex(), after);

    st.dp->StopSound();
    EXPECT_TRUE(waitUntil([&] { return st.snd->OutputState() == CSoundOut::kNoOutput; }, 3000));
}
