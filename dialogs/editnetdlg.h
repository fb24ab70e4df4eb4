#pragma once
#include <QDialog>
#include <QHostAddress>

class CIPEditWidget;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The network setup dialog: the receiver's address and control port, typed
// or picked from the receivers that answer a discovery. The main window sets
// the address and port, calls InitDlg(), runs it and, after an accept with
// IsChanged(), takes Address() and Port().
class CEditNetDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CEditNetDlg(QWidget* parent = nullptr);

    void SetAddress(const QHostAddress& a) { m_Address = a; }
    void SetPort(quint32 port) { m_Port = port; }
    // Shows the address, the port and the model text; clears the changed flag.
    void InitDlg();

    QHostAddress Address() const { return m_Address; }
    quint32 Port() const { return m_Port; }
    bool IsChanged() const { return m_Changed; }
    QString ModelText() const { return m_ModelText; }

public slots:
    void accept() override;
    void FindSdrs();

protected:
    // Return and Enter move the focus on, like Tab, instead of closing the dialog.
    bool eventFilter(QObject* obj, QEvent* event) override;

private:
    QLabel* m_pLabel;
    CIPEditWidget* m_pIPEdit;
    QLabel* m_pLabel2;
    QLineEdit* m_pPortEdit;
    QPushButton* m_pFindButton;
    QLabel* m_pModelLabel;
    QDialogButtonBox* m_pButtonBox;

    QHostAddress m_Address;
    quint32 m_Port = 0;
    bool m_Changed = false;
    QString m_ModelText;
};
