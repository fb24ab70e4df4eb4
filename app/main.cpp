#include "app/mainwindow.h"
#include "app/terminationwatcher.h"
#include <QApplication>

#ifdef HALVEX_ASAN
// Sanitizer builds only: Qt's own plugins keep a few objects for the life of
// the process (the offscreen platform's QScreen, libdbus and fontconfig
// caches); the leak check at exit should report ours, not theirs.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n"
           "leak:libdbus-1.so\n"
           "leak:libfontconfig.so\n";
}
#endif

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    MainWindow window;
    // A stop request (service manager, Ctrl-C) takes the same way out as
    // closing the window, so the settings are saved.
    CTerminationWatcher watcher;
    QObject::connect(&watcher, &CTerminationWatcher::TerminationRequested, &window, [&window] {
        window.close();
        QCoreApplication::quit();
    });
    window.show();
    return app.exec();
}
