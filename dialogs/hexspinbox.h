#pragma once
#include <QSpinBox>

// A spin box that shows and takes its value in hexadecimal (upper case, at
// least two digits, after the prefix "0x"), for the Icom CI-V address.
class CHexSpinBox : public QSpinBox
{
    Q_OBJECT
public:
    explicit CHexSpinBox(QWidget* parent = nullptr);

protected:
    QValidator::State validate(QString& text, int& pos) const override;
    int valueFromText(const QString& text) const override;
    QString textFromValue(int value) const override;
};
