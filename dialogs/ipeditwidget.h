#pragma once
#include <QFrame>

class QIntValidator;
class QLineEdit;

// A four-field IPv4 address editor: "lineEdit_B3" holds the first number of
// the dotted form, "lineEdit_B0" the last. Only the fields the operator
// modified, with an acceptable number in them, change the address.
class CIPEditWidget : public QFrame
{
    Q_OBJECT
public:
    explicit CIPEditWidget(QWidget* parent = nullptr);

    // a: host order, the first number of the dotted form in the top byte.
    void SetAddress(quint32 a);
    // Takes the modified fields; changed is the widget's changed flag.
    quint32 GetAddress(bool& changed);

private:
    // configuration
    QLineEdit* m_pEdit[4];  // index = octet: 3 is the first number of the dotted form
    QIntValidator* m_pValidator;

    // state
    quint32 m_Address = 0;
    quint8 m_Octet[4] = {};  // index as m_pEdit
    bool m_Changed = false;
};
