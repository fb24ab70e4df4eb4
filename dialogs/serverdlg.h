#pragma once
#include <QDialog>

namespace Ui {
class CServerDlg;
}

// The server setup dialog: only a form. The main window fills its widgets
// before exec() and reads them back after an accept.
class CServerDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CServerDlg(QWidget* parent = nullptr);
    ~CServerDlg() override;

    Ui::CServerDlg* ui;
};
