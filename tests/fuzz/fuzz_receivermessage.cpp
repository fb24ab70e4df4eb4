// libFuzzer target: arbitrary bytes from the receiver's control link, read in
// passes and cut into messages by the same reassembly the link uses, handed to
// the receiver controller's parser. The first byte chooses the link status and
// the external radio set-up, so that the status- and radio-dependent answers
// are reached; the watchdog tick and a tuning command run in between.
#include "fuzzsupport.h"
#include "app/extradiosettings.h"
#include "dsp/dataprocess.h"
#include "extradio/extradioctrl.h"
#include "protocol/messagereader.h"
#include "receiver/halvex.h"
#include <QBuffer>
#include <QCoreApplication>
#include <QTimer>
#include <cstdint>

namespace {

QCoreApplication* app = nullptr;
CDataProcess* worker = nullptr;
FuzzHalvex* halvex = nullptr;

// Rows of the radio list with different effects on tuning and inversion:
// none, an IF radio that turns inversion on by frequency, an inverted IF
// radio, a tracking-only radio, and a row outside the list.
const qint32 RADIO_ROWS[8] = {0, 1, 3, 5, 2, 17, 19, 25};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qInstallMessageHandler(quietOutput);
    app = new QCoreApplication(*argc, *argv);
    worker = new CDataProcess(nullptr);
    halvex = new FuzzHalvex(worker);
    worker->SetHalvex(halvex);
    // The watchdog is ticked by hand below, never by the clock.
    for (QTimer* t : halvex->findChildren<QTimer*>())
        t->stop();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // Set-up byte: bits 0-2 the link status (mod 5), bits 3-5 the radio row,
    // bit 6 a frequency offset, bit 7 the radio on the receiver's own port.
    const uint8_t setup = data[0];
    ExtRadioSettings radio;
    radio.ExtRadioIndex = RADIO_ROWS[(setup >> 3) & 7];
    radio.IcomAdr = 0x4A;
    radio.PortName = (setup & 0x80) ? QStringLiteral("Tarnix") : QString();
    halvex->ExtRadio()->Configure(radio);
    halvex->SetFreqOffset((setup & 0x40) ? -1234567 : 0);
    // A tick in NotConnected starts the watchdog afresh for every input.
    halvex->ForceStatus(NotConnected);
    halvex->OnSdrConnectionTimer();
    const int status = (setup & 7) % 5;
    halvex->ForceStatus(status);

    QByteArray bytes(reinterpret_cast<const char*>(data + 1), int(size - 1));
    QBuffer stream(&bytes);
    stream.open(QIODevice::ReadOnly);
    CMessageReader reader;
    reader.Reset();
    int count = 0;
    reader.ReadPass(stream, [&](ItemMessage& m) {
        halvex->HandleMessage(m);
        if (++count % 4 == 0) {
            halvex->OnSdrConnectionTimer();
            halvex->SetFrequency(halvex->Frequency() + count);
            // A dropped link would hide every status-dependent answer after it.
            if (halvex->GetSdrStatus() == NotConnected)
                halvex->ForceStatus(status);
        }
    });
    // Signals to the UDP worker and the processing thread are delivered.
    QCoreApplication::processEvents();
    return 0;
}
