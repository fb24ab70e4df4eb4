/*
 * Only creates the generated form and deletes it on destruction.
 */
#include "dialogs/serverdlg.h"
#include "dialogs/ui_serverdlg.h"

CServerDlg::CServerDlg(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::CServerDlg)
{
    ui->setupUi(this);
}

CServerDlg::~CServerDlg()
{
    delete ui;
}
