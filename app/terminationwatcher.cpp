#include "app/terminationwatcher.h"
#include <QDebug>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// [0] written by the handler, [1] read in the event loop. One watcher per
// process: the handler has no other way to find it.
int g_SignalPipe[2] = {-1, -1};

const int kSignals[] = {SIGTERM, SIGINT};

} // namespace

CTerminationWatcher::CTerminationWatcher(QObject* parent)
    : QObject(parent)
{
    if (g_SignalPipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_SignalPipe) != 0) {
        qDebug() << "Signal watcher not installed";
        return;
    }
    m_pNotifier = new QSocketNotifier(g_SignalPipe[1], QSocketNotifier::Read, this);
    connect(m_pNotifier, &QSocketNotifier::activated, this, &CTerminationWatcher::ReadSignal);

    struct sigaction action = {};
    action.sa_handler = &CTerminationWatcher::Handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : kSignals)
        ::sigaction(s, &action, nullptr);
}

CTerminationWatcher::~CTerminationWatcher()
{
    if (!m_pNotifier)
        return;
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int s : kSignals)
        ::sigaction(s, &action, nullptr);
    delete m_pNotifier;
    m_pNotifier = nullptr;
    ::close(g_SignalPipe[0]);
    ::close(g_SignalPipe[1]);
    g_SignalPipe[0] = g_SignalPipe[1] = -1;
}

void CTerminationWatcher::Handler(int signalNumber)
{
    // Only async-signal-safe calls here.
    const int saved = errno;
    const char byte = char(signalNumber);
    if (::write(g_SignalPipe[0], &byte, 1) < 0) {
        // The pipe is full of earlier requests: one is enough.
    }
    errno = saved;
}

void CTerminationWatcher::ReadSignal()
{
    char byte = 0;
    if (::read(g_SignalPipe[1], &byte, 1) != 1)
        return;
    qDebug() << "Stop requested by signal" << int(byte);
    emit TerminationRequested(int(byte));
}
