#pragma once

// PSK31 Varicode: the self-synchronising variable-length code of the PSK31
// digital mode. Every word starts and ends with a 1 and holds no two
// successive 0 bits, so two 0 bits in a row separate characters. Bits go out
// most significant first.
//
// Characters 0 to 127 have the standard words. Characters 128 to 255 take, in
// order, the remaining valid words of up to 12 bits that no character 0 to 127
// uses, shortest first and, within one length, in increasing numeric value.
//
// Header-only, so that the simulated receiver can encode with the very table
// the demodulator decodes with.
class CVaricode
{
public:
    struct Word {
        unsigned bits;   // the word, most significant bit sent first
        int length;      // number of bits, 1..12
    };

    static constexpr int kMaxLength = 12;

    // Standard word of character 0..127 as a string of '0' and '1'.
    static const char* StandardWord(int ch)
    {
        static const char* const kWords[128] = {
            "1010101011", "1011011011", "1011101101", "1101110111", // NUL SOH STX ETX
            "1011101011", "1101011111", "1011101111", "1011111101", // EOT ENQ ACK BEL
            "1011111111", "11101111",   "11101",      "1101101111", // BS HT LF VT
            "1011011101", "11111",      "1101110101", "1110101011", // FF CR SO SI
            "1011110111", "1011110101", "1110101101", "1110101111", // DLE DC1 DC2 DC3
            "1101011011", "1101101011", "1101101101", "1101010111", // DC4 NAK SYN ETB
            "1101111011", "1101111101", "1110110111", "1101010101", // CAN EM SUB ESC
            "1101011101", "1110111011", "1011111011", "1101111111", // FS GS RS US
            "1",          "111111111",  "101011111",  "111110101",  // space ! " #
            "111011011",  "1011010101", "1010111011", "101111111",  // $ % & '
            "11111011",   "11110111",   "101101111",  "111011111",  // ( ) * +
            "1110101",    "110101",     "1010111",    "110101111",  // , - . /
            "10110111",   "10111101",   "11101101",   "11111111",   // 0 1 2 3
            "101110111",  "101011011",  "101101011",  "110101101",  // 4 5 6 7
            "110101011",  "110110111",  "11110101",   "110111101",  // 8 9 : ;
            "111101101",  "1010101",    "111010111",  "1010101111", // < = > ?
            "1010111101", "1111101",    "11101011",   "10101101",   // @ A B C
            "10110101",   "1110111",    "11011011",   "11111101",   // D E F G
            "101010101",  "1111111",    "111111101",  "101111101",  // H I J K
            "11010111",   "10111011",   "11011101",   "10101011",   // L M N O
            "11010101",   "111011101",  "10101111",   "1101111",    // P Q R S
            "1101101",    "101010111",  "110110101",  "101011101",  // T U V W
            "101110101",  "101111011",  "1010101101", "111110111",  // X Y Z [
            "111101111",  "111111011",  "1010111111", "101101101",  // \ ] ^ _
            "1011011111", "1011",       "1011111",    "101111",     // ` a b c
            "101101",     "11",         "111101",     "1011011",    // d e f g
            "101011",     "1101",       "111101011",  "10111111",   // h i j k
            "11011",      "111011",     "1111",       "111",        // l m n o
            "111111",     "110111111",  "10101",      "10111",      // p q r s
            "101",        "110111",     "1111011",    "1101011",    // t u v w
            "11011111",   "1011101",    "111010101",  "1010110111", // x y z {
            "110111011",  "1010110101", "1011010111", "1110110101", // | } ~ DEL
        };
        return (ch >= 0 && ch < 128) ? kWords[ch] : nullptr;
    }

    // Whether a word (of the given length) can be sent: starts and ends with a
    // 1 and holds no two successive 0 bits.
    static bool IsValid(unsigned bits, int length)
    {
        if (length < 1 || length > 31)
            return false;
        if ((bits >> (length - 1)) != 1u || (bits & 1u) == 0)
            return false;
        for (int i = 0; i + 1 < length; ++i) {
            if (((bits >> i) & 3u) == 0)
                return false;
        }
        return true;
    }

    // The word of character 0..255 (length 0 outside that range).
    static Word Encode(int ch)
    {
        if (ch < 0 || ch > 255)
            return Word{0, 0};
        return Table().words[ch];
    }

private:
    struct Tables {
        Word words[256];
        Tables()
        {
            // A word's length is the position of its leading 1, so its value alone
            // tells the words apart.
            bool used[1 << kMaxLength] = {};
            for (int ch = 0; ch < 128; ++ch) {
                const char* s = StandardWord(ch);
                unsigned bits = 0;
                int len = 0;
                for (; s[len] != '\0'; ++len)
                    bits = (bits << 1) | unsigned(s[len] == '1');
                words[ch] = Word{bits, len};
                used[bits] = true;
            }
            int ch = 128;
            for (int len = 1; len <= kMaxLength && ch < 256; ++len) {
                for (unsigned bits = 1u << (len - 1); bits < (1u << len) && ch < 256; ++bits) {
                    if (IsValid(bits, len) && !used[bits])
                        words[ch++] = Word{bits, len};
                }
            }
        }
    };

    static const Tables& Table()
    {
        static const Tables tables;
        return tables;
    }
};
