// halvex-client: a command-line remote client for HalvexServer.
#include "remoteclient.h"
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

namespace {

// A mode's position in this array is the number sent to the server, so "USB" maps to 1.
const char* const kModes[] = {"LSB", "USB", "DSB", "CWL", "CWU", "FM", "AM", "SAM", "WFM", "WAM", "PSK", "RAW"};

// Accepts exactly count comma-separated integers, with spaces allowed around each: "100, 3000,0"
// with count 3 fills 100, 3000, 0. A wrong count or any non-number returns false, with out
// possibly partly written.
bool parseInts(const QString& text, int count, int* out)
{
    const QStringList parts = text.split(',');
    if (parts.size() != count)
        return false;
    for (int i = 0; i < count; i++) {
        bool ok = false;
        out[i] = parts[i].trimmed().toInt(&ok);
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("halvex-client");
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Remote client for HalvexServer. Connects, gives the client name and the receive password,\n"
        "sets up the receiver and the streams, starts the run state and records what arrives for\n"
        "the given time.\n\n"
        "Audio formats (--audio): 0 none, 1 8-bit linear, 2 G.711 mu-law, 3..6 G.726 at 40, 32,\n"
        "24, 16 kbit/s; 7..12 8-bit I/Q at 16000 samples/s divided by 1, 2, 4, 8, 16, 32.\n"
        "Audio of every format is decoded to a 16-bit mono 8000 Hz WAV file (--wav); I/Q goes to\n"
        "--iq as interleaved signed 16-bit little-endian I,Q (the 8-bit values times 256);\n"
        "squelched packets give silence of the frame's length. Spectrum lines (--video 1 plain,\n"
        "2 4-bit delta) are drawn one row each into a PNG waterfall (--png). PSK characters and\n"
        "the level (--level) are printed as they arrive, a summary at the end.\n\n"
        "Exit status: 0 done, 1 no connection, 2 server busy, 3 wrong password,\n"
        "4 connection lost before the end, 5 an output file could not be written.");
    parser.addHelpOption();
    // Entries with a fourth field carry a default that value() returns when the option is absent,
    // which is why host, port, name, audio, video and seconds are read without an isSet check.
    const QList<QCommandLineOption> opts = {
        {"host", "Server address (default 127.0.0.1).", "ADDR", "127.0.0.1"},
        {"port", "Server port (default 50000).", "PORT", "50000"},
        {"name", "Client name sent to the server.", "TEXT", "halvex-client"},
        {"password", "Receive password.", "TEXT"},
        {"freq", "Frequency, Hz.", "HZ"},
        {"mode", "Demodulation mode: LSB USB DSB CWL CWU FM AM SAM WFM WAM PSK RAW or 0..11.", "MODE"},
        {"filter", "Filter low cut, high cut, offset in Hz.", "LO,HI,OFFSET"},
        {"agc", "AGC threshold dB, slope, decay ms.", "T,S,D"},
        {"squelch", "Squelch threshold, dB (-160..0).", "DB"},
        {"audio", "Audio compression index 0..12 (default 2).", "INDEX", "2"},
        {"video", "Spectrum line format 0, 1 or 2 (default 0).", "INDEX", "0"},
        {"spectrum", "Spectrum span Hz, points, bottom dB, top dB, averaging, lines per second.",
         "SPAN,POINTS,MIN,MAX,AVG,RATE"},
        {"level", "Ask for the pass-band level every second and print it."},
        {"seconds", "How long to run, seconds (default 10).", "S", "10"},
        {"wav", "Write the decoded audio to this WAV file.", "PATH"},
        {"iq", "Write the received I/Q to this file.", "PATH"},
        {"png", "Write the spectrum lines as a waterfall PNG.", "PATH"},
        {"quiet", "Print nothing but errors."},
    };
    parser.addOptions(opts);
    parser.process(app);

    ClientOptions o;
    o.host = parser.value("host");
    o.port = quint16(parser.value("port").toUInt());
    o.name = parser.value("name");
    o.password = parser.value("password");
    if (parser.isSet("freq")) {
        o.hasFreq = true;
        o.freq = parser.value("freq").toUInt();
    }
    if (parser.isSet("mode")) {
        // Upper-casing makes mode names case-insensitive; a number is taken as is and
        // range-checked the same way as a name.
        const QString m = parser.value("mode").toUpper();
        bool num = false;
        o.mode = m.toInt(&num);
        if (!num) {
            // -1 marks a name with no match, which the range check below rejects.
            o.mode = -1;
            for (int i = 0; i < 12; i++)
                if (m == kModes[i])
                    o.mode = i;
        }
        // Every bad argument exits with 64, apart from the session results 0..5.
        if (o.mode < 0 || o.mode > 11) {
            std::fprintf(stderr, "unknown mode %s\n", qPrintable(m));
            return 64;
        }
    }
    // One buffer is shared by the three list options; the largest, --spectrum, needs six values.
    int v[6];
    if (parser.isSet("filter")) {
        if (!parseInts(parser.value("filter"), 3, v)) {
            std::fprintf(stderr, "--filter wants LO,HI,OFFSET\n");
            return 64;
        }
        o.hasFilter = true;
        o.lowCut = v[0], o.highCut = v[1], o.offset = v[2];
    }
    if (parser.isSet("agc")) {
        if (!parseInts(parser.value("agc"), 3, v)) {
            std::fprintf(stderr, "--agc wants T,S,D\n");
            return 64;
        }
        o.hasAgc = true;
        o.agcThresh = v[0], o.agcSlope = v[1], o.agcDecay = v[2];
    }
    if (parser.isSet("squelch")) {
        o.hasSquelch = true;
        o.squelch = parser.value("squelch").toInt();
    }
    // Audio and video indexes are passed on without a range check.
    o.audio = parser.value("audio").toInt();
    o.video = parser.value("video").toInt();
    if (parser.isSet("spectrum")) {
        if (!parseInts(parser.value("spectrum"), 6, v)) {
            std::fprintf(stderr, "--spectrum wants SPAN,POINTS,MIN,MAX,AVG,RATE\n");
            return 64;
        }
        o.hasSpectrum = true;
        o.span = quint32(v[0]), o.points = v[1], o.minDb = v[2], o.maxDb = v[3], o.average = v[4], o.rate = v[5];
    }
    o.level = parser.isSet("level");
    // The value may be fractional; Setup turns it into milliseconds for the run timer.
    o.seconds = parser.value("seconds").toDouble();
    o.wavPath = parser.value("wav");
    o.iqPath = parser.value("iq");
    o.pngPath = parser.value("png");
    o.quiet = parser.isSet("quiet");

    // Run keeps the event loop going until the session finishes and returns the exit status listed
    // in the help text.
    CRemoteClient client(o);
    return client.Run();
}
