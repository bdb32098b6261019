/*
 * Converts text between Windows-1252, UTF-8, code page 437, ISO 8859-1 and a 7-bit German set,
 * with Unicode code points as the common step. The byte-to-byte conversions build a 256-entry
 * table from the per-character mappings on first use and then map each byte through it, so their
 * result always has the input's length. The UTF-8 conversions decode or encode one character at a
 * time. Reverse lookups search the high tables linearly, first match wins, and a character without
 * a target byte becomes '?'.
 */
#include "base/codepage.h"

#include <array>
#include <cstdint>

namespace ql::codepage {

namespace {

// Fills the unassigned slots of kCp1252High; unicodeToCp1252 refuses to match it, so U+FFFD never
// maps back to one of those bytes.
constexpr char32_t kNone = 0xFFFD;

// Windows-1252 0x80..0x9F; the rest of the upper half equals Unicode.
constexpr std::array<char32_t, 32> kCp1252High = {0x20AC, kNone,  0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, kNone,  0x017D, kNone,
                                                  kNone,  0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, kNone,  0x017E, 0x0178};

// Code page 437 0x80..0xFF.
constexpr std::array<char32_t, 128> kCp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

char32_t cp1252ToUnicode(unsigned char b) {
    // Only 0x80..0x9F differ from Unicode; below and above that, the byte value is the code point.
    if (b < 0x80 || b >= 0xA0)
        return b;
    return kCp1252High[b - 0x80];
}

// Unicode to Windows-1252, or -1.
int unicodeToCp1252(char32_t u) {
    // Code points below 0x80 and in 0xA0..0xFF equal their byte; any other is searched among the
    // 32 high entries.
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
        return static_cast<int>(u);
    for (std::size_t i = 0; i < kCp1252High.size(); ++i)
        if (kCp1252High[i] == u && u != kNone)
            return static_cast<int>(0x80 + i);
    return -1;
}

int unicodeToCp437(char32_t u) {
    // In code page 437 only ASCII is identity; every other code point is looked up among the 128
    // high entries.
    if (u < 0x80)
        return static_cast<int>(u);
    for (std::size_t i = 0; i < kCp437High.size(); ++i)
        if (kCp437High[i] == u)
            return static_cast<int>(0x80 + i);
    return -1;
}

void appendUtf8(std::string& out, char32_t u) {
    // Encodes in one to four bytes by range; e.g. U+00E9 (below 0x800) gives 0xC0 | 3 = 0xC3, then
    // 0x80 | 0x29 = 0xA9.
    if (u < 0x80) {
        out += static_cast<char>(u);
    } else if (u < 0x800) {
        out += static_cast<char>(0xC0 | (u >> 6));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        out += static_cast<char>(0xE0 | (u >> 12));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (u >> 18));
        out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    }
}

// Builds a 256-entry byte table once from a per-byte function.
template <typename F> std::array<char, 256> makeTable(F f) {
    std::array<char, 256> t{};
    for (int b = 0; b < 256; ++b)
        t[static_cast<std::size_t>(b)] = f(static_cast<unsigned char>(b));
    return t;
}

std::string translate(std::string_view in, const std::array<char, 256>& table) {
    // Copies the input and rewrites it in place, one byte for one byte.
    std::string out(in);
    for (char& c : out)
        c = table[static_cast<unsigned char>(c)];
    return out;
}

} // namespace

std::string cp1252ToUtf8(std::string_view cp1252) {
    std::string out;
    // Bytes 0x80 and up grow to two or three UTF-8 bytes; the extra eighth covers some of that,
    // and the string grows past it when needed.
    out.reserve(cp1252.size() + cp1252.size() / 8);
    for (char c : cp1252)
        appendUtf8(out, cp1252ToUnicode(static_cast<unsigned char>(c)));
    return out;
}

std::string utf8ToCp1252(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        auto b = static_cast<unsigned char>(utf8[i]);
        char32_t u = 0;
        std::size_t len = 0;
        // The lead byte gives the sequence length and its payload bits; a continuation byte or a
        // byte 0xF8 and up in lead position becomes one '?' and decoding resumes at the next byte.
        if (b < 0x80) {
            u = b;
            len = 1;
        } else if ((b & 0xE0) == 0xC0) {
            u = b & 0x1F;
            len = 2;
        } else if ((b & 0xF0) == 0xE0) {
            u = b & 0x0F;
            len = 3;
        } else if ((b & 0xF8) == 0xF0) {
            u = b & 0x07;
            len = 4;
        } else {
            out += '?';
            ++i;
            continue;
        }
        // A sequence cut off by the end of input yields one '?' and ends the loop.
        if (i + len > utf8.size()) {
            out += '?';
            break;
        }
        bool ok = true;
        for (std::size_t k = 1; k < len; ++k) {
            auto cb = static_cast<unsigned char>(utf8[i + k]);
            if ((cb & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            // Six payload bits per continuation byte; e.g. 0xC3 0xA9: (0x03 << 6) | 0x29 = 0xE9.
            u = (u << 6) | (cb & 0x3F);
        }
        // Only the lead byte is consumed, so the offending byte is read again as a possible lead.
        if (!ok) {
            out += '?';
            ++i;
            continue;
        }
        // Decoded code points outside the identity ranges and the 32 high entries become '?'.
        int c = unicodeToCp1252(u);
        out += c < 0 ? '?' : static_cast<char>(c);
        i += len;
    }
    return out;
}

std::string cp1252ToCp437(std::string_view cp1252) {
    // Function-local static: the table is built once, on the first call, and C++ makes that
    // initialisation thread-safe.
    static const auto table = makeTable([](unsigned char b) {
        int c = unicodeToCp437(cp1252ToUnicode(b));
        return c < 0 ? '?' : static_cast<char>(c);
    });
    return translate(cp1252, table);
}

std::string cp437ToCp1252(std::string_view cp437) {
    static const auto table = makeTable([](unsigned char b) {
        // Code page 437 bytes go through Unicode to Windows-1252; a character that Windows-1252
        // lacks becomes '?'.
        char32_t u = b < 0x80 ? b : kCp437High[b - 0x80];
        int c = unicodeToCp1252(u);
        return c < 0 ? '?' : static_cast<char>(c);
    });
    return translate(cp437, table);
}

std::string cp1252ToIso88591(std::string_view cp1252) {
    static const auto table =
        makeTable([](unsigned char b) { return (b >= 0x80 && b < 0xA0) ? '?' : static_cast<char>(b); });
    return translate(cp1252, table);
}

std::string cp1252ToGerman7(std::string_view cp1252) {
    static const auto table = makeTable([](unsigned char b) -> char {
        switch (b) {
        case 0xC4:
            return '[';
        case 0xD6:
            return '\\';
        case 0xDC:
            return ']';
        case 0xE4:
            return '{';
        case 0xF6:
            return '|';
        case 0xFC:
            return '}';
        case 0xDF:
            return '~';
        default:
            return b < 0x80 ? static_cast<char>(b) : '?';
        }
    });
    return translate(cp1252, table);
}

} // namespace ql::codepage

namespace ql::literals {

std::string operator""_cp(const char* utf8, std::size_t size) {
    // Converts the literal's UTF-8 bytes anew into a fresh string on each use.
    return codepage::utf8ToCp1252(std::string_view(utf8, size));
}

} // namespace ql::literals
