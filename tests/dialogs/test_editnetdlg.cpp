// The network setup dialog, its address editor, and the discovery dialog's
// result paths that need no network.
#include "dialogs/editnetdlg.h"
#include "dialogs/ipeditwidget.h"
#include "dialogs/sdrdiscoverdlg.h"
#include <gtest/gtest.h>
#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

namespace {

constexpr quint32 ADR_192_168_1_100 = (192u << 24) | (168u << 16) | (1u << 8) | 100u;

// Looks an octet field up by its object name and returns null if there is none. Field 0 holds the
// lowest byte, which is the last octet (100 here), and field 3 holds the highest (192).
QLineEdit* octet(QWidget* w, int i)
{
    return w->findChild<QLineEdit*>(QString("lineEdit_B%1").arg(i));
}

// Types into a field as the operator does: select everything, then the keys.
void retype(QLineEdit* edit, const char* text)
{
    // Selecting everything first makes the typed keys replace the old text instead of adding to
    // it. An empty text sends Delete, because typing an empty string would leave the selected text
    // in place.
    edit->selectAll();
    if (*text)
        QTest::keyClicks(edit, text);
    else
        QTest::keyClick(edit, Qt::Key_Delete);
}

TEST(IPEditWidget, ShowsTheOctetsFirstNumberLeft)
{
    CIPEditWidget w;
    EXPECT_EQ(w.objectName(), QString("FrameIPdit"));
    w.SetAddress(ADR_192_168_1_100);
    const char* expected[4] = {"100", "1", "168", "192"};  // B0 .. B3
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        QLineEdit* e = octet(&w, i);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->text(), QString(expected[i]));
        EXPECT_EQ(e->maxLength(), 3);
        EXPECT_EQ(e->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    }
    // Starts as true, so the check below shows that GetAddress clears the flag when nothing was
    // edited, and not just that it left it alone.
    bool changed = true;
    EXPECT_EQ(w.GetAddress(changed), ADR_192_168_1_100);
    EXPECT_FALSE(changed);
    // Three "." separators between the fields.
    int dots = 0;
    // Counts only labels whose whole text is a single dot, so any other label in the widget leaves
    // the count unchanged.
    for (QLabel* l : w.findChildren<QLabel*>())
        dots += l->text() == ".";
    EXPECT_EQ(dots, 3);
}

TEST(IPEditWidget, OctetEditingRules)
{
    const struct {
        const char* name;
        int field;
        const char* typed;
        quint32 address;
        bool changed;
    } cases[] = {
        {"last octet", 0, "7", (ADR_192_168_1_100 & ~0xFFu) | 7u, true},
        {"first octet", 3, "10", (ADR_192_168_1_100 & 0x00FFFFFFu) | (10u << 24), true},
        {"emptied keeps the octet", 2, "", ADR_192_168_1_100, false},
        {"256 is left half-typed", 1, "256", ADR_192_168_1_100, false},
        {"letters refused", 0, "x", ADR_192_168_1_100, false},
        {"zero", 1, "0", ADR_192_168_1_100 & ~0xFF00u, true},
        {"255", 0, "255", ADR_192_168_1_100 | 0xFFu, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CIPEditWidget w;
        w.SetAddress(ADR_192_168_1_100);
        retype(octet(&w, c.field), c.typed);
        // Starts as false, the opposite of the earlier test, so a true result can only have come
        // from GetAddress.
        bool changed = false;
        EXPECT_EQ(w.GetAddress(changed), c.address);
        EXPECT_EQ(changed, c.changed);
    }
}

TEST(IPEditWidget, TabOrderRunsLeftToRight)
{
    CIPEditWidget w;
    w.show();
    // Focus and key events only land while the window is active, and hasFocus stays false in an
    // inactive window, so the test waits for activation first.
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    octet(&w, 3)->setFocus();
    for (int i = 3; i > 0; i--) {
        ASSERT_TRUE(octet(&w, i)->hasFocus()) << i;
        QTest::keyClick(octet(&w, i), Qt::Key_Tab);
    }
    EXPECT_TRUE(octet(&w, 0)->hasFocus());
}

class EditNetDlgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dlg.SetAddress(QHostAddress(ADR_192_168_1_100));
        dlg.SetPort(50001);
        dlg.InitDlg();
        port = dlg.findChild<QLineEdit*>("lineEdit_TCPPort");
        ip = dlg.findChild<CIPEditWidget*>("IPEditwidget_IP");
    }
    CEditNetDlg dlg;
    QLineEdit* port = nullptr;
    CIPEditWidget* ip = nullptr;
};

TEST_F(EditNetDlgTest, Form)
{
    EXPECT_EQ(dlg.objectName(), QString("EditNetDlg"));
    EXPECT_EQ(dlg.windowTitle(), QString("Network Setup"));
    EXPECT_EQ(dlg.size(), QSize(419, 141));
    EXPECT_TRUE(dlg.font().bold());
    EXPECT_EQ(dlg.font().pointSize(), 10);
    ASSERT_NE(ip, nullptr);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(ip->toolTip(), QString("TCP Control IP Address"));
    EXPECT_EQ(ip->font().pointSize(), 8);
    EXPECT_EQ(ip->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(ip->frameShape(), QFrame::StyledPanel);
    EXPECT_EQ(ip->frameShadow(), QFrame::Sunken);
    EXPECT_EQ(ip->lineWidth(), 1);
    EXPECT_EQ(port->toolTip(), QString("TCP Control Port Number"));
    EXPECT_EQ(port->font().pointSize(), 10);
    EXPECT_FALSE(port->font().bold());
    EXPECT_EQ(port->maxLength(), 5);
    EXPECT_EQ(dlg.findChild<QLabel*>("label")->text(), QString("TCP IP Adr"));
    EXPECT_EQ(dlg.findChild<QLabel*>("label")->alignment(), Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_EQ(dlg.findChild<QLabel*>("label_2")->text(), QString("TCP Port"));
    EXPECT_EQ(dlg.findChild<QPushButton*>("pushButtonFindSDR")->text(), QString("Find SDRs"));
    EXPECT_EQ(dlg.findChild<QLabel*>("label_SDR")->alignment(), Qt::AlignCenter);
    // Filled: the model text (empty) replaced the form's placeholder.
    EXPECT_EQ(dlg.findChild<QLabel*>("label_SDR")->text(), QString());
    EXPECT_EQ(port->text(), QString("50001"));
}

TEST_F(EditNetDlgTest, TabOrderAddressPortButtons)
{
    dlg.show();
    QApplication::setActiveWindow(&dlg);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    octet(ip, 3)->setFocus();
    // Tabbing through all four octets and out of the last one must land on the port field, and the
    // next Tab must land on a button in the button box.
    for (int i = 3; i >= 0; i--) {
        ASSERT_TRUE(octet(ip, i)->hasFocus()) << i;
        QTest::keyClick(octet(ip, i), Qt::Key_Tab);
    }
    EXPECT_TRUE(port->hasFocus());
    QTest::keyClick(port, Qt::Key_Tab);
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(focus->parentWidget(), dlg.findChild<QDialogButtonBox*>("buttonBox"));
    dlg.hide();
}

TEST_F(EditNetDlgTest, AcceptUntouchedLeavesNothingChanged)
{
    // Accepting without any edits must return exactly the values that were given and report no
    // change.
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_FALSE(dlg.IsChanged());
    EXPECT_EQ(dlg.Address(), QHostAddress(ADR_192_168_1_100));
    EXPECT_EQ(dlg.Port(), 50001u);
}

TEST_F(EditNetDlgTest, TypedLastOctetAndPort)
{
    retype(octet(ip, 0), "23");
    dlg.accept();
    EXPECT_TRUE(dlg.IsChanged());
    EXPECT_EQ(dlg.Address(), QHostAddress("192.168.1.23"));
    EXPECT_EQ(dlg.Port(), 50001u);

    // Uses a second dialog because the first has already been accepted. Editing only the port must
    // set the changed flag and keep the address.
    CEditNetDlg second;
    second.SetAddress(QHostAddress(ADR_192_168_1_100));
    second.SetPort(50001);
    second.InitDlg();
    retype(second.findChild<QLineEdit*>("lineEdit_TCPPort"), "50010");
    second.accept();
    EXPECT_TRUE(second.IsChanged());
    EXPECT_EQ(second.Address(), QHostAddress(ADR_192_168_1_100));
    EXPECT_EQ(second.Port(), 50010u);
}

TEST_F(EditNetDlgTest, EmptiedOctetKeepsItsValue)
{
    // Emptying an octet falls back to its old value here as well, the same as in the widget test.
    retype(octet(ip, 2), "");
    dlg.accept();
    EXPECT_FALSE(dlg.IsChanged());
    EXPECT_EQ(dlg.Address(), QHostAddress(ADR_192_168_1_100));
}

TEST_F(EditNetDlgTest, PortFieldLimits)
{
    const struct {
        const char* typed;
        const char* shown;
    } cases[] = {{"655350", "65535"}, {"70000", "7000"}, {"65536", "6553"}, {"99999", "9999"}, {"0", "0"}, {"12a3", "123"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        retype(port, c.typed);
        EXPECT_EQ(port->text(), QString(c.shown));
    }
}

TEST_F(EditNetDlgTest, ReturnMovesTheFocusOn)
{
    dlg.show();
    QApplication::setActiveWindow(&dlg);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    // Return and Enter must both move the focus on rather than close the dialog. The result stays
    // 0 because nothing accepted it.
    for (int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
        SCOPED_TRACE(key);
        port->setFocus();
        ASSERT_TRUE(port->hasFocus());
        QTest::keyClick(port, Qt::Key(key));
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_FALSE(port->hasFocus());
        EXPECT_EQ(dlg.result(), 0);
        // From one octet the focus goes to the next.
        octet(ip, 3)->setFocus();
        QTest::keyClick(octet(ip, 3), Qt::Key(key));
        EXPECT_TRUE(octet(ip, 2)->hasFocus());
        EXPECT_TRUE(dlg.isVisible());
    }
    dlg.hide();
}

TEST(SdrDiscoverDlg, Form)
{
    CSdrDiscoverDlg dlg;
    EXPECT_EQ(dlg.objectName(), QString("CSdrDiscoverDlg"));
    EXPECT_EQ(dlg.windowTitle(), QString("SDR Discover"));
    auto* list = dlg.findChild<QListWidget*>("listWidget");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->font().pointSize(), 8);
    EXPECT_EQ(list->toolTip(), QString("Double Click on Entry to Select"));
    auto* find = dlg.findChild<QPushButton*>("pushButtonFind");
    ASSERT_NE(find, nullptr);
    EXPECT_EQ(find->text(), QString("Find SDR"));
    EXPECT_EQ(find->toolTip(), QString("Press to Find all SDR's on Network"));
    EXPECT_EQ(dlg.findChild<QLabel*>("label")->text(), QString("Double Click on Entry to Select"));
    EXPECT_NE(dlg.findChild<QDialogButtonBox*>("buttonBox"), nullptr);
}

// Accepting with no list entry selected keeps the address and port that were put in, but the model
// text comes back empty.
TEST(SdrDiscoverDlg, AcceptWithNothingSelectedKeepsTheGivenReceiver)
{
    CSdrDiscoverDlg dlg;
    dlg.m_ChosenAddress = ADR_192_168_1_100;
    dlg.m_ChosenPort = 50001;
    dlg.m_ChosenModel = "stale";
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.m_ChosenAddress, ADR_192_168_1_100);
    EXPECT_EQ(dlg.m_ChosenPort, 50001);
    EXPECT_EQ(dlg.m_ChosenModel, QString());
}

}  // namespace
