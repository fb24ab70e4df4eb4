/*
 * Builds the external radio form in code. setupUi creates each widget and layout under the dialog
 * and names them so connectSlotsByName can find them, then calls retranslateUi to set every
 * caption. The port info labels and all combo boxes start empty, and CExtRadioDlg fills them after
 * setupUi returns. infoLabel and paramRow create the repeated widgets, and paramRow also places
 * its label and box pair in the parameter grid.
 */
#pragma once
#include "dialogs/hexspinbox.h"
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace Ui {

// The external radio form: radio row on top, port and parameter groups side
// by side, the button box at the bottom left.
class CExtRadioDlg
{
public:
    QVBoxLayout* verticalLayout;
    QHBoxLayout* radioLayout;
    QLabel* label;
    QComboBox* comboBoxExtRadio;
    QHBoxLayout* groupsLayout;
    QGroupBox* selectBox;
    QVBoxLayout* selectLayout;
    QComboBox* serialPortNameListBox;
    QLabel* descriptionLabel;
    QLabel* manufacturerLabel;
    QLabel* locationLabel;
    QLabel* vidLabel;
    QLabel* pidLabel;
    QGroupBox* parametersBox;
    QGridLayout* parametersLayout;
    QLabel* baudRateLabel;
    QComboBox* baudRateBox;
    QLabel* dataBitsLabel;
    QComboBox* dataBitsBox;
    QLabel* parityLabel;
    QComboBox* parityBox;
    QLabel* stopBitsLabel;
    QComboBox* stopBitsBox;
    QLabel* flowControlLabel;
    QComboBox* flowControlBox;
    QLabel* adrLabel;
    CHexSpinBox* spinBoxIcomAdr;
    QHBoxLayout* buttonLayout;
    QDialogButtonBox* buttonBox;

    void setupUi(QDialog* dlg)
    {
        dlg->setObjectName("CExtRadioDlg");
        dlg->resize(425, 293);
        verticalLayout = new QVBoxLayout(dlg);

        radioLayout = new QHBoxLayout();
        label = new QLabel(dlg);
        label->setObjectName("label");
        radioLayout->addWidget(label);
        comboBoxExtRadio = new QComboBox(dlg);
        comboBoxExtRadio->setObjectName("comboBoxExtRadio");
        // Expands to take the row's width beside its label.
        comboBoxExtRadio->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        radioLayout->addWidget(comboBoxExtRadio);
        verticalLayout->addLayout(radioLayout);

        groupsLayout = new QHBoxLayout();
        selectBox = new QGroupBox(dlg);
        selectBox->setObjectName("selectBox");
        selectLayout = new QVBoxLayout(selectBox);
        serialPortNameListBox = new QComboBox(selectBox);
        serialPortNameListBox->setObjectName("serialPortNameListBox");
        selectLayout->addWidget(serialPortNameListBox);
        // These labels hold only their captions until showPortInfo writes the selected port's
        // details.
        descriptionLabel = infoLabel(selectBox, "descriptionLabel");
        manufacturerLabel = infoLabel(selectBox, "manufacturerLabel");
        locationLabel = infoLabel(selectBox, "locationLabel");
        vidLabel = infoLabel(selectBox, "vidLabel");
        pidLabel = infoLabel(selectBox, "pidLabel");
        for (QLabel* l : {descriptionLabel, manufacturerLabel, locationLabel, vidLabel, pidLabel})
            selectLayout->addWidget(l);
        // The stretch keeps the labels packed under the port box.
        selectLayout->addStretch();
        // Stretch factor 1 gives the port group all spare width, while the parameter group keeps
        // its preferred size.
        groupsLayout->addWidget(selectBox, 1);

        parametersBox = new QGroupBox(dlg);
        parametersBox->setObjectName("parametersBox");
        parametersLayout = new QGridLayout(parametersBox);
        // Row counter for the grid; each paramRow call takes the next row, and the address row
        // ends up as row 5.
        int row = 0;
        // baudRateBox is assigned through paramRow's reference argument, as are the other boxes
        // below.
        baudRateLabel = paramRow(parametersBox, "baudRateLabel", row++, baudRateBox, "baudRateBox");
        dataBitsLabel = paramRow(parametersBox, "dataBitsLabel", row++, dataBitsBox, "dataBitsBox");
        parityLabel = paramRow(parametersBox, "parityLabel", row++, parityBox, "parityBox");
        stopBitsLabel = paramRow(parametersBox, "stopBitsLabel", row++, stopBitsBox, "stopBitsBox");
        flowControlLabel = paramRow(parametersBox, "flowControlLabel", row++, flowControlBox, "flowControlBox");
        adrLabel = new QLabel(parametersBox);
        adrLabel->setObjectName("adrLabel");
        parametersLayout->addWidget(adrLabel, row, 0);
        spinBoxIcomAdr = new CHexSpinBox(parametersBox);
        spinBoxIcomAdr->setObjectName("spinBoxIcomAdr");
        // Narrows CHexSpinBox's 0..65535 so the value fits the byte that IcomAdrChanged stores.
        spinBoxIcomAdr->setRange(0, 255);
        // 16 shows as "0x10".
        spinBoxIcomAdr->setValue(16);
        parametersLayout->addWidget(spinBoxIcomAdr, row, 1);
        groupsLayout->addWidget(parametersBox);
        verticalLayout->addLayout(groupsLayout);

        buttonLayout = new QHBoxLayout();
        buttonBox = new QDialogButtonBox(dlg);
        buttonBox->setObjectName("buttonBox");
        buttonBox->setOrientation(Qt::Horizontal);
        buttonBox->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        buttonLayout->addWidget(buttonBox);
        // The trailing stretch pushes the button box to the left.
        buttonLayout->addStretch();
        verticalLayout->addLayout(buttonLayout);

        // Must run after every widget exists, since it writes text into each of them.
        retranslateUi(dlg);
        // accept is virtual, so OK runs CExtRadioDlg::accept, which reads the form back before
        // closing.
        QObject::connect(buttonBox, SIGNAL(accepted()), dlg, SLOT(accept()));
        QObject::connect(buttonBox, SIGNAL(rejected()), dlg, SLOT(reject()));
        // Matches slots named on_<objectName>_<signal>, so the object names above are part of the
        // wiring.
        QMetaObject::connectSlotsByName(dlg);
    }

    void retranslateUi(QDialog* dlg)
    {
        const char* ctx = "CExtRadioDlg";
        dlg->setWindowTitle(QCoreApplication::translate(ctx, "External Radio Setup"));
        label->setText(QCoreApplication::translate(ctx, "Select External Radio"));
        selectBox->setTitle(QCoreApplication::translate(ctx, "Select Serial Port"));
        descriptionLabel->setText(QCoreApplication::translate(ctx, "Description:"));
        manufacturerLabel->setText(QCoreApplication::translate(ctx, "Manufacturer:"));
        locationLabel->setText(QCoreApplication::translate(ctx, "Location:"));
        vidLabel->setText(QCoreApplication::translate(ctx, "Vendor ID:"));
        pidLabel->setText(QCoreApplication::translate(ctx, "Product ID:"));
        parametersBox->setTitle(QCoreApplication::translate(ctx, "Select Parameters"));
        baudRateLabel->setText(QCoreApplication::translate(ctx, "BaudRate:"));
        dataBitsLabel->setText(QCoreApplication::translate(ctx, "Data bits:"));
        parityLabel->setText(QCoreApplication::translate(ctx, "Parity:"));
        stopBitsLabel->setText(QCoreApplication::translate(ctx, "Stop bits:"));
        flowControlLabel->setText(QCoreApplication::translate(ctx, "Flow control:"));
        adrLabel->setText(QCoreApplication::translate(ctx, "Icom Adr:"));
    }

private:
    // Creates a named label; the caller adds it to a layout.
    static QLabel* infoLabel(QWidget* parent, const char* name)
    {
        auto* l = new QLabel(parent);
        l->setObjectName(name);
        return l;
    }

    // Not static because it adds to parametersLayout, which must exist before the first call; the
    // label goes in column 0 and the box in column 1.
    QLabel* paramRow(QWidget* parent, const char* labelName, int row, QComboBox*& box, const char* boxName)
    {
        auto* l = new QLabel(parent);
        l->setObjectName(labelName);
        parametersLayout->addWidget(l, row, 0);
        box = new QComboBox(parent);
        box->setObjectName(boxName);
        parametersLayout->addWidget(box, row, 1);
        return l;
    }
};

}  // namespace Ui
