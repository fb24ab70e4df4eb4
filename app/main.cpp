#include "app/leaksuppressions.h"
#include "app/mainwindow.h"
#include "app/terminationwatcher.h"
#include <QApplication>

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
