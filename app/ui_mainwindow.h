/*
 * Builds the main window's fixed-position form in a 251 by 189 window, sets its translatable texts
 * and wires the controls to slots the window class must provide. setupUi must run once before
 * retranslateUi, because retranslateUi writes through the pointers setupUi fills. Every widget and
 * action is parented to the window, its central widget or its menu bar, so Qt's parent ownership
 * frees them with the window. The four Setup menu actions get no explicit connection here;
 * connectSlotsByName links any window slot named after them.
 */
#pragma once
#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QWidget>

namespace Ui {

// The main window's fixed form: host addresses on the left, the monitor
// controls and the frequency, mode and stream format labels in a column on
// the right, the log check box and the status line below.
class MainWindow
{
public:
    // Pointers into the widget tree built by setupUi; they are unset until it runs and are owned
    // by Qt's parent chain, not by this class.
    QAction* actionSoundCard;
    QAction* actionServerDlg;
    QAction* actionExternalRadio;
    QAction* actionFind_Halvex;
    QWidget* centralWidget;
    QGroupBox* groupBox;
    QPlainTextEdit* plainTextEdit_IP;
    QCheckBox* checkBoxMonitor;
    QSlider* horizontalSliderVol;
    QLabel* label_freq;
    QLabel* label_mode;
    QLabel* label_bps;
    QPushButton* pushButtonCal;
    QLabel* label_Status;
    QCheckBox* checkBoxLog;
    QMenuBar* menuBar;
    QMenu* menuSetup;

    void setupUi(QMainWindow* w)
    {
        w->setObjectName("MainWindow");
        w->resize(251, 189);
        // Actions are created first so the Setup menu can add them once it exists; their object
        // names are what connectSlotsByName matches.
        actionSoundCard = action(w, "actionSoundCard");
        actionServerDlg = action(w, "actionServerDlg");
        actionExternalRadio = action(w, "actionExternalRadio");
        actionFind_Halvex = action(w, "actionFind_Halvex");

        centralWidget = new QWidget(w);
        centralWidget->setObjectName("centralWidget");

        groupBox = new QGroupBox(centralWidget);
        groupBox->setObjectName("groupBox");
        groupBox->setGeometry(10, 0, 141, 121);
        plainTextEdit_IP = new QPlainTextEdit(groupBox);
        plainTextEdit_IP->setObjectName("plainTextEdit_IP");
        plainTextEdit_IP->setGeometry(10, 20, 121, 91);
        // One 8-point font serves both the address list and the status line; setFont takes it by
        // value, so the local going out of scope does not matter.
        QFont small;
        small.setPointSize(8);
        plainTextEdit_IP->setFont(small);
        plainTextEdit_IP->setAcceptDrops(false);
        plainTextEdit_IP->setFrameShape(QFrame::NoFrame);
        plainTextEdit_IP->setLineWidth(0);
        // Read-only: the address list is for display and cannot be edited by the user.
        plainTextEdit_IP->setReadOnly(true);
        plainTextEdit_IP->setOverwriteMode(true);

        checkBoxMonitor = new QCheckBox(centralWidget);
        checkBoxMonitor->setObjectName("checkBoxMonitor");
        checkBoxMonitor->setGeometry(160, 0, 70, 17);

        horizontalSliderVol = new QSlider(centralWidget);
        horizontalSliderVol->setObjectName("horizontalSliderVol");
        horizontalSliderVol->setGeometry(160, 20, 61, 21);
        // The start value of 50 is set before the valueChanged connection further down, so it
        // never reaches VolumeSlider; only later moves do.
        horizontalSliderVol->setRange(0, 99);
        horizontalSliderVol->setValue(50);
        horizontalSliderVol->setOrientation(Qt::Horizontal);

        label_freq = new QLabel(centralWidget);
        label_freq->setObjectName("label_freq");
        label_freq->setGeometry(155, 50, 91, 20);

        label_mode = new QLabel(centralWidget);
        label_mode->setObjectName("label_mode");
        label_mode->setGeometry(170, 70, 41, 20);
        label_mode->setStyleSheet(QString());
        label_mode->setAlignment(Qt::AlignCenter);

        label_bps = new QLabel(centralWidget);
        label_bps->setObjectName("label_bps");
        label_bps->setGeometry(170, 90, 61, 20);
        label_bps->setAlignment(Qt::AlignCenter);

        pushButtonCal = new QPushButton(centralWidget);
        pushButtonCal->setObjectName("pushButtonCal");
        pushButtonCal->setGeometry(160, 110, 71, 21);

        label_Status = new QLabel(centralWidget);
        label_Status->setObjectName("label_Status");
        // Spans the full window width so the centred status text can use all of it.
        label_Status->setGeometry(0, 140, 251, 20);
        label_Status->setFont(small);
        label_Status->setTextFormat(Qt::AutoText);
        label_Status->setAlignment(Qt::AlignCenter);

        checkBoxLog = new QCheckBox(centralWidget);
        checkBoxLog->setObjectName("checkBoxLog");
        checkBoxLog->setGeometry(20, 120, 121, 20);

        // QMainWindow takes ownership of the central widget and everything parented to it.
        w->setCentralWidget(centralWidget);

        menuBar = new QMenuBar(w);
        menuBar->setObjectName("menuBar");
        menuBar->setGeometry(0, 0, 251, 21);
        menuSetup = new QMenu(menuBar);
        menuSetup->setObjectName("menuSetup");
        w->setMenuBar(menuBar);
        // The menu is shown on the bar through its menuAction; the four actions appear in the
        // order they are added.
        menuBar->addAction(menuSetup->menuAction());
        menuSetup->addAction(actionSoundCard);
        menuSetup->addAction(actionServerDlg);
        menuSetup->addAction(actionExternalRadio);
        menuSetup->addAction(actionFind_Halvex);

        // Tab order runs slider, then monitor box, then address list.
        QWidget::setTabOrder(horizontalSliderVol, checkBoxMonitor);
        QWidget::setTabOrder(checkBoxMonitor, plainTextEdit_IP);

        // Texts are set only after every widget exists, since retranslateUi dereferences each
        // pointer.
        retranslateUi(w);
        // These string-based SIGNAL/SLOT connections are checked only at run time: if the window
        // lacks a slot with exactly this signature, Qt prints a warning and the control does
        // nothing.
        QObject::connect(checkBoxMonitor, SIGNAL(clicked(bool)), w, SLOT(UseMonitorClicked(bool)));
        QObject::connect(horizontalSliderVol, SIGNAL(valueChanged(int)), w, SLOT(VolumeSlider(int)));
        QObject::connect(pushButtonCal, SIGNAL(clicked()), w, SLOT(OnNcoNull()));
        QObject::connect(checkBoxLog, SIGNAL(clicked(bool)), w, SLOT(OnEnableLogFile(bool)));
        QMetaObject::connectSlotsByName(w);
    }

    // Sets every visible text through QCoreApplication::translate in the "MainWindow" context;
    // calling it again overwrites whatever the program has since written to the labels, such as
    // the frequency or the status.
    void retranslateUi(QMainWindow* w)
    {
        const char* ctx = "MainWindow";
        w->setWindowTitle(QCoreApplication::translate(ctx, "MainWindow"));
        actionSoundCard->setText(QCoreApplication::translate(ctx, "SoundCard"));
        actionServerDlg->setText(QCoreApplication::translate(ctx, "Server Setup"));
        actionServerDlg->setToolTip(QCoreApplication::translate(ctx, "Network, Password, and Server Setup"));
        actionExternalRadio->setText(QCoreApplication::translate(ctx, "External Radio"));
        actionFind_Halvex->setText(QCoreApplication::translate(ctx, "Find Halvex"));
        groupBox->setTitle(QCoreApplication::translate(ctx, "Host Addresses"));
        checkBoxMonitor->setText(QCoreApplication::translate(ctx, "Monitor"));
        horizontalSliderVol->setToolTip(QCoreApplication::translate(ctx, "Monitor Volume"));
        label_freq->setText(QCoreApplication::translate(ctx, "12345678 Hz"));
        label_mode->setText(QCoreApplication::translate(ctx, "USB"));
        label_bps->setText(QCoreApplication::translate(ctx, "BPS"));
        pushButtonCal->setText(QCoreApplication::translate(ctx, "NCO Null"));
        label_Status->setText(QCoreApplication::translate(ctx, "Initializing"));
        checkBoxLog->setText(QCoreApplication::translate(ctx, "Enable Log File"));
        menuSetup->setTitle(QCoreApplication::translate(ctx, "Setup"));
    }

private:
    // Creates an action owned by the window and gives it the object name that connectSlotsByName
    // matches on.
    static QAction* action(QMainWindow* w, const char* name)
    {
        auto* a = new QAction(w);
        a->setObjectName(name);
        return a;
    }
};

}  // namespace Ui
