/*
 * Builds the server setup form in code with absolute positions on a 450 by 517 dialog. Line edits
 * and labels come from two helpers, while the two spin boxes and the check box are set up inline.
 * retranslateUi sets every caption and also the default texts of three line edits. Beyond maximum
 * lengths and spin box ranges, nothing here limits what the fields accept.
 */
#pragma once
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

namespace Ui {

// The server setup form: fixed geometry, no layout.
class CServerDlg
{
public:
    QDialogButtonBox* buttonBox;
    QLineEdit* lineEditRxPw;
    QLabel* label1;
    QLabel* label2;
    QLineEdit* lineEditTxPw;
    QLabel* label3;
    QLineEdit* lineEditSdrDesc;
    QLabel* label4;
    QLineEdit* lineEditListServerUrl;
    QLabel* label5;
    QLineEdit* lineEditLat;
    QLabel* label6;
    QLineEdit* lineEditLon;
    QLabel* label7;
    QLabel* label8;
    QLineEdit* lineEditSdrServerUrl;
    QLabel* label;
    QSpinBox* spinBoxPort;
    QLineEdit* lineEditListServerActionPath;
    QLabel* label4_2;
    QCheckBox* checkBoxNagle;
    QLineEdit* lineEditSNFilter;
    QLabel* label_2;
    QSpinBox* spinBoxTimeout;
    QLabel* label_7;
    QLabel* label_8;
    QLabel* label3_2;
    QLineEdit* lineEditSdrDescUrl;

    void setupUi(QDialog* dlg)
    {
        dlg->setObjectName("CServerDlg");
        dlg->resize(450, 517);
        // With no layout the widgets keep their positions whatever the dialog size.
        dlg->setSizeGripEnabled(false);

        // One font with normal style, given to every line edit through edit().
        QFont editFont;
        editFont.setStyle(QFont::StyleNormal);

        // Created first, so its buttons lead the Tab sequence; with no explicit tab order, Tab
        // follows creation order rather than position.
        buttonBox = new QDialogButtonBox(dlg);
        buttonBox->setObjectName("buttonBox");
        buttonBox->setGeometry(230, 430, 211, 32);
        buttonBox->setOrientation(Qt::Horizontal);
        buttonBox->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);

        // Passwords take at most 16 characters, as their labels state; the descriptions take 150,
        // the URLs and script path 256, and latitude and longitude 32.
        lineEditRxPw = edit(dlg, "lineEditRxPw", 20, 420, 113, 22, 16, editFont);
        label1 = makeLabel(dlg, "label1", 10, 400, 411, 20);
        label2 = makeLabel(dlg, "label2", 10, 460, 421, 20);
        lineEditTxPw = edit(dlg, "lineEditTxPw", 20, 480, 113, 22, 16, editFont);
        label3 = makeLabel(dlg, "label3", 100, 10, 231, 20);
        lineEditSdrDesc = edit(dlg, "lineEditSdrDesc", 12, 30, 421, 22, 150, editFont);
        label4 = makeLabel(dlg, "label4", 10, 200, 431, 20);
        lineEditListServerUrl = edit(dlg, "lineEditListServerUrl", 10, 220, 431, 22, 256, editFont);
        label5 = makeLabel(dlg, "label5", 150, 310, 231, 20);
        lineEditLat = edit(dlg, "lineEditLat", 240, 330, 151, 22, 32, editFont);
        label6 = makeLabel(dlg, "label6", 160, 330, 71, 16);
        lineEditLon = edit(dlg, "lineEditLon", 240, 360, 151, 22, 32, editFont);
        label7 = makeLabel(dlg, "label7", 160, 360, 71, 16);
        label8 = makeLabel(dlg, "label8", 10, 150, 431, 20);
        lineEditSdrServerUrl = edit(dlg, "lineEditSdrServerUrl", 10, 170, 431, 22, 256, editFont);
        label = makeLabel(dlg, "label", 80, 100, 101, 20);

        spinBoxPort = new QSpinBox(dlg);
        spinBoxPort->setObjectName("spinBoxPort");
        spinBoxPort->setGeometry(190, 100, 81, 22);
        // Arrow cursor and no context menu; with no buttons the port is changed by typing or with
        // the arrow keys.
        spinBoxPort->setCursor(QCursor(Qt::ArrowCursor));
        spinBoxPort->setContextMenuPolicy(Qt::NoContextMenu);
        spinBoxPort->setAlignment(Qt::AlignCenter);
        spinBoxPort->setButtonSymbols(QAbstractSpinBox::NoButtons);
        // Covers every 16-bit port number, 0 to 65535.
        spinBoxPort->setRange(0, 65535);

        lineEditListServerActionPath = edit(dlg, "lineEditListServerActionPath", 10, 270, 431, 22, 256, editFont);
        label4_2 = makeLabel(dlg, "label4_2", 10, 250, 431, 20);

        checkBoxNagle = new QCheckBox(dlg);
        checkBoxNagle->setObjectName("checkBoxNagle");
        checkBoxNagle->setGeometry(350, 100, 81, 20);

        // Eight characters at most, matching its label; the default text "SNFilter" is exactly
        // eight long.
        lineEditSNFilter = edit(dlg, "lineEditSNFilter", 350, 130, 91, 22, 8, editFont);
        label_2 = makeLabel(dlg, "label_2", 120, 130, 221, 20);

        spinBoxTimeout = new QSpinBox(dlg);
        spinBoxTimeout->setObjectName("spinBoxTimeout");
        spinBoxTimeout->setGeometry(40, 350, 51, 22);
        // 0 to 255 minutes, where the label gives 0 as no limit.
        spinBoxTimeout->setRange(0, 255);

        label_7 = makeLabel(dlg, "label_7", 30, 310, 121, 16);
        label_8 = makeLabel(dlg, "label_8", 20, 330, 151, 16);
        label3_2 = makeLabel(dlg, "label3_2", 20, 50, 391, 20);
        lineEditSdrDescUrl = edit(dlg, "lineEditSdrDescUrl", 10, 70, 421, 22, 150, editFont);

        retranslateUi(dlg);
        QObject::connect(buttonBox, SIGNAL(accepted()), dlg, SLOT(accept()));
        QObject::connect(buttonBox, SIGNAL(rejected()), dlg, SLOT(reject()));
        QMetaObject::connectSlotsByName(dlg);
    }

    void retranslateUi(QDialog* dlg)
    {
        const char* ctx = "CServerDlg";
        dlg->setWindowTitle(QCoreApplication::translate(ctx, "Server Setup"));
        label1->setText(QCoreApplication::translate(ctx, "Receive Password (16 char max) Leave Blank for No password"));
        label2->setText(QCoreApplication::translate(ctx, "Required Transmit Password (16 char max) Blank not Allowed"));
        label3->setText(QCoreApplication::translate(ctx, "SDR Description (150 char max)"));
        // Default texts are set here, so any later retranslateUi call would also overwrite what
        // was typed into these fields.
        lineEditSdrDesc->setText(QCoreApplication::translate(ctx, "MySdr"));
        label3_2->setText(QCoreApplication::translate(ctx, "Optional Description URL (150 char max) without the http://"));
        lineEditSdrDescUrl->setText(QCoreApplication::translate(ctx, "www.example.org/mysdr"));
        label4->setText(QCoreApplication::translate(ctx, "List Server Domain"));
        label4_2->setText(QCoreApplication::translate(ctx, "List Server Script Path"));
        label8->setText(QCoreApplication::translate(ctx, "Optional SDR Server URL"));
        label6->setText(QCoreApplication::translate(ctx, "Latitude"));
        label5->setText(QCoreApplication::translate(ctx, "My Location(decimal degrees)"));
        label7->setText(QCoreApplication::translate(ctx, "Longitude"));
        label->setText(QCoreApplication::translate(ctx, "Server Port"));
        checkBoxNagle->setText(QCoreApplication::translate(ctx, "Use Nagle"));
        lineEditSNFilter->setText(QCoreApplication::translate(ctx, "SNFilter"));
        label_2->setText(QCoreApplication::translate(ctx, "Enter 8 Char SN FIlter or leave blank"));
        // No space before the suffix: 30 shows as "30Min".
        spinBoxTimeout->setSuffix(QCoreApplication::translate(ctx, "Min"));
        label_7->setText(QCoreApplication::translate(ctx, "Connection Time Limit"));
        label_8->setText(QCoreApplication::translate(ctx, "0-255 Minutes ( 0==No Limit)"));
    }

private:
    // Makes a centred line edit at a fixed position; text longer than maxLength passed to setText
    // is cut to that length.
    static QLineEdit* edit(QDialog* dlg, const char* name, int x, int y, int w, int h, int maxLength,
                           const QFont& font)
    {
        auto* e = new QLineEdit(dlg);
        e->setObjectName(name);
        e->setGeometry(x, y, w, h);
        e->setFont(font);
        e->setMaxLength(maxLength);
        e->setAlignment(Qt::AlignCenter);
        return e;
    }

    // Makes a named label at a fixed position.
    static QLabel* makeLabel(QDialog* dlg, const char* name, int x, int y, int w, int h)
    {
        auto* l = new QLabel(dlg);
        l->setObjectName(name);
        l->setGeometry(x, y, w, h);
        return l;
    }
};

}  // namespace Ui
