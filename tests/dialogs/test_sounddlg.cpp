// The sound card dialog's form and device list.
#include "dialogs/sounddlg.h"
#include <gtest/gtest.h>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>

namespace {

TEST(SoundDlg, Form)
{
    CSoundDlg dlg;
    EXPECT_EQ(dlg.objectName(), QString("DialogSndCard"));
    EXPECT_EQ(dlg.windowTitle(), QString("SoundCard Setup"));
    EXPECT_EQ(dlg.size(), QSize(400, 123));
    // The widgets are reached as direct members of the dialog.
    EXPECT_EQ(dlg.buttonBox->geometry(), QRect(30, 90, 341, 32));
    EXPECT_EQ(dlg.comboBoxSndOut->geometry(), QRect(40, 30, 301, 22));
    EXPECT_EQ(dlg.label_2->geometry(), QRect(140, 10, 121, 16));
    EXPECT_EQ(dlg.checkBoxConnectOnly->geometry(), QRect(40, 60, 321, 17));
    EXPECT_EQ(dlg.label_2->text(), QString("Output Sound Device"));
    EXPECT_EQ(dlg.checkBoxConnectOnly->text(), QString("Monitor Only When Connected"));
    EXPECT_EQ(dlg.buttonBox->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
}

TEST(SoundDlg, ListsTheOutputDevicesInOrder)
{
    CSoundDlg dlg;
    // The expected entries come from the same device query run at test time, so the test holds on
    // any machine. m_LastDeviceIndex must equal the count minus one.
    const auto devices = QAudioDeviceInfo::availableDevices(QAudio::AudioOutput);
    ASSERT_EQ(dlg.comboBoxSndOut->count(), devices.size());
    EXPECT_EQ(dlg.m_LastDeviceIndex, devices.size() - 1);
    for (int i = 0; i < devices.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(dlg.comboBoxSndOut->itemText(i), devices[i].deviceName());
        // Each item's data carries the QAudioDeviceInfo, and it must compare equal to the device
        // at the same index.
        EXPECT_EQ(dlg.comboBoxSndOut->itemData(i).value<QAudioDeviceInfo>(), devices[i]);
    }
}

TEST(SoundDlg, NoDeviceGivesAnEmptyListAndIndexMinusOne)
{
    CSoundDlg dlg;
    // Filling with an empty list replaces the entries made by the constructor: the count is 0, the
    // index is -1 and nothing is current.
    dlg.FillDeviceList({});
    EXPECT_EQ(dlg.comboBoxSndOut->count(), 0);
    EXPECT_EQ(dlg.m_LastDeviceIndex, -1);
    EXPECT_EQ(dlg.comboBoxSndOut->currentIndex(), -1);
}

}  // namespace
