/*
 * Builds the network setup dialog's widgets in code and holds the address, port, model text and
 * changed flag that the caller reads once it closes. InitDlg copies the stored values into the
 * widgets. FindSdrs runs a discovery dialog and, when a different receiver is picked, writes it to
 * both the stored values and the widgets. accept reads the typed address, and the port if it was
 * edited, back before closing. An event filter turns Return and Enter into Tab, so these keys move
 * through the fields.
 */
#include "dialogs/editnetdlg.h"
#include "dialogs/ipeditwidget.h"
#include "dialogs/rangevalidator.h"
#include "dialogs/sdrdiscoverdlg.h"
#include <QCoreApplication>
#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

CEditNetDlg::CEditNetDlg(QWidget* parent)
    : QDialog(parent)
{
    setObjectName("EditNetDlg");
    resize(419, 141);
    QFont dlgFont;
    dlgFont.setPointSize(10);
    dlgFont.setBold(true);
    setFont(dlgFont);

    auto* grid = new QGridLayout(this);

    m_pLabel = new QLabel(this);
    m_pLabel->setObjectName("label");
    m_pLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(m_pLabel, 0, 0);

    m_pIPEdit = new CIPEditWidget(this);
    m_pIPEdit->setObjectName("IPEditwidget_IP");
    QFont ipFont;
    ipFont.setPointSize(8);
    m_pIPEdit->setFont(ipFont);
    m_pIPEdit->setFocusPolicy(Qt::NoFocus);
    m_pIPEdit->setFrameShape(QFrame::StyledPanel);
    m_pIPEdit->setFrameShadow(QFrame::Sunken);
    m_pIPEdit->setLineWidth(1);
    grid->addWidget(m_pIPEdit, 0, 1);

    m_pLabel2 = new QLabel(this);
    m_pLabel2->setObjectName("label_2");
    m_pLabel2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(m_pLabel2, 1, 0);

    m_pPortEdit = new QLineEdit(this);
    m_pPortEdit->setObjectName("lineEdit_TCPPort");
    QFont portFont;
    portFont.setPointSize(10);
    portFont.setBold(false);
    m_pPortEdit->setFont(portFont);
    // Five characters are enough for the largest port, 65535.
    m_pPortEdit->setMaxLength(5);
    m_pPortEdit->setValidator(new CRangeValidator(0, 65535, m_pPortEdit));
    grid->addWidget(m_pPortEdit, 1, 1);

    m_pFindButton = new QPushButton(this);
    m_pFindButton->setObjectName("pushButtonFindSDR");
    // Not auto-default, so a focused Find button does not become the button that Return presses.
    m_pFindButton->setAutoDefault(false);
    grid->addWidget(m_pFindButton, 0, 2);

    m_pModelLabel = new QLabel(this);
    m_pModelLabel->setObjectName("label_SDR");
    m_pModelLabel->setAlignment(Qt::AlignCenter);
    grid->addWidget(m_pModelLabel, 1, 2);

    m_pButtonBox = new QDialogButtonBox(this);
    m_pButtonBox->setObjectName("buttonBox");
    m_pButtonBox->setOrientation(Qt::Horizontal);
    m_pButtonBox->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    grid->addWidget(m_pButtonBox, 2, 0, 1, 3);
    // Only the editor column grows when the dialog is resized.
    grid->setColumnStretch(1, 1);

    const char* ctx = "EditNetDlg";
    setWindowTitle(QCoreApplication::translate(ctx, "Network Setup"));
    m_pLabel->setText(QCoreApplication::translate(ctx, "TCP IP Adr"));
    m_pIPEdit->setToolTip(QCoreApplication::translate(ctx, "TCP Control IP Address"));
    m_pLabel2->setText(QCoreApplication::translate(ctx, "TCP Port"));
    m_pPortEdit->setToolTip(QCoreApplication::translate(ctx, "TCP Control Port Number"));
    m_pFindButton->setText(QCoreApplication::translate(ctx, "Find SDRs"));
    m_pModelLabel->setText(QCoreApplication::translate(ctx, "Tarnx"));

    connect(m_pButtonBox, SIGNAL(accepted()), this, SLOT(accept()));
    connect(m_pButtonBox, SIGNAL(rejected()), this, SLOT(reject()));
    connect(m_pFindButton, SIGNAL(clicked()), this, SLOT(FindSdrs()));

    // The address editor takes no focus itself: the tab chain runs through its fields.
    QWidget* lastOctet = m_pIPEdit->findChild<QLineEdit*>("lineEdit_B0");
    setTabOrder(lastOctet, m_pPortEdit);
    // The button box takes no focus itself either: its buttons follow the port.
    QWidget* previous = m_pPortEdit;
    for (QAbstractButton* b : m_pButtonBox->buttons()) {
        setTabOrder(previous, b);
        previous = b;
    }

    installEventFilter(this);
    // The filter goes on each child that exists now, because key presses reach the focused widget
    // first. Widgets created later are not filtered.
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);
}

void CEditNetDlg::InitDlg()
{
    // A stored address that is not IPv4 converts to 0 here.
    m_pIPEdit->SetAddress(m_Address.toIPv4Address());
    m_pPortEdit->setText(QString::number(m_Port));
    m_pModelLabel->setText(m_ModelText);
    m_Changed = false;
}

bool CEditNetDlg::eventFilter(QObject* obj, QEvent* event)
{
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // The Tab keeps the press or release type, the repeat flag and the count. It drops the
            // keypad flag that keypad Enter carries, so it arrives as a plain Tab.
            QKeyEvent tab(key->type(), Qt::Key_Tab, key->modifiers() & ~Qt::KeypadModifier, QString("\t"),
                          key->isAutoRepeat(), ushort(key->count()));
            QCoreApplication::sendEvent(obj, &tab);
            // Consuming the key keeps it from reaching the dialog's default button.
            return true;
        }
    }
    return QDialog::eventFilter(obj, event);
}

void CEditNetDlg::FindSdrs()
{
    // The widget's change flag is ignored here. Only a different pick from discovery sets
    // m_Changed.
    bool changed = false;
    m_Address = QHostAddress(m_pIPEdit->GetAddress(changed));
    // Empty or non-numeric text gives port 0.
    m_Port = m_pPortEdit->text().toUInt();

    CSdrDiscoverDlg dlg(this);
    dlg.m_ChosenAddress = m_Address.toIPv4Address();
    dlg.m_ChosenPort = quint16(m_Port);
    dlg.OnFind();
    // On cancel, the typed address and port just read stay stored, and m_Changed is left
    // unchanged.
    if (!dlg.exec())
        return;
    // Picking the receiver already entered counts as no change, and the model text stays as it
    // was.
    if (dlg.m_ChosenAddress == m_Address.toIPv4Address() && dlg.m_ChosenPort == m_Port)
        return;
    m_Changed = true;
    m_Address = QHostAddress(dlg.m_ChosenAddress);
    m_pIPEdit->SetAddress(dlg.m_ChosenAddress);
    m_Port = dlg.m_ChosenPort;
    m_pPortEdit->setText(QString::number(m_Port));
    m_ModelText = dlg.m_ChosenModel;
    m_pModelLabel->setText(m_ModelText);
}

void CEditNetDlg::accept()
{
    bool changed = false;
    m_Address = QHostAddress(m_pIPEdit->GetAddress(changed));
    // A change recorded by FindSdrs stays set even if the fields were not edited afterwards.
    m_Changed = m_Changed || changed;
    // setText clears the modified flag, so a port shown by InitDlg or FindSdrs counts only after
    // the user edits it.
    if (m_pPortEdit->isModified()) {
        m_Changed = true;
        m_Port = m_pPortEdit->text().toUInt();
    }
    QDialog::accept();
}
