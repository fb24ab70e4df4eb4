#pragma once
#include "receiver/sdrdiscovery.h"
#include <QDialog>

class QDialogButtonBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QUdpSocket;

// The discovery dialog: broadcasts a discovery request, lists the receivers
// that answer within a quarter of a second and returns the chosen one's
// address, port and model name. The owner sets m_ChosenAddress and
// m_ChosenPort to the current values first; they stay when nothing is chosen.
class CSdrDiscoverDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CSdrDiscoverDlg(QWidget* parent = nullptr);

    // the result
    quint32 m_ChosenAddress = 0;  // IPv4, host order
    quint16 m_ChosenPort = 0;
    QString m_ChosenModel;

public slots:
    void OnFind();
    void SendDiscoverRequest();
    void ReadUDPMessages();
    void CloseUdp();
    void OnItemDoubleClick(QListWidgetItem* item);
    void accept() override;

private:
    QListWidget* m_pListWidget;
    QPushButton* m_pFindButton;
    QLabel* m_pLabel;
    QDialogButtonBox* m_pButtonBox;

    QUdpSocket* m_pUdpSocket;
    bool m_Bound = false;
    CSdrDiscovery m_Receivers;  // record i belongs to line i
    char m_ReadBuf[CSdrDiscovery::READ_BUF_SIZE];
};
