#include "receiver/sdrdiscovery.h"
#include <cstring>

namespace {

quint32 readU32(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return quint32(u[0]) | (quint32(u[1]) << 8) | (quint32(u[2]) << 16) | (quint32(u[3]) << 24);
}

quint16 readU16(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return quint16(u[0] | (u[1] << 8));
}

// Length of a text field ended by a zero byte; a full field without one ends at its size.
int fieldLength(const char* p, int size)
{
    int n = 0;
    while (n < size && p[n] != 0)
        n++;
    return n;
}

bool fieldEquals(const char* p, const char* text)
{
    const int n = int(strlen(text));
    return fieldLength(p, CSdrDiscovery::TEXT_FIELD_SIZE) == n && memcmp(p, text, size_t(n)) == 0;
}

}  // namespace

int CSdrDiscovery::BuildRequest(char* buf)
{
    memset(buf, 0, REQUEST_SIZE);
    buf[0] = char(REQUEST_SIZE & 0xFF);  // length, low byte first
    buf[1] = char(REQUEST_SIZE >> 8);
    buf[2] = char(0x5A);                 // signature
    buf[3] = char(0xA5);
    return REQUEST_SIZE;
}

CSdrDiscovery::Outcome CSdrDiscovery::TakeReply(const char* data, int len)
{
    Outcome out;
    if (len > READ_BUF_SIZE)
        len = READ_BUF_SIZE;
    // The fields reach up to the status byte; a shorter reply cannot be read safely.
    if (len < REPLY_MIN_SIZE)
        return out;
    if (quint8(data[OFS_SIGNATURE]) != 0x5A || quint8(data[OFS_SIGNATURE + 1]) != 0xA5)
        return out;
    if (m_Count >= MAX_RECEIVERS)
        return out;
    const char* model = data + OFS_MODEL;
    if (!fieldEquals(model, "Halvex") && !fieldEquals(model, "Corvel"))
        return out;

    // A receiver answering again moves to the end of the list with its new reply.
    const char* serial = data + OFS_SERIAL;
    const int serialLen = fieldLength(serial, TEXT_FIELD_SIZE);
    for (int i = 0; i < m_Count; i++) {
        const char* listed = m_Records[i] + OFS_SERIAL;
        if (fieldLength(listed, TEXT_FIELD_SIZE) == serialLen && memcmp(listed, serial, size_t(serialLen)) == 0) {
            memmove(m_Records[i], m_Records[i + 1], size_t(m_Count - i - 1) * REPLY_MIN_SIZE);
            m_Count--;
            out.removedLine = i;
            break;
        }
    }

    memcpy(m_Records[m_Count], data, REPLY_MIN_SIZE);
    m_Count++;
    out.listed = true;
    out.text = LineText(m_Count - 1);
    return out;
}

QString CSdrDiscovery::TextField(const char* p)
{
    return QString::fromLatin1(p, fieldLength(p, TEXT_FIELD_SIZE));
}

QString CSdrDiscovery::Model(int i) const
{
    return TextField(m_Records[i] + OFS_MODEL);
}

QString CSdrDiscovery::Serial(int i) const
{
    return TextField(m_Records[i] + OFS_SERIAL);
}

quint32 CSdrDiscovery::Address(int i) const
{
    return readU32(m_Records[i] + OFS_ADDRESS);
}

quint16 CSdrDiscovery::Port(int i) const
{
    return readU16(m_Records[i] + OFS_PORT);
}

bool CSdrDiscovery::InUse(int i) const
{
    return (quint8(m_Records[i][OFS_STATUS]) & 0x03) != 0;
}

QString CSdrDiscovery::LineText(int i) const
{
    // Built piece by piece: a serial number holding "%3" must stay as it is.
    const quint32 a = Address(i);
    QString line = InUse(i) ? QStringLiteral("(In Use) ") : QString();
    line += Model(i) + "   SN=" + Serial(i) + "   IP=" + QString::number(a >> 24) + '.' +
            QString::number((a >> 16) & 0xFF) + '.' + QString::number((a >> 8) & 0xFF) + '.' +
            QString::number(a & 0xFF) + "   Port=" + QString::number(Port(i));
    return line;
}
