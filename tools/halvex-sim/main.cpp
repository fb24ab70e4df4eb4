// halvex-sim: a simulated Halvex receiver for running and testing the server
// without hardware. It takes one TCP control connection, answers the control
// items of the receiver link and, while running, streams a chosen test signal
// as I/Q datagrams to the host's UDP port numbered like the control port.

#include "iqstreamer.h"
#include "signalgenerator.h"
#include "simdiscovery.h"
#include "simreceiver.h"
#include <QCommandLineParser>
#include <QCoreApplication>
#include <cmath>
#include <memory>
#include <cstdio>
#include <csignal>
#include <sys/prctl.h>

namespace {

// Prints the message with the program's prefix and returns 1, so main can return the call directly
// as its exit status.
int fail(const QString& text)
{
    fprintf(stderr, "halvex-sim: %s\n", qPrintable(text));
    return 1;
}

// v is written only when the text parses and the result is finite, so an infinity or NaN is
// rejected and v keeps its default.
bool toDouble(const QString& s, double& v)
{
    bool ok = false;
    const double d = s.toDouble(&ok);
    if (ok && std::isfinite(d))
        v = d;
    return ok && std::isfinite(d);
}

// The text is parsed as a 64-bit value and compared with max before narrowing, so T(u) cannot
// truncate as long as max fits in T; empty or non-numeric text fails.
template <typename T>
bool toUnsigned(const QString& s, T& v, quint64 max)
{
    bool ok = false;
    const quint64 u = s.toULongLong(&ok);
    if (!ok || u > max)
        return false;
    v = T(u);
    return true;
}

}  // namespace

// Runs in this order: parse the options, validate them into SimSettings and the generator
// settings, build the generator, streamer, receiver and optional discovery, print the listening
// line, then run the event loop.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("halvex-sim");

    QCommandLineParser p;
    p.setApplicationDescription(
        "Simulated Halvex receiver. Accepts one TCP control connection, answers the receiver's\n"
        "control items and, after the run state is set to run, streams I/Q datagrams to the\n"
        "connected host's address at the UDP port numbered like the control port.\n"
        "Once listening it prints one line on stdout:  halvex-sim listening on ADDRESS:PORT\n"
        "The log goes to stderr.\n"
        "Datagrams: 4-byte header with a 32-bit little-endian sequence number (from 0 at each\n"
        "start, one more per datagram), then 6-byte samples, I then Q, signed 24-bit LE.\n"
        "Fixed identity answers: ItemIdent16 0x0104; ItemIdent16Set 0x0201, 0x0302, 0x0403\n"
        "for selectors 0, 1, 2; ItemIdent32 0x00485358; ItemStatus 0x0B idle, 0x0C running.");
    p.addHelpOption();

    const QCommandLineOption optAddress("address", "Address to listen on (default 127.0.0.1).", "ADDR", "127.0.0.1");
    const QCommandLineOption optPort("port", "TCP control port (default 50001; 0 picks a free port).", "PORT", "50001");
    const QCommandLineOption optUdpPort("udp-port", "UDP port the I/Q datagrams go to (default: the control port's number).", "PORT", "0");
    const QCommandLineOption optName("name", "Answer to ItemTargetName (default \"Halvex Sim\").", "TEXT", "Halvex Sim");
    const QCommandLineOption optSerial("serial", "Answer to ItemSerialNumber (default HXSIM001). A length other than 8 is a fault the host must handle.", "TEXT", "HXSIM001");
    const QCommandLineOption optAdRate("ad-rate", "A/D sample rate answered, Hz (default 80000000).", "HZ", "80000000");
    const QCommandLineOption optIqRate("iq-rate", "I/Q rate until the host sets one, S/s (default 240000).", "RATE", "240000");
    const QCommandLineOption optMaxIqRate("max-iq-rate", "Highest I/Q rate; higher requests get this (default 2000000).", "RATE", "2000000");
    const QCommandLineOption optMinIqRate("min-iq-rate", "Lowest I/Q rate; lower requests get this, and the answer tells the host (default 1).", "RATE", "1");
    const QCommandLineOption optMinFreq("min-freq", "Lowest tunable frequency, Hz (default 0).", "HZ", "0");
    const QCommandLineOption optMaxFreq("max-freq", "Highest tunable frequency, Hz (default 30000000).", "HZ", "30000000");
    const QCommandLineOption optSignal("signal", "Test signal: carrier, am, nfm, wfm, usb, lsb, noise, psk31, psk63 or file:PATH (raw interleaved signed 16-bit LE I,Q, looped; put on the top 16 of the 24 bits). Default carrier.", "KIND", "carrier");
    const QCommandLineOption optOffset("offset", "Signal offset from the tuned centre, Hz; may be negative (default 0).", "HZ", "0");
    const QCommandLineOption optTone("tone", "Modulating tone, Hz (default 1000). usb is a complex tone at offset+tone, lsb at offset-tone.", "HZ", "1000");
    const QCommandLineOption optLevel("level", "Carrier amplitude (noise: rms) re 24-bit full scale, dBFS (default -20).", "DBFS", "-20");
    const QCommandLineOption optNoise("noise", "Added complex noise, rms re full scale in dBFS, or 'none' (default -100; for file: none).", "DBFS", "-100");
    const QCommandLineOption optDepth("depth", "AM modulation depth 0..1 (default 0.5).", "M", "0.5");
    const QCommandLineOption optText("text", "psk31/psk63: Latin-1 text sent over and over, each time after 2 s of idle reversals and followed by 1 s of steady carrier (default \"CQ CQ de HALVEX SIM pse k\" and CR LF).", "TEXT");
    const QCommandLineOption optDeviation("deviation", "FM peak deviation, Hz (default 2500 for nfm, 75000 for wfm).", "HZ", "0");
    const QCommandLineOption optSpd("samples-per-datagram", QString("Samples per datagram, 1..%1 (default 240, i.e. 1444 bytes).").arg(CIqStreamer::MAX_SAMPLES_PER_DATAGRAM), "N", "240");
    const QCommandLineOption optSerialOut("serial-out", "Append the bytes sent to the receiver's serial port to FILE.", "FILE");
    const QCommandLineOption optSilent("fault-silent-after", "Fault: stop answering ItemStatus polls SEC seconds into each connection.", "SEC");
    const QCommandLineOption optClose("fault-close-after", "Fault: close the control link SEC seconds into each connection.", "SEC");
    const QCommandLineOption optOverload("fault-overload-every", "Fault: send the unsolicited A/D overload report (05 20 05 00 20) every SEC seconds while connected.", "SEC");
    const QCommandLineOption optAcceptAgain("accept-again", "Accept a new control connection after one ends (the default).");
    const QCommandLineOption optNoAcceptAgain("no-accept-again", "Stop listening once the first control connection ends.");
    const QCommandLineOption optDiscovery("discovery", "Also answer discovery requests on UDP port 48321 (shared with other receivers on the host), replying to the requester's address and port with model, serial number, address and control port.");
    const QCommandLineOption optDiscModel("discovery-model", "Model name in the discovery reply (default \"Halvex\").", "TEXT", "Halvex");
    const QCommandLineOption optDiscAddress("discovery-address", "IPv4 address in the discovery reply (default: --address, 127.0.0.1 when that is any).", "ADDR");
    const QCommandLineOption optDiscStatus("discovery-status", "Status byte of the discovery reply, 0..255; bits 0-1 set mean in use (default 0).", "N", "0");
    const QCommandLineOption optDiscReplies("discovery-replies", "Replies sent per discovery request, 1..100 (default 1).", "N", "1");
    const QCommandLineOption optQuiet(QStringList{"q", "quiet"}, "No log on stderr.");
    const QCommandLineOption optExitWithParent("exit-with-parent", "End when the process that started this one ends (for test harnesses that may be killed before they can stop it).");
    // An option must appear in this list to be recognised by the parser.
    for (const auto* o : {&optAddress, &optPort, &optUdpPort, &optName, &optSerial, &optAdRate, &optIqRate,
                          &optMaxIqRate, &optMinIqRate, &optMinFreq, &optMaxFreq, &optSignal, &optOffset, &optTone, &optLevel,
                          &optNoise, &optDepth, &optDeviation, &optText, &optSpd, &optSerialOut, &optSilent, &optClose,
                          &optOverload, &optAcceptAgain, &optNoAcceptAgain, &optDiscovery, &optDiscModel,
                          &optDiscAddress, &optDiscStatus, &optDiscReplies, &optQuiet, &optExitWithParent})
        p.addOption(*o);
    // process() handles --help itself and ends the program on an unknown option; positional
    // arguments are rejected by hand below.
    p.process(app);
    if (!p.positionalArguments().isEmpty())
        return fail("unexpected argument " + p.positionalArguments().first());

    // The parent-death signal is SIGTERM, whose default action ends the process.
    if (p.isSet(optExitWithParent)) {
        // A harness killed by a sanitizer or a timeout never runs its clean-up:
        // do not outlive it, streaming into a port nobody reads.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    }

    SimSettings sim;
    if (!sim.address.setAddress(p.value(optAddress)))
        return fail("bad --address " + p.value(optAddress));
    if (!toUnsigned(p.value(optPort), sim.port, 65535))
        return fail("bad --port " + p.value(optPort));
    if (!toUnsigned(p.value(optUdpPort), sim.udpPort, 65535))
        return fail("bad --udp-port " + p.value(optUdpPort));
    sim.targetName = p.value(optName).toLocal8Bit();
    sim.serial = p.value(optSerial).toLocal8Bit();
    if (!toUnsigned(p.value(optAdRate), sim.adRate, 0xFFFFFFFFu))
        return fail("bad --ad-rate " + p.value(optAdRate));
    // The maximum is checked first because it bounds both the minimum and the starting rate, and
    // each of the three must be nonzero. For example, --max-iq-rate 1000 with the default
    // --iq-rate of 240000 fails as a bad --iq-rate.
    if (!toUnsigned(p.value(optMaxIqRate), sim.maxIqRate, 0xFFFFFFFFu) || sim.maxIqRate == 0)
        return fail("bad --max-iq-rate " + p.value(optMaxIqRate));
    if (!toUnsigned(p.value(optMinIqRate), sim.minIqRate, sim.maxIqRate) || sim.minIqRate == 0)
        return fail("bad --min-iq-rate " + p.value(optMinIqRate));
    if (!toUnsigned(p.value(optIqRate), sim.iqRate, sim.maxIqRate) || sim.iqRate == 0)
        return fail("bad --iq-rate " + p.value(optIqRate));
    // Both frequency limits are capped at 2^40 - 1 Hz. A minimum above the maximum is rejected;
    // equal limits are allowed and give a single tunable frequency.
    const quint64 max40 = (quint64(1) << 40) - 1;
    if (!toUnsigned(p.value(optMinFreq), sim.minFreq, max40) || !toUnsigned(p.value(optMaxFreq), sim.maxFreq, max40) ||
        sim.minFreq > sim.maxFreq)
        return fail("bad --min-freq/--max-freq");
    // Whatever sim.frequency starts at is pulled into the tunable range; with --min-freq 1000000,
    // a lower starting value becomes 1000000.
    sim.frequency = qBound(sim.minFreq, sim.frequency, sim.maxFreq);
    // Only --no-accept-again changes the behaviour; --accept-again is accepted but leaves the
    // default as it is.
    sim.acceptAgain = !p.isSet(optNoAcceptAgain);
    sim.quiet = p.isSet(optQuiet);
    sim.serialOut = p.value(optSerialOut);
    // The fault options are parsed only when given. Silent and close accept 0 seconds, while the
    // overload period must be greater than 0.
    if (p.isSet(optSilent) && (!toDouble(p.value(optSilent), sim.faultSilentAfter) || sim.faultSilentAfter < 0))
        return fail("bad --fault-silent-after " + p.value(optSilent));
    if (p.isSet(optClose) && (!toDouble(p.value(optClose), sim.faultCloseAfter) || sim.faultCloseAfter < 0))
        return fail("bad --fault-close-after " + p.value(optClose));
    if (p.isSet(optOverload) && (!toDouble(p.value(optOverload), sim.faultOverloadEvery) || sim.faultOverloadEvery <= 0))
        return fail("bad --fault-overload-every " + p.value(optOverload));

    CSignalGenerator::Settings sig;
    // ParseKind runs first because the noise default further down depends on sig.kind.
    if (!CSignalGenerator::ParseKind(p.value(optSignal), sig))
        return fail("unknown --signal " + p.value(optSignal));
    if (!toDouble(p.value(optOffset), sig.offset))
        return fail("bad --offset " + p.value(optOffset));
    if (!toDouble(p.value(optTone), sig.tone))
        return fail("bad --tone " + p.value(optTone));
    if (!toDouble(p.value(optLevel), sig.levelDbfs))
        return fail("bad --level " + p.value(optLevel));
    if (!toDouble(p.value(optDepth), sig.amDepth) || sig.amDepth < 0 || sig.amDepth > 1)
        return fail("bad --depth " + p.value(optDepth));
    // The default of 0 passes this check; only negative deviations are rejected.
    if (!toDouble(p.value(optDeviation), sig.deviation) || sig.deviation < 0)
        return fail("bad --deviation " + p.value(optDeviation));
    // sig.text is replaced only when --text is given, and an explicitly empty text is an error.
    if (p.isSet(optText)) {
        sig.text = p.value(optText);
        if (sig.text.isEmpty())
            return fail("empty --text");
    }
    // A file plays back unchanged unless noise is asked for explicitly.
    const QString noise = p.value(optNoise);
    // -1000 dBFS marks "no noise"; it lies below the -300 threshold used in the log line, which
    // then prints "none". "none" matches in any letter case, and an explicit --noise adds noise to
    // a file too.
    if (noise.compare("none", Qt::CaseInsensitive) == 0 || (sig.kind == CSignalGenerator::File && !p.isSet(optNoise)))
        sig.noiseDbfs = -1000.0;
    else if (!toDouble(noise, sig.noiseDbfs))
        return fail("bad --noise " + noise);
    int spd = 0;
    // Zero is rejected here, so CIqStreamer's own clamp never has to correct a value from this
    // path.
    if (!toUnsigned(p.value(optSpd), spd, CIqStreamer::MAX_SAMPLES_PER_DATAGRAM) || spd < 1)
        return fail("bad --samples-per-datagram " + p.value(optSpd));

    // The generator is declared before the streamer, so it outlives it; the streamer's constructor
    // already calls the generator. All three objects live on main's stack until the event loop
    // returns.
    CSignalGenerator generator;
    QString error;
    if (!generator.Configure(sig, &error))
        return fail(error);
    CIqStreamer streamer(&generator, spd, sim.quiet);
    CSimReceiver receiver(sim, &streamer);
    if (!receiver.Listen(&error))
        return fail(QString("cannot listen on %1:%2: %3").arg(sim.address.toString()).arg(sim.port).arg(error));

    CSimDiscovery::Settings disc;
    std::unique_ptr<CSimDiscovery> discovery;
    if (p.isSet(optDiscovery)) {
        disc.model = p.value(optDiscModel).toLatin1();
        disc.serial = sim.serial;
        // The actual listening port is advertised, so with --port 0 the discovery reply carries
        // the port the system picked.
        disc.port = receiver.ListenPort();
        disc.quiet = sim.quiet;
        QHostAddress reported = receiver.ListenAddress();
        if (p.isSet(optDiscAddress) && !reported.setAddress(p.value(optDiscAddress)))
            return fail("bad --discovery-address " + p.value(optDiscAddress));
        bool ok = false;
        disc.address = reported.toIPv4Address(&ok);
        if (!ok || disc.address == 0)
            disc.address = QHostAddress(QHostAddress::LocalHost).toIPv4Address();
        // The status byte must be 0..255, and the replies per request must be 1..100.
        if (!toUnsigned(p.value(optDiscStatus), disc.status, 255))
            return fail("bad --discovery-status " + p.value(optDiscStatus));
        if (!toUnsigned(p.value(optDiscReplies), disc.repliesPerRequest, 100) || disc.repliesPerRequest < 1)
            return fail("bad --discovery-replies " + p.value(optDiscReplies));
        // The unique_ptr keeps the discovery responder alive until main returns; it stays empty
        // when --discovery is not set.
        discovery = std::make_unique<CSimDiscovery>(disc);
        if (!discovery->Listen(&error))
            return fail(QString("cannot listen for discovery on UDP %1: %2").arg(CSimDiscovery::REQUEST_PORT).arg(error));
    }

    if (!sim.quiet) {
        fprintf(stderr, "halvex-sim: signal %s, offset %.1f Hz, tone %.1f Hz, level %.1f dBFS, noise %s\n",
                qPrintable(CSignalGenerator::KindName(sig.kind)), sig.offset, sig.tone, sig.levelDbfs,
                sig.noiseDbfs <= -300.0 ? "none" : qPrintable(QString("%1 dBFS").arg(sig.noiseDbfs)));
        // A serial number of the wrong length only produces a warning; it is still used as given.
        if (sim.serial.size() != 8)
            fprintf(stderr, "halvex-sim: fault: serial number \"%s\" is not 8 characters\n", sim.serial.constData());
    }
    // This line goes to stdout even with --quiet, and it shows the actual address and port. The
    // flush makes it readable at once by a harness reading through a pipe, where stdout is
    // block-buffered.
    fprintf(stdout, "halvex-sim listening on %s:%u\n", qPrintable(receiver.ListenAddress().toString()),
            receiver.ListenPort());
    fflush(stdout);
    // The event loop's return value becomes the exit status.
    return app.exec();
}
