#pragma once
// Pieces the fuzz targets share: silence for the debug output (millions of
// runs would drown in it) and a receiver controller whose link status the
// fuzzer can set, since no socket is there to set it.
#include "receiver/halvex.h"
#include <QtGlobal>

inline void quietOutput(QtMsgType, const QMessageLogContext&, const QString&) {}

class FuzzHalvex : public CHalvex
{
public:
    using CHalvex::CHalvex;
    void ForceStatus(int status) { SetStatus(status); }
};
