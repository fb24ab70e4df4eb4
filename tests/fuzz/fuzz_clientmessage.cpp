// libFuzzer target: arbitrary byte streams from a client, cut into messages
// by the same reassembly the server uses and handed to the session handler,
// with the packet builders and the supervision tick run in between.
#include "fuzzsupport.h"
#include "dsp/dataprocess.h"
#include "protocol/messagereader.h"
#include "receiver/halvex.h"
#include "server/netinterface.h"
#include <QCoreApplication>
#include <QTimer>
#include <cstdint>

namespace {

QCoreApplication* app = nullptr;
CDataProcess* worker = nullptr;
CHalvex* halvex = nullptr;
CNetInterface* net = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qInstallMessageHandler(quietOutput);
    app = new QCoreApplication(*argc, *argv);
    worker = new CDataProcess(nullptr);
    halvex = new CHalvex(worker);
    worker->SetHalvex(halvex);
    net = new CNetInterface(worker, halvex);
    net->SupervisionTimer()->stop();
    net->SetServerVersion(1);
    net->SetTxPassword("kitemulb");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses the session's set-up.
    const uint8_t setup = data[0];
    net->InterfaceInit();
    net->SetRxPassword((setup & 1) ? QStringLiteral("pw") : QString());
    net->SetSdrDesc((setup & 2) ? QString(9000, QChar(0x263A)) : QStringLiteral("desc"));
    CMessageReader reader;
    reader.Reset();
    static qint16 audio[700];
    static quint8 line[777];
    static CplxSample iq[600];
    int count = 0;
    reader.Feed(data + 1, qint64(size - 1), [&](ItemMessage& m) {
        net->ProcessClientMessage(m);
        if (++count % 4 == 0) {
            net->OnTimer();
            net->PutAudio(audio, 700, (count & 8) != 0);
            net->PutIq(iq, 600, false);
            net->PutSpectrumLine(line, 1 + count % 777);
            net->PutPskChar(quint8(count));
            net->SendPassbandLevel(-count);
        }
    });
    // Queued packets and replies are delivered and their buffers released.
    QCoreApplication::processEvents();
    return 0;
}
