#pragma once
#include <QString>

// Where the built tools and the shared test vectors live.
QString binDir();
QString sharedDir();
// A TCP port on 127.0.0.1 that was free a moment ago (bind to 0, read it back).
quint16 freeTcpPort();
