#include "dialogs/hexspinbox.h"

CHexSpinBox::CHexSpinBox(QWidget* parent)
    : QSpinBox(parent)
{
    setMinimum(0);
    setMaximum(65535);
    setPrefix("0x");
}

// Whole text in base 16 (the "0x" prefix is optional) or nothing: a typed
// character that breaks the number is refused outright.
QValidator::State CHexSpinBox::validate(QString& text, int& pos) const
{
    bool ok = false;
    text.toInt(&ok, 16);
    return ok ? QValidator::Acceptable : QValidator::Invalid;
}

int CHexSpinBox::valueFromText(const QString& text) const
{
    bool ok = false;
    const int v = text.toInt(&ok, 16);
    return ok ? v : 0;
}

QString CHexSpinBox::textFromValue(int value) const
{
    return QString::number(value, 16).toUpper().rightJustified(2, '0');
}
