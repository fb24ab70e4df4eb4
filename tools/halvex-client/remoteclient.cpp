/*
 * Drives one client session over TCP. The constructor wires socket signals to the message reader
 * and to Finish. Run opens the I/Q file, connects and spins the event loop until m_Done, then
 * writes the WAV, PNG and summary. The server's first status item either ends the session as busy,
 * triggers the password and its answer, or leads straight to Setup, which sends the name and
 * settings, enters the run state and starts the keepalive and deadline timers. Data items are
 * routed by type into members that are read at the end.
 */
#include "remoteclient.h"
#include "server/iqcoder.h"
#include "server/spectrumcoder.h"
#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>
#include <cstdio>

namespace {

// Builds an item: a little-endian 16-bit length that counts the 4 header bytes, with the type in
// its top 3 bits, then the little-endian item code, then the parameters; item(0, 0x0018) with 2
// parameter bytes starts 06 00 18 00.
QByteArray item(int type, quint16 code, const QByteArray& params = {})
{
    const int length = 4 + params.size();
    QByteArray m;
    m.append(char(length & 0xFF));
    m.append(char(((length >> 8) & 0x1F) | (type << 5)));
    m.append(char(code & 0xFF));
    m.append(char(code >> 8));
    return m + params;
}
// Little-endian writers: put32(b, 0x12345678) appends 78 56 34 12.
void put8(QByteArray& b, int v) { b.append(char(v & 0xFF)); }
void put16(QByteArray& b, int v) { put8(b, v); put8(b, v >> 8); }
void put32(QByteArray& b, quint32 v) { put16(b, int(v & 0xFFFF)); put16(b, int(v >> 16)); }

} // namespace

CRemoteClient::CRemoteClient(const ClientOptions& o)
    : m_Opt(o)
{
    m_Reader.Reset();
    QObject::connect(&m_Socket, &QTcpSocket::readyRead, this, [this] {
        m_Reader.ReadPass(m_Socket, [this](ItemMessage& m) { OnMessage(m); });
    });
    // A close before the greeting means no connection; after it, a close while the password answer
    // is pending counts as a wrong password, and otherwise as a lost connection.
    QObject::connect(&m_Socket, &QTcpSocket::disconnected, this, [this] {
        if (!m_Greeted)
            Finish(ConnectFailed);
        else
            Finish(m_PasswordPending ? WrongPassword : ConnectionLost);
    });
    // Socket errors end the session only before the greeting; after it, the disconnected signal
    // decides.
    QObject::connect(&m_Socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        if (!m_Greeted)
            Finish(ConnectFailed);
    });
    // The server stops a running client that is silent for 6 s.
    QObject::connect(&m_KeepTimer, &QTimer::timeout, this, [this] {
        // Sends item 0x0005 as the keepalive, plus a level request when --level is set; OnMessage
        // prints the answer to that request.
        Send(item(1, 0x0005));
        if (m_Opt.level)
            Send(item(1, 0x0406));
    });
}

int CRemoteClient::Run()
{
    // The I/Q file is opened before connecting, so an unwritable path exits with FileError without
    // contacting the server.
    if (!m_Opt.iqPath.isEmpty()) {
        m_IqFile.setFileName(m_Opt.iqPath);
        if (!m_IqFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(m_Opt.iqPath));
            return FileError;
        }
    }
    m_Clock.start();
    m_Socket.connectToHost(m_Opt.host, m_Opt.port);
    // If there is no greeting after 5 s, a socket that is still connected is reported as busy, and
    // any other state as a failed connection.
    QTimer::singleShot(5000, this, [this] {
        if (!m_Greeted)
            Finish(m_Socket.state() == QAbstractSocket::ConnectedState ? Busy : ConnectFailed);
    });
    QEventLoop loop;
    QObject::connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
    // Finish sets m_Done; each pass blocks until an event arrives, so the loop ends right after
    // the event that called Finish.
    while (!m_Done)
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    m_KeepTimer.stop();
    m_Socket.abort();
    if (m_IqFile.isOpen())
        m_IqFile.close();
    // Output files and the summary appear only after a greeting, so a failed connection writes
    // none of them.
    if (!m_Opt.wavPath.isEmpty() && m_Greeted)
        WriteWav();
    if (!m_Opt.pngPath.isEmpty() && m_Greeted)
        WritePng();
    if (!m_Opt.quiet && m_Greeted) {
        // The data span runs from the first to the last audio packet; a non-positive span prints
        // as 0.
        const double span = (m_LastDataMs - m_FirstDataMs) / 1000.0;
        std::printf("audio samples %d\n", m_Audio.size());
        std::printf("iq pairs %lld\n", static_cast<long long>(m_IqPairs));
        std::printf("spectrum lines %d\n", m_Lines.size());
        std::printf("data seconds %.3f\n", span > 0 ? span : 0.0);
        // The packet level is in tenths of a dB: 123 prints 12.3.
        std::printf("packet level %.1f dB\n", m_LastLevel / 10.0);
        for (auto it = m_PacketCounts.cbegin(); it != m_PacketCounts.cend(); ++it)
            std::printf("packets index %d length %d count %d\n", it.key().first, it.key().second, it.value());
        if (!m_PskText.isEmpty())
            std::printf("psk text \"%s\"\n", m_PskText.constData());
    }
    return m_Result;
}

void CRemoteClient::Finish(int result)
{
    // Only the first result counts; later timers and socket signals that call Finish are ignored.
    if (m_Done)
        return;
    m_Result = result;
    m_Done = true;
    if (!m_Opt.quiet) {
        static const char* const text[] = {"done", "connection failed", "server busy", "wrong password",
                                           "connection lost", "file error"};
        // result indexes this table, so the result codes must stay 0..5 in this order.
        std::fprintf(stderr, "halvex-client: %s\n", text[result]);
    }
}

void CRemoteClient::Send(const QByteArray& m)
{
    // The socket buffers the write, and the bytes go out when the event loop runs.
    m_Socket.write(m);
}

void CRemoteClient::Setup()
{
    const ClientOptions& o = m_Opt;
    // The client name goes first, as a NUL-terminated string, before any receiver setting.
    Send(item(0, 0x000D, o.name.toUtf8() + QByteArray(1, '\0')));
    QByteArray p;
    if (o.hasFreq) {
        // These items start with a 0 byte followed by little-endian values: 7100000 Hz gives 00 60
        // 56 6C 00 00.
        p.clear(); put8(p, 0); put32(p, o.freq); put8(p, 0);
        Send(item(0, 0x0020, p));
    }
    if (o.mode >= 0) {
        p.clear(); put8(p, 0); put8(p, o.mode);
        Send(item(0, 0x0028, p));
    }
    if (o.hasFilter) {
        p.clear(); put8(p, 0); put16(p, o.lowCut); put16(p, o.highCut); put16(p, o.offset);
        Send(item(0, 0x0058, p));
    }
    if (o.hasAgc) {
        p.clear(); put8(p, 0); put8(p, o.agcThresh); put8(p, o.agcSlope); put16(p, o.agcDecay);
        Send(item(0, 0x0050, p));
    }
    if (o.hasSquelch) {
        p.clear(); put8(p, 0); put16(p, o.squelch);
        Send(item(0, 0x0080, p));
    }
    p.clear(); put8(p, 0); put8(p, o.audio);
    Send(item(0, 0x0084, p));
    p.clear(); put8(p, 0); put8(p, o.video);
    Send(item(0, 0x0408, p));
    if (o.hasSpectrum) {
        // The spectrum item has no leading 0 byte: a 32-bit span, 16-bit points, bottom and top
        // dB, then averaging and rate as single bytes.
        p.clear(); put32(p, o.span); put16(p, o.points); put16(p, o.minDb); put16(p, o.maxDb);
        put8(p, o.average); put8(p, o.rate);
        Send(item(0, 0x0400, p));
    }
    // Run state 2 (item 0x0018) is sent last, after every setting.
    p.clear(); put8(p, 0); put8(p, 2);
    Send(item(0, 0x0018, p));
    m_Running = true;
    // Keepalives go every 1 s with --level, otherwise every 2 s.
    m_KeepTimer.start(o.level ? 1000 : 2000);
    // A server that wants a password answers nothing without one.
    QTimer::singleShot(int(o.seconds * 1000.0), this, [this] { Finish(m_SetupAcked ? Ok : WrongPassword); });
    // If the answer to the name item has not arrived within 3 s, the session ends as a wrong
    // password.
    QTimer::singleShot(3000, this, [this] {
        if (!m_SetupAcked)
            Finish(WrongPassword);
    });
}

void CRemoteClient::OnMessage(ItemMessage& m)
{
    const int length = m.Length();
    const int type = m.Type();
    if (!m_Greeted) {
        // The server's first word: the status item, idle or busy.
        if (length == 5 && m.Item() == 0x0005) {
            if (m.buf[4] == 12) {
                Finish(Busy);
                return;
            }
            m_Greeted = true;
            if (!m_Opt.password.isEmpty()) {
                m_PasswordPending = true;
                Send(item(0, 0x001A, m_Opt.password.toUtf8() + QByteArray(1, '\0')));
                QTimer::singleShot(5000, this, [this] {
                    if (m_PasswordPending)
                        Finish(WrongPassword);
                });
            } else {
                Setup();
            }
        }
        return;
    }
    // A 6-byte answer to the password item carrying 0xFF means rejected; any other answer starts
    // Setup.
    if (type == MsgItemResponse && length >= 4 && m.Item() == 0x001A && m_PasswordPending) {
        m_PasswordPending = false;
        if (length == 6 && m.buf[4] == 0xFF) {
            Finish(WrongPassword);
            return;
        }
        Setup();
        return;
    }
    // The echo of the name item marks the setup as accepted, which both Setup timers check.
    if (type == MsgItemResponse && length >= 4 && m.Item() == 0x000D)
        m_SetupAcked = true;
    if (type == MsgDataItem0 && length >= 5) {
        OnAudioPacket(m.buf, length);
    } else if (type == MsgDataItem1 && length >= 3) {
        OnSpectrumPacket(m.buf, length);
    } else if (type == MsgDataItem3 && length == 4 && m.buf[2] == 0) {
        m_PskText.append(char(m.buf[3]));
        if (!m_Opt.quiet) {
            std::printf("%c", m.buf[3]);
            std::fflush(stdout);
        }
    } else if (type == MsgItemResponse && length == 6 && m.Item() == 0x0406) {
        // The level answer is a signed 16-bit value in hundredths of a dB: -7350 prints -73.50.
        const qint16 v = qint16(m.buf[4] | (m.buf[5] << 8));
        if (!m_Opt.quiet)
            std::printf("level %.2f dB\n", v / 100.0);
    }
}

void CRemoteClient::OnAudioPacket(const quint8* p, int length)
{
    // Layout: the level is in bytes 2..3, the compression index in byte 4 and the payload from
    // byte 5.
    const qint64 now = m_Clock.elapsed();
    if (m_FirstDataMs < 0)
        m_FirstDataMs = now;
    m_LastDataMs = now;
    const int index = p[4];
    m_LastLevel = qint16(p[2] | (p[3] << 8));
    // Counts packets per index and length pair for the summary.
    m_PacketCounts[qMakePair(index, length)]++;
    // The decoder follows the index of each packet, so a format change during the run is decoded
    // with the matching codec.
    if (index != m_Decoder.Compression())
        m_Decoder.SetCompression(index);
    if (length == 7) {
        // Squelched: the frame's length of silence.
        const int count = p[5] | (p[6] << 8);
        if (CClientStreamDecoder::IsIq(index)) {
            if (m_IqFile.isOpen())
                m_IqFile.write(QByteArray(4 * count, '\0'));
            m_IqPairs += count;
        } else {
            m_Audio.resize(m_Audio.size() + count);
        }
        return;
    }
    if (CClientStreamDecoder::IsAudio(index)) {
        // The buffer grows by the expected sample count, then shrinks to the number the decoder
        // actually wrote.
        const int n = CClientStreamDecoder::SamplesIn(index, length - 5);
        const int old = m_Audio.size();
        m_Audio.resize(old + n);
        m_Audio.resize(old + m_Decoder.DecodeAudio(p + 5, length - 5, m_Audio.data() + old, n));
    } else if (CClientStreamDecoder::IsIq(index)) {
        CplxSample iq[1500];
        const int pairs = m_Decoder.DecodeIq(p + 5, length - 5, iq, 1500);
        if (m_IqFile.isOpen()) {
            QByteArray out;
            for (int i = 0; i < pairs; i++) {
                put16(out, int(iq[i].re));
                put16(out, int(iq[i].im));
            }
            m_IqFile.write(out);
        }
        m_IqPairs += pairs;
    }
}

void CRemoteClient::OnSpectrumPacket(const quint8* p, int length)
{
    // The format is in byte 2 and the line starts at byte 3; summary keys are offset by 100 so
    // they stay apart from audio indexes.
    const int index = p[2];
    m_PacketCounts[qMakePair(100 + index, length)]++;
    QVector<quint8> line;
    if (index == 1) {
        line = QVector<quint8>(p + 3, p + length);
    } else if (index == 2) {
        // Delta lines hold two points per byte, so the buffer is twice the payload and is then cut
        // to the count Decode returns.
        line.resize(2 * (length - 3));
        line.resize(CSpectrumCoder::Decode(p + 3, length - 3, line.data(), line.size()));
    }
    // Format 0 or an unknown index leaves the line empty, and an empty line is not added.
    if (!line.isEmpty())
        m_Lines.append(line);
}

void CRemoteClient::WriteWav()
{
    QFile f(m_Opt.wavPath);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(m_Opt.wavPath));
        // A file error replaces only a successful result; an earlier failure is kept.
        m_Result = m_Result == Ok ? FileError : m_Result;
        return;
    }
    // 16-bit mono at 8000 Hz: byte rate 16000, block align 2; the RIFF size adds the 36 header
    // bytes that follow it to the data size.
    const quint32 data = quint32(m_Audio.size()) * 2;
    QByteArray h("RIFF");
    put32(h, 36 + data);
    h += "WAVEfmt ";
    put32(h, 16); put16(h, 1); put16(h, 1); put32(h, 8000); put32(h, 16000); put16(h, 2); put16(h, 16);
    h += "data";
    put32(h, data);
    f.write(h);
    QByteArray body;
    body.reserve(int(data));
    for (qint16 s : m_Audio)
        put16(body, s);
    f.write(body);
}

// One row per line, oldest at the top; dark is low, bright is high.
void CRemoteClient::WritePng()
{
    // The width is the longest line, at least 1; shorter lines leave black at the right.
    int width = 1;
    for (const auto& l : m_Lines)
        width = qMax(width, l.size());
    QImage img(width, qMax(1, m_Lines.size()), QImage::Format_RGB32);
    img.fill(Qt::black);
    for (int y = 0; y < m_Lines.size(); y++) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        const auto& l = m_Lines.at(y);
        for (int x = 0; x < l.size(); x++) {
            const int v = l.at(x);
            // Green follows the value, red rises above 128, and blue is 2v minus red: v=64 gives
            // red 0 and blue 128, v=200 gives red 144 and blue 111.
            row[x] = qRgb(qMin(255, 2 * qMax(0, v - 128)), v, qMin(255, 2 * v) - qMin(255, 2 * qMax(0, v - 128)));
        }
    }
    if (!img.save(m_Opt.pngPath, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(m_Opt.pngPath));
        m_Result = m_Result == Ok ? FileError : m_Result;
    }
}
