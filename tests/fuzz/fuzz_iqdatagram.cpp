// libFuzzer target: I/Q datagrams from the receiver handed, as the UDP worker
// does, to the receiver controller and on into the data processor's input
// ring, with the processing chain running on its own thread. Leading bytes
// choose the demodulation mode, the input rate (and with it the ring's block
// size), the inversion flag and the link status; the rest is a sequence of
// datagrams, each a 16-bit little-endian length (0..65519 bytes; the top 16
// values stand for failed reads), a 16-bit count of literal bytes, and those
// bytes, repeated to the length.
#include "fuzzsupport.h"
#include "app/extradiosettings.h"
#include "dsp/dataprocess.h"
#include "extradio/extradioctrl.h"
#include "receiver/halvex.h"
#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

QCoreApplication* app = nullptr;
CDataProcess* worker = nullptr;
FuzzHalvex* halvex = nullptr;

// The largest datagram the UDP worker passes on is 19999 bytes; lengths above
// it (and negative ones, a failed read) are handed over too.
constexpr int DATAGRAM_ROOM = 0x10000;
quint8 datagram[DATAGRAM_ROOM];
// FUZZ_VERBOSE=1 tells what each input did to the chain (for checking seeds).
bool verbose = false;

// Input rates the receiver answers in practice, and a few at the edges: each
// gives the ring another block size.
const unsigned IQ_RATES[16] = {30000,  48000,  62500,   100000,  125000,  192000,  200000,   240000,
                               250000, 500000, 1000000, 2000000, 5000000, 8000000, 66666667, 1};

// Waits until the processing thread has taken every block signalled so far.
void drainWorker()
{
    QMetaObject::invokeMethod(worker, [] {}, Qt::BlockingQueuedConnection);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qInstallMessageHandler(quietOutput);
    app = new QCoreApplication(*argc, *argv);
    worker = new CDataProcess(nullptr);
    halvex = new FuzzHalvex(worker);
    worker->SetHalvex(halvex);
    verbose = qEnvironmentVariableIsSet("FUZZ_VERBOSE");
    // No watchdog: nothing answers its polls here.
    for (QTimer* t : halvex->findChildren<QTimer*>())
        t->stop();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    // Byte 0: the mode (mod 12). Byte 1: bits 0-3 the input rate from the
    // table, bit 4 a raw rate from bytes 2-3 instead, bit 5 an inverting
    // radio, bit 6 a link status other than Running, bit 7 the block signal
    // left queued until the end of the input.
    const uint8_t modeByte = data[0];
    const uint8_t setup = data[1];
    const unsigned rawRate = (unsigned(data[2]) | unsigned(data[3]) << 8) * 100u;
    data += 4;
    size -= 4;

    drainWorker();
    worker->ResetOnStart();
    ExtRadioSettings radio;
    radio.ExtRadioIndex = (setup & 0x20) ? 3 : 0;
    halvex->ExtRadio()->Configure(radio);
    halvex->ForceStatus((setup & 0x40) ? Starting : Running);
    worker->SetInputRate((setup & 0x10) ? rawRate : IQ_RATES[setup & 15]);
    worker->SetDemodMode(modeByte % 12);
    worker->ConfigureChain();

    size_t pos = 0;
    int count = 0;
    while (pos + 4 <= size) {
        const unsigned prefix = unsigned(data[pos]) | unsigned(data[pos + 1]) << 8;
        const size_t literal = size_t(data[pos + 2]) | size_t(data[pos + 3]) << 8;
        pos += 4;
        qint64 length;
        if (prefix >= 0xFFF0) {
            // A failed read: nothing, or a negative count.
            length = qint64(prefix) - 0xFFFF;
        } else {
            length = qint64(prefix);
            // The literal bytes follow; the datagram repeats them to its length.
            const size_t have = std::min({size - pos, size_t(length), literal});
            if (have > 0) {
                std::memcpy(datagram, data + pos, have);
                for (qint64 i = qint64(have); i < length; i++)
                    datagram[i] = datagram[i - qint64(have)];
            } else {
                std::memset(datagram, 0, size_t(length));
            }
            pos += have;
        }
        halvex->HandleDatagram(datagram, length);
        // Now and then the processing thread catches up; otherwise the ring
        // wraps while blocks wait, as on a busy machine.
        if (!(setup & 0x80) && ++count % 2 == 0)
            drainWorker();
    }
    drainWorker();
    if (verbose)
        std::fprintf(stderr, "mode %d rate %.0f block %d blocks processed %d\n", worker->Mode(),
                     double(worker->IqRate()), worker->BufSize(), worker->ProcessedBlocks());
    return 0;
}
