/*
 * Runs one discovery round per Find press: the list and records are cleared, a request is
 * broadcast after a short wait, and the socket is closed one more wait later. Replies read while
 * the socket is bound go through m_Receivers, and the list widget copies each removal and addition
 * it reports so its rows stay in step with the records. accept copies the selected row's record
 * into the public result fields.
 */
#include "dialogs/sdrdiscoverdlg.h"
#include <QCoreApplication>
#include <QDebug>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QUdpSocket>
#include <QVBoxLayout>

namespace {
constexpr int ANSWER_WINDOW_MS = 250;  // wait before each request, and for the replies after it
}

CSdrDiscoverDlg::CSdrDiscoverDlg(QWidget* parent)
    : QDialog(parent)
{
    setObjectName("CSdrDiscoverDlg");
    resize(480, 240);
    auto* layout = new QVBoxLayout(this);

    m_pListWidget = new QListWidget(this);
    m_pListWidget->setObjectName("listWidget");
    m_pListWidget->setFont(QFont("Sans Serif", 8));
    layout->addWidget(m_pListWidget);

    auto* row = new QHBoxLayout();
    m_pFindButton = new QPushButton(this);
    m_pFindButton->setObjectName("pushButtonFind");
    m_pFindButton->setAutoDefault(false);
    row->addWidget(m_pFindButton);
    m_pLabel = new QLabel(this);
    m_pLabel->setObjectName("label");
    m_pLabel->setAlignment(Qt::AlignCenter);
    row->addWidget(m_pLabel, 1);
    m_pButtonBox = new QDialogButtonBox(this);
    m_pButtonBox->setObjectName("buttonBox");
    m_pButtonBox->setOrientation(Qt::Horizontal);
    m_pButtonBox->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    row->addWidget(m_pButtonBox);
    layout->addLayout(row);

    const char* ctx = "CSdrDiscoverDlg";
    setWindowTitle(QCoreApplication::translate(ctx, "SDR Discover"));
    m_pListWidget->setToolTip(QCoreApplication::translate(ctx, "Double Click on Entry to Select"));
    m_pFindButton->setText(QCoreApplication::translate(ctx, "Find SDR"));
    m_pFindButton->setToolTip(QCoreApplication::translate(ctx, "Press to Find all SDR's on Network"));
    m_pLabel->setText(QCoreApplication::translate(ctx, "Double Click on Entry to Select"));

    connect(m_pButtonBox, SIGNAL(accepted()), this, SLOT(accept()));
    connect(m_pButtonBox, SIGNAL(rejected()), this, SLOT(reject()));
    connect(m_pFindButton, SIGNAL(clicked()), this, SLOT(OnFind()));
    connect(m_pListWidget, SIGNAL(itemDoubleClicked(QListWidgetItem*)), this, SLOT(OnItemDoubleClick(QListWidgetItem*)));

    m_pUdpSocket = new QUdpSocket(this);
    connect(m_pUdpSocket, SIGNAL(readyRead()), this, SLOT(ReadUDPMessages()));
}

void CSdrDiscoverDlg::OnFind()
{
    m_pListWidget->clear();
    m_Receivers.Clear();
    // Both steps are timed: the request goes out one window later and CloseUdp one window after
    // that, so a round lasts about 500 ms.
    QTimer::singleShot(ANSWER_WINDOW_MS, this, &CSdrDiscoverDlg::SendDiscoverRequest);
}

void CSdrDiscoverDlg::SendDiscoverRequest()
{
    // CloseUdp clears m_Bound, so each round binds the reply port again.
    if (!m_Bound) {
        // A failed bind is not reported: the request still goes out, the replies just cannot arrive.
        m_pUdpSocket->bind(QHostAddress::AnyIPv4, CSdrDiscovery::REPLY_PORT);
        m_Bound = true;
    }
    char request[CSdrDiscovery::REQUEST_SIZE];
    const int len = CSdrDiscovery::BuildRequest(request);
    // Sent to the broadcast address on the request port; answers come back to the bound reply
    // port.
    m_pUdpSocket->writeDatagram(request, len, QHostAddress::Broadcast, CSdrDiscovery::REQUEST_PORT);
    QTimer::singleShot(ANSWER_WINDOW_MS, this, &CSdrDiscoverDlg::CloseUdp);
}

void CSdrDiscoverDlg::CloseUdp()
{
    // Nothing to close when no round has bound the socket, for example before the first Find.
    if (!m_Bound)
        return;
    // Once the socket is closed no further readyRead arrives, so later replies are not listed.
    m_pUdpSocket->close();
    m_Bound = false;
    qDebug() << "UDP Close";
}

void CSdrDiscoverDlg::ReadUDPMessages()
{
    while (m_pUdpSocket->hasPendingDatagrams()) {
        // A longer datagram is cut to the buffer's size by the read itself.
        const qint64 n = m_pUdpSocket->readDatagram(m_ReadBuf, sizeof m_ReadBuf);
        if (n < 0)
            break;
        const CSdrDiscovery::Outcome out = m_Receivers.TakeReply(m_ReadBuf, int(n));
        if (!out.listed)
            continue;
        // The widget drops the same line TakeReply removed before appending, keeping row i on
        // record i.
        if (out.removedLine >= 0)
            delete m_pListWidget->takeItem(out.removedLine);
        m_pListWidget->addItem(out.text);
    }
}

void CSdrDiscoverDlg::OnItemDoubleClick(QListWidgetItem* item)
{
    accept();
}

void CSdrDiscoverDlg::accept()
{
    const QList<QListWidgetItem*> selected = m_pListWidget->selectedItems();
    const int line = selected.isEmpty() ? -1 : m_pListWidget->row(selected.first());
    // No selection, or a row without a record, clears the model and leaves address and port as the
    // owner set them.
    if (line >= 0 && line < m_Receivers.Count()) {
        m_ChosenModel = m_Receivers.Model(line);
        m_ChosenPort = m_Receivers.Port(line);
        m_ChosenAddress = m_Receivers.Address(line);
    } else {
        m_ChosenModel.clear();
    }
    QDialog::accept();
}
