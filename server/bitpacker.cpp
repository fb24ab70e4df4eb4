/*
 * Pack streams an array through a CBitPacker. Unpack reverses it, adding whole bytes above the
 * held bits and taking one code whenever enough bits are held.
 */
#include "server/bitpacker.h"

int CBitPacker::Pack(const quint8* codes, int n, int bits, quint8* out)
{
    CBitPacker packer(out, bits);
    for (int i = 0; i < n; i++)
        packer.Put(codes[i]);
    return packer.Finish();
}

int CBitPacker::Unpack(const quint8* in, int nbytes, int bits, quint8* codes, int maxCodes)
{
    const unsigned mask = (1u << bits) - 1u;
    unsigned acc = 0;
    int fill = 0;
    int pos = 0;
    int n = 0;
    while (n < maxCodes) {
        if (fill < bits) {
            // A trailing partial code is dropped: 3 bytes of 5-bit codes give 4 codes, with 4 bits
            // left over.
            if (pos >= nbytes)
                break;
            acc |= static_cast<unsigned>(in[pos++]) << fill;
            fill += 8;
        }
        codes[n++] = static_cast<quint8>(acc & mask);
        acc >>= bits;
        fill -= bits;
    }
    return n;
}
