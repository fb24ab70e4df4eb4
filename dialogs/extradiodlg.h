#pragma once
#include "app/extradiosettings.h"
#include <QDialog>

class QIntValidator;
namespace Ui {
class CExtRadioDlg;
}

// The external radio dialog: edits a copy of the external radio record (the
// radio, its serial port and port parameters, the Icom address). The main
// window writes m_Settings, calls ShowSettings() and exec(), and takes
// m_Settings back after an accept.
class CExtRadioDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CExtRadioDlg(QWidget* parent = nullptr);
    ~CExtRadioDlg() override;

    // Puts m_Settings into the widgets.
    void ShowSettings();

    ExtRadioSettings m_Settings;
    Ui::CExtRadioDlg* ui;

    // Rows of the radio list offered here (of the radio table).
    static constexpr int NUM_OFFERED_RADIOS = 4;

public slots:
    void accept() override;

private slots:
    void showPortInfo(int idx);
    void checkCustomBaudRatePolicy(int idx);
    void IcomAdrChanged(int x);

private:
    void FillParameters();
    void FillPortsInfo();

    QIntValidator* m_pIntValidator;
};
