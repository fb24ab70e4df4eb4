/*
 * Fills the external radio form and moves values between it and m_Settings. FillParameters lists
 * fixed baud rates, a data-less "Custom" row and the serial parameters, each row carrying its
 * value as item data. FillPortsInfo lists the free serial ports plus one fixed entry, each row
 * carrying six strings that showPortInfo puts into the info labels. ShowSettings selects the rows
 * matching m_Settings and accept reads the current rows back before closing. The Icom address goes
 * into m_Settings as soon as the spin box changes.
 */
#include "dialogs/extradiodlg.h"
#include "dialogs/rangevalidator.h"
#include "dialogs/ui_extradiodlg.h"
#include "extradio/extradioctrl.h"
#include <QIntValidator>
#include <QLineEdit>
#include <QSerialPort>
#include <QSerialPortInfo>

namespace {

// Vendor and product identifiers in lower-case hex, empty when the port has none.
QString identifier(bool has, quint16 id)
{
    // A missing or zero identifier gives an empty string; 4660 gives "1234".
    return has && id != 0 ? QString::number(id, 16) : QString();
}

}  // namespace

CExtRadioDlg::CExtRadioDlg(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::CExtRadioDlg)
{
    ui->setupUi(this);

    // Validator for typed rates from 0 to 4000000; checkCustomBaudRatePolicy hands it to each new
    // line edit.
    m_pIntValidator = new CRangeValidator(0, 4000000, this);
    // Typed baud rates are taken as they stand, never added to the list.
    ui->baudRateBox->setInsertPolicy(QComboBox::NoInsert);

    // Connected before filling, so the first port added emits currentIndexChanged(0) and fills the
    // info labels, and the first baud rate runs the custom check on a listed row.
    connect(ui->serialPortNameListBox, SIGNAL(currentIndexChanged(int)), this, SLOT(showPortInfo(int)));
    connect(ui->baudRateBox, SIGNAL(currentIndexChanged(int)), this, SLOT(checkCustomBaudRatePolicy(int)));
    connect(ui->spinBoxIcomAdr, SIGNAL(valueChanged(int)), this, SLOT(IcomAdrChanged(int)));

    FillParameters();
    FillPortsInfo();
    // Rows are added in table order, so the row number that accept stores equals the radio's
    // index.
    for (int i = 0; i < NUM_OFFERED_RADIOS; i++)
        ui->comboBoxExtRadio->addItem(CExtRadioCtrl::RadioName(i), i);
}

CExtRadioDlg::~CExtRadioDlg()
{
    delete ui;
}

void CExtRadioDlg::FillParameters()
{
    // The rate is the item data; the "Custom" row has none, which is how checkCustomBaudRatePolicy
    // and accept tell it apart.
    for (int rate : {9600, 19200, 38400, 57600, 115200, 230400})
        ui->baudRateBox->addItem(QString::number(rate), rate);
    ui->baudRateBox->addItem(tr("Custom"));

    ui->dataBitsBox->addItem("5", QSerialPort::Data5);
    ui->dataBitsBox->addItem("6", QSerialPort::Data6);
    ui->dataBitsBox->addItem("7", QSerialPort::Data7);
    ui->dataBitsBox->addItem("8", QSerialPort::Data8);
    ui->dataBitsBox->setCurrentIndex(3);

    ui->parityBox->addItem(tr("None"), QSerialPort::NoParity);
    ui->parityBox->addItem(tr("Even"), QSerialPort::EvenParity);
    ui->parityBox->addItem(tr("Odd"), QSerialPort::OddParity);
    ui->parityBox->addItem(tr("Mark"), QSerialPort::MarkParity);
    ui->parityBox->addItem(tr("Space"), QSerialPort::SpaceParity);

    ui->stopBitsBox->addItem("1", QSerialPort::OneStop);
    ui->stopBitsBox->addItem("2", QSerialPort::TwoStop);

    ui->flowControlBox->addItem(tr("None"), QSerialPort::NoFlowControl);
    ui->flowControlBox->addItem(tr("RTS/CTS"), QSerialPort::HardwareControl);
    ui->flowControlBox->addItem(tr("XON/XOFF"), QSerialPort::SoftwareControl);
}

void CExtRadioDlg::FillPortsInfo()
{
    // Clearing first keeps a repeated scan from duplicating rows; the index -1 this emits is
    // ignored by showPortInfo.
    ui->serialPortNameListBox->clear();
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : ports) {
        // A port held by another program cannot serve the radio.
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
        if (info.isBusy())
            continue;
QT_WARNING_POP
        const QStringList list{info.portName(),
                               info.description(),
                               info.manufacturer(),
                               info.systemLocation(),
                               identifier(info.hasVendorIdentifier(), info.vendorIdentifier()),
                               identifier(info.hasProductIdentifier(), info.productIdentifier())};
        // The item text is the port name, which ShowSettings searches for; the data is the six
        // strings, read by position 1 to 5 in showPortInfo.
        ui->serialPortNameListBox->addItem(list.first(), list);
    }
    // The receiver's own serial port is always offered.
    const QStringList tarnix{"Tarnix", "Tarnix COM Port", "Veltrane Inc.", "On Tarnix Hardware", "", ""};
    // Added after the scan, so it is always the last row and has empty identifiers.
    ui->serialPortNameListBox->addItem(tarnix.first(), tarnix);
}

void CExtRadioDlg::ShowSettings()
{
    const int port = ui->serialPortNameListBox->findText(m_Settings.PortName, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (port >= 0) {
        ui->serialPortNameListBox->setCurrentIndex(port);
        // Called directly because setCurrentIndex emits nothing when that row is already current.
        showPortInfo(port);
    }
    // findData gives -1 for a value not in the list, leaving no selection; on the baud box that -1
    // makes the custom check turn the box editable and empty.
    ui->baudRateBox->setCurrentIndex(ui->baudRateBox->findData(m_Settings.PortRate));
    ui->dataBitsBox->setCurrentIndex(ui->dataBitsBox->findData(m_Settings.DataBits));
    ui->parityBox->setCurrentIndex(ui->parityBox->findData(m_Settings.Parity));
    ui->stopBitsBox->setCurrentIndex(ui->stopBitsBox->findData(m_Settings.StopBits));
    ui->flowControlBox->setCurrentIndex(ui->flowControlBox->findData(m_Settings.FlowControl));
    // A row this list does not offer shows no selection and is stored back as -1 ("None").
    const int radio = m_Settings.ExtRadioIndex;
    ui->comboBoxExtRadio->setCurrentIndex(radio >= 0 && radio < ui->comboBoxExtRadio->count() ? radio : -1);
    ui->spinBoxIcomAdr->setValue(m_Settings.IcomAdr);
}

void CExtRadioDlg::accept()
{
    m_Settings.PortName = ui->serialPortNameListBox->currentText();
    // Index -1 or the "Custom" row means a typed rate: "250000" is stored as 250000.
    const int baud = ui->baudRateBox->currentIndex();
    if (baud < 0 || !ui->baudRateBox->itemData(baud).isValid())
        m_Settings.PortRate = ui->baudRateBox->currentText().toInt();  // 0 when not a number
    else
        m_Settings.PortRate = ui->baudRateBox->itemData(baud).toInt();
    m_Settings.DataBits = ui->dataBitsBox->currentData().toInt();
    m_Settings.Parity = ui->parityBox->currentData().toInt();
    m_Settings.StopBits = ui->stopBitsBox->currentData().toInt();
    m_Settings.FlowControl = ui->flowControlBox->currentData().toInt();
    m_Settings.ExtRadioIndex = ui->comboBoxExtRadio->currentIndex();
    QDialog::accept();
}

void CExtRadioDlg::showPortInfo(int idx)
{
    if (idx == -1)
        return;
    const QStringList list = ui->serialPortNameListBox->itemData(idx).toStringList();
    const auto entry = [&](int i) { return i < list.size() ? list.at(i) : QString(); };
    ui->descriptionLabel->setText(tr("Description: %1").arg(entry(1)));
    ui->manufacturerLabel->setText(tr("Manufacturer: %1").arg(entry(2)));
    ui->locationLabel->setText(tr("Location: %1").arg(entry(3)));
    ui->vidLabel->setText(tr("Vendor Identifier: %1").arg(entry(4)));
    ui->pidLabel->setText(tr("Product Identifier: %1").arg(entry(5)));
}

void CExtRadioDlg::checkCustomBaudRatePolicy(int idx)
{
    // Index -1 has no item data either, so it is treated like the "Custom" row.
    const bool isCustom = !ui->baudRateBox->itemData(idx).isValid();
    ui->baudRateBox->setEditable(isCustom);
    if (isCustom) {
        ui->baudRateBox->clearEditText();
        // Set again each time because turning editing off deletes the line edit, and the next one
        // starts without a validator.
        ui->baudRateBox->lineEdit()->setValidator(m_pIntValidator);
    }
}

void CExtRadioDlg::IcomAdrChanged(int x)
{
    // The form limits the spin box to 0..255, so the cast keeps the value; it lands in m_Settings
    // at once, also when the dialog is later cancelled.
    m_Settings.IcomAdr = quint8(x);
}
