// The server setup form: object names, geometry, texts and limits.
#include "dialogs/serverdlg.h"
#include "dialogs/ui_serverdlg.h"
#include <gtest/gtest.h>
#include <QTest>

namespace {

TEST(ServerDlg, FormWidgetsAndGeometry)
{
    CServerDlg dlg;
    EXPECT_EQ(dlg.objectName(), QString("CServerDlg"));
    EXPECT_EQ(dlg.windowTitle(), QString("Server Setup"));
    // The dialog has a fixed size of 450×517 with no size grip.
    EXPECT_EQ(dlg.size(), QSize(450, 517));
    EXPECT_FALSE(dlg.isSizeGripEnabled());
    // Each row gives a widget's expected geometry and, for line edits, its maxLength. A value of 0
    // marks a widget that is not a line edit.
    const struct {
        const char* name;
        QRect geometry;
        int maxLength;  // line edits only, else 0
    } widgets[] = {
        {"buttonBox", {230, 430, 211, 32}, 0},
        {"lineEditRxPw", {20, 420, 113, 22}, 16},
        {"label1", {10, 400, 411, 20}, 0},
        {"label2", {10, 460, 421, 20}, 0},
        {"lineEditTxPw", {20, 480, 113, 22}, 16},
        {"label3", {100, 10, 231, 20}, 0},
        {"lineEditSdrDesc", {12, 30, 421, 22}, 150},
        {"label4", {10, 200, 431, 20}, 0},
        {"lineEditListServerUrl", {10, 220, 431, 22}, 256},
        {"label5", {150, 310, 231, 20}, 0},
        {"lineEditLat", {240, 330, 151, 22}, 32},
        {"label6", {160, 330, 71, 16}, 0},
        {"lineEditLon", {240, 360, 151, 22}, 32},
        {"label7", {160, 360, 71, 16}, 0},
        {"label8", {10, 150, 431, 20}, 0},
        {"lineEditSdrServerUrl", {10, 170, 431, 22}, 256},
        {"label", {80, 100, 101, 20}, 0},
        {"spinBoxPort", {190, 100, 81, 22}, 0},
        {"lineEditListServerActionPath", {10, 270, 431, 22}, 256},
        {"label4_2", {10, 250, 431, 20}, 0},
        {"checkBoxNagle", {350, 100, 81, 20}, 0},
        {"lineEditSNFilter", {350, 130, 91, 22}, 8},
        {"label_2", {120, 130, 221, 20}, 0},
        {"spinBoxTimeout", {40, 350, 51, 22}, 0},
        {"label_7", {30, 310, 121, 16}, 0},
        {"label_8", {20, 330, 151, 16}, 0},
        {"label3_2", {20, 50, 391, 20}, 0},
        {"lineEditSdrDescUrl", {10, 70, 421, 22}, 150},
    };
    // Children in creation order, as the table lists them.
    const QList<QWidget*> children = dlg.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    // order is one past the index of the previous widget's match. The check at > order - 1 means
    // at >= order, so each widget must sit later among the direct children than the one before. A
    // widget that is not a direct child gets -1 and fails.
    int order = 0;
    for (const auto& w : widgets) {
        SCOPED_TRACE(w.name);
        auto* widget = dlg.findChild<QWidget*>(w.name);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->geometry(), w.geometry);
        const int at = children.indexOf(widget);
        EXPECT_GT(at, order - 1);
        order = at + 1;
        // Every line edit that has a limit must also be centred horizontally. The mask drops any
        // vertical alignment bits before the comparison.
        if (w.maxLength) {
            auto* edit = qobject_cast<QLineEdit*>(widget);
            ASSERT_NE(edit, nullptr);
            EXPECT_EQ(edit->maxLength(), w.maxLength);
            EXPECT_EQ(edit->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
        }
    }
    // Each label text is compared exactly, spelling and spacing included.
    const struct {
        const char* name;
        const char* text;
    } labels[] = {
        {"label1", "Receive Password (16 char max) Leave Blank for No password"},
        {"label2", "Required Transmit Password (16 char max) Blank not Allowed"},
        {"label3", "SDR Description (150 char max)"},
        {"label4", "List Server Domain"},
        {"label4_2", "List Server Script Path"},
        {"label8", "Optional SDR Server URL"},
        {"label6", "Latitude"},
        {"label5", "My Location(decimal degrees)"},
        {"label7", "Longitude"},
        {"label", "Server Port"},
        {"label_2", "Enter 8 Char SN FIlter or leave blank"},
        {"label_7", "Connection Time Limit"},
        {"label_8", "0-255 Minutes ( 0==No Limit)"},
    };
    for (const auto& l : labels) {
        SCOPED_TRACE(l.name);
        auto* label = dlg.findChild<QLabel*>(l.name);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), QString(l.text));
    }
    EXPECT_EQ(dlg.ui->checkBoxNagle->text(), QString("Use Nagle"));
    // The description and serial-filter fields start with these default texts.
    EXPECT_EQ(dlg.ui->lineEditSdrDesc->text(), QString("MySdr"));
    EXPECT_EQ(dlg.ui->lineEditSNFilter->text(), QString("SNFilter"));
    EXPECT_EQ(dlg.ui->buttonBox->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
}

TEST(ServerDlg, LimitsOfTheFields)
{
    CServerDlg dlg;
    QLineEdit* rx = dlg.ui->lineEditRxPw;
    rx->clear();
    // Nineteen characters are typed, and the 16-character limit keeps "0123456789abcdef" and drops
    // "XYZ".
    QTest::keyClicks(rx, "0123456789abcdefXYZ");
    EXPECT_EQ(rx->text(), QString("0123456789abcdef"));

    QSpinBox* port = dlg.ui->spinBoxPort;
    EXPECT_EQ(port->minimum(), 0);
    EXPECT_EQ(port->maximum(), 65535);
    // The port has no step buttons and no context menu, so a value comes only from typing.
    EXPECT_EQ(port->buttonSymbols(), QAbstractSpinBox::NoButtons);
    EXPECT_EQ(port->contextMenuPolicy(), Qt::NoContextMenu);
    port->setValue(65535);
    EXPECT_EQ(port->value(), 65535);
    // setValue clamps to the range: 70000 gives 65535 and -1 gives 0.
    port->setValue(70000);
    EXPECT_EQ(port->value(), 65535);
    port->setValue(-1);
    EXPECT_EQ(port->value(), 0);

    QSpinBox* limit = dlg.ui->spinBoxTimeout;
    EXPECT_EQ(limit->maximum(), 255);
    limit->setValue(0);
    // At 0 the box shows "0Min", the value with the suffix and no special text in its place.
    EXPECT_EQ(limit->text(), QString("0Min"));
}

}  // namespace
