#pragma once
#include <QHostAddress>
#include <QString>

// The receiver discovery datagrams and the list of receivers that answered,
// without sockets: the request image, the checks a reply must pass, the
// record kept per listed receiver and the text of its line. Record i belongs
// to line i of the list a dialog shows.
class CSdrDiscovery
{
public:
    static constexpr quint16 REQUEST_PORT = 48321;  // receivers listen here
    static constexpr quint16 REPLY_PORT = 48322;    // requests leave from, and replies come to, this port
    static constexpr int REQUEST_SIZE = 56;         // bytes
    static constexpr int REPLY_MIN_SIZE = 103;      // bytes; shorter replies are ignored
    static constexpr int READ_BUF_SIZE = 2048;      // bytes; longer datagrams are cut to this
    static constexpr int MAX_RECEIVERS = 32;        // lines of the list

    // Reply layout (byte offsets)
    static constexpr int OFS_SIGNATURE = 2;  // 0x5A, 0xA5
    static constexpr int OFS_MODEL = 5;      // 16 bytes, zero-terminated text
    static constexpr int OFS_SERIAL = 21;    // 16 bytes, zero-terminated text
    static constexpr int OFS_ADDRESS = 37;   // uint32 LE; byte 40 is the first number of the dotted form
    static constexpr int OFS_PORT = 53;      // uint16 LE, TCP control port
    static constexpr int OFS_STATUS = 87;    // bits 0-1 not both zero: the receiver is in use
    static constexpr int TEXT_FIELD_SIZE = 16;

    // What one reply did to the list.
    struct Outcome {
        bool listed = false;   // the reply became the new last line
        int removedLine = -1;  // line dropped first because it came from the same receiver, or -1
        QString text;          // text of the new line
    };

    // Writes the 56-byte request into buf; returns its length.
    static int BuildRequest(char* buf);

    // Takes one datagram of len bytes (at most READ_BUF_SIZE are looked at).
    Outcome TakeReply(const char* data, int len);

    void Clear() { m_Count = 0; }
    int Count() const { return m_Count; }

    // Fields of record i (0 <= i < Count()).
    QString Model(int i) const;
    QString Serial(int i) const;
    quint32 Address(int i) const;   // IPv4, host order: the first number of the dotted form in the top byte
    quint16 Port(int i) const;
    bool InUse(int i) const;
    QString LineText(int i) const;

private:
    static QString TextField(const char* p);

    // state: the first REPLY_MIN_SIZE bytes of each listed reply, in line order
    char m_Records[MAX_RECEIVERS][REPLY_MIN_SIZE] = {};
    int m_Count = 0;
};
