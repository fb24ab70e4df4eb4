/*
 * Builds the sound card form by hand with fixed geometry and lists the present audio outputs in
 * it. Each row's data holds that device's QAudioDeviceInfo, and m_LastDeviceIndex tracks the
 * highest row index.
 */
#include "dialogs/sounddlg.h"
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>

CSoundDlg::CSoundDlg(QWidget* parent)
    : QDialog(parent)
{
    // Registers QAudioDeviceInfo by name with the meta-type system, so it can be used in signal
    // and slot signatures and queued connections.
    qRegisterMetaType<QAudioDeviceInfo>("QAudioDeviceInfo");
    setObjectName("DialogSndCard");
    resize(400, 123);

    buttonBox = new QDialogButtonBox(this);
    buttonBox->setObjectName("buttonBox");
    buttonBox->setGeometry(30, 90, 341, 32);
    buttonBox->setOrientation(Qt::Horizontal);
    buttonBox->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);

    comboBoxSndOut = new QComboBox(this);
    comboBoxSndOut->setObjectName("comboBoxSndOut");
    comboBoxSndOut->setGeometry(40, 30, 301, 22);

    label_2 = new QLabel(this);
    label_2->setObjectName("label_2");
    label_2->setGeometry(140, 10, 121, 16);

    checkBoxConnectOnly = new QCheckBox(this);
    checkBoxConnectOnly->setObjectName("checkBoxConnectOnly");
    checkBoxConnectOnly->setGeometry(40, 60, 321, 17);

    const char* ctx = "DialogSndCard";
    setWindowTitle(QCoreApplication::translate(ctx, "SoundCard Setup"));
    label_2->setText(QCoreApplication::translate(ctx, "Output Sound Device"));
    checkBoxConnectOnly->setText(QCoreApplication::translate(ctx, "Monitor Only When Connected"));

    connect(buttonBox, SIGNAL(accepted()), this, SLOT(accept()));
    connect(buttonBox, SIGNAL(rejected()), this, SLOT(reject()));
    // Connects any slot named on_<objectName>_<signal> to the objects named above.
    QMetaObject::connectSlotsByName(this);

    FillDeviceList(QAudioDeviceInfo::availableDevices(QAudio::AudioOutput));
}

void CSoundDlg::FillDeviceList(const QList<QAudioDeviceInfo>& devices)
{
    comboBoxSndOut->clear();
    // Count minus one: -1 for an empty list, 2 for three devices.
    m_LastDeviceIndex = devices.size() - 1;
    for (const QAudioDeviceInfo& dev : devices)
        comboBoxSndOut->addItem(dev.deviceName(), QVariant::fromValue(dev));
}
