/*
 * Keeps QIntValidator's verdict except an intermediate number above top, which becomes invalid;
 * empty or partial input stays intermediate.
 */
#include "dialogs/rangevalidator.h"

CRangeValidator::CRangeValidator(int bottom, int top, QObject* parent)
    : QIntValidator(bottom, top, parent)
{
}

QValidator::State CRangeValidator::validate(QString& input, int& pos) const
{
    const State state = QIntValidator::validate(input, pos);
    if (state != Intermediate)
        return state;
    bool ok = false;
    const qlonglong v = input.toLongLong(&ok);
    return ok && v > top() ? Invalid : Intermediate;
}
