/*
 * Four line edits, each limited to 0..255, edit one byte each of a 32-bit address; SetAddress
 * spreads the value over them and GetAddress gathers the modified fields back.
 */
#include "dialogs/ipeditwidget.h"
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>

CIPEditWidget::CIPEditWidget(QWidget* parent)
    : QFrame(parent)
{
    setObjectName("FrameIPdit");
    m_pValidator = new QIntValidator(0, 255, this);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(0);
    // Built from octet 3 down so the first number of the dotted form sits leftmost, with a dot
    // after every field but the last.
    for (int octet = 3; octet >= 0; octet--) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QString("lineEdit_B%1").arg(octet));
        edit->setMaxLength(3);
        edit->setAlignment(Qt::AlignCenter);
        edit->setValidator(m_pValidator);
        edit->setFrame(false);
        layout->addWidget(edit);
        m_pEdit[octet] = edit;
        if (octet > 0) {
            auto* dot = new QLabel(".", this);
            dot->setAlignment(Qt::AlignCenter);
            layout->addWidget(dot);
        }
    }
    // Tab moves left to right, from B3 to B0.
    for (int octet = 3; octet > 0; octet--)
        setTabOrder(m_pEdit[octet], m_pEdit[octet - 1]);
}

void CIPEditWidget::SetAddress(quint32 a)
{
    m_Address = a;
    for (int octet = 0; octet < 4; octet++) {
        // 0xC0A80001 shows as 192, 168, 0, 1; setText also clears each field's modified flag, so
        // these values never count as edits.
        m_Octet[octet] = quint8(a >> (8 * octet));
        m_pEdit[octet]->setText(QString::number(m_Octet[octet]));
    }
}

quint32 CIPEditWidget::GetAddress(bool& changed)
{
    for (int octet = 3; octet >= 0; octet--) {
        QLineEdit* edit = m_pEdit[octet];
        QString text = edit->text();
        int pos = 0;
        // An emptied or half-typed field keeps the octet it had.
        if (edit->isModified() && m_pValidator->validate(text, pos) == QValidator::Acceptable) {
            // Never reset, so changed stays true once any field has been taken.
            m_Changed = true;
            m_Octet[octet] = quint8(text.toUInt());
        }
    }
    m_Address = (quint32(m_Octet[3]) << 24) | (quint32(m_Octet[2]) << 16) | (quint32(m_Octet[1]) << 8) | m_Octet[0];
    changed = m_Changed;
    return m_Address;
}
