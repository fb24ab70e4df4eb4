// The external radio dialog and the hexadecimal spin box.
#include "dialogs/extradiodlg.h"
#include "dialogs/hexspinbox.h"
#include "dialogs/ui_extradiodlg.h"
#include <gtest/gtest.h>
#include <QLineEdit>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QTest>

namespace {

// The Icom address 0x4A (74) and 7 data bits differ from the form defaults of 16 and 8. "Tarnix"
// is the entry the dialog adds at the end of its port list, so a round trip can only return these
// values if they were really copied in and out.
ExtRadioSettings sample()
{
    ExtRadioSettings s;
    s.ExtRadioIndex = 2;
    s.IcomAdr = 0x4A;
    s.PortName = "Tarnix";
    s.PortRate = 19200;
    s.DataBits = QSerialPort::Data7;
    s.Parity = QSerialPort::EvenParity;
    s.StopBits = QSerialPort::TwoStop;
    s.FlowControl = QSerialPort::HardwareControl;
    return s;
}

// Runs one dialog as the main window does: copy in, show, accept, copy out.
ExtRadioSettings roundTrip(const ExtRadioSettings& in, const std::function<void(CExtRadioDlg&)>& edit = {})
{
    // The order matters. ShowSettings fills the controls from m_Settings, so m_Settings must be
    // set first. The edit callback then changes the controls, and accept copies the controls back
    // into m_Settings.
    CExtRadioDlg dlg;
    dlg.m_Settings = in;
    dlg.ShowSettings();
    if (edit)
        edit(dlg);
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    return dlg.m_Settings;
}

QLineEdit* spinEdit(QAbstractSpinBox* spin)
{
    // Returns the spin box's inner line edit, the first QLineEdit child it finds, or null if there
    // is none.
    return spin->findChild<QLineEdit*>();
}

TEST(HexSpinBox, ShowsUpperCaseHexWithTwoDigits)
{
    CHexSpinBox spin;
    EXPECT_EQ(spin.minimum(), 0);
    EXPECT_EQ(spin.maximum(), 65535);
    EXPECT_EQ(spin.prefix(), QString("0x"));
    const struct {
        int value;
        const char* text;
    } cases[] = {{74, "0x4A"}, {5, "0x05"}, {0, "0x00"}, {255, "0xFF"}, {0xABC, "0xABC"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        spin.setValue(c.value);
        EXPECT_EQ(spin.text(), QString(c.text));
    }
}

TEST(HexSpinBox, TakesTypedHexAndRefusesTheRest)
{
    CHexSpinBox spin;
    spin.setRange(0, 255);
    QLineEdit* edit = spinEdit(&spin);
    ASSERT_NE(edit, nullptr);

    edit->selectAll();
    QTest::keyClicks(edit, "4a");
    // interpretText commits the typed text to the value without waiting for the focus to leave.
    // Lower-case "4a" gives 0x4A.
    spin.interpretText();
    EXPECT_EQ(spin.value(), 0x4A);

    // A character that is not a hex digit does not get in.
    edit->selectAll();
    // The "g" is refused, so the field keeps the prefix and the "1" that was typed before it.
    QTest::keyClicks(edit, "1g");
    EXPECT_EQ(edit->text(), QString("0x1"));
    spin.interpretText();
    EXPECT_EQ(spin.value(), 1);

    edit->selectAll();
    // A typed "0x" is accepted along with the digits.
    QTest::keyClicks(edit, "0xff");
    spin.interpretText();
    EXPECT_EQ(spin.value(), 255);

    // Beyond the dialog's range the value stays within it.
    edit->selectAll();
    QTest::keyClicks(edit, "1FF");
    spin.interpretText();
    // 0x1FF is 511, which is above the 255 limit. The test only checks the bound, so it does not
    // care whether the last digit is refused or the value is clamped.
    EXPECT_LE(spin.value(), 255);
}

TEST(ExtRadioDlg, Form)
{
    CExtRadioDlg dlg;
    EXPECT_EQ(dlg.objectName(), QString("CExtRadioDlg"));
    EXPECT_EQ(dlg.windowTitle(), QString("External Radio Setup"));
    EXPECT_EQ(dlg.size(), QSize(425, 293));
    EXPECT_EQ(dlg.ui->selectBox->title(), QString("Select Serial Port"));
    EXPECT_EQ(dlg.ui->parametersBox->title(), QString("Select Parameters"));
    EXPECT_EQ(dlg.ui->adrLabel->text(), QString("Icom Adr:"));
    EXPECT_EQ(dlg.ui->spinBoxIcomAdr->maximum(), 255);
    EXPECT_EQ(dlg.ui->spinBoxIcomAdr->value(), 16);
    EXPECT_EQ(dlg.ui->spinBoxIcomAdr->prefix(), QString("0x"));

    // Each radio's item data equals its position, 0 to 3.
    const QStringList radios{"None", "AOR AR5000/8600", "Icom IC-R8500/R7x00/R9x00", "Kelvane"};
    ASSERT_EQ(dlg.ui->comboBoxExtRadio->count(), radios.size());
    for (int i = 0; i < radios.size(); i++) {
        EXPECT_EQ(dlg.ui->comboBoxExtRadio->itemText(i), radios[i]);
        EXPECT_EQ(dlg.ui->comboBoxExtRadio->itemData(i).toInt(), i);
    }

    // The parity data are the QSerialPort::Parity values, so the list order differs from the data
    // order: Mark (index 3) carries 5 and Space (index 4) carries 4. "Custom" carries no data at
    // all.
    const struct {
        QComboBox* box;
        QStringList texts;
        QList<int> data;  // -1: no data
    } lists[] = {
        {dlg.ui->baudRateBox, {"9600", "19200", "38400", "57600", "115200", "230400", "Custom"},
         {9600, 19200, 38400, 57600, 115200, 230400, -1}},
        {dlg.ui->parityBox, {"None", "Even", "Odd", "Mark", "Space"}, {0, 2, 3, 5, 4}},
        {dlg.ui->dataBitsBox, {"5", "6", "7", "8"}, {5, 6, 7, 8}},
        {dlg.ui->stopBitsBox, {"1", "2"}, {1, 2}},
        {dlg.ui->flowControlBox, {"None", "RTS/CTS", "XON/XOFF"}, {0, 1, 2}},
    };
    for (const auto& l : lists) {
        SCOPED_TRACE(l.box->objectName().toStdString());
        ASSERT_EQ(l.box->count(), l.texts.size());
        for (int i = 0; i < l.texts.size(); i++) {
            EXPECT_EQ(l.box->itemText(i), l.texts[i]);
            if (l.data[i] < 0)
                EXPECT_FALSE(l.box->itemData(i).isValid());
            else
                EXPECT_EQ(l.box->itemData(i).toInt(), l.data[i]);
        }
    }
    EXPECT_EQ(dlg.ui->dataBitsBox->currentText(), QString("8"));
    EXPECT_EQ(dlg.ui->baudRateBox->insertPolicy(), QComboBox::NoInsert);
}

TEST(ExtRadioDlg, PortListEndsWithTarnix)
{
    CExtRadioDlg dlg;
    QComboBox* ports = dlg.ui->serialPortNameListBox;
    ASSERT_GE(ports->count(), 1);
    // The dialog puts the added entry after the host's ports. Its six strings are the name,
    // description, maker and location, followed by two empty identifiers.
    const int last = ports->count() - 1;
    EXPECT_EQ(ports->itemText(last), QString("Tarnix"));
    EXPECT_EQ(ports->itemData(last).toStringList(),
              (QStringList{"Tarnix", "Tarnix COM Port", "Veltrane Inc.", "On Tarnix Hardware", "", ""}));
    // Every other entry is a port of the host, with its six strings.
    QStringList hostPorts;
    // Lists the host's ports again at this point. The check assumes the set of ports has not
    // changed since the dialog built its list.
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        hostPorts << info.portName();
    for (int i = 0; i < last; i++) {
        SCOPED_TRACE(ports->itemText(i).toStdString());
        EXPECT_TRUE(hostPorts.contains(ports->itemText(i)));
        const QStringList data = ports->itemData(i).toStringList();
        ASSERT_EQ(data.size(), 6);
        EXPECT_EQ(data[0], ports->itemText(i));
    }
}

// The labels come from strings 1 to 5 of the selected entry's data. The two empty identifiers
// leave only the label prefixes.
TEST(ExtRadioDlg, PortInfoLabels)
{
    CExtRadioDlg dlg;
    dlg.m_Settings = sample();
    dlg.ShowSettings();
    EXPECT_EQ(dlg.ui->serialPortNameListBox->currentText(), QString("Tarnix"));
    EXPECT_EQ(dlg.ui->descriptionLabel->text(), QString("Description: Tarnix COM Port"));
    EXPECT_EQ(dlg.ui->manufacturerLabel->text(), QString("Manufacturer: Veltrane Inc."));
    EXPECT_EQ(dlg.ui->locationLabel->text(), QString("Location: On Tarnix Hardware"));
    EXPECT_EQ(dlg.ui->vidLabel->text(), QString("Vendor Identifier: "));
    EXPECT_EQ(dlg.ui->pidLabel->text(), QString("Product Identifier: "));
}

TEST(ExtRadioDlg, RoundTripKeepsEveryValue)
{
    const ExtRadioSettings in = sample();
    const ExtRadioSettings out = roundTrip(in);
    EXPECT_EQ(out.ExtRadioIndex, 2);
    EXPECT_EQ(out.IcomAdr, 0x4A);
    EXPECT_EQ(out.PortName, QString("Tarnix"));
    EXPECT_EQ(out.PortRate, 19200);
    // The enum fields are compared as plain integers: Data7 is 7, EvenParity is 2, TwoStop is 2
    // and HardwareControl is 1.
    EXPECT_EQ(out.DataBits, 7);
    EXPECT_EQ(out.Parity, 2);
    EXPECT_EQ(out.StopBits, 2);
    EXPECT_EQ(out.FlowControl, 1);
}

TEST(ExtRadioDlg, EditedValuesAreTaken)
{
    const ExtRadioSettings out = roundTrip(sample(), [](CExtRadioDlg& dlg) {
        dlg.ui->comboBoxExtRadio->setCurrentIndex(3);
        // The stored value comes from the item data, not the index, so index 3 is stored as 5.
        // Baud index 5 is stored as 230400.
        dlg.ui->parityBox->setCurrentIndex(3);  // Mark
        dlg.ui->flowControlBox->setCurrentIndex(2);
        dlg.ui->baudRateBox->setCurrentIndex(5);
        dlg.ui->spinBoxIcomAdr->setValue(5);
    });
    EXPECT_EQ(out.ExtRadioIndex, 3);
    EXPECT_EQ(out.Parity, 5);
    EXPECT_EQ(out.FlowControl, 2);
    EXPECT_EQ(out.PortRate, 230400);
    EXPECT_EQ(out.IcomAdr, 5);
}

TEST(ExtRadioDlg, CustomBaudRate)
{
    // Choosing "Custom" makes the box editable with empty text. In "48x00" the x is refused,
    // giving 4800, and the typed rate is not added as a new item, so the count stays at 7.
    const ExtRadioSettings out = roundTrip(sample(), [](CExtRadioDlg& dlg) {
        QComboBox* baud = dlg.ui->baudRateBox;
        baud->setCurrentIndex(baud->count() - 1);  // "Custom"
        ASSERT_TRUE(baud->isEditable());
        EXPECT_EQ(baud->currentText(), QString());
        // Only whole numbers up to 4000000 can be typed.
        QTest::keyClicks(baud->lineEdit(), "48x00");
        EXPECT_EQ(baud->currentText(), QString("4800"));
        EXPECT_EQ(baud->count(), 7);
    });
    EXPECT_EQ(out.PortRate, 4800);

    // Reopened, 4800 matches no item: no selection, and an accept without a choice stores 0.
    CExtRadioDlg dlg;
    dlg.m_Settings = out;
    dlg.ShowSettings();
    EXPECT_EQ(dlg.ui->baudRateBox->currentIndex(), -1);
    dlg.accept();
    EXPECT_EQ(dlg.m_Settings.PortRate, 0);

    // Choosing a listed rate again makes the box plain.
    CExtRadioDlg again;
    again.ui->baudRateBox->setCurrentIndex(again.ui->baudRateBox->count() - 1);
    again.ui->baudRateBox->setCurrentIndex(0);
    EXPECT_FALSE(again.ui->baudRateBox->isEditable());
}

TEST(ExtRadioDlg, CustomBaudRateLimit)
{
    CExtRadioDlg dlg;
    QComboBox* baud = dlg.ui->baudRateBox;
    baud->setCurrentIndex(baud->count() - 1);
    // The seventh key, "1", would make 4000001, which is above the 4000000 limit, so it is refused
    // and "400000" remains. Exactly 4000000 is accepted.
    QTest::keyClicks(baud->lineEdit(), "4000001");
    EXPECT_EQ(baud->currentText(), QString("400000"));
    baud->clearEditText();
    QTest::keyClicks(baud->lineEdit(), "4000000");
    EXPECT_EQ(baud->currentText(), QString("4000000"));
}

TEST(ExtRadioDlg, ValuesTheListsCannotShow)
{
    const struct {
        const char* name;
        int radio;
        int expectedRadio;
    } radios[] = {{"radio 4", 4, -1}, {"radio 19", 19, -1}, {"negative", -2, -1}, {"radio 3", 3, 3}, {"none", 0, 0}};
    for (const auto& r : radios) {
        SCOPED_TRACE(r.name);
        ExtRadioSettings in = sample();
        in.ExtRadioIndex = r.radio;
        CExtRadioDlg dlg;
        dlg.m_Settings = in;
        dlg.ShowSettings();
        EXPECT_EQ(dlg.ui->comboBoxExtRadio->currentIndex(), r.expectedRadio);
        dlg.accept();
        EXPECT_EQ(dlg.m_Settings.ExtRadioIndex, r.expectedRadio);
    }

    ExtRadioSettings odd = sample();
    odd.DataBits = 9;
    odd.Parity = 1;
    odd.StopBits = 3;
    odd.FlowControl = 7;
    odd.PortName = "no-such-port";
    CExtRadioDlg dlg;
    // Read before ShowSettings: a port name that matches no entry leaves the first entry selected,
    // and accepting stores that entry's name.
    const QString firstPort = dlg.ui->serialPortNameListBox->itemText(0);
    dlg.m_Settings = odd;
    dlg.ShowSettings();
    // None of these values has a matching item, so no item is selected. On accept, unlike the
    // radio index, which stores -1, these fields store 0.
    EXPECT_EQ(dlg.ui->dataBitsBox->currentIndex(), -1);
    EXPECT_EQ(dlg.ui->parityBox->currentIndex(), -1);
    EXPECT_EQ(dlg.ui->stopBitsBox->currentIndex(), -1);
    EXPECT_EQ(dlg.ui->flowControlBox->currentIndex(), -1);
    dlg.accept();
    EXPECT_EQ(dlg.m_Settings.DataBits, 0);
    EXPECT_EQ(dlg.m_Settings.Parity, 0);
    EXPECT_EQ(dlg.m_Settings.StopBits, 0);
    EXPECT_EQ(dlg.m_Settings.FlowControl, 0);
    EXPECT_EQ(dlg.m_Settings.PortName, firstPort);
}

TEST(ExtRadioDlg, PortNameMatchIsExact)
{
    ExtRadioSettings in = sample();
    in.PortName = "tarnix";
    CExtRadioDlg dlg;
    dlg.m_Settings = in;
    // The name match is case-sensitive, so "tarnix" does not match "Tarnix".
    dlg.ShowSettings();
    // Case differs: the first listed port stays selected.
    EXPECT_EQ(dlg.ui->serialPortNameListBox->currentIndex(), 0);
}

TEST(ExtRadioDlg, CancelLeavesTheRecord)
{
    CExtRadioDlg dlg;
    dlg.m_Settings = sample();
    dlg.ShowSettings();
    dlg.ui->baudRateBox->setCurrentIndex(0);
    dlg.ui->comboBoxExtRadio->setCurrentIndex(1);
    // Rejecting does not copy the controls back, so the edits made after ShowSettings are lost and
    // the record stays as it was copied in.
    dlg.reject();
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_EQ(dlg.m_Settings.PortRate, 19200);
    EXPECT_EQ(dlg.m_Settings.ExtRadioIndex, 2);
}

}  // namespace
