#pragma once
#include "support/serverprocess.h"
#include "support/simprocess.h"
#include <QStringList>
#include <QVariantMap>
#include <memory>

// The three processes of an end-to-end run: the simulated receiver, the
// server pointed at it and, one run at a time, halvex-client.
namespace acceptance {

// Bound on the server reaching "Sdr Running": its first link attempt comes
// about 3 s after start, and a sanitized build is several times slower.
constexpr int kServerRunningMs = 60000;

struct ClientRun {
    int exitCode = -1;
    QString out;  // the summary on stdout
    QString err;
    double Value(const QString& key) const;  // "audio samples", "data seconds", ...; -1 when absent
    QString PskText() const;
    std::string Describe() const;  // for failure messages
};

// Runs halvex-client against the server's client port to its end, serving
// the event loop meanwhile; killed (by its handle) only if it overruns.
ClientRun RunClient(quint16 port, double seconds, const QStringList& args);

struct Rig {
    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<ServerProcess> server;

    // Starts both and waits for the server's receiver link to run. An empty
    // string when all is well, else what went wrong.
    QString Start(const QStringList& simArgs, const QVariantMap& settings);
    // Stops the server and says what is wrong with its way out, if anything:
    // an exit code other than 0, a sanitizer report.
    QString Stop();
};

} // namespace acceptance
