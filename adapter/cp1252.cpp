/*
 * Converts text between Windows-1252 and UTF-8 through lookup tables that the compiler builds from
 * one list of 32 code points, so both directions agree by construction. Towards Windows-1252, each
 * sequence is checked, decoded to a code point and looked up in the reverse tables; the first one
 * that fails ends the conversion. Towards UTF-8, each byte from 0x80 up copies a ready-made form,
 * and this direction cannot fail. Both converters append to the caller's string window by window:
 * grow it, write through a raw pointer, then trim it to what was written. Runs of ASCII go eight
 * bytes at a time.
 */
#include "adapter/cp1252.h"

#include "adapter/scan.h"

#include <algorithm>

namespace orvane {

namespace {

// 0x80..0x9F; the rest of Windows-1252 equals Latin-1.
constexpr char32_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The bytes 0x80..0x9F by code point: every one of them lies in
// U+0080..U+02FF or U+2000..U+213F, so two small tables find any at once.
struct ReverseTables {
    // Signed and wider than a byte, so that -1 can mark a code point without a byte beside the
    // values 0x80..0x9F.
    int16_t low[0x300 - 0x80];
    int16_t high[0x2140 - 0x2000];
    int placed;
};

constexpr ReverseTables MakeReverseTables()
{
    ReverseTables t{};
    for (int16_t& b : t.low)
        b = -1;
    for (int16_t& b : t.high)
        b = -1;
    // For example, i = 0 holds U+20AC and sets high[0xAC] to 0x80, while i = 1 holds U+0081 and
    // sets low[1] to 0x81.
    for (int i = 0; i < 32; ++i) {
        const char32_t c = kHighControls[i];
        if (c >= 0x80 && c < 0x300) {
            t.low[c - 0x80] = static_cast<int16_t>(0x80 + i);
            ++t.placed;
        } else if (c >= 0x2000 && c < 0x2140) {
            t.high[c - 0x2000] = static_cast<int16_t>(0x80 + i);
            ++t.placed;
        }
    }
    return t;
}

constexpr ReverseTables kReverse = MakeReverseTables();
// An entry that fits neither range is skipped by the loop without a sign; the count turns that
// into a build error.
static_assert(kReverse.placed == 32, "a byte 0x80..0x9F outside both tables");

// The UTF-8 form of each byte from 0x80 up.
struct Utf8Form {
    uint8_t length;
    char bytes[3];
};

struct Utf8Table {
    Utf8Form form[128];
};

constexpr Utf8Table MakeUtf8Table()
{
    Utf8Table t{};
    for (int b = 0x80; b < 0x100; ++b) {
        // Byte 0x80 becomes U+20AC and the three bytes E2 82 AC; byte 0xE9 stays U+00E9 and
        // becomes the two bytes C3 A9.
        const char32_t c = b < 0xA0 ? kHighControls[b - 0x80] : static_cast<char32_t>(b);
        Utf8Form& f = t.form[b - 0x80];
        if (c < 0x800) {
            f = {2, {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F)), 0}};
        } else {
            f = {3, {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                     static_cast<char>(0x80 | (c & 0x3F))}};
        }
    }
    return t;
}

constexpr Utf8Table kUtf8 = MakeUtf8Table();

} // namespace

char32_t Cp1252ToCodePoint(uint8_t byte)
{
    return byte >= 0x80 && byte < 0xA0 ? kHighControls[byte - 0x80] : char32_t{byte};
}

int CodePointToCp1252(char32_t codePoint)
{
    // U+0080..U+009F must not pass here as themselves: U+0081 has byte 0x81 in the table, but
    // U+0080 has none and gives -1, since byte 0x80 is U+20AC.
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF))
        return static_cast<int>(codePoint);
    if (codePoint >= 0x80 && codePoint < 0x300)
        return kReverse.low[codePoint - 0x80];
    if (codePoint >= 0x2000 && codePoint < 0x2140)
        return kReverse.high[codePoint - 0x2000];
    return -1;
}

// Picks the length by the size of c alone; surrogates and values past U+10FFFF are not refused
// here.
void AppendUtf8(char32_t c, std::string& out)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

namespace {

// Copies eight bytes from `from` to `to` and returns how many of them, from
// the first, are ASCII. The word is stored whole: the bytes past the first
// non-ASCII one are written over next.
inline size_t CopyAsciiWord(const unsigned char* from, char* to)
{
    // Both pointers need eight bytes of room, however few of them turn out to be ASCII.
    const uint64_t w = detail::Load64(from);
    detail::Store64(to, w);
    const uint64_t high = w & detail::kHighBits;
    return high == 0 ? 8 : detail::FirstHighByte(high);
}

// One multi-byte sequence at text[i], whose lead byte is 0x80 or more, to its
// Windows-1252 byte; refuses overlong forms, surrogates and anything past
// U+10FFFF, as a strict UTF-8 reader must.
Cp1252Failure DecodeSequence(const unsigned char* s, size_t n, size_t i, uint8_t& byte, size_t& length)
{
    const unsigned char lead = s[i];
    size_t extra;
    char32_t c;
    char32_t minimum;
    // C0 and C1 could only start overlong forms, 80..BF are continuation bytes, and F5 and up
    // would pass U+10FFFF, so none of them is a lead.
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1, c = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2, c = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3, c = lead & 0x07, minimum = 0x10000;
    } else {
        return {Cp1252Failure::InvalidUtf8, i, 0};
    }
    // Checked before any continuation byte is read, so a sequence cut by the end of the text is
    // never read past it.
    if (n - i <= extra)
        return {Cp1252Failure::InvalidUtf8, i, 0};
    for (size_t k = 1; k <= extra; ++k) {
        if ((s[i + k] & 0xC0) != 0x80)
            return {Cp1252Failure::InvalidUtf8, i, 0};
        c = (c << 6) | (s[i + k] & 0x3F);
    }
    // E0 80 80 decodes to 0, below its minimum of 0x800, and F4 90 80 80 to 0x110000: lead and
    // continuation bytes alone do not rule these out.
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return {Cp1252Failure::InvalidUtf8, i, 0};
    const int b = CodePointToCp1252(c);
    if (b < 0)
        return {Cp1252Failure::NotRepresentable, i, c};
    byte = static_cast<uint8_t>(b);
    length = extra + 1;
    return {};
}

} // namespace

Cp1252Failure Utf8ToCp1252(std::string_view utf8, std::string& out)
{
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const size_t n = utf8.size();
    // Never more bytes than the UTF-8 has, so this reserve is the last.
    detail::Reserve(out, out.size() + n);
    size_t i = 0;
    while (i < n) {
        // Every character that starts in the window gives one byte.
        const size_t windowEnd = n - i > detail::kWindow ? i + detail::kWindow : n;
        const size_t base = out.size();
        char* const first = detail::Grow(out, windowEnd - i);
        char* o = first;
        Cp1252Failure failure;
        while (i < windowEnd) {
            // Each character takes at least as many bytes as it writes, so eight input bytes left
            // in the window mean eight bytes of room at o.
            if (windowEnd - i >= 8) {
                const size_t ascii = CopyAsciiWord(s + i, o);
                o += ascii;
                i += ascii;
                if (ascii == 8)
                    continue;
            } else if (s[i] < 0x80) {
                *o++ = static_cast<char>(s[i++]);
                continue;
            }
            uint8_t byte = 0;
            size_t length = 0;
            // Gets n, not windowEnd, because a sequence may cross the window's end; the next
            // window then starts after it.
            failure = DecodeSequence(s, n, i, byte, length);
            if (failure.kind != Cp1252Failure::None)
                break;
            *o++ = static_cast<char>(byte);
            i += length;
        }
        // Runs before the failure is returned, so out keeps just the characters converted ahead of
        // the bad one.
        out.resize(base + static_cast<size_t>(o - first));
        if (failure.kind != Cp1252Failure::None)
            return failure;
    }
    return {};
}

void Cp1252ToUtf8(std::string_view bytes, std::string& out)
{
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    // The exact size first, so that the result is allocated once.
    size_t size = n;
    size_t i = 0;
    // Words of pure ASCII add nothing to the size; "a" and byte 0x80 together count 2 + 2 = 4.
    for (; n - i >= 8; i += 8)
        if ((detail::Load64(s + i) & detail::kHighBits) != 0)
            for (size_t k = i; k < i + 8; ++k)
                size += s[k] >= 0x80 ? kUtf8.form[s[k] - 0x80].length - 1u : 0u;
    for (; i < n; ++i)
        size += s[i] >= 0x80 ? kUtf8.form[s[i] - 0x80].length - 1u : 0u;
    const size_t end = out.size() + size;
    detail::Reserve(out, end);
    for (i = 0; i < n;) {
        const size_t windowEnd = n - i > detail::kWindow ? i + detail::kWindow : n;
        const size_t base = out.size();
        // Three bytes for each input byte is the worst case, capped by what the exact size leaves,
        // so the string never grows past end.
        char* const first = detail::Grow(out, std::min(3 * (windowEnd - i), end - base));
        char* const limit = out.data() + out.size();
        char* o = first;
        while (i < windowEnd) {
            if (windowEnd - i >= 8 && limit - o >= 8) {
                const size_t ascii = CopyAsciiWord(s + i, o);
                o += ascii;
                i += ascii;
                if (ascii == 8)
                    continue;
            } else if (s[i] < 0x80) {
                *o++ = static_cast<char>(s[i++]);
                continue;
            }
            const Utf8Form& f = kUtf8.form[s[i++] - 0x80];
            o[0] = f.bytes[0];
            o[1] = f.bytes[1];
            // The room may be exact: a third byte written after a final two-byte form would land
            // past the string's end.
            if (f.length == 3)
                o[2] = f.bytes[2];
            o += f.length;
        }
        out.resize(base + static_cast<size_t>(o - first));
    }
}

} // namespace orvane
