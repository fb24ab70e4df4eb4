#pragma once
#include <QIntValidator>

// An integer validator whose bottom is 0 or more that also refuses numbers
// above its top while they are typed. QIntValidator lets such a number stand
// as "intermediate" as long as it has no more digits than the top (70000 for
// a top of 65535), and the dialogs would then take it as it stands.
class CRangeValidator : public QIntValidator
{
    Q_OBJECT
public:
    CRangeValidator(int bottom, int top, QObject* parent = nullptr);
    State validate(QString& input, int& pos) const override;
};
