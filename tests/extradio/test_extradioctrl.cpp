/*
 * Drives CExtRadioCtrl through Configure and BuildFrequencyCommand and compares the bytes left in
 * its command buffer, as spaced hex, with the expected image for each radio row. Each test calls
 * Configure first, because the row index handed in there picks both the command format and the
 * presets (IF, frequency range, inversion) read back through the accessors. Further tests cover
 * the row names, that a second Configure replaces the presets of the first, and that row 0 or a
 * path that cannot be opened leaves the port closed.
 */
#include "extradio/extradioctrl.h"
#include <gtest/gtest.h>
#include <QSerialPort>

// Frequency command images and the presets, without any port.

namespace {

// The path does not exist, so any attempt to open it fails. The default address 0x94 is the byte
// after FE FE in the CI-V rows of the table.
ExtRadioSettings radio(int index, quint8 icomAdr = 0x94)
{
    ExtRadioSettings s;
    s.ExtRadioIndex = index;
    s.IcomAdr = icomAdr;
    s.PortName = "/nonexistent/tty";
    s.PortRate = 9600;
    return s;
}

// BuildFrequencyCommand returns the byte count, and only that many bytes of CommandBuffer are
// copied, so anything past the count cannot affect a comparison. A count of 0, as for row 0, gives
// an empty array.
QByteArray command(CExtRadioCtrl& ctrl, qint64 f)
{
    const int n = ctrl.BuildFrequencyCommand(f);
    return QByteArray(ctrl.CommandBuffer(), n);
}

// Every row at 14200000 Hz. ASCII: '0'=30 '1'=31 '2'=32 '4'=34 '.'=2E ';'=3B
// '*'=2A 'A'=41 'F'=46 'R'=52 'V'=56 'X'=58, CR=0D, LF=0A.
struct Row { int index; const char* hex; };
// The rows run in index order from 0 to 19. Row 0 ("None") builds nothing, so its image is empty.
const Row ROWS_AT_14200000[] = {
    {0, ""},
    {1, "56 41 30 30 31 34 32 30 30 30 30 30 0D 0A"},        // VA0014200000 CR LF
    {2, "FE FE 94 F1 05 00 00 20 14 00 FD"},                 // CI-V
    {3, "52 58 30 30 31 34 32 30 30 30 30 30 3B"},           // RX0014200000;
    {4, "46 41 30 30 30 31 34 32 30 30 30 30 30 3B"},        // FA00014200000;
    {5, "00 00 42 01 0A"},                                   // 1420000 x 10 Hz
    {6, "46 41 31 34 32 30 30 30 30 30 3B"},                 // FA14200000;
    {7, "2A 41 46 31 34 32 30 30 30 30 30 0A 0D"},           // *AF14200000 LF CR
    {8, "FE FE 94 F1 05 00 00 20 14 00 FD"},
    {9, "46 41 30 30 30 31 34 32 30 30 30 30 30 3B"},
    {10, "56 41 30 30 31 34 2E 32 30 30 30 0D 0A"},          // VA0014.2000 CR LF
    {11, "56 41 30 30 31 34 32 30 30 30 30 30 0D 0A"},
    {12, "46 41 30 30 30 31 34 32 30 30 30 30 30 3B"},
    {13, "46 41 31 34 32 30 30 30 30 30 3B"},
    {14, "FE FE 94 F1 05 00 00 20 14 00 FD"},
    {15, "46 41 30 30 30 31 34 32 30 30 30 30 30 3B"},
    {16, "FE FE 94 F1 05 00 00 20 14 00 FD"},
    {17, "46 41 30 30 30 31 34 32 30 30 30 30 30 3B"},
    {18, "46 52 31 34 32 30 30 30 30 30 3B"},                 // FR14200000;
    {19, "00 00 42 01 0A"},
};

TEST(ExtRadioCommand, EveryRowAt14200000Hz)
{
    // Adding a radio without adding its row here stops the build rather than leaving that radio
    // untested.
    static_assert(sizeof ROWS_AT_14200000 / sizeof ROWS_AT_14200000[0] == CExtRadioCtrl::NUM_RADIOS, "one per row");
    for (const Row& r : ROWS_AT_14200000) {
        SCOPED_TRACE(r.index);
        // A fresh controller for each row means no flag or buffer content carries over from the
        // previous row.
        CExtRadioCtrl ctrl(nullptr);
        ctrl.Configure(radio(r.index));
        // Both sides go through toHex(' '), so a mismatch prints readable bytes instead of raw
        // binary.
        EXPECT_EQ(command(ctrl, 14200000).toHex(' '), QByteArray::fromHex(r.hex).toHex(' '));
    }
}

TEST(ExtRadioCommand, OtherFrequencies)
{
    // Worked example for row 2: 1234567890 splits into the digit pairs 12 34 56 78 90, and these
    // are sent lowest pair first as 90 78 56 34 12.
    const struct { int index; quint8 adr; qint64 f; const char* hex; } cases[] = {
        // Whole 100 Hz steps only: 14200099 Hz still reads 14.2000 MHz.
        {10, 0, 14200099, "56 41 30 30 31 34 2E 32 30 30 30 0D 0A"},
        // 1296.12345 MHz: VA1296.1234 CR LF
        {10, 0, 1296123456, "56 41 31 32 39 36 2E 31 32 33 34 0D 0A"},
        // Digits 1 2 9 6 0 0 0 0 0 0, least significant pair first.
        {8, 0x7A, 1296000000, "FE FE 7A F1 05 00 00 00 96 12 FD"},
        {2, 0x00, 1234567890, "FE FE 00 F1 05 90 78 56 34 12 FD"},
        // 432100000 Hz is 43210000 x 10 Hz: digits 4 3 2 1 0 0 0 0.
        {19, 0, 432100000, "00 00 21 43 0A"},
        // 9876543 Hz is 987654 x 10 Hz (the last 3 Hz fall away): 00 98 76 54.
        {5, 0, 9876543, "54 76 98 00 0A"},
        // A width is a minimum: nine digits stay nine, FA123456789;
        {6, 0, 123456789, "46 41 31 32 33 34 35 36 37 38 39 3B"},
        // and a small value is padded: FR00000500;
        {18, 0, 500, "46 52 30 30 30 30 30 35 30 30 3B"},
        // *AF123456789 LF CR
        {7, 0, 123456789, "2A 41 46 31 32 33 34 35 36 37 38 39 0A 0D"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.f);
        SCOPED_TRACE(c.index);
        CExtRadioCtrl ctrl(nullptr);
        ctrl.Configure(radio(c.index, c.adr));
        EXPECT_EQ(command(ctrl, c.f).toHex(' '), QByteArray::fromHex(c.hex).toHex(' '));
    }
}

// Row 1 starts out inverted. Each built command then sets the flag from the frequency: true up to
// 1400000000 Hz inclusive and false from 1400000001 Hz on. The 14200000 step shows the flag
// returning to true when the frequency drops again.
TEST(ExtRadioCommand, Ar5000InversionFollowsTheFrequency)
{
    CExtRadioCtrl ctrl(nullptr);
    ctrl.Configure(radio(1));
    EXPECT_TRUE(ctrl.IsInverted());
    const struct { qint64 f; bool inverted; const char* hex; } steps[] = {
        {1400000000, true, "56 41 31 34 30 30 30 30 30 30 30 30 0D 0A"},
        {1400000001, false, "56 41 31 34 30 30 30 30 30 30 30 31 0D 0A"},
        {14200000, true, "56 41 30 30 31 34 32 30 30 30 30 30 0D 0A"},
        {3000000000ll, false, "56 41 33 30 30 30 30 30 30 30 30 30 0D 0A"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.f);
        EXPECT_EQ(command(ctrl, s.f).toHex(' '), QByteArray::fromHex(s.hex).toHex(' '));
        EXPECT_EQ(ctrl.IsInverted(), s.inverted);
    }
}

TEST(ExtRadioCommand, OnlyRowOneMovesTheInversionFlag)
{
    // Row 11 has the same command text but no such IF.
    CExtRadioCtrl ctrl(nullptr);
    ExtRadioSettings s = radio(11);
    s.IfFrequency = 455000;
    s.IfInverted = true;
    ctrl.Configure(s);
    // The command is built only for its side effect. For row 11 the flag handed in stays true even
    // above 1400000000 Hz.
    command(ctrl, 1400000001);
    EXPECT_TRUE(ctrl.IsInverted());
}

TEST(ExtRadioConfigure, PresetsAndSelection)
{
    const struct {
        int index;
        bool selected, usesIf, inverted;
        quint32 ifFreq, fmin, fmax;
    } cases[] = {
        {0, false, false, false, 1000, 2000, 3000},       // handed-in values kept, nothing used
        {1, true, true, true, 10700000, 100000, 3000000000u},
        {2, true, true, true, 10700000, 100000, 3000000000u},
        {3, true, true, true, 5000000, 40000000, 1500000000},
        {4, true, true, false, 1000, 2000, 3000},         // handed-in IF: the receiver uses it
        {19, true, true, false, 1000, 2000, 3000},
        {-1, false, false, false, 1000, 2000, 3000},      // an index without a row is "None"
        {20, false, false, false, 1000, 2000, 3000},
    };
    // Every case hands in the same IF, minimum and maximum. Rows 1 to 3 replace them with presets,
    // rows 4 and 19 keep them, and 0 or an index outside 0 to 19 behaves as "None".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        ExtRadioSettings s = radio(c.index);
        s.IfFrequency = 1000;
        s.FreqMin = 2000;
        s.FreqMax = 3000;
        s.IfInverted = false;
        CExtRadioCtrl ctrl(nullptr);
        ctrl.Configure(s);
        EXPECT_EQ(ctrl.IsSelected(), c.selected);
        EXPECT_EQ(ctrl.UsesIf(), c.usesIf);
        EXPECT_EQ(ctrl.IsInverted(), c.inverted);
        EXPECT_EQ(ctrl.IfFrequency(), c.ifFreq);
        EXPECT_EQ(ctrl.FreqMin(), c.fmin);
        EXPECT_EQ(ctrl.FreqMax(), c.fmax);
        EXPECT_EQ(ctrl.Settings().PortName, s.PortName);
        EXPECT_EQ(ctrl.Settings().PortRate, 9600);
        // An unselected controller builds a zero-length command at any frequency.
        if (!c.selected) {
            EXPECT_EQ(ctrl.BuildFrequencyCommand(14200000), 0);
        }
    }
}

TEST(ExtRadioConfigure, InversionNeedsAnIfInThePath)
{
    // The flag survives only where a row is selected and the IF is nonzero. Row 0 and index -1
    // clear it even with an IF present.
    const struct { int index; quint32 ifFreq; bool inverted; } cases[] = {
        {0, 10700000, false},  // "None" clears it
        {5, 0, false},         // a tracking-only radio: the receiver sees the signal itself
        {5, 8215000, true},    // a radio given an IF keeps the flag handed in
        {-1, 10700000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        ExtRadioSettings s = radio(c.index);
        s.IfFrequency = c.ifFreq;
        s.IfInverted = true;
        CExtRadioCtrl ctrl(nullptr);
        ctrl.Configure(s);
        EXPECT_EQ(ctrl.IsInverted(), c.inverted);
    }
}

TEST(ExtRadioConfigure, ReconfiguringReplacesThePresets)
{
    CExtRadioCtrl ctrl(nullptr);
    ctrl.Configure(radio(3));
    // Row 3 had set a 5000000 Hz IF. The later Configure resets it to 0 along with the flags.
    ctrl.Configure(radio(0));
    EXPECT_FALSE(ctrl.IsSelected());
    EXPECT_FALSE(ctrl.IsInverted());
    EXPECT_EQ(ctrl.IfFrequency(), 0u);
}

TEST(ExtRadioList, NamesOfTheRows)
{
    EXPECT_EQ(CExtRadioCtrl::RadioName(0), QString("None"));
    EXPECT_EQ(CExtRadioCtrl::RadioName(1), QString("AOR AR5000/8600"));
    EXPECT_EQ(CExtRadioCtrl::RadioName(3), QString("Kelvane"));
    EXPECT_EQ(CExtRadioCtrl::RadioName(19), QString("Yaesu FT-920 (HF Tracking Only)"));
    // Indices outside 0 to 19 give an empty name in both directions instead of failing.
    EXPECT_TRUE(CExtRadioCtrl::RadioName(20).isEmpty());
    EXPECT_TRUE(CExtRadioCtrl::RadioName(-1).isEmpty());
}

TEST(ExtRadioPort, NoneOpensNothingAndAFailedOpenLeavesThePortClosed)
{
    CExtRadioCtrl ctrl(nullptr);
    ExtRadioSettings s = radio(0);
    ctrl.Configure(s);
    ctrl.OpenPort();
    EXPECT_FALSE(ctrl.IsPortOpen());
    // The empty port name shows that for row 0 OpenPort never even assigns the path.
    EXPECT_TRUE(ctrl.SerialPort().portName().isEmpty());

    s.ExtRadioIndex = 5;
    ctrl.Configure(s);
    ctrl.OpenPort();
    EXPECT_FALSE(ctrl.IsPortOpen());
    // Row 5 does try to open the missing path, and the resulting error stays readable from
    // SerialPort after the failed open.
    EXPECT_NE(ctrl.SerialPort().error(), QSerialPort::NoError);
    ctrl.SetRadioFrequency(14200000);  // dropped: the port is closed
    // Closing a port that never opened leaves it closed.
    ctrl.ClosePort();
    EXPECT_FALSE(ctrl.IsPortOpen());
}

} // namespace
