/*
 * Runs the end-to-end processes. RunClient starts halvex-client, waits for it while serving the
 * event loop and collects its output, and the ClientRun helpers pick values out of that summary.
 * Rig starts the simulator before the server that connects to it, and stops the server first,
 * turning its exit into a problem report.
 */
#include "acceptance/rig.h"
#include "support/testpaths.h"
#include "support/waituntil.h"
#include <QProcess>
#include <QRegularExpression>

namespace acceptance {

double ClientRun::Value(const QString& key) const
{
    // Matches a line that begins with the exact key, a space and a number, so Value("audio
    // samples") reads 4123 from the line "audio samples 4123" wherever that line sits in the
    // output.
    const auto m = QRegularExpression("^" + QRegularExpression::escape(key) + " ([-0-9.]+)",
                                      QRegularExpression::MultilineOption).match(out);
    return m.hasMatch() ? m.captured(1).toDouble() : -1.0;
}

QString ClientRun::PskText() const
{
    const auto m = QRegularExpression("^psk text \"(.*)\"$", QRegularExpression::MultilineOption).match(out);
    return m.hasMatch() ? m.captured(1) : QString();
}

std::string ClientRun::Describe() const
{
    return QString("exit %1\n--- stdout:\n%2--- stderr:\n%3").arg(exitCode).arg(out, err).toStdString();
}

ClientRun RunClient(quint16 port, double seconds, const QStringList& args)
{
    QProcess p;
    p.start(binDir() + "/halvex-client",
            QStringList{"--port", QString::number(port), "--seconds", QString::number(seconds)} + args);
    ClientRun r;
    if (!p.waitForStarted(10000))
        return r;
    // The run may take its own length plus 30 s for start-up and shutdown, so a 3.5 s run is
    // bounded at 33500 ms.
    const int bound = int(seconds * 1000.0) + 30000;
    if (!waitUntil([&] { return p.state() == QProcess::NotRunning; }, bound)) {
        p.kill();
        p.waitForFinished(5000);
        r.err = "halvex-client overran its run\n";
        return r;
    }
    // A client that crashed reports exit code -1, the same as one that never started.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

QString Rig::Start(const QStringList& simArgs, const QVariantMap& settings)
{
    sim = std::make_unique<SimProcess>(simArgs);
    if (!sim->Started())
        return "halvex-sim did not start";
    server = std::make_unique<ServerProcess>(sim->Port(), settings);
    if (!server->Started())
        return "HalvexServer did not start";
    if (!server->WaitFor("Sdr Running", kServerRunningMs))
        return "no \"Sdr Running\"; server output:\n" + server->Output();
    return {};
}

QString Rig::Stop()
{
    if (!server)
        return {};
    const bool clean = server->Stop();
    const QString out = server->Output();
    QString problem;
    if (!clean)
        problem += QString("server exit code %1\n").arg(server->ExitCode());
    for (const char* report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"})
        if (out.contains(report))
            problem += QString("sanitizer report \"%1\"\n").arg(report);
    if (!problem.isEmpty())
        problem += "server output:\n" + out.right(20000);
    server.reset();
    sim.reset();
    return problem;
}

} // namespace acceptance
