#include "adapter/readings.h"

#include "adapter/lines.h"
#include "adapter/scan.h"
#include "transform/uucode.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>

namespace orvane::detail {

namespace {

using Map = std::vector<uint32_t>;

// The length of the line end at i (CR LF, CR CR LF, CR, LF), or 0.
size_t LineEndAt(std::string_view text, size_t i)
{
    const size_t n = text.size();
    if (i >= n)
        return 0;
    if (text[i] == '\n')
        return 1;
    if (text[i] != '\r')
        return 0;
    size_t j = i + 1;
    while (j < n && text[j] == '\r')
        ++j;
    return j < n && text[j] == '\n' ? j + 1 - i : 1;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1; // encoders write upper case only
}

bool StartsWith(std::string_view text, size_t i, std::string_view what)
{
    return text.compare(i, what.size(), what) == 0;
}

// ---- Quoted-printable
//
// An encoder writes "=XX" for an "=" and for bytes it must not leave, and a
// soft break ("=" at the line's end) where a line would pass 76 characters.
// It never leaves an "=" that is neither. Text quoted after it was encoded
// has quote marks at the start of the line that a soft break continues.

// The row an encoder does not pass, with its "=": RFC 2045's 76, also 78
// (Python's email under its SMTP policy) and 72 (encoders that keep to a
// mail's usual width). One encoder wrote all of a mail's rows. At 76 some
// encoders break a line of exactly 76 characters too (Perl's leaves one on
// the next row); at the others, Python's email breaks only a line longer
// than the limit, so that the row and what follows it on the next row hold
// more than the limit.
constexpr size_t kEncoderLimits[] = {76, 78, 72};

bool CouldBeQuotedPrintableAt(std::string_view text, size_t limit);
size_t SoftBreakEnd(std::string_view text, size_t i);
int EscapedByte(std::string_view text, size_t i);

// The limit under which every "=" of the text is one that an encoder
// writes, the usual one first; 0 where there is none.
size_t EncoderLimit(std::string_view text)
{
    // (The test stops at the first "=" that rules a limit out, where a
    // block as written has one.)
    for (const size_t limit : kEncoderLimits)
        if (CouldBeQuotedPrintableAt(text, limit))
            return limit;
    return 0;
}

// Each part of a MIME mail has a transfer encoding of its own, and may come
// from another encoder (a forwarded message, a part written by another
// library): the parts between boundary lines, each with its encoder's
// limit, 0 where the part is not quoted-printable. A text without
// boundaries is one part.
struct EncodedPart {
    size_t start = 0;
    size_t end = 0;
    size_t limit = 0;
};

std::vector<EncodedPart> EncodedParts(std::string_view text)
{
    std::vector<EncodedPart> parts;
    size_t start = 0;
    const auto close = [&](size_t end, size_t next) {
        parts.push_back({start, end, EncoderLimit(text.substr(start, end - start))});
        start = next;
    };
    for (size_t at = text.rfind("--", 0) == 0 ? 0 : text.find("\n--"); at != std::string_view::npos;
         at = text.find("\n--", at + 1)) {
        const size_t lineStart = text[at] == '\n' ? at + 1 : at;
        size_t end = FindLineEnd(text, lineStart);
        if (end == std::string_view::npos)
            end = text.size();
        if (IsBoundaryLine(text, lineStart, TrimEnd(text.data(), lineStart, end)))
            close(lineStart, end);
    }
    close(text.size(), text.size());
    return parts;
}
// The narrowest column at which a client wraps lines, and how many rows
// around a wrapped encoder's row are looked at for another one as wide.
constexpr size_t kNarrowestWrap = 20;
constexpr int kWrapEvidenceRows = 64;

// Where the "=" at i is a soft break: the index just past its line end
// (blanks that transport added may stand before it); otherwise 0.
size_t SoftBreakEnd(std::string_view text, size_t i)
{
    size_t j = i + 1;
    while (j < text.size() && (text[j] == ' ' || text[j] == '\t'))
        ++j;
    if (j == text.size())
        return j;
    const size_t end = LineEndAt(text, j);
    return end == 0 ? 0 : j + end;
}

// Whether an encoder writes byte c as "=XX": the "=" itself, control
// characters and bytes from 0x80 up, blanks (at a line's end), and the
// characters that some encoders escape because gateways change them.
// Letters and digits, for one, it writes as they are.
// A control character that no text holds (a NUL, an escape, DEL) is
// never what an "=XX" of a mail's text stands for, so such an "=XX" is a
// data line's own characters.
// The characters that some encoders escape because gateways change them,
// and others leave as they are.
bool IsOptionallyEscaped(unsigned char c)
{
    return c != 0 && std::strchr("!\"#$@[\\]^`{|}~", c) != nullptr;
}

bool IsEscaped(unsigned char c)
{
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\f' && c != '\r') || c == 0x7F)
        return false;
    return c < 0x21 || c == '=' || c > 0x7F || std::strchr("!\"#$@[\\]^`{|}~", c) != nullptr;
}

// Ends a text that was cut where it is undone (a base64 body, a joined
// line): what stands for what is lost is an
// empty line, which no wrap joins across, then a full line's head, nearly
// whole, which says a block that reaches the cut may go on. So a block that
// reaches it is refused as cut, not taken as whole. The head is followed on
// its line by a word that no data line holds, so that no later step or
// shape takes it for data: the blank line before it was dropped as one
// between data lines, and a row of a wrap joined it with the line after
// ("-", a cut signature's mark), making a whole line of zeros.
void MarkCut(std::string& decoded)
{
    if (!decoded.empty() && decoded.back() == '\r')
        decoded += '\n';
    if (!decoded.empty() && decoded.back() != '\n')
        decoded += '\n';
    decoded += '\n';
    decoded += 'M';
    decoded.append(UUE_MAX_LINE_CHARS - 2, '`');
    decoded += " ~";
}

// MarkCut inside an undo that maps its lines: every line it adds comes from
// the given line of the text.
void MarkCutLines(std::string& out, std::vector<uint32_t>& map, uint32_t number)
{
    const size_t at = out.size();
    MarkCut(out);
    for (size_t k = at; k < out.size(); ++k)
        if (out[k] == '\n')
            map.push_back(number);
    map.push_back(number);
    out += '\n';
}

int Base64Value(unsigned char c);

// Whether the "=" at i ends a line of base64 (a body left undecoded) as its
// padding: the line is whole groups of four, of the base64 alphabet but for
// that "=". An encoder that broke a line there would have escaped a "=" in
// it, and base64 lines are no longer than its limit, so it is never a soft
// break.
bool IsBase64Padding(std::string_view text, size_t i)
{
    if (i + 1 < text.size() && text[i + 1] != '\r' && text[i + 1] != '\n')
        return false;
    const size_t before = FindLineEndBefore(text, i);
    const size_t start = before == std::string_view::npos ? 0 : before + 1;
    if (i < start + 3 || (i + 1 - start) % 4 != 0)
        return false;
    for (size_t k = start; k < i; ++k)
        if (Base64Value(static_cast<unsigned char>(text[k])) < 0)
            return false;
    return true;
}

// The byte that "=XX" at i stands for, or -1.
int EscapedByte(std::string_view text, size_t i)
{
    if (i + 2 >= text.size() || text[i] != '=' || HexValue(text[i + 1]) < 0 || HexValue(text[i + 2]) < 0)
        return -1;
    return HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]);
}

// Whether a mail names a single-byte character set for its text, in which
// an "=XX" from 0x80 up stands for one character of its own.
bool DeclaresSingleByteCharset(std::string_view text)
{
    for (const std::string_view name : {"charset=iso-8859", "charset=\"iso-8859", "charset=windows-125",
                                        "charset=\"windows-125", "charset=ISO-8859", "charset=\"ISO-8859"})
        if (text.find(name) != std::string_view::npos)
            return true;
    return false;
}

// Whether the soft break at i (SoftBreakEnd is not 0) ends a row as an
// encoder writes one.
bool IsEncoderBreak(std::string_view text, size_t i, size_t limit)
{
    // An encoder breaks a line only where it would pass its limit: its
    // rows are 76 characters with the "=", or one or two fewer where an
    // "=XX" that would have passed the limit starts the next row (Python's
    // email and quopri, for two). Quote marks put before the rows later
    // make them longer by their width (the quote marks that the next row
    // has as well).
    const size_t before = FindLineEndBefore(text, i);
    const size_t lineStart = before == std::string_view::npos ? 0 : before + 1;
    const size_t next = SoftBreakEnd(text, i);
    size_t nextEnd = FindLineEnd(text, next);
    if (nextEnd == std::string_view::npos)
        nextEnd = text.size();
    const size_t nextContent = SkipQuotePrefix(text.data(), next, nextEnd);
    const bool escapeNext = next == text.size() || EscapedByte(text, nextContent) >= 0;
    // Where the next row has quote marks that this one starts with too,
    // they were put before both after the encoder broke the line.
    const size_t quoted = nextContent - next;
    const bool sameMarks =
        quoted != 0 && quoted <= i - lineStart && text.compare(lineStart, quoted, text.substr(next, quoted)) == 0;
    // What the next row holds of the line, without its own soft break.
    const size_t restFrom = sameMarks ? nextContent : next;
    size_t rest = TrimEnd(text.data(), restFrom, nextEnd) - restFrom;
    if (rest > 0 && text[restFrom + rest - 1] == '=' && SoftBreakEnd(text, restFrom + rest - 1) != 0)
        --rest;
    const auto encoderRow = [&](size_t row) {
        return (row == limit || (escapeNext && row + 2 >= limit && row < limit)) &&
               (limit == kEncoderLimits[0] || next == text.size() || row - 1 + rest > limit);
    };
    if ((sameMarks ? encoderRow(i + 1 - lineStart - quoted) : encoderRow(i + 1 - lineStart)) ||
        (next == text.size() && encoderRow(i + 1 - SkipQuotePrefix(text.data(), lineStart, i))))
        return true;
    // A client that wrapped the encoded rows at one column: this row is the
    // last piece of one, after pieces as wide as that column, and the
    // column shows on another row nearby too (two rows whose widths add up
    // to an encoder's are no wrap).
    const auto widthAt = [&](size_t start) {
        size_t end = start;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n')
            ++end;
        return end - start;
    };
    const auto columnNearby = [&](size_t width, size_t first, size_t after) {
        size_t at = first;
        for (int k = 0; k < kWrapEvidenceRows && at > 0; ++k) {
            size_t end = at;
            while (end > 0 && (text[end - 1] == '\r' || text[end - 1] == '\n'))
                --end;
            at = end == 0 ? 0 : FindLineEndBefore(text, end - 1) + 1; // 0 where there is none
            if (end - at == width)
                return true;
        }
        at = after;
        for (int k = 0; k < kWrapEvidenceRows && at < text.size(); ++k) {
            const size_t w = widthAt(at);
            if (w == width)
                return true;
            at += w;
            const size_t end = LineEndAt(text, at);
            if (end == 0)
                break;
            at += end;
        }
        return false;
    };
    size_t row = i + 1 - lineStart;
    size_t width = 0;
    for (size_t end = lineStart; end > 0 && row < limit;) {
        while (end > 0 && (text[end - 1] == '\r' || text[end - 1] == '\n'))
            --end;
        const size_t start = end == 0 ? 0 : FindLineEndBefore(text, end - 1) + 1;
        if (end - start < kNarrowestWrap || (width != 0 && end - start != width))
            break;
        width = end - start;
        row += width;
        if (encoderRow(row))
            return columnNearby(width, start, next);
        end = start;
    }
    return false;
}

bool IsDataLine(std::string_view text, const Line& line);

// Whether the line that starts at i may be a data line: what follows a
// soft break inside a block does, the trailer that follows a cut does not.
bool DataLineAt(std::string_view text, size_t i)
{
    size_t end = FindLineEnd(text, i);
    if (end == std::string_view::npos)
        end = text.size();
    return IsDataLine(text, Line{i, end});
}

// Where the "=" at i, perhaps with one hex digit after it, is what a cut
// left of an "=XX" or of a soft break: it ends the text, or a row after
// which an empty line stands, or, where no data line follows (the cut's
// trailer does: a signature, a greeting, prose), a row that it ends as no
// encoder does (an "=" and a digit; a soft break where no encoder breaks a
// row). The length of what the cut left (1 or 2); otherwise 0.
size_t CutEscapeLength(std::string_view text, size_t i, size_t limit)
{
    size_t j = i + 1;
    const bool digit = j < text.size() && HexValue(text[j]) >= 0;
    if (digit)
        ++j;
    const size_t length = j - i;
    while (j < text.size() && (text[j] == ' ' || text[j] == '\t'))
        ++j;
    if (j == text.size())
        return length;
    const size_t end = LineEndAt(text, j);
    if (end == 0)
        return 0;
    j += end;
    size_t next = j;
    while (next < text.size() && (text[next] == ' ' || text[next] == '\t'))
        ++next;
    if (next == text.size() || LineEndAt(text, next) != 0)
        return length;
    return (digit || !IsEncoderBreak(text, i, limit)) && !DataLineAt(text, j) ? length : 0;
}

bool CouldBeQuotedPrintable(std::string_view text, size_t /*from*/)
{
    if (EncoderLimit(text) != 0)
        return true;
    const std::vector<EncodedPart> parts = EncodedParts(text);
    return parts.size() > 1 && std::any_of(parts.begin(), parts.end(), [](const EncodedPart& p) { return p.limit != 0; });
}

bool CouldBeQuotedPrintableAt(std::string_view text, size_t limit)
{
    bool changes = false;
    int singleByte = -1; // whether the mail names such a character set: not looked up yet
    bool escapedOptional = false; // an "=XX" of a character that only some encoders escape
    for (size_t i = text.find('='); i != std::string_view::npos; i = text.find('=', i + 1)) {
        const int byte = EscapedByte(text, i);
        if (byte >= 0) {
            if (!IsEscaped(static_cast<unsigned char>(byte)))
                return false;
            escapedOptional = escapedOptional || IsOptionallyEscaped(static_cast<unsigned char>(byte));
            // A CR that an encoder escapes ends a line (CR CR LF, or "=0D=0A"
            // where line ends were escaped too): no text holds one inside a
            // line, so an "=0D" with more of the line after it is a data
            // line's own characters.
            if (byte == '\r') {
                size_t after = i + 3;
                while (after < text.size() && (text[after] == ' ' || text[after] == '\t'))
                    ++after; // blanks that transport put at the line's end
                if (after < text.size() && LineEndAt(text, after) == 0 && EscapedByte(text, after) != '\n' &&
                    !(text[after] == '=' && SoftBreakEnd(text, after) != 0))
                    return false;
            }
            // Bytes from 0x80 up are UTF-8, each character's bytes escaped
            // one after another, unless the mail says otherwise: a lone one
            // is a data line's "=" before two hex digits.
            if (byte >= 0x80) {
                if (singleByte < 0)
                    singleByte = DeclaresSingleByteCharset(text) ? 1 : 0;
                if (singleByte == 0) {
                    const int follow = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC2 ? 1 : -1;
                    if (follow < 0 || byte >= 0xF5)
                        return false;
                    // (Python's email breaks a row between a character's
                    // escapes: a soft break may stand among them.)
                    size_t at = i + 3;
                    for (int k = 1; k <= follow; ++k) {
                        if (at < text.size() && text[at] == '=' && SoftBreakEnd(text, at) != 0) {
                            if (!IsEncoderBreak(text, at, limit))
                                return false;
                            at = SoftBreakEnd(text, at);
                        }
                        const int next = EscapedByte(text, at);
                        if (next < 0x80 || next > 0xBF)
                            return false;
                        at += 3;
                    }
                    i = at - 3;
                }
            }
            changes = true;
            continue;
        }
        if (IsBase64Padding(text, i) || CutEscapeLength(text, i, limit) != 0)
            continue;
        if (SoftBreakEnd(text, i) == 0) {
            // A bare "=": data, not this encoding, unless in a header.
            const size_t before = FindLineEndBefore(text, i);
            const size_t start = before == std::string_view::npos ? 0 : before + 1;
            size_t end = FindLineEnd(text, i);
            if (end == std::string_view::npos)
                end = text.size();
            if (!IsHeaderOrBoundary(text, start, end))
                return false;
            i = end;
            continue;
        }
        if (!IsEncoderBreak(text, i, limit))
            return false;
        changes = true;
    }
    // An encoder that escapes one of the characters that gateways change
    // escapes them all: none of them stands bare outside a header. (Bytes
    // from 0x80 up may: text put after a cut, "Gruß", was never encoded.)
    if (changes && escapedOptional) {
        LineReader reader(text);
        Line line;
        while (reader.Next(line)) {
            if (IsHeaderOrBoundary(text, line.start, line.end))
                continue;
            for (size_t k = line.start; k < line.end; ++k)
                if (IsOptionallyEscaped(static_cast<unsigned char>(text[k])))
                    return false;
        }
    }
    return changes;
}

void UndoQuotedPrintable(std::string_view text, std::string& out, Map& map)
{
    // One limit where every part passes under it; otherwise each part's own,
    // and a part that is not quoted-printable stays as it stands.
    std::vector<EncodedPart> parts{{0, text.size(), EncoderLimit(text)}};
    if (parts[0].limit == 0)
        parts = EncodedParts(text);
    size_t part = 0;
    size_t limit = parts[0].limit;
    // No step writes more than it reads, but for the mark of a cut: the
    // text's size is room enough, written through a pointer rather than
    // appended to (most of the text is copied a character at a time).
    out.clear();
    Reserve(out, text.size()); // (in huge pages where it is large)
    out.resize(text.size());
    char* to = out.data();
    // Where each line of the text starts in out: an "=0D" or "=0A" makes
    // more lines of one, so the map is made from these at the end.
    std::vector<std::pair<size_t, uint32_t>> starts{{0, 1}};
    uint32_t line = 1;
    size_t lineStart = 0;
    const size_t n = text.size();
    // A header line or a MIME boundary is not encoded ("=20" in a boundary
    // of "=" and digits is its own): it stays as it stands.
    size_t verbatimTo = 0;
    for (size_t i = 0; i < n;) {
        const char c = text[i];
        if (i >= parts[part].end && part + 1 < parts.size()) {
            ++part;
            limit = parts[part].limit;
        }
        if (limit == 0 && i >= parts[part].start && verbatimTo < parts[part].end)
            verbatimTo = parts[part].end;
        // (A header line, its continuation and a boundary start with a
        // letter, a digit, "-" or a blank: no other line is read to its end
        // for the question.)
        if (i == lineStart && i >= verbatimTo &&
            (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == ' ' || c == '\t')) {
            size_t end = FindLineEnd(text, i);
            if (end == std::string_view::npos)
                end = n;
            if (IsHeaderOrBoundary(text, i, end))
                verbatimTo = end;
        }
        if (i < verbatimTo) {
            *to++ = c;
            ++i;
            continue;
        }
        if (c == '=') {
            if (i + 2 < n && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
                *to++ = static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
                i += 3;
                continue;
            }
            // What a cut left of an "=XX" or of a soft break: the text was
            // cut there, and what follows was put after it. The mark says so
            // to every shape, so that no wrap joins the cut row to what
            // follows into a line that looks whole.
            const size_t cut = IsBase64Padding(text, i) ? 0 : CutEscapeLength(text, i, limit);
            const size_t next = IsBase64Padding(text, i) ? 0 : SoftBreakEnd(text, i);
            if (cut != 0) {
                out.resize(static_cast<size_t>(to - out.data()));
                MarkCut(out);
                i += cut;
                const size_t written = out.size();
                out.resize(written + (n - i));
                to = out.data() + written;
                continue;
            }
            if (next == 0) { // an "=" of a header line, or a base64 line's padding
                *to++ = c;
                ++i;
                continue;
            }
            // The line after a soft break starts with the outer levels of
            // this one's quote marks when the text was quoted after it was
            // encoded: whole levels only, each ending in a blank.
            const size_t prefix = SkipQuotePrefix(text.data(), lineStart, i) - lineStart;
            size_t common = 0;
            while (common < prefix && next + common < n && text[next + common] == text[lineStart + common])
                ++common;
            while (common > 0 && text[lineStart + common - 1] != ' ' && text[lineStart + common - 1] != '\t')
                --common;
            ++line;
            lineStart = next;
            i = next + common;
            continue;
        }
        if (const size_t end = c == '\r' || c == '\n' ? LineEndAt(text, i) : 0) {
            to = std::copy(text.data() + i, text.data() + i + end, to);
            ++line;
            starts.push_back({static_cast<size_t>(to - out.data()), line});
            i += end;
            lineStart = i;
            continue;
        }
        *to++ = c;
        ++i;
    }
    out.resize(static_cast<size_t>(to - out.data()));
    map.clear();
    LineReader reader(out);
    Line piece;
    size_t k = 0;
    while (reader.Next(piece)) {
        while (k + 1 < starts.size() && starts[k + 1].first <= piece.start)
            ++k;
        map.push_back(starts[k].second);
    }
    if (map.empty())
        map.push_back(1);
}

// ---- HTML entities
//
// An escaper writes "&" only as the start of an entity and never leaves a
// "<". Lines stay as they are.

struct Entity {
    std::string_view name;
    std::string_view character; // UTF-8
};
constexpr Entity kEntities[] = {
    {"&gt;", ">"},  {"&lt;", "<"},    {"&amp;", "&"},   {"&quot;", "\""},
    {"&#39;", "'"}, {"&#x27;", "'"},  {"&apos;", "'"},  {"&nbsp;", "\xC2\xA0"},
};

// Each ASCII character, for an entity's character to point at.
struct AsciiTable {
    char c[128] = {};
    constexpr AsciiTable()
    {
        for (int k = 0; k < 128; ++k)
            c[k] = static_cast<char>(k);
    }
};
constexpr AsciiTable kAscii;

// The entity at text[i], named or numeric (decimal "&#34;" as Go's
// escaper writes it, hex "&#x22;"), for a character of printable ASCII or
// the no-break space: its length, and its character into character (which
// stays valid: a text built of entities asks for millions of them).
size_t EntityAt(std::string_view text, size_t i, std::string_view* character = nullptr)
{
    // (No name starts another: only the one whose second character is
    // there is compared.)
    const char second = i + 1 < text.size() ? text[i + 1] : '\0';
    for (const Entity& entity : kEntities)
        if (entity.name[1] == second && text.size() - i >= entity.name.size() &&
            std::memcmp(text.data() + i, entity.name.data(), entity.name.size()) == 0) {
            if (character != nullptr)
                *character = entity.character;
            return entity.name.size();
        }
    if (!StartsWith(text, i, "&#"))
        return 0;
    size_t j = i + 2;
    const bool hex = j < text.size() && (text[j] == 'x' || text[j] == 'X');
    j += hex ? 1 : 0;
    unsigned value = 0;
    const size_t digits = j;
    for (; j < text.size() && j - digits < 6; ++j) {
        const char c = text[j];
        const int digit = c >= '0' && c <= '9'             ? c - '0'
                          : hex && c >= 'a' && c <= 'f'    ? c - 'a' + 10
                          : hex && c >= 'A' && c <= 'F'    ? c - 'A' + 10
                                                           : -1;
        if (digit < 0)
            break;
        value = value * (hex ? 16 : 10) + static_cast<unsigned>(digit);
    }
    if (j == digits || j >= text.size() || text[j] != ';' || !((value >= 0x20 && value <= 0x7E) || value == 0xA0))
        return 0;
    if (character != nullptr)
        *character = value == 0xA0 ? std::string_view("\xC2\xA0") : std::string_view(&kAscii.c[value], 1);
    return j + 1 - i;
}

bool CouldBeHtml(std::string_view text, size_t /*from*/)
{
    size_t i = text.find('&');
    if (i == std::string_view::npos)
        return false;
    for (; i != std::string_view::npos; i = text.find('&', i + 1))
        if (EntityAt(text, i) == 0)
            return false;
    return text.find('<') == std::string_view::npos;
}

void UndoHtml(std::string_view text, std::string& out, Map& map)
{
    out.clear();
    Reserve(out, text.size()); // (in huge pages where it is large)
    map.clear();
    // Where the escaper wrote "&gt;", a ">" that stands bare was put there
    // after it: a quote mark, never a data line's character. It becomes
    // "|", a quote mark that no data line holds either, so that no parse
    // can take it for a length character.
    // (An escaper that writes any entity, "&amp;" for one, writes "&gt;"
    // for a ">" too, as every HTML escaper of mail text does, and as HTML
    // writes the text of a page.)
    const bool escapesQuoteMarks = text.find('&') != std::string_view::npos;
    // No character is longer than its entity: the text's size is room
    // enough, written through a pointer rather than appended to.
    out.resize(text.size());
    char* to = out.data();
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '>' && escapesQuoteMarks) {
            *to++ = '|';
            ++i;
        } else if (text[i] == '&') {
            std::string_view character;
            i += EntityAt(text, i, &character);
            to = std::copy(character.begin(), character.end(), to);
        } else {
            *to++ = text[i++];
        }
    }
    out.resize(static_cast<size_t>(to - out.data()));
}

// ---- Blank lines between lines of data
//
// Web mail that renders each line as a paragraph of its own puts a blank
// line after every line; wrapped after that, a data line's pieces stand
// between blank lines. No writer parts a block's lines with blank lines, so
// a reading drops those that stand between two lines that may be data.

// A line that may be a data line or a piece of one, also escaped (an
// entity's letters) or encoded ("=3D"): one word of printable ASCII.
bool IsDataLine(std::string_view text, const Line& line)
{
    const char* s = text.data();
    const size_t to = TrimEnd(s, line.start, line.end);
    // Quote marks, also escaped ("&gt; " where a quoted block was
    // escaped), and byte order marks among them.
    size_t from = SkipQuotePrefix(s, line.start, to);
    for (;;) {
        if (text.compare(from, 4, "&gt;") == 0 && from + 4 < to)
            from = SkipQuotePrefix(s, from + 4, to);
        else if (text.compare(from, 3, "\xEF\xBB\xBF") == 0 && from + 3 < to)
            from = SkipQuotePrefix(s, from + 3, to);
        else
            break;
    }
    // A MIME boundary or a signature's mark, also what a cut left of it
    // ("-"): what parts a block, not a piece of it. (A data line of 13
    // bytes may start with "--" too.)
    if (IsBoundaryLine(text, from, to) || (to - from == 2 && text.compare(from, 2, "--") == 0) ||
        (to - from == 1 && s[from] == '-'))
        return false;
    if (from == to)
        return false;
    if (AllData(s + from, to - from))
        return true; // (most lines: no lower-case letter, nothing but printable ASCII)
    for (size_t i = from; i < to; ++i)
        if (s[i] < 0x21 || s[i] > 0x7E)
            return false;
    // No data character is a lower-case letter: those of an escaped line
    // are an entity's name ("&quot;"), after its "&" or "&#", or, where a
    // wrap split the entity, at the row's start before its ";" (also after
    // the "#" of a numeric one split after its "&": "#x27;").
    for (size_t i = from; i < to;) {
        if (s[i] < 'a' || s[i] > 'z') {
            ++i;
            continue;
        }
        const size_t run = i;
        while (i < to && ((s[i] >= 'a' && s[i] <= 'z') || (s[i] >= '0' && s[i] <= '9')))
            ++i;
        const bool entity = (run > from && s[run - 1] == '&') || (run > from + 1 && s[run - 1] == '#' && s[run - 2] == '&');
        const bool splitEntity = (run == from || (run == from + 1 && s[from] == '#')) && (i == to || s[i] == ';');
        if (!entity && !splitEntity)
            return false;
    }
    return true;
}

// A line of one "-" behind its quote marks.
bool IsLoneDash(std::string_view text, const Line& line)
{
    const size_t to = TrimEnd(text.data(), line.start, line.end);
    const size_t from = SkipQuotePrefix(text.data(), line.start, to);
    return to == from + 1 && text[from] == '-';
}

bool IsEmpty(std::string_view text, const Line& line)
{
    return SkipQuotePrefix(text.data(), line.start, line.end) == line.end;
}

// Whether a line starts with quote marks (">", "|"), not only blanks.
bool HasQuoteMarks(std::string_view text, const Line& line)
{
    const size_t to = SkipQuotePrefix(text.data(), line.start, line.end);
    return text.substr(line.start, to - line.start).find_first_of(">|") != std::string_view::npos;
}

// Calls drop for every blank line between two lines of data characters
// (blank lines in a row count as one gap); false from drop stops. A line of
// quote marks alone is a quoted block's blank line only between quoted
// lines: after an unquoted line a lone ">" may be what a cut left of the
// next line (a 30-byte line's length character).
template <typename Drop>
void BlankLinesBetweenData(std::string_view text, Drop drop)
{
    LineReader reader(text);
    Line line;
    bool dataBefore = false;
    bool quotedBefore = false; // the data line before has quote marks
    std::string_view marksBefore; // its quote marks, without blanks after them
    bool quotedGap = false;    // a line of the gap has quote marks
    bool equalsBefore = false; // the data line before ends in "="
    std::vector<size_t> gap;
    const auto marks = [&](const Line& l) {
        const char* s = text.data();
        return text.substr(l.start, TrimEnd(s, l.start, SkipQuotePrefix(s, l.start, l.end)) - l.start);
    };
    while (reader.Next(line)) {
        if (IsEmpty(text, line)) {
            // A quoted empty line has the quote marks of the lines around
            // it, or fewer: one with more ("> >" below "> ") is a data
            // line's ">" after them.
            const bool quoted = HasQuoteMarks(text, line);
            if (dataBefore && (!quoted || (quotedBefore && marksBefore.substr(0, marks(line).size()) == marks(line)))) {
                gap.push_back(reader.Number());
                quotedGap = quotedGap || quoted;
                continue;
            }
            if (!quoted)
                continue;
            gap.clear();
            quotedGap = false;
            dataBefore = false;
            continue;
        }
        // (After a row that ends in "=", what a soft break broke off the
        // line may be a signature's dash too.)
        const bool data = IsDataLine(text, line) || (dataBefore && equalsBefore && IsLoneDash(text, line));
        const bool quoted = data && HasQuoteMarks(text, line);
        if (data && dataBefore && (!quotedGap || quoted))
            for (const size_t number : gap)
                if (!drop(number))
                    return;
        gap.clear();
        quotedGap = false;
        dataBefore = data;
        quotedBefore = quoted;
        marksBefore = marks(line);
        const size_t end = TrimEnd(text.data(), line.start, line.end);
        equalsBefore = end > line.start && text[end - 1] == '=';
    }
}

bool CouldBeInterleaved(std::string_view text, size_t from)
{
    text.remove_prefix(from);
    // A line of nothing but blanks and CRs ("\r \r\n" where blanks were
    // added to CR CR LF line ends), or quote marks (such lines quoted in a
    // reply), before anything is read line by line.
    bool empty = false;
    for (size_t i = text.find('\n'); !empty && i != std::string_view::npos; i = text.find('\n', i + 1)) {
        size_t j = i + 1;
        while (j < text.size() && (text[j] == ' ' || text[j] == '\t' || text[j] == '\r' || text[j] == '>' || text[j] == '|'))
            ++j;
        empty = j < text.size() && (text[j] == '\n' || (j > i + 1 && text[j - 1] == '\r'));
    }
    if (!empty && text.find("\r\r") == std::string_view::npos)
        return false;
    bool any = false;
    BlankLinesBetweenData(text, [&](size_t) {
        any = true;
        return false;
    });
    return any;
}

void UndoInterleaved(std::string_view text, std::string& out, Map& map)
{
    std::vector<size_t> dropped;
    BlankLinesBetweenData(text, [&](size_t number) {
        dropped.push_back(number);
        return true;
    });
    out.clear();
    Reserve(out, text.size()); // (in huge pages where it is large)
    map.clear();
    LineReader reader(text);
    Line line;
    size_t next = 0;
    while (reader.Next(line)) {
        if (next < dropped.size() && dropped[next] == reader.Number()) {
            ++next;
            continue;
        }
        out.append(text.substr(line.start, line.end - line.start));
        out += '\n';
        map.push_back(static_cast<uint32_t>(reader.Number()));
    }
}

// ---- Line ends that fmt moved
//
// fmt knows no CR: on CR LF lines it takes each CR for a word, and where it
// joins or breaks lines, a CR goes to the start of the next line with a
// blank after it ("\r MLRN..."). No line end puts a CR right after an LF
// with more of a line after it, so every such CR ended the line before.
// Where it joins two lines, the first one's CR stays at its end and a blank
// follows it, then the second ("...H_\r !ER`@\r\n"): a CR with blanks and
// more of a line after it ended the line too, and the blanks are fmt's.

bool MovedCrAt(std::string_view text, size_t at)
{
    return text[at] == '\n' && at + 2 < text.size() && text[at + 1] == '\r' && text[at + 2] != '\r' &&
           text[at + 2] != '\n';
}

bool JoinedCrAt(std::string_view text, size_t at)
{
    if (text[at] != '\r' || at + 1 >= text.size() || (text[at + 1] != ' ' && text[at + 1] != '\t'))
        return false;
    size_t next = at + 1;
    while (next < text.size() && (text[next] == ' ' || text[next] == '\t'))
        ++next;
    return next < text.size() && text[next] != '\r' && text[next] != '\n';
}

bool CouldHaveMovedCrs(std::string_view text, size_t from)
{
    for (size_t at = text.find("\n\r", from); at != std::string_view::npos; at = text.find("\n\r", at + 1))
        if (MovedCrAt(text, at))
            return true;
    for (size_t at = text.find('\r', from); at != std::string_view::npos; at = text.find('\r', at + 1))
        if (JoinedCrAt(text, at))
            return true;
    return false;
}

void UndoMovedCrs(std::string_view text, std::string& out, Map& map)
{
    out.clear();
    map.clear();
    Reserve(out, text.size()); // (in huge pages where it is large)
    std::vector<size_t> source; // for each character of out, where it stood in text
    source.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (MovedCrAt(text, i) || JoinedCrAt(text, i)) {
            out += "\r\n";
            source.push_back(text[i] == '\n' ? i + 1 : i);
            source.push_back(i);
            i += text[i] == '\n' ? 2 : 1;
            while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
                ++i;
            continue;
        }
        out += text[i];
        source.push_back(i);
        ++i;
    }
    // Each of out's lines comes from the line of text where it starts.
    std::vector<size_t> starts; // of text's lines
    {
        LineReader reader(text);
        Line line;
        while (reader.Next(line))
            starts.push_back(line.start);
    }
    LineReader reader(out);
    Line line;
    while (reader.Next(line)) {
        const size_t at = line.start < source.size() ? source[line.start] : text.size();
        const auto it = std::upper_bound(starts.begin(), starts.end(), at);
        map.push_back(static_cast<uint32_t>(it - starts.begin()));
    }
}

// ---- Space-stuffing
//
// A format=flowed writer puts a blank before a line that starts with ">"
// and holds no quote (RFC 3676), which a 30-byte line does; a reader shows
// it as written. A quote mark is followed by a blank or another mark, so a
// blank before a ">" that data follows was stuffed.

bool StuffedAt(std::string_view text, size_t start, size_t end)
{
    return end - start >= 3 && text[start] == ' ' && text[start + 1] == '>' &&
           IsDataCharacter(static_cast<unsigned char>(text[start + 2])) && text[start + 2] != '>';
}

// Whether other holds data behind the marks of a line beside it: a data
// line, or a row of one (a pager's "+D", which a pager marks at the row's
// start, where quote marks stood), not a signature's mark ("--", "-- ",
// what a cut left of it).
bool BlockBeside(std::string_view text, std::string_view marks, const Line* other)
{
    if (other == nullptr)
        return false;
    const bool row = other->end - other->start >= 2 && text[other->start] == '+';
    if (!row && (other->end - other->start <= marks.size() || text.compare(other->start, marks.size(), marks) != 0))
        return false;
    const size_t from = other->start + (row ? 0 : marks.size());
    const size_t to = TrimEnd(text.data(), from, other->end);
    for (size_t i = from; i < to; ++i)
        if (!IsDataCharacter(static_cast<unsigned char>(text[i])))
            return false;
    return to > from && text[from] != '>' && text.find_first_not_of('-', from) < to;
}

// The ">" and blank that a reader shows before a stuffed line, after its
// quote marks, and how many data characters follow on the row: where the
// row holds nothing else; npos where it does not.
size_t ShownMarkAt(std::string_view text, const Line& line, size_t& data)
{
    const size_t end = TrimEnd(text.data(), line.start, line.end);
    const size_t mark = SkipQuotePrefix(text.data(), line.start, end);
    // (SkipQuotePrefix takes the shown "> " for quote marks too.)
    for (size_t at = line.start; at + 2 < end; ++at) {
        if (text[at] != '>' || text[at + 1] != ' ' || SkipQuotePrefix(text.data(), line.start, at) != at)
            continue;
        bool all = true;
        for (size_t i = at + 2; i < end && all; ++i)
            all = IsDataCharacter(static_cast<unsigned char>(text[i]));
        if (all && at + 2 < end && at + 2 >= mark) {
            data = end - at - 2;
            return at;
        }
    }
    return std::string_view::npos;
}

// A format=flowed reader (neomutt's pager) shows such a line as a quote,
// "> " before the rest, also inside quote marks of its own: where the rest
// is the 40 data characters that a 30-byte line holds after its ">", the
// blank may be the reader's. (A quote of a line cut after 40 characters
// reads the same: that is damage, and no account of it, while the
// reader's display is one; a text reads both ways only where the quoted
// line is whole too, which a line of 40 data characters never is.) The pager may then have
// wrapped the line it shows, one blank wider than the line: rows as wide
// as the first, marked "+". Where the blank stands (0: nowhere), and in
// rows how many such rows follow.
size_t ShownStuffedAt(std::string_view text, const std::vector<Line>& lines, size_t k, size_t& rows)
{
    rows = 0;
    const Line& line = lines[k];
    const auto rest = static_cast<size_t>(UuLineCharacters('>')) - 1;
    size_t data = 0;
    const size_t mark = ShownMarkAt(text, line, data);
    if (mark == std::string_view::npos || data > rest)
        return 0;
    const size_t width = TrimEnd(text.data(), line.start, line.end) - line.start;
    size_t j = k + 1;
    for (; data < rest && j < lines.size(); ++j) {
        const Line& row = lines[j];
        const size_t end = TrimEnd(text.data(), row.start, row.end);
        if (end - row.start < 2 || text[row.start] != '+')
            return 0;
        for (size_t i = row.start + 1; i < end; ++i)
            if (!IsDataCharacter(static_cast<unsigned char>(text[i])))
                return 0;
        data += end - row.start - 1;
        // Each row but the last as wide as the first.
        if (data < rest && end - row.start != width)
            return 0;
    }
    if (data != rest)
        return 0;
    // Behind quote marks of its own, the shown line is in a reply that
    // quoted the reader's display: where no line of its block stands beside
    // it, a quote of a line cut after 40 characters is as likely, and two
    // programs' steps are no account that can be told from that damage.
    const std::string_view marks = text.substr(line.start, mark - line.start);
    if (!marks.empty() && !BlockBeside(text, marks, k > 0 ? &lines[k - 1] : nullptr) &&
        !BlockBeside(text, marks, j < lines.size() ? &lines[j] : nullptr))
        return 0;
    rows = j - k - 1;
    return mark + 1;
}

size_t MarkCount(const char* s, size_t from, size_t to);

// A 30-byte line whose data starts with ">" holds more marks than one for
// such a reader: ">>X" is shown as ">> X" or "> > X", at the depth of its
// ">"s, with X the 41 characters of the line less that depth. (A reply that
// quoted the display of a line shown as "> " and 40 characters has one
// character more.) The depth (2 or more) where the line is such a display;
// otherwise 0.
size_t ShownDepthAt(std::string_view text, const Line& line)
{
    const size_t end = TrimEnd(text.data(), line.start, line.end);
    size_t lead = line.start;
    while (lead < end && (text[lead] == '>' || text[lead] == ' '))
        ++lead;
    const std::string_view marks = text.substr(line.start, lead - line.start);
    const size_t depth = MarkCount(text.data(), line.start, lead);
    const auto whole = static_cast<size_t>(UuLineCharacters('>'));
    if (depth < 2 || depth >= whole || end - lead != whole - depth)
        return 0;
    std::string bare(depth, '>');
    std::string spaced;
    for (size_t i = 0; i < depth; ++i)
        spaced += "> ";
    if (marks != bare + " " && marks != spaced)
        return 0;
    for (size_t i = lead; i < end; ++i)
        if (!IsDataCharacter(static_cast<unsigned char>(text[i])))
            return 0;
    return depth;
}

// The lines of text, each with the blank that ShownStuffedAt finds in it (0:
// none) and the pager's rows of it after it, or the depth at which
// ShownDepthAt finds it shown.
struct Stuffed {
    Line line;
    size_t shown = 0;
    size_t rows = 0;
    size_t depth = 0;
};

std::vector<Stuffed> StuffedLines(std::string_view text)
{
    std::vector<Line> lines;
    LineReader reader(text);
    Line line;
    while (reader.Next(line))
        lines.push_back(line);
    std::vector<Stuffed> stuffed(lines.size());
    for (size_t k = 0; k < lines.size(); ++k) {
        stuffed[k].line = lines[k];
        stuffed[k].shown = ShownStuffedAt(text, lines, k, stuffed[k].rows);
        if (stuffed[k].shown == 0)
            stuffed[k].depth = ShownDepthAt(text, lines[k]);
    }
    return stuffed;
}

// Whether a line may be stuffed, or shown as stuffed (ShownStuffedAt): it
// starts with " >", or a "> " stands where its quote marks end (two
// characters before their end at most) with as many characters after it
// as a 30-byte line holds after its ">", or fewer where a pager's row
// ("+") follows. Most lines of a text are neither, which this tells
// without building the lines around them.
bool MayBeStuffed(std::string_view text, const Line& line, bool rowAfter)
{
    if (StuffedAt(text, line.start, line.end) || ShownDepthAt(text, line) != 0)
        return true;
    const size_t end = TrimEnd(text.data(), line.start, line.end);
    const size_t mark = SkipQuotePrefix(text.data(), line.start, end);
    const auto rest = static_cast<size_t>(UuLineCharacters('>')) - 1;
    size_t first = std::max(line.start, mark >= 2 ? mark - 2 : 0);
    if (end >= rest + 2)
        first = std::max(first, end - rest - 2);
    for (size_t at = first; at <= mark && at + 2 < end; ++at)
        if (text[at] == '>' && text[at + 1] == ' ' && (end - at - 2 == rest || rowAfter))
            return true;
    return false;
}

bool CouldBeStuffed(std::string_view text, size_t from)
{
    const std::string_view rest = text.substr(from);
    {
        LineReader reader(rest);
        Line line;
        Line next;
        bool more = reader.Next(next);
        bool any = false;
        while (!any && more) {
            line = next;
            more = reader.Next(next);
            any = MayBeStuffed(rest, line, more && next.end > next.start && rest[next.start] == '+');
        }
        if (!any)
            return false;
    }
    for (const Stuffed& at : StuffedLines(rest))
        if (at.shown != 0 || at.depth != 0 || StuffedAt(rest, at.line.start, at.line.end))
            return true;
    return false;
}

void UndoStuffed(std::string_view text, std::string& out, Map& map)
{
    out.clear();
    map.clear(); // the lines stay the same, unless a pager's row goes
    Reserve(out, text.size()); // (in huge pages where it is large)
    const std::vector<Stuffed> lines = StuffedLines(text);
    bool dropped = false;
    std::vector<uint32_t> numbers;
    numbers.reserve(lines.size());
    for (size_t k = 0; k < lines.size(); ++k) {
        const Stuffed& at = lines[k];
        const Line& line = at.line;
        if (at.depth != 0) {
            // The marks as the line had them, then its rest and line end.
            const size_t rest = TrimEnd(text.data(), line.start, line.end) -
                                (static_cast<size_t>(UuLineCharacters('>')) - at.depth);
            out.append(at.depth, '>');
            out.append(text.substr(rest, line.next - rest));
            numbers.push_back(static_cast<uint32_t>(k + 1));
            continue;
        }
        if (at.shown == 0) {
            const size_t start = StuffedAt(text, line.start, line.end) ? line.start + 1 : line.start;
            out.append(text.substr(start, line.next - start));
            numbers.push_back(static_cast<uint32_t>(k + 1));
            continue;
        }
        if (at.rows == 0) {
            out.append(text.substr(line.start, at.shown - line.start));
            out.append(text.substr(at.shown + 1, line.next - at.shown - 1));
            numbers.push_back(static_cast<uint32_t>(k + 1));
            continue;
        }
        // The line as it was before the reader's blank, wrapped again as the
        // pager wrapped the one it showed: rows as wide as the first, each
        // after it marked "+".
        const size_t width = TrimEnd(text.data(), line.start, line.end) - line.start;
        std::string whole(text.substr(line.start, at.shown - line.start));
        whole.append(text.substr(at.shown + 1, TrimEnd(text.data(), at.shown + 1, line.end) - at.shown - 1));
        for (size_t r = 1; r <= at.rows; ++r) {
            const Line& row = lines[k + r].line;
            whole.append(text.substr(row.start + 1, TrimEnd(text.data(), row.start, row.end) - row.start - 1));
        }
        const std::string_view lineEnd = text.substr(line.end, line.next - line.end);
        size_t taken = std::min(width, whole.size());
        out.append(whole, 0, taken);
        out.append(lineEnd);
        numbers.push_back(static_cast<uint32_t>(k + 1));
        for (size_t r = 1; taken < whole.size(); ++r) {
            const size_t n = std::min(width - 1, whole.size() - taken);
            out += '+';
            out.append(whole, taken, n);
            out.append(lineEnd);
            numbers.push_back(static_cast<uint32_t>(k + 1 + r));
            taken += n;
        }
        dropped = dropped || numbers.back() != k + 1 + at.rows;
        k += at.rows;
    }
    if (dropped)
        map = std::move(numbers);
}

// ---- Lines joined with blanks
//
// fmt, an editor's reflow, or a renderer that ignores code blocks joins the
// lines of a paragraph with blanks. Data lines hold no blank, so every blank
// between data characters was a line end (the pieces of a wrapped line join
// again later, as wrapped). Only lines of data characters and blanks are
// split.

bool IsJoinedLine(std::string_view text, const Line& line)
{
    const char* s = text.data();
    const size_t from = SkipQuotePrefix(s, line.start, line.end);
    const size_t to = TrimEnd(s, from, line.end);
    if (FirstBlank(s, from, to) == to)
        return false; // (most lines: a search, not a test of each character)
    bool blank = false;
    for (size_t i = from; i < to; ++i) {
        if (s[i] == ' ' || s[i] == '\t')
            blank = true;
        else if (!IsDataCharacter(static_cast<unsigned char>(s[i])))
            return false;
    }
    return blank;
}

bool CouldBeJoined(std::string_view text, size_t from)
{
    text.remove_prefix(from);
    if (text.find(' ') == std::string_view::npos)
        return false;
    LineReader reader(text);
    Line line;
    while (reader.Next(line))
        if (IsJoinedLine(text, line))
            return true;
    return false;
}

// How many quote marks (">" or "|") stand in s[from, to).
size_t MarkCount(const char* s, size_t from, size_t to)
{
    size_t n = 0;
    for (size_t i = from; i < to; ++i)
        n += s[i] == '>' || s[i] == '|' ? 1 : 0;
    return n;
}

void UndoJoined(std::string_view text, std::string& out, Map& map)
{
    out.clear();
    Reserve(out, text.size()); // (in huge pages where it is large)
    map.clear();
    LineReader reader(text);
    Line line;
    const char* s = text.data();
    // The paragraph's quote marks, until an empty line: the most that a row
    // had, or ended in (a row that a pager marked "+" had them where the "+"
    // stands, one that a reflow broke off a line lost them, and a data row
    // may start with ">").
    size_t rowMarks = 0;
    size_t endMarks = 0; // of the marks alone that ended a row before: the next line's, which fmt put there
    const auto markCount = [&](size_t from, size_t to) { return MarkCount(s, from, to); };
    while (reader.Next(line)) {
        const auto number = static_cast<uint32_t>(reader.Number());
        const size_t own = markCount(line.start, SkipQuotePrefix(s, line.start, line.end));
        if (TrimEnd(s, line.start, line.end) == line.start)
            rowMarks = endMarks = 0;
        else
            rowMarks = std::max(rowMarks, own);
        if (!IsJoinedLine(text, line)) {
            out.append(text.substr(line.start, line.end - line.start));
            out += '\n';
            map.push_back(number);
            continue;
        }
        const size_t from = SkipQuotePrefix(s, line.start, line.end);
        // The joined lines' quote marks stand once, before the first: each
        // of them had those up to the last blank among them. A ">" right
        // before the first data character may as well be that line's
        // length character, so it stays with the first line alone.
        size_t shared = from;
        while (shared > line.start && s[shared - 1] != ' ' && s[shared - 1] != '\t')
            --shared;
        const std::string_view lead = text.substr(line.start, from - line.start);
        const std::string_view prefix = text.substr(line.start, shared - line.start);
        const size_t to = TrimEnd(s, from, line.end);
        // The quote marks of a joined line that stood before it, now
        // between blanks ("> a > b" from "> a" and "> b"), are no piece.
        std::string marks;
        for (const char c : lead)
            if (c != ' ' && c != '\t')
                marks += c;
        for (size_t i = from; i < to;) {
            if (s[i] == ' ' || s[i] == '\t') {
                ++i;
                continue;
            }
            size_t j = i;
            while (j < to && s[j] != ' ' && s[j] != '\t')
                ++j;
            // Quote marks alone at the row's end, fewer than the
            // paragraph's: a reflow put the next line's marks there, and a
            // cut stopped inside them.
            const bool marksAlone = i != from && j == to && SkipQuotePrefix(s, i, j) == j;
            if (marksAlone && markCount(i, j) < std::max(rowMarks, endMarks)) {
                MarkCutLines(out, map, number);
                i = j;
                continue;
            }
            if (marksAlone)
                endMarks = std::max(endMarks, markCount(i, j));
            if (i != from && !marks.empty() && text.substr(i, j - i) == marks) {
                // A run of them: the next line's, and before those, those of
                // quoted empty lines or of a line that held nothing but a
                // ">" (a wrapped line's last piece), which no one can tell
                // apart. Each pair stays as such a line, so that a block
                // does not read on across a ">" it may have lost; one alone
                // is an empty line's.
                size_t run = 0;
                size_t end = i;
                for (size_t k = i; k < to;) {
                    size_t w = k;
                    while (w < to && s[w] != ' ' && s[w] != '\t')
                        ++w;
                    if (text.substr(k, w - k) != marks)
                        break;
                    ++run;
                    end = w;
                    k = w;
                    while (k < to && (s[k] == ' ' || s[k] == '\t'))
                        ++k;
                }
                for (size_t pair = 0; pair < (run - 1) / 2; ++pair) {
                    out.append(prefix);
                    out.append(marks);
                    out += '\n';
                    map.push_back(number);
                }
                i = end;
                continue;
            }
            out.append(i == from ? lead : prefix);
            out.append(s + i, j - i);
            out += '\n';
            map.push_back(number);
            i = j;
        }
        // A reflow trims the line it writes: a blank at its end stood
        // before the next line it joined, which was cut away. Unless a
        // client put those blanks at every line's end before the lines were
        // joined: then every blank between them starts with them too, and
        // has the join's one more.
        const std::string_view trailing = text.substr(to, line.end - to);
        bool everyLine = !trailing.empty();
        for (size_t i = from; everyLine && i < to;) {
            if (s[i] != ' ' && s[i] != '\t') {
                ++i;
                continue;
            }
            size_t j = i;
            while (j < to && (s[j] == ' ' || s[j] == '\t'))
                ++j;
            const std::string_view between = text.substr(i, j - i);
            everyLine = between.size() > trailing.size() && between.substr(0, trailing.size()) == trailing;
            i = j;
        }
        if (to < line.end && (s[to] == ' ' || s[to] == '\t') && !everyLine)
            MarkCutLines(out, map, number);
    }
}

// ---- Quote marks parted from their line
//
// A reflow (fmt) breaks lines only at blanks and knows no quote marks:
// where a quoted line's one word does not fit beside its marks, the marks
// stay at the end of the row before (or stand alone on a row) and the word
// goes to the next, unquoted. Data lines hold no blank, so a line of data
// characters right after a row that ends in quote marks after a blank, with
// none of its own, was those marks' line.

// Where the quote marks at the end of line start (with the blank before
// them), when the next line is such a word; otherwise npos.
size_t PartedMarks(std::string_view text, const Line& line, const Line& next)
{
    const char* s = text.data();
    // (The row's end first: most rows end in no quote mark.)
    const size_t end = TrimEnd(s, line.start, line.end);
    size_t marks = end;
    bool mark = false;
    while (marks > line.start && std::strchr(">| \t", s[marks - 1]) != nullptr) {
        mark = mark || s[marks - 1] == '>' || s[marks - 1] == '|';
        --marks;
    }
    if (!mark || (marks != line.start && s[marks] != ' ' && s[marks] != '\t'))
        return std::string_view::npos;
    const size_t to = TrimEnd(s, next.start, next.end);
    if (to == next.start || SkipQuotePrefix(s, next.start, to) != next.start)
        return std::string_view::npos;
    for (size_t i = next.start; i < to; ++i)
        if (!IsDataCharacter(static_cast<unsigned char>(s[i])))
            return std::string_view::npos;
    return marks;
}

bool CouldBeParted(std::string_view text, size_t from)
{
    text.remove_prefix(from);
    // (Two searches: find_first_of tests every character against the set.)
    if (std::memchr(text.data(), '>', text.size()) == nullptr && std::memchr(text.data(), '|', text.size()) == nullptr)
        return false;
    LineReader reader(text);
    Line line;
    Line previous{0, 0};
    bool first = true;
    while (reader.Next(line)) {
        if (!first && PartedMarks(text, previous, line) != std::string_view::npos)
            return true;
        previous = line;
        first = false;
    }
    return false;
}

void UndoParted(std::string_view text, std::string& out, Map& map)
{
    out.clear();
    Reserve(out, text.size()); // (in huge pages where it is large)
    map.clear();
    const char* s = text.data();
    LineReader reader(text);
    Line line;
    Line previous{0, 0};
    uint32_t previousNumber = 0; // 0: no line held back
    size_t runMarks = 0;         // the marks parted from the rows before, in a run of them
    size_t heldMarks = 0;        // the paragraph's marks: the most that a row held back or parted had
    bool blanksEverywhere = true; // every line that holds something ends in a blank
    {
        LineReader all(text);
        Line each;
        while (blanksEverywhere && all.Next(each))
            blanksEverywhere = each.start == each.end || TrimEnd(s, each.start, each.end) < each.end;
    }
    const auto put = [&](size_t from, size_t to, uint32_t number) {
        out.append(s + from, to - from);
        out += '\n';
        map.push_back(number);
    };
    while (reader.Next(line)) {
        const auto number = static_cast<uint32_t>(reader.Number());
        // (The paragraph's marks, until an empty line: the most that a row
        // had, or parted, so far. A row that a pager marked "+" had them
        // where the "+" stands, one that a reflow broke off a line lost
        // them, and a data row may start with ">".)
        const size_t own = MarkCount(s, previous.start, SkipQuotePrefix(s, previous.start, previous.end));
        if (previousNumber != 0)
            heldMarks = TrimEnd(s, previous.start, previous.end) == previous.start ? 0 : std::max(heldMarks, own);
        const size_t marks = previousNumber == 0 ? std::string_view::npos : PartedMarks(text, previous, line);
        // Marks fewer than the row's own: a reflow parts a paragraph's
        // marks, the same on all its lines, so a cut stopped inside them,
        // and the word after is the text after the cut.
        const auto markCount = [&](size_t from, size_t to) { return MarkCount(s, from, to); };
        // (The paragraph's marks: the row's own, or those parted from the
        // rows before it.)
        // And marks with a blank after them: a reflow trims the rows it
        // writes, so a word stood after it that a cut took away (unless a
        // client put blanks at the end of every line).
        if (marks != std::string_view::npos &&
            (markCount(marks, previous.end) < std::max({runMarks, own, heldMarks}) ||
             (TrimEnd(s, previous.start, previous.end) < previous.end && !blanksEverywhere))) {
            put(previous.start, TrimEnd(s, previous.start, marks), previousNumber);
            MarkCutLines(out, map, previousNumber);
            previous = line;
            previousNumber = number;
            continue;
        }
        if (marks != std::string_view::npos) {
            runMarks = markCount(marks, previous.end);
            heldMarks = std::max(heldMarks, runMarks);
            if (const size_t prose = TrimEnd(s, previous.start, marks); prose != previous.start)
                put(previous.start, prose, previousNumber);
            size_t from = marks;
            while (s[from] == ' ' || s[from] == '\t')
                ++from;
            out.append(s + from, TrimEnd(s, from, previous.end) - from);
            out += ' ';
            put(line.start, line.end, number);
            previousNumber = 0;
            continue;
        }
        if (previousNumber != 0) {
            put(previous.start, previous.end, previousNumber);
            // The marks it ends in after a blank, parted from a line that
            // a later pass joins to them.
            const size_t end = TrimEnd(s, previous.start, previous.end);
            size_t at = end;
            while (at > previous.start && std::strchr(">| \t", s[at - 1]) != nullptr)
                --at;
            runMarks = at != previous.start && at < end ? markCount(at, end) : 0;
        }
        previous = line;
        previousNumber = number;
    }
    if (previousNumber != 0)
        put(previous.start, previous.end, previousNumber);
}

// ---- A base64 body left undecoded
//
// A raw mail whose part says "Content-Transfer-Encoding: base64": its body,
// after the part's header, is lines of the base64 alphabet whose lengths are
// multiples of four. No data line's length is (each is 1 + 4k), so a block
// as it stands is never taken for one.

int Base64Value(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Decodes one line of base64 onto out; false when it is none.
bool DecodeBase64Line(std::string_view line, std::string& out)
{
    if (line.empty() || line.size() % 4 != 0)
        return false;
    for (size_t i = 0; i < line.size(); i += 4) {
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const auto c = static_cast<unsigned char>(line[i + k]);
            if (c == '=' && k >= 2 && i + 4 == line.size()) {
                v[k] = 0;
                ++pad;
            } else if (pad != 0 || (v[k] = Base64Value(c)) < 0) {
                return false;
            }
        }
        const uint32_t group = static_cast<uint32_t>(v[0] << 18 | v[1] << 12 | v[2] << 6 | v[3]);
        out += static_cast<char>(group >> 16);
        if (pad < 2)
            out += static_cast<char>(group >> 8 & 0xFF);
        if (pad < 1)
            out += static_cast<char>(group & 0xFF);
    }
    return true;
}

bool IsBase64Header(std::string_view line)
{
    constexpr std::string_view kName = "content-transfer-encoding:";
    if (line.size() < kName.size())
        return false;
    for (size_t i = 0; i < kName.size(); ++i) {
        char c = line[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != kName[i])
            return false;
    }
    size_t i = kName.size();
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    std::string value(line.substr(i));
    for (char& c : value)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return value.compare(0, 6, "base64") == 0;
}

// Rewrites every base64 body after such a header into out; false when there
// is none.
bool UndoBase64Bodies(std::string_view text, std::string* out, Map* map)
{
    LineReader reader(text);
    Line line;
    bool header = false;   // inside a part's header that names base64
    bool body = false;     // in its body
    bool any = false;
    std::string decoded;
    size_t bodyLine = 0;
    size_t width = 0;                   // of the body's first line
    size_t shortAt = std::string::npos; // decoded's size before a line narrower than that
    const auto flush = [&] {
        // A body whose text ends in a line of quote marks alone, with no
        // line end, was cut right after them, where a group ended: a line
        // had begun. (Also marks escaped as HTML, "&gt; ", which a later
        // reading undoes.)
        if (!decoded.empty() && decoded.back() != '\n') {
            const size_t start = FindLineEndBefore(decoded) + 1; // 0 where there is none
            size_t at = start;
            for (;;) {
                at = SkipQuotePrefix(decoded.data(), at, decoded.size());
                if (decoded.compare(at, 4, "&gt;") != 0)
                    break;
                at += 4;
            }
            if (start < decoded.size() && at == decoded.size())
                MarkCut(decoded);
        }
        if (!decoded.empty() && out != nullptr) {
            out->append(decoded);
            if (decoded.back() != '\n')
                *out += '\n';
            // Every line of the decoded body comes from the body's first.
            for (const char c : decoded)
                if (c == '\n')
                    map->push_back(static_cast<uint32_t>(bodyLine));
            if (decoded.back() != '\n')
                map->push_back(static_cast<uint32_t>(bodyLine));
        }
        decoded.clear();
    };
    while (reader.Next(line)) {
        const std::string_view l = text.substr(line.start, line.end - line.start);
        if (body) {
            if (bodyLine == 0)
                bodyLine = reader.Number();
            const size_t before = decoded.size();
            if (DecodeBase64Line(l, decoded)) {
                // An encoder writes every line of a body as wide as the
                // first, the last no wider. A line after a shorter one, or
                // a wider one, says that the lines were wrapped again (a
                // pager, a text browser): the body is cut where they start.
                if (width == 0)
                    width = l.size();
                if (shortAt != std::string::npos || l.size() > width) {
                    decoded.resize(shortAt != std::string::npos ? shortAt : before);
                    MarkCut(decoded);
                    body = false;
                    flush();
                    continue;
                }
                if (l.size() < width)
                    shortAt = before;
                any = true;
                continue;
            }
            // A body cut inside a line decodes as far as its whole groups
            // go: the text is cut there too, and the parse says so. Where
            // more of the body follows, the line is no cut one's rest but
            // rows of another (a pager's, a reflow's), its groups not those
            // the encoder wrote: nothing of it is decoded.
            const auto alphabet = [](std::string_view s) {
                return std::all_of(s.begin(), s.end(), [](char c) { return Base64Value(static_cast<unsigned char>(c)) >= 0; });
            };
            if (any && l.size() >= 4 && alphabet(l)) {
                LineReader ahead = reader;
                Line next;
                const bool more = ahead.Next(next) && next.end > next.start &&
                                  alphabet(text.substr(next.start, next.end - next.start));
                if (!more)
                    DecodeBase64Line(l.substr(0, l.size() / 4 * 4), decoded);
                if (l.size() % 4 != 0) // more stood after the whole groups
                    MarkCut(decoded);
                body = false;
                flush();
                continue;
            }
            // A body ends at an empty line, a MIME boundary or the text's
            // end. Any other line right after it was part of it, damaged (a
            // reflow joined two of its lines): the body is cut there.
            if (any && !l.empty() && l.substr(0, 2) != "--")
                MarkCut(decoded);
            body = false;
            flush();
        }
        if (header && l.empty()) {
            header = false;
            body = true;
            bodyLine = 0;
            width = 0;
            shortAt = std::string::npos;
        } else if (IsBase64Header(l)) {
            header = true;
        }
        if (out != nullptr) {
            out->append(text.substr(line.start, line.next - line.start));
            if (line.next == line.end)
                *out += '\n';
            map->push_back(static_cast<uint32_t>(reader.Number()));
        }
    }
    flush();
    return any;
}

bool CouldBeBase64(std::string_view text, size_t from)
{
    text.remove_prefix(from);
    // Only a raw mail has the header; search for it before reading lines.
    constexpr std::string_view kUpper = "ransfer-Encoding";
    constexpr std::string_view kLower = "ransfer-encoding";
    if (text.find(kUpper) == std::string_view::npos && text.find(kLower) == std::string_view::npos)
        return false;
    return UndoBase64Bodies(text, nullptr, nullptr);
}

void UndoBase64(std::string_view text, std::string& out, Map& map)
{
    out.clear();
    map.clear();
    UndoBase64Bodies(text, &out, &map);
}

// ---- UTF-16 with a byte order mark
//
// Saved by an editor or copied from a program that writes UTF-16.

bool CouldBeUtf16(std::string_view text, size_t /*from*/)
{
    return text.size() >= 2 && text.size() % 2 == 0 &&
           (StartsWith(text, 0, "\xFF\xFE") || StartsWith(text, 0, "\xFE\xFF"));
}

void AppendUtf8(uint32_t c, std::string& out)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void UndoUtf16(std::string_view text, std::string& out, Map& map)
{
    out.clear();
    map.clear();
    const bool little = text[0] == '\xFF';
    const auto unit = [&](size_t i) {
        const auto a = static_cast<unsigned char>(text[i]);
        const auto b = static_cast<unsigned char>(text[i + 1]);
        return static_cast<uint32_t>(little ? a | b << 8 : a << 8 | b);
    };
    for (size_t i = 2; i + 1 < text.size(); i += 2) {
        uint32_t c = unit(i);
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < text.size()) {
            const uint32_t low = unit(i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        AppendUtf8(c, out);
    }
}

struct UndoStep {
    const char* name;
    // from: where lines other than full lines as UuEncode writes them may
    // start; the tests that look at lines start there.
    bool (*couldHaveWritten)(std::string_view text, size_t from);
    // out receives the text before the step; map, for each of out's lines,
    // the line of text (from 1) that it comes from, or nothing where the
    // lines stay the same.
    void (*undo)(std::string_view text, std::string& out, Map& map);
};

constexpr UndoStep kSteps[] = {
    {"quoted-printable", CouldBeQuotedPrintable, UndoQuotedPrintable},
    {"html", CouldBeHtml, UndoHtml},
    {"interleaved", CouldBeInterleaved, UndoInterleaved},
    {"joined", CouldBeJoined, UndoJoined},
    {"crs-moved", CouldHaveMovedCrs, UndoMovedCrs},
    {"unstuffed", CouldBeStuffed, UndoStuffed},
    {"parted", CouldBeParted, UndoParted},
    {"base64", CouldBeBase64, UndoBase64},
    {"utf-16", CouldBeUtf16, UndoUtf16},
};

std::string_view WithoutByteOrderMarks(std::string_view text)
{
    while (StartsWith(text, 0, "\xEF\xBB\xBF"))
        text.remove_prefix(3);
    return text;
}

// The run of full lines that a block as written starts with holds no
// empty line, no blank, no letter of a header and no base64 line: the
// tests that read lines start at its last line. So a block as written
// costs one sweep of the codec's loop here, not one per step; so does a
// reading whose undo gave such a block back (web mail's blank lines
// dropped, its entities undone).
void FindRun(Reading& reading)
{
    size_t lines = 0;
    const size_t span = UuSpanFullLines(reading.text.data(), reading.text.size(), &lines);
    reading.runEnd = span;
    reading.runLines = lines;
    reading.asWritten = lines == 0 ? 0 : span - UUE_FULL_LINE_CHARS;
    if (lines != 0 && reading.text[span - 2] != '\r')
        reading.asWritten = span - (UUE_FULL_LINE_CHARS - 1); // its line end a lone LF
}

} // namespace

std::vector<Reading> Readings(std::string_view text, bool& complete)
{
    complete = true;
    std::vector<Reading> readings(1);
    readings[0].text = WithoutByteOrderMarks(text);
    FindRun(readings[0]);
    size_t from = 0;
    for (int depth = 0; depth <= kMaxUndoDepth; ++depth) {
        const size_t to = readings.size();
        for (size_t r = from; r < to; ++r) {
            for (const UndoStep& step : kSteps) {
                if (!step.couldHaveWritten(readings[r].text, readings[r].asWritten))
                    continue;
                // One more step could have been undone: not every reading
                // is among these.
                if (depth == kMaxUndoDepth || readings.size() >= kMaxReadings) {
                    complete = false;
                    return readings;
                }
                auto owned = std::make_shared<std::string>();
                Map map;
                step.undo(readings[r].text, *owned, map);
                const std::string_view undone = WithoutByteOrderMarks(*owned);
                if (std::any_of(readings.begin(), readings.end(),
                                [&](const Reading& other) { return other.text == undone; }))
                    continue;
                Reading next;
                next.owned = std::move(owned);
                next.text = undone;
                next.steps = readings[r].steps.empty() ? step.name : readings[r].steps + "," + step.name;
                // Compose: this step's lines map into the reading it undid.
                if (map.empty()) {
                    next.lineMap = readings[r].lineMap;
                } else {
                    next.lineMap.reserve(map.size());
                    for (const uint32_t line : map)
                        next.lineMap.push_back(static_cast<uint32_t>(readings[r].OriginalLine(line)));
                }
                FindRun(next);
                readings.push_back(std::move(next));
            }
        }
        from = to;
    }
    return readings;
}

bool IsCutMark(std::string_view text, size_t start, size_t end)
{
    end = TrimEnd(text.data(), start, end); // blanks that transport put at its end
    return end - start == UUE_MAX_LINE_CHARS + 1 && text[start] == 'M' &&
           text.compare(start + UUE_MAX_LINE_CHARS - 1, 2, " ~") == 0 &&
           text.find_first_not_of('`', start + 1) == start + UUE_MAX_LINE_CHARS - 1;
}

std::string UnescapedLine(std::string_view line, bool printable)
{
    std::string current(line);
    for (int round = 0; round < kMaxUndoDepth; ++round) {
        std::string next;
        for (size_t i = 0; i < current.size();) {
            std::string_view character;
            if (const size_t entity = EntityAt(current, i, &character); entity != 0) {
                next += character;
                i += entity;
            } else if (const int byte = printable ? EscapedByte(current, i) : -1; byte >= 0) {
                next += static_cast<char>(byte);
                i += 3;
            } else {
                next += current[i++];
            }
        }
        if (next == current)
            break;
        current = std::move(next);
    }
    // An entity that a fold broke at the line's start (behind its quote
    // marks) or end: its tail ("x27;", "t;") before the rest, its head ("&",
    // "&#x2") after it. Escaped more than once, the tail of "&amp;" may
    // stand before that of the entity it escaped ("p;#x27;").
    const auto name = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '#'; };
    const size_t from = SkipQuotePrefix(current.data(), 0, current.size());
    for (int round = 0; round < kMaxUndoDepth; ++round) {
        const size_t semicolon = current.find(';', from);
        if (semicolon == std::string::npos || semicolon == from || semicolon - from > 7 ||
            !std::all_of(current.begin() + static_cast<ptrdiff_t>(from), current.begin() + static_cast<ptrdiff_t>(semicolon),
                         name))
            break;
        current.erase(from, semicolon + 1 - from);
        // (A row of nothing but such tails stands for the character that
        // the entity wrote: a piece of one.)
        if (current.size() == from) {
            current += '`';
            break;
        }
    }
    if (const size_t amp = current.rfind('&'); amp != std::string::npos && current.size() - amp <= 7 &&
                                               std::all_of(current.begin() + amp + 1, current.end(), name))
        current.erase(amp);
    return current == line ? std::string() : current;
}

std::vector<std::pair<size_t, size_t>> Base64Bodies(std::string_view text)
{
    std::vector<std::pair<size_t, size_t>> bodies;
    LineReader reader(text);
    Line line;
    bool header = false;
    bool body = false;
    while (reader.Next(line)) {
        const std::string_view l = text.substr(line.start, line.end - line.start);
        const size_t number = reader.Number();
        if (body) {
            if (l.empty() || l.substr(0, 2) == "--") {
                body = false;
            } else {
                if (bodies.back().first == 0)
                    bodies.back().first = number;
                bodies.back().second = number;
                continue;
            }
        }
        if (header && l.empty()) {
            header = false;
            body = true;
            bodies.push_back({0, 0});
        } else if (IsBase64Header(l)) {
            header = true;
        }
    }
    bodies.erase(std::remove_if(bodies.begin(), bodies.end(), [](const auto& b) { return b.first == 0; }), bodies.end());
    return bodies;
}

} // namespace orvane::detail
