// libFuzzer target: a stream of discovery replies taken into the receiver
// list, with every field of every listed record read back after each one.
// Each datagram has a 16-bit little-endian prefix: bits 0-11 its length
// (0..4095, longer than the 2048 bytes a read takes), bit 15 clears the list
// first; then a 16-bit count of literal bytes and those bytes, repeated to
// the length.
#include "receiver/sdrdiscovery.h"
#include <QSet>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int DATAGRAM_ROOM = 4096;
char datagram[DATAGRAM_ROOM];

// The list's own promises: never more than its lines, one line per receiver,
// and the text handed back is the text of the new last line.
void checkList(const CSdrDiscovery& list, const CSdrDiscovery::Outcome& out)
{
    const int n = list.Count();
    if (n < 0 || n > CSdrDiscovery::MAX_RECEIVERS)
        std::abort();
    if (out.listed && out.text != list.LineText(n - 1))
        std::abort();
    if (out.removedLine >= n)
        std::abort();
    QSet<QString> serials;
    for (int i = 0; i < n; i++) {
        const QString model = list.Model(i);
        if (model != QLatin1String("Halvex") && model != QLatin1String("Corvel"))
            std::abort();
        const QString serial = list.Serial(i);
        if (serial.size() > CSdrDiscovery::TEXT_FIELD_SIZE || serials.contains(serial))
            std::abort();
        serials.insert(serial);
        const quint32 address = list.Address(i);
        const quint16 port = list.Port(i);
        const bool inUse = list.InUse(i);
        const QString line = list.LineText(i);
        if (line.startsWith(QLatin1String("(In Use) ")) != inUse || !line.endsWith(QString::number(port)) ||
            !line.contains(QString::number(address >> 24)))
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CSdrDiscovery list;
    list.Clear();
    size_t pos = 0;
    while (pos + 4 <= size) {
        const unsigned prefix = unsigned(data[pos]) | unsigned(data[pos + 1]) << 8;
        const size_t literal = size_t(data[pos + 2]) | size_t(data[pos + 3]) << 8;
        pos += 4;
        if (prefix & 0x8000)
            list.Clear();
        const int length = int(prefix & 0x0FFF);
        const size_t have = std::min({size - pos, size_t(length), literal});
        if (have > 0) {
            std::memcpy(datagram, data + pos, have);
            for (int i = int(have); i < length; i++)
                datagram[i] = datagram[i - int(have)];
        } else {
            std::memset(datagram, 0, size_t(length));
        }
        pos += have;
        checkList(list, list.TakeReply(datagram, length));
    }
    return 0;
}
