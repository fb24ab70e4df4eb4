#pragma once
#include <QAudioDeviceInfo>
#include <QDialog>
#include <QList>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;

// The sound card dialog: the output device of the local monitor, in the
// order the sound output enumerates devices, and the "only while a client is
// connected" option. The main window fills and reads the widgets.
class CSoundDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CSoundDlg(QWidget* parent = nullptr);

    // Lists the given devices (the constructor lists the present outputs);
    // the position in the list is the device index used everywhere else.
    void FillDeviceList(const QList<QAudioDeviceInfo>& devices);

    QDialogButtonBox* buttonBox;
    QComboBox* comboBoxSndOut;
    QLabel* label_2;
    QCheckBox* checkBoxConnectOnly;
    qint32 m_LastDeviceIndex = -1;  // number of listed devices minus 1
};
