// Saves a picture of the main window and of each setup dialog, so the README
// shows what the operator sees. Run it through tools/screenshots.sh, which gives
// it a private settings folder, a virtual display and no network at all.
#include "app/mainwindow.h"
#include "dialogs/editnetdlg.h"
#include "dialogs/extradiodlg.h"
#include "dialogs/sdrdiscoverdlg.h"
#include "dialogs/serverdlg.h"
#include "dialogs/sounddlg.h"
#include <QApplication>
#include <QDir>
#include <QTest>
#include <cstdio>

namespace {

bool save(QWidget& w, const QString& dir, const QString& name)
{
    w.show();
    QTest::qWait(200);
    const QString path = QDir(dir).filePath(name + ".png");
    const bool ok = w.grab().save(path);
    std::printf("%s %s\n", ok ? "saved" : "FAILED", qPrintable(path));
    w.hide();
    return ok;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(dir);
    MainWindow window;
    bool ok = save(window, dir, "mainwindow");
    {
        CSoundDlg dlg(&window);
        ok = save(dlg, dir, "sounddlg") && ok;
    }
    {
        CServerDlg dlg(&window);
        ok = save(dlg, dir, "serverdlg") && ok;
    }
    {
        CExtRadioDlg dlg(&window);
        ok = save(dlg, dir, "extradiodlg") && ok;
    }
    {
        CEditNetDlg dlg(&window);
        ok = save(dlg, dir, "editnetdlg") && ok;
    }
    {
        CSdrDiscoverDlg dlg(&window);  // no search runs unless asked
        ok = save(dlg, dir, "sdrdiscoverdlg") && ok;
    }
    return ok ? 0 : 1;
}
