// Finding the block: every reading of the text (readings.h) is parsed under
// every shape that its lines allow, each parse strict and without guesses;
// one decision over all of them (Decide) takes the block of the one account
// without damage, and refuses where there is none or two disagree.
//
// A shape is what transport did to the block's lines as a whole: the quote
// marks and indentation before each line (one prefix, the same for all), the
// column at which a client wrapped them, whether a pager marked continued
// rows with "+", and whether the space stands for zero (Python's binascii).
// A block is parsed under one shape from its first line to its last; what
// stands around it is told by the shape too (Classify): a line with another
// prefix, or with characters that no data line holds, parts it.
#include "adapter/block.h"

#include "adapter/lines.h"
#include "adapter/readings.h"
#include "adapter/scan.h"
#include "transform/uucode.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace orvane::detail {

namespace {

// The widest whole data lines of a text (after quote marks): any, and those
// that hold a given place where a browser may break a word inside them,
// after a character or before one. A browser that broke a row at a place
// would have broken there any line too wide for its rows.
struct WholeRows {
    size_t any = 0;
    size_t broken = 0; // the widest row of data characters that is no whole line: as wide as rows go
    size_t after[256] = {};  // by the character a break stands after
    size_t before[256] = {}; // or before
};

struct Shape {
    std::string_view prefix; // before every line of the block
    bool wrapped = false;    // lines broken at one column, each piece but the last that wide
    bool pager = false;      // wrapped, each continued row starting with "+"
    bool spaces = false;     // the space stands for zero, as it does at a line's end
    bool ragged = false;     // wrapped, but at no one column: a text browser's dump breaks
                             // a long word at punctuation where it can,
    size_t column = 0;       // and at this width (its widest row) where it cannot;
    const WholeRows* whole = nullptr; // its column is at least as wide as these, where they hold the place it broke at
    // A pager's rows are at least a terminal's width as it showed them:
    // in a reading that undid escapes, the rows are narrower than that.
    size_t narrowestPager = 0;
};

// The thresholds that decide what stands around a block, all in one place.
struct Boundary {
    // A line with characters that no data line holds is taken for a data
    // line gone wrong, not for text, when it starts with a length character,
    // holds no blank, and its length is within these percent of what that
    // character calls for.
    size_t nearFromPercent;
    size_t nearToPercent;
    // A line too short for its length character, with no block after it,
    // says that a block was cut only when it has at least this many
    // characters: "A." is a sentence, not a line cut short.
    size_t shortestHead;
    // Quote prefixes tried per reading, at most.
    size_t mostPrefixes;
    // The narrowest terminal a pager shows mail in: rows that a pager
    // marked are at least this wide.
    size_t narrowestPager;
    // Of a data line gone wrong, at least this many percent of its
    // characters are still data characters.
    size_t nearDataPercent;
    // Blank lines before a block past which a piece of data still counts
    // as next to it (a Markdown quote, a paragraph of its own).
    size_t mostBlanksAround;
};
constexpr Boundary kBoundary = {50, 200, 4, 32, 40, 50, 16};

enum class Kind {
    Blank,       // nothing, or blanks, or the prefix alone
    QuoteOnly,   // quote marks alone after the prefix: a quoted empty line, or ">" cut off a 30-byte line
    Fence,       // three grave accents: chat's mark around a code block
    Begin,       // "begin 644 name"
    End,         // "end"
    Signature,   // "-- ", the mail signature's separator
    Prose,       // characters that no data line holds
    NearData,    // such characters, in what looks like a data line gone wrong
    OtherPrefix, // data characters behind a prefix other than the shape's
    Data,        // exactly one data line of at least one byte
    Zero,        // a data line of no bytes, as writers put last
    Head,        // a length character and fewer characters than it needs
    Piece,       // data characters only, but no data line and no head
};

struct Info {
    Kind kind = Kind::Prose;
    size_t from = 0; // the content: after the prefix, without trailing blanks
    size_t to = 0;
    int32_t bytes = -1;    // of a Data line
    size_t width = 0;      // the whole line's, without trailing blanks
    bool verbatim = false; // a Data line that is the whole line as it stands
    bool emptyLine = false;
    // Prose or pieces that a reflow (fmt, an editor's paragraph fill) may
    // have joined with a data line: it starts with a data line or the head
    // of one (the block's next line, cut or not), or ends in a whole data
    // line (the block's first).
    bool dataFirst = false;
    bool dataLast = false;
};

bool IsLengthCharacter(char c)
{
    return c >= '!' && c <= 'M';
}

// Where a text browser may break a word: after punctuation, before an
// opening bracket or "<". (Tables: asked of every character of a reading's
// data lines.)
constexpr std::string_view kBreakAfter = "-/.,;:!?";
constexpr std::string_view kBreakBefore = "<([{";
struct BreakTable {
    bool after[256] = {};
    bool before[256] = {};
    constexpr BreakTable()
    {
        for (const char c : kBreakAfter)
            after[static_cast<unsigned char>(c)] = true;
        for (const char c : kBreakBefore)
            before[static_cast<unsigned char>(c)] = true;
    }
};
constexpr BreakTable kBreaks;

bool BreaksAfter(char c)
{
    return kBreaks.after[static_cast<unsigned char>(c)];
}

bool BreaksBefore(char c)
{
    return kBreaks.before[static_cast<unsigned char>(c)];
}

bool HasBlank(const char* s, size_t n)
{
    return std::memchr(s, ' ', n) != nullptr || std::memchr(s, '\t', n) != nullptr;
}

size_t Need(char lengthCharacter)
{
    return static_cast<size_t>(UuLineCharacters(lengthCharacter));
}

// Data in the binascii form: characters 0x20 to 0x60, spaces at the end
// only where the last group holds fill.
int32_t SpacedLineBytes(const char* s, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (static_cast<unsigned char>(s[i]) < 0x20 || static_cast<unsigned char>(s[i]) > 0x60)
            return -1;
    const int32_t bytes = UuLineBytes(s, static_cast<int32_t>(std::min<size_t>(n, INT32_MAX)));
    if (bytes <= 0)
        return bytes;
    size_t run = 0;
    while (run < n && s[n - 1 - run] == ' ')
        ++run;
    const size_t fill = bytes % 3 == 1 ? 2 : bytes % 3 == 2 ? 1 : 0;
    return run > fill ? -1 : bytes;
}

// Whether content that is no data line is about as long as its first
// character, taken for a length character, calls for.
bool IsNear(const char* s, size_t n)
{
    if (n == 0 || !IsLengthCharacter(s[0]) || HasBlank(s, n) || n * 100 < Need(s[0]) * kBoundary.nearFromPercent ||
        n * 100 > Need(s[0]) * kBoundary.nearToPercent)
        return false;
    // What went wrong in a data line is a character here and there; a word
    // of letters ("+sicherer.", a pager's continued row of prose) is text.
    size_t data = 0;
    for (size_t i = 0; i < n; ++i)
        data += IsDataCharacter(static_cast<unsigned char>(s[i])) ? 1 : 0;
    return data * 100 >= n * kBoundary.nearDataPercent;
}

// Whether content that holds letters may still be data characters with
// HTML entities in them, escaped once or more, where a client wrapped the
// escaped block and so split entities: such a line is a piece of a data
// line, not text that parts one. Each run of letters is an entity's name,
// or the part of one before a line end, so it ends in ";" or where a line
// ended (the end, a soft break's "=", a blank where lines were joined,
// with the joined lines' "|" quote marks among the blanks).
bool MayBeEscapedData(const char* s, size_t n)
{
    if (std::memchr(s, '&', n) == nullptr && std::memchr(s, ';', n) == nullptr)
        return false;
    const auto name = [](char c) { return c >= 'a' && c <= 'z'; };
    for (size_t i = 0; i < n;) {
        if (name(s[i])) {
            // An entity's name after its "&" (or after the ";" of the one
            // before, escaped twice), or the tail of one that a line end
            // split off: at the line's start, or ending in ";".
            const bool head = i == 0 || s[i - 1] == '&' || s[i - 1] == ';';
            while (i < n && name(s[i]))
                ++i;
            if (!(head && (i == n || s[i] == ';' || s[i] == '=' || s[i] == ' ')) && !(i < n && s[i] == ';'))
                return false;
            continue;
        }
        if (!IsDataCharacter(static_cast<unsigned char>(s[i])) && s[i] != ' ' && s[i] != '\t' && s[i] != '|')
            return false;
        ++i;
    }
    return true;
}

// Whether content may be pieces of data lines: data characters, with
// blanks between them where something joined lines (fmt, a reflowing
// editor) and the quote marks of the lines it joined, or with entities in
// them where a wrap split an escaped block.
// (A table: asked of every character of most lines, under every shape.)
struct PieceTable {
    bool piece[256] = {};
    constexpr PieceTable()
    {
        for (int c = 0x21; c <= 0x60; ++c)
            piece[c] = true;
        piece[static_cast<unsigned char>(' ')] = piece[static_cast<unsigned char>('\t')] = true;
        piece[static_cast<unsigned char>('|')] = true;
    }
};
constexpr PieceTable kPieces;

bool MayBePieces(const char* s, size_t n)
{
    // (Data characters and spaces, as most such lines hold, at once.)
    const bool joined = AllBetween(s, n, ' ', 0x60) ||
        std::all_of(s, s + n, [](char c) { return kPieces.piece[static_cast<unsigned char>(c)]; });
    return joined || MayBeEscapedData(s, n);
}

bool ByteOrderMarkAt(std::string_view text, size_t i)
{
    return i + 3 <= text.size() && text[i] == '\xEF' && text[i + 1] == '\xBB' && text[i + 2] == '\xBF';
}

// Past what transport puts before a line: quote marks and blanks, and the
// byte order mark of a text that was then put into another and quoted
// again, which stands among them.
size_t SkipLeadIn(std::string_view text, size_t start, size_t end)
{
    for (;;) {
        start = SkipQuotePrefix(text.data(), start, end);
        if (start + 3 > end || !ByteOrderMarkAt(text, start))
            return start;
        start += 3;
    }
}

// Whether prose between from and to starts, or ends, with a word that is a
// data line, or starts with one that is the head of one (of any length: a
// reflow joined what a cut left). A reflow breaks
// lines only at blanks, and data lines hold none.
void MarkJoinedData(std::string_view text, size_t from, size_t to, Info& info)
{
    const char* s = text.data();
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    // Any head: a line cut after two characters, then joined with the
    // signature ("M% -- Bernd"), is one. The signature's own mark is none.
    // A ">" first may be a quote mark or a length character.
    const auto headAt = [&](size_t at) {
        const size_t end = FirstBlank(s, at, to);
        if (end == to || end == at || !IsLengthCharacter(s[at]) || text.substr(at, end - at) == "--")
            return false;
        const size_t n = end - at;
        // Escaped data ("&quot;", perhaps cut inside an entity): how long
        // it was is not told, so it is taken for a head.
        if (!AllData(s + at, n))
            return MayBeEscapedData(s + at, n);
        return UuLineBytes(s + at, static_cast<int32_t>(n)) > 0 || n < Need(s[at]) || IsNear(s + at, n);
    };
    // The ">" right before the first word may be its length character
    // (a 30-byte line's), the quote marks before it a reply's.
    const size_t lead = SkipLeadIn(text, from, to);
    info.dataFirst = headAt(lead) || (lead != from && SkipQuotePrefix(s, from, to) == lead && from + 1 < to &&
                                      !blank(s[from + 1]) && headAt(from)) ||
                     (lead > 0 && s[lead - 1] == '>' && headAt(lead - 1));
    from = lead;
    // The quote marks of the line a reflow joined to this one stand at its
    // end: they belong to the next line.
    while (to > from && (blank(s[to - 1]) || s[to - 1] == '|'))
        --to;
    size_t lastStart = to;
    if (FirstBlank(s, from, to) == to)
        lastStart = from; // one word: no word of its own at the end
    while (lastStart > from && !blank(s[lastStart - 1]))
        --lastStart;
    // The byte order mark of a text put into another, then joined to the
    // line before by a reflow, stands before its first word.
    while (lastStart > from && lastStart + 3 < to && ByteOrderMarkAt(text, lastStart))
        lastStart += 3;
    if (lastStart > from && AllData(s + lastStart, to - lastStart))
        info.dataLast = UuLineBytes(s + lastStart, static_cast<int32_t>(to - lastStart)) > 0;
}

Info ClassifyLine(std::string_view text, Line line, const Shape& shape);

// The mail signature's separator: "-- ", its blank kept. "--" alone may be
// what a cut left of a data line of 13 bytes.
bool IsSignatureMark(std::string_view text, size_t from, size_t trimmed, size_t end)
{
    return text.substr(from, trimmed - from) == "--" && trimmed < end;
}

// What a line is to a block of the given shape.
Info Classify(std::string_view text, Line line, const Shape& shape)
{
    Info info = ClassifyLine(text, line, shape);
    if (info.kind == Kind::Prose || info.kind == Kind::Piece || info.kind == Kind::OtherPrefix)
        MarkJoinedData(text, info.from, info.to, info);
    return info;
}

Info ClassifyLine(std::string_view text, Line line, const Shape& shape)
{
    const char* s = text.data();
    Info info;
    // A byte order mark that stood before a text that was then put into
    // another (a mail's body) starts a line, once or more; quote marks may
    // come before it.
    const size_t lineStart = line.start;
    while (ByteOrderMarkAt(text, line.start) && line.start + 3 <= line.end)
        line.start += 3;
    const bool mark = line.start != lineStart;
    const size_t trimmed = TrimEnd(s, line.start, line.end);
    info.width = trimmed - line.start;
    info.emptyLine = line.end == line.start;
    const std::string_view prefix = shape.prefix;
    if (trimmed == line.start) {
        info.kind = Kind::Blank;
        return info;
    }
    if (line.end - line.start < prefix.size() || text.compare(line.start, prefix.size(), prefix) != 0) {
        const size_t q = SkipLeadIn(text, line.start, trimmed);
        info.from = q;
        info.to = trimmed;
        // The signature's separator stands unquoted below a quoted block.
        info.kind = q == trimmed                                             ? Kind::QuoteOnly
                    : IsSignatureMark(text, q, trimmed, line.end)             ? Kind::Signature
                    : MayBePieces(s + q, trimmed - q) || IsNear(s + q, trimmed - q) ? Kind::OtherPrefix
                                                                              : Kind::Prose;
        return info;
    }
    size_t from = line.start + prefix.size();
    // A byte order mark that stood before the text stands after the quote
    // marks put before its lines.
    while (ByteOrderMarkAt(text, from))
        from += 3;
    info.from = from;
    info.to = trimmed;
    if (from >= trimmed) {
        info.kind = Kind::Blank;
        return info;
    }
    const std::string_view content = text.substr(from, trimmed - from);
    if (SkipQuotePrefix(s, from, trimmed) == trimmed && content.find_first_of(">|") != std::string_view::npos) {
        info.kind = Kind::QuoteOnly;
        return info;
    }
    if (content == "```") {
        info.kind = Kind::Fence;
        return info;
    }
    if (content == "end") {
        info.kind = Kind::End;
        return info;
    }
    if (content.substr(0, 6) == "begin ") {
        info.kind = Kind::Begin;
        return info;
    }
    if (IsSignatureMark(text, from, trimmed, line.end)) {
        info.kind = Kind::Signature;
        return info;
    }
    if (shape.spaces) {
        for (const size_t to : {line.end, trimmed}) {
            const int32_t bytes = SpacedLineBytes(s + from, to - from);
            if (bytes >= 0) {
                info.kind = bytes > 0 ? Kind::Data : Kind::Zero;
                info.to = to;
                info.bytes = bytes;
                return info;
            }
        }
    }
    if (AllData(content.data(), content.size())) {
        const int32_t bytes = UuLineBytes(content.data(), static_cast<int32_t>(std::min<size_t>(content.size(), INT32_MAX)));
        if (bytes >= 0) {
            info.kind = bytes > 0 ? Kind::Data : Kind::Zero;
            info.bytes = bytes;
            // As it stands only where nothing but CRs and LFs end it: the
            // reader takes blanks between CRs for a line's characters.
            // (A loop: find_first_not_of searches the set for each one.)
            size_t ends = line.end;
            while (ends < text.size() && (text[ends] == '\r' || text[ends] == '\n'))
                ++ends;
            info.verbatim = prefix.empty() && trimmed == line.end && !mark && from == line.start && ends >= line.next;
        } else if (IsLengthCharacter(content[0]) && content.size() < Need(content[0])) {
            info.kind = Kind::Head;
        } else {
            info.kind = Kind::Piece;
        }
        return info;
    }
    // Quote marks of a level that this shape does not have, before data
    // characters: a line of another prefix.
    const size_t deeper = SkipLeadIn(text, from, trimmed);
    if (deeper != from && MayBePieces(s + deeper, trimmed - deeper)) {
        info.kind = Kind::OtherPrefix;
        info.from = deeper; // its content, as for a line of another prefix above
        return info;
    }
    info.kind = IsNear(content.data(), content.size())        ? Kind::NearData
                : MayBePieces(content.data(), content.size()) ? Kind::Piece
                                                              : Kind::Prose;
    return info;
}

enum class Joined { Whole, RanOut, Overshoot, Uneven };

// Joins a head and the lines after it to one data line, as a client wraps
// long lines: each piece but the last exactly as wide as the head (the wrap
// column), the last no wider. A piece has the head's prefix (wrapped, then
// quoted), or the outer levels of it (quoted, wrapped, quoted again), or,
// from a pager, "+". On success reader stands after the last piece.
Joined Join(std::string_view text, const Line& line, const Info& head, const Shape& shape, LineReader& reader,
            std::string& joined, LineReader& stop, size_t& fullRows)
{
    fullRows = 0;
    const char* s = text.data();
    const size_t need = Need(s[head.from]);
    const std::string_view prefix = text.substr(line.start, head.from - line.start);
    if (shape.pager && head.width < shape.narrowestPager)
        return Joined::RanOut;
    joined.assign(s + head.from, head.to - head.from);
    size_t row = head.width; // the last row's width
    Line piece;
    while (joined.size() < need) {
        stop = reader; // where the line that ends the join, if any, starts
        if (!reader.Next(piece))
            return Joined::RanOut;
        const size_t trimmed = TrimEnd(s, piece.start, piece.end);
        size_t from = piece.start;
        if (shape.pager) {
            if (trimmed == from || s[from] != '+')
                return Joined::RanOut;
            ++from;
        } else {
            size_t common = 0;
            while (common < prefix.size() && piece.start + common < piece.end &&
                   s[piece.start + common] == prefix[common])
                ++common;
            if (common < prefix.size())
                while (common > 0 && prefix[common - 1] != ' ' && prefix[common - 1] != '\t')
                    --common;
            from += common;
        }
        const size_t n = trimmed > from ? trimmed - from : 0;
        if (n == 0 || !AllData(s + from, n))
            return Joined::RanOut;
        // A "--" may be a signature's mark that lost its blank, after a cut
        // line, also behind quote marks that the block's lines lack: a
        // piece only where it completes the line and the block goes on
        // after it (a signature follows its mark, not more of a block).
        const size_t mark = SkipQuotePrefix(s, from, trimmed);
        if (text.compare(mark, trimmed - mark, "--") == 0) {
            LineReader ahead = reader;
            Line next;
            const bool goesOn = joined.size() + n == need && ahead.Next(next) && [&] {
                const Kind kind = Classify(text, next, shape).kind;
                return kind == Kind::Data || kind == Kind::Head || kind == Kind::Zero;
            }();
            if (!goesOn)
                return Joined::RanOut;
        }
        if (joined.size() + n > need)
            return Joined::Overshoot;
        if (shape.ragged) {
            // Rows of any width, each broken where a browser breaks a word
            // (before or after punctuation, or at its width): only the
            // length character says where the line ends. A break between
            // two letters or digits in a narrower row is damage.
            // A browser fills a row to its width, breaking a word only in
            // the row's second half: a row that a line goes on after is
            // wider than half the widest.
            // And it breaks a line only where the rest does not fit: a row
            // that a line goes on after, with all the rest beside it, is
            // wider than any row that stands whole.
            const auto alnum = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
            // (A break before an opening bracket or "<", or after
            // punctuation, may stand early: html2text breaks at the last
            // place it may, before "(", "[" and "{" too, w3m fills the row
            // first.)
            const bool atPunctuation = BreaksAfter(joined.back()) || BreaksBefore(s[from]);
            // (Where it broke at a place, only a whole line that holds the
            // same place says how wide its rows were: html2text leaves a word
            // whole, however wide, where it finds none of its places.)
            // (A break that stands at two places, after "." and before "(",
            // is either one: the one that says least.)
            // (And no browser's row is wider than its rows go: where the
            // rest would have fit beside a row as wide as the widest broken
            // one, it was not broken there.)
            const size_t wholeRow = std::max(
                shape.whole->broken,
                !atPunctuation ? shape.whole->any
                               : std::min(BreaksAfter(joined.back()) ? shape.whole->after[static_cast<unsigned char>(joined.back())] : SIZE_MAX,
                                          BreaksBefore(s[from]) ? shape.whole->before[static_cast<unsigned char>(s[from])] : SIZE_MAX));
            if ((alnum(joined.back()) && alnum(s[from]) && row != shape.column) ||
                (row * 2 <= shape.column && !atPunctuation) ||
                row + (need - joined.size()) <= wholeRow) {
#ifdef ORVANE_TRACE_LOCATE
                if (std::getenv("ORVANE_TRACE_LOCATE"))
                    std::fprintf(stderr, "  uneven: row %zu rest %zu whole %zu column %zu\n", row, need - joined.size(),
                                 wholeRow, shape.column);
#endif
                return Joined::Uneven;
            }
            joined.append(s + from, n);
            row = trimmed - piece.start;
            continue;
        }
        const size_t width = trimmed - piece.start;
        if (joined.size() + n < need && width < head.width) {
            // Narrower than the column and short of the line: where the
            // line was cut, if nothing follows (what it holds is the cut
            // line's, for telling whether it can be one).
            stop = reader;
            joined.append(s + from, n);
            return Joined::RanOut;
        }
        if (joined.size() + n < need ? width != head.width : width > head.width)
            return Joined::Uneven;
        fullRows += width == head.width ? 1 : 0;
        joined.append(s + from, n);
    }
    return Joined::Whole;
}

// What one parse found.
struct Outcome {
    Problem problem = Problem::NotFound;
    size_t line = 0;      // of the reading, for a problem
    size_t progress = 0;  // data lines taken before it stopped: the most specific refusal went furthest
    size_t firstLine = 0; // of the reading: the block's first and last line
    size_t firstRow = 0;  // the width of the first line's first row
    size_t lastLine = 0;
    int64_t bytes = 0;
    bool verbatim = false; // the lines are text[verbatimStart, verbatimEnd)
    size_t verbatimStart = 0;
    size_t verbatimEnd = 0;
    std::string healed;
    bool sawHead = false;
    size_t cutAt = 0;     // a head with nothing of any data line after it: a line cut short
    bool endsShort = false;   // its last line is shorter than a full one: the block is whole
    size_t fullRows = 0;      // rows at the wrap column, of the lines joined from rows
    size_t zeroBlanks = 0;    // blanks read as zero
    size_t brokeBefore = 0;   // a head before the block whose rows join to no line: more, or uneven
    // Where another block starts after this one, for a parse of its own:
    // the reader as it stood before that block's first line; none: no block.
    std::optional<LineReader> resume;
    bool nextBlock = false; // the parse stopped at another block's first line, after's last line
    // The lines right around the block, nearest first, as many as the
    // decision looks at (kBoundary.mostBlanksAround and one; before it, up
    // to the nearest that is not blank, quote marks alone or a fence).
    std::vector<Line> before;
    std::vector<Line> after;
    std::vector<Line> beforeNext; // the lines before the block after this one, the last ones

    std::string_view Lines(std::string_view text) const
    {
        return verbatim ? text.substr(verbatimStart, verbatimEnd - verbatimStart) : std::string_view(healed);
    }
};

bool IsSeparator(Kind kind)
{
    switch (kind) {
    case Kind::Blank:
    case Kind::QuoteOnly:
    case Kind::Fence:
    case Kind::Begin:
    case Kind::End:
    case Kind::Signature:
    case Kind::Prose:
    case Kind::OtherPrefix:
        return true;
    default:
        return false;
    }
}

// Parses text under one shape. original says that text is the one Decode
// was given, so that a block as it stands can be used where it stands.
// run: the run of full lines as written that text starts with (its end and
// its lines), when known; the parse takes it without sweeping it again.
Outcome Parse(std::string_view text, const Shape& shape, bool original, size_t runEnd = 0, size_t runLines = 0,
              const LineReader* resume = nullptr, const std::vector<Line>& linesBefore = {})
{
    Outcome out;
    // After a block parsed before, as another account: where that parse
    // stopped, with what its reader knows of the text ahead.
    LineReader reader = resume != nullptr ? *resume : LineReader(text);
    Line line;
    enum class State { Before, Inside, After } state = State::Before;
    size_t pieceBefore = 0; // the first piece of a data line since the last separator
    size_t nearBefore = 0;  // the first line gone wrong since then
    size_t headSeen = 0;
    size_t brokenBefore = 0; // a data line gone wrong, with nothing after it
    size_t brokenEnd = 0;    // the line that parted it: it says something of a block right after
    size_t joinedBefore = 0; // prose ending in a whole data line
    size_t reflowedBefore = 0; // pieces starting with a data line, with only empty lines after them
    // The pieces since pieceBefore: nearly as many characters as the first
    // one's length character calls for, and text after them, make a data
    // line gone wrong, not text; a block further on is then not the only
    // one. One line alone must not be longer than a data line (a MIME
    // boundary of "=" is).
    struct {
        size_t need = 0;
        size_t chars = 0;
        size_t lines = 0;
        bool GoneWrong() const
        {
            return need != 0 && chars * 100 >= need * kBoundary.nearFromPercent && (lines > 1 || chars <= need);
        }
    } run;
    Problem deferred = Problem::None; // found before the block, said once it is known
    size_t deferredLine = 0;
    size_t accepted = 0;
    bool lastShort = false;
    bool lastEndsInEquals = false; // its "=" may be a soft break
    size_t unendedZero = 0;        // a grave accent alone after a full last line, and no "end"
    bool closed = false;
    size_t wrapWidth = 0;
    size_t firstWrap = 0;
    size_t widestPlain = 0;
    bool verbatim = original;
    std::string joined;
    const size_t window = kBoundary.mostBlanksAround + 1;
    // The lines before the block, the last ones: only as far as the nearest
    // that is not blank, quote marks alone or a fence, which is as far as
    // the decision looks (OpenSide). (One list per account: a text of many
    // one-line blocks keeps few lines each.)
    // (Room for all of them at once: a text of many one-line blocks makes
    // as many parses.)
    std::vector<Line> recent;
    recent.reserve(std::max(window + 1, linesBefore.size()));
    recent.assign(linesBefore.begin(), linesBefore.end());
    Kind lastKind = Kind::Data; // of the line to remember
    const auto remember = [&](const Line& read) {
        if (lastKind != Kind::Blank && lastKind != Kind::QuoteOnly && lastKind != Kind::Fence)
            recent.clear();
        recent.push_back(read);
        if (recent.size() > window)
            recent.erase(recent.begin());
    };
    size_t number = 0;
    const bool plain = shape.prefix.empty() && !shape.spaces;

    const auto fail = [&](Problem problem, size_t at) {
        out.problem = problem;
        out.line = at;
        out.progress = accepted;
        out.verbatim = verbatim; // the lines taken so far stay, for the decision
        return out;
    };

    // Whether nothing of a block follows the line just read: the text ends,
    // or a line that parts.
    // (Also before a "--" alone: a signature's mark whose blank a reflow
    // or a client trimmed.)
    const auto EndsHere = [&](const LineReader& at) {
        LineReader ahead = at;
        Line next;
        if (!ahead.Next(next))
            return true;
        const Info info = Classify(text, next, shape);
        return IsSeparator(info.kind) || text.substr(info.from, info.to - info.from) == "--";
    };
    // Whether a head is a whole line written with spaces for zero, its
    // trailing ones taken for blanks: not cut.
    const auto WholeWithSpaces = [&](const Line& at, const Info& head) {
        return SpacedLineBytes(text.data() + head.from, at.end - head.from) > 0;
    };
    // Whether what follows is no piece of any data line: the text ends, or
    // an empty line, text, a signature or a begin or end line follows. A
    // head before it is cut, whatever else a reading makes of it.
    const auto EndsForSure = [&](const LineReader& at) {
        LineReader ahead = at;
        Line next;
        if (!ahead.Next(next))
            return true;
        const Info info = Classify(text, next, shape);
        return (info.kind == Kind::Blank && info.emptyLine) || info.kind == Kind::Prose ||
               info.kind == Kind::Signature || info.kind == Kind::Begin || info.kind == Kind::End;
    };

    for (;;) {
        // The bulk of a block as written is full lines, each of which would
        // be classified as such a data line and accepted: take a run of them
        // at once. To a shape with a prefix they are lines of another
        // prefix, which may be pieces of its block.
        if (plain && state == State::Inside && verbatim && !lastShort && reader.Position() == out.verbatimEnd) {
            size_t lines = 0;
            size_t span = 0;
            if (out.verbatimStart == 0 && out.verbatimEnd < runEnd && reader.Number() < runLines) {
                // Inside the run of full lines that the text starts with,
                // each line read so far one of them.
                span = runEnd - out.verbatimEnd;
                lines = runLines - reader.Number();
            } else {
                span = UuSpanFullLines(text.data() + out.verbatimEnd, text.size() - out.verbatimEnd, &lines);
            }
            if (lines != 0) {
                out.verbatimEnd += span;
                accepted += lines;
                out.bytes += static_cast<int64_t>(lines) * UUE_LINE_BYTES;
                widestPlain = std::max<size_t>(widestPlain, UUE_MAX_LINE_CHARS);
                reader.Skip(out.verbatimEnd, lines);
                out.lastLine = reader.Number();
            }
        } else if (plain && state == State::Inside && !verbatim && !lastShort) {
            // The same in a block that is rebuilt (a reading's own text, or
            // a block that stopped standing as written): such lines are
            // copied as they are, each with one LF, as the lines they are
            // would be one by one.
            size_t lines = 0;
            const size_t from = reader.Position();
            const size_t span = UuSpanFullLines(text.data() + from, text.size() - from, &lines);
            if (lines != 0) {
                const size_t next = from + span;
                const size_t at = out.healed.size();
                if (at + span >= (size_t{1} << 20) && out.healed.capacity() < at + (text.size() - from) + 1)
                    Reserve(out.healed, at + (text.size() - from) + 1);
                if (std::memchr(text.data() + from, '\r', span) == nullptr) {
                    out.healed.append(text.data() + from, span);
                } else {
                    for (size_t k = from; k < next; k += text[k + UUE_MAX_LINE_CHARS] == '\r' ? UUE_FULL_LINE_CHARS : UUE_MAX_LINE_CHARS + 1) {
                        out.healed.append(text.data() + k, UUE_MAX_LINE_CHARS);
                        out.healed += '\n';
                    }
                }
                accepted += lines;
                out.bytes += static_cast<int64_t>(lines) * UUE_LINE_BYTES;
                widestPlain = std::max<size_t>(widestPlain, UUE_MAX_LINE_CHARS);
                if (number != 0)
                    remember(line);
                const size_t end = text[next - 2] == '\r' ? next - 2 : next - 1;
                line = Line{end - static_cast<size_t>(UUE_MAX_LINE_CHARS), end, next};
                lastKind = Kind::Data;
                lastEndsInEquals = text[end - 1] == '=';
                reader.Skip(next, lines);
                number = reader.Number();
                out.lastLine = reader.Number();
            }
        } else if (!plain && !shape.spaces && state == State::Inside && !lastShort) {
            // Behind the shape's prefix (a quoted block), line by line: the
            // prefix, then a full line as written, is such a data line, its
            // width the prefix's and the line's. (verbatim is false here:
            // no line with a prefix stands as written.)
            const std::string_view prefix = shape.prefix;
            size_t at = reader.Position();
            size_t lines = 0;
            size_t last = 0;
            size_t lastEnd = 0;
            for (;;) {
                size_t one = 0;
                if (text.size() - at < prefix.size() || text.compare(at, prefix.size(), prefix) != 0)
                    break;
                const size_t start = at + prefix.size();
                const size_t span = UuSpanFullLines(text.data() + start,
                                                    std::min<size_t>(text.size() - start, UUE_FULL_LINE_CHARS), &one);
                if (one != 1)
                    break;
                if (out.healed.size() >= (size_t{1} << 20) &&
                    out.healed.capacity() < out.healed.size() + (text.size() - at) + 1)
                    Reserve(out.healed, out.healed.size() + (text.size() - at) + 1);
                out.healed.append(text.data() + start, UUE_MAX_LINE_CHARS);
                out.healed += '\n';
                last = at;
                lastEnd = start + UUE_MAX_LINE_CHARS;
                at = start + span;
                ++lines;
            }
            if (lines != 0) {
                accepted += lines;
                out.bytes += static_cast<int64_t>(lines) * UUE_LINE_BYTES;
                widestPlain = std::max<size_t>(widestPlain, prefix.size() + UUE_MAX_LINE_CHARS);
                if (number != 0)
                    remember(line);
                line = Line{last, lastEnd, at};
                lastKind = Kind::Data;
                lastEndsInEquals = text[lastEnd - 1] == '=';
                reader.Skip(at, lines);
                number = reader.Number();
                out.lastLine = reader.Number();
            }
        } else if (!shape.prefix.empty() && (state == State::Before || out.after.size() > window + 2)) {
            size_t lines = 0;
            const size_t span = UuSpanFullLines(text.data() + reader.Position(), text.size() - reader.Position(), &lines);
            if (lines != 0) {
                if (state == State::Before && pieceBefore == 0)
                    pieceBefore = reader.Number() + 1;
                // The last of them stands next to what comes after: it is
                // kept with the lines around a block, as one read would be.
                if (number != 0)
                    remember(line);
                const size_t next = reader.Position() + span;
                const size_t end = next >= 2 && text[next - 2] == '\r' ? next - 2 : next - 1;
                line = Line{end - static_cast<size_t>(UUE_MAX_LINE_CHARS), end, next};
                lastKind = Kind::Data;
                reader.Skip(next, lines);
                number = reader.Number();
            }
        }
        if (!shape.spaces && state == State::Before) {
            // Before a block, a line of data characters alone behind quote
            // marks other than the shape's ("> " before the lines of a
            // quoted block, to a shape without them) is a line of another
            // prefix, with no blank in its data and none right before it:
            // nothing that a reflow joined, counted as a piece as each read
            // one by one would be. Such marks are ">" and blanks, ending in
            // one; the data, of three characters at least ("--" is a
            // signature's mark), ends in a LF, CR LF or the text's end.
            const std::string_view prefix = shape.prefix;
            const size_t n = text.size();
            size_t at = reader.Position();
            size_t lines = 0;
            size_t first = 0;
            size_t chars = 0;
            size_t last = 0;
            size_t lastEnd = 0;
            while (at < n) {
                size_t q = at;
                while (q < n && (text[q] == '>' || text[q] == ' '))
                    ++q;
                if (q == at || text[at] != '>' || text[q - 1] != ' ' ||
                    (q - at == prefix.size() && text.compare(at, prefix.size(), prefix) == 0))
                    break;
                const size_t end = DataEnd(text.data(), q, n);
                size_t next = end;
                if (end < n && text[end] == '\n')
                    next = end + 1;
                else if (end + 1 < n && text[end] == '\r' && text[end + 1] == '\n')
                    next = end + 2;
                else if (end < n)
                    break;
                if (end - q < 3)
                    break;
                if (lines++ == 0)
                    first = q;
                chars += end - q;
                last = at;
                lastEnd = end;
                at = next;
            }
            if (lines != 0) {
                reflowedBefore = 0;
                if (pieceBefore == 0) {
                    pieceBefore = reader.Number() + 1;
                    if (nearBefore == 0) {
                        run = {};
                        run.need = IsLengthCharacter(text[first]) ? Need(text[first]) : 0;
                    }
                }
                run.chars += chars;
                run.lines += lines;
                if (number != 0)
                    remember(line);
                line = Line{last, lastEnd, at};
                lastKind = Kind::OtherPrefix;
                reader.Skip(at, lines);
                number = reader.Number();
            }
        }
        if (number != 0)
            remember(line);
        const LineReader atLine = reader;
        if (!reader.Next(line))
            break;
        number = reader.Number();
        const Info info = Classify(text, line, shape);
        lastKind = info.kind; // (a line joined from pieces is data too)
#ifdef ORVANE_TRACE_LOCATE
        if (std::getenv("ORVANE_TRACE_LOCATE") && std::getenv("ORVANE_TRACE_LOCATE")[0] == '2')
            std::fprintf(stderr, "  line %zu kind %d state %d\n", number, static_cast<int>(info.kind), static_cast<int>(state));
#endif
        out.sawHead = out.sawHead || info.kind == Kind::Head;

        std::string_view content;
        int32_t bytes = -1;
        bool wrapped = false;
        Joined join = Joined::RanOut;
        LineReader stop = reader;
        size_t rowsAtColumn = 0;
        if (info.kind == Kind::Data) {
            content = text.substr(info.from, info.to - info.from);
            bytes = info.bytes;
        } else if (info.kind == Kind::Head && shape.wrapped) {
            LineReader ahead = reader;
            join = Join(text, line, info, shape, ahead, joined, stop, rowsAtColumn);
            if (join == Joined::Whole) {
                reader = ahead;
                content = joined;
                bytes = UuLineBytes(joined.data(), static_cast<int32_t>(joined.size()));
                wrapped = true;
            }
        }

        if (state == State::Before && out.brokeBefore == 0 &&
            (join == Joined::Overshoot || join == Joined::Uneven))
            out.brokeBefore = number;
        if (bytes > 0 && state == State::Before) {
            if (brokenBefore != 0 && brokenEnd + 1 == number)
                return fail(Problem::BrokenLine, brokenBefore);
            if (pieceBefore != 0) {
                deferred = Problem::CutAtStart;
                deferredLine = pieceBefore;
            } else if (nearBefore != 0) {
                deferred = Problem::UnseparatedBefore;
                deferredLine = nearBefore;
            } else if (joinedBefore != 0 && joinedBefore + 1 == number) {
                deferred = Problem::UnseparatedBefore;
                deferredLine = joinedBefore;
            } else if (reflowedBefore != 0) {
                deferred = Problem::UnseparatedBefore;
                deferredLine = reflowedBefore;
            }
            state = State::Inside;
            out.firstLine = number;
            out.firstRow = TrimEnd(text.data(), line.start, line.end) - line.start;
            out.before.assign(recent.rbegin(), recent.rend());
        } else if (bytes > 0 && state == State::After) {
            // Another block: this one ends here, and that one is parsed on
            // its own, as another account of the text.
            out.resume = atLine;
            out.nextBlock = true;
            out.after.push_back(line);
            out.beforeNext = std::move(recent); // (the parse ends here)
            break;
        }

        if (state == State::Inside && bytes > 0) {
            if (lastShort)
                return fail(Problem::ShortInside, out.lastLine);
            // One wrap column for the whole block.
            if (wrapped && !shape.ragged) {
                if (wrapWidth == 0) {
                    wrapWidth = info.width;
                    firstWrap = number;
                } else if (info.width != wrapWidth) {
                    return fail(Problem::BrokenLine, number);
                }
            } else if (!wrapped) {
                widestPlain = std::max(widestPlain, info.width);
            }
            const bool first = accepted++ == 0;
            out.fullRows += wrapped ? 1 + rowsAtColumn : 0; // the head's row, and the pieces as wide
            if (verbatim && info.verbatim && !wrapped && (first || line.start == out.verbatimEnd)) {
                if (first)
                    out.verbatimStart = line.start;
                out.verbatimEnd = line.next;
            } else {
                if (verbatim) {
                    // From here on the lines are rebuilt: copy those so far.
                    verbatim = false;
                    out.healed.assign(text.substr(out.verbatimStart, out.verbatimEnd - out.verbatimStart));
                    if (!out.healed.empty() && out.healed.back() != '\n' && out.healed.back() != '\r')
                        out.healed += '\n';
                }
                const size_t at = out.healed.size();
                // A large block is given room for the rest of the text
                // once (no line grows when rebuilt, but for a line end
                // after the last), not moved to fresh memory each time it
                // doubles.
                if (at >= (size_t{1} << 20) && out.healed.capacity() < at + (text.size() - line.start) + 1)
                    Reserve(out.healed, at + (text.size() - line.start) + 1);
                out.healed.append(content);
                // (Searched: most lines hold no blank.)
                for (char* blank = static_cast<char*>(std::memchr(&out.healed[at], ' ', out.healed.size() - at));
                     blank != nullptr;
                     blank = static_cast<char*>(std::memchr(blank + 1, ' ', out.healed.data() + out.healed.size() - blank - 1))) {
                    *blank = '`'; // the same value, and no reader skips it
                    ++out.zeroBlanks;
                }
                out.healed += '\n';
            }
            out.bytes += bytes;
            lastShort = bytes < UUE_LINE_BYTES;
            lastEndsInEquals = !content.empty() && content.back() == '=';
            out.lastLine = reader.Number();
            continue;
        }

        switch (state) {
        case State::Before:
            // Lines of a block that a reflow joined, then parted from the
            // rest by empty lines: the block after them is not all of it.
            if ((info.kind == Kind::Piece || info.kind == Kind::OtherPrefix) && info.dataFirst)
                reflowedBefore = number;
            else if (!(info.kind == Kind::Blank && info.emptyLine))
                reflowedBefore = 0;
            if (info.kind == Kind::Head || info.kind == Kind::Piece || info.kind == Kind::Zero ||
                info.kind == Kind::Fence || info.kind == Kind::OtherPrefix) {
                // Pieces of data lines, behind this prefix or another (a
                // reflow that parted quote marks from their line): a block
                // right after them may lack their part. Three grave accents,
                // chat's mark, may be the last piece of a wrapped line of
                // them, but are no piece on their own.
                if (pieceBefore == 0 && info.kind != Kind::Fence) {
                    pieceBefore = number;
                    if (nearBefore == 0) {
                        run = {};
                        run.need = IsLengthCharacter(text[info.from]) ? Need(text[info.from]) : 0;
                    }
                }
                if (info.kind != Kind::Fence) {
                    run.chars += info.to - info.from;
                    ++run.lines;
                }
                // A head says a line was cut only where it can be the start
                // of a written one.
                const std::string_view head = shape.wrapped && join == Joined::RanOut
                                                  ? std::string_view(joined)
                                                  : text.substr(info.from, info.to - info.from);
                const bool cuttable =
                    info.kind == Kind::Head && UuCouldBeCut(head.data(), static_cast<int32_t>(head.size()));
                if (cuttable && headSeen == 0 && info.to - info.from >= kBoundary.shortestHead)
                    headSeen = number;
                if (cuttable && out.cutAt == 0 && (shape.wrapped ? join == Joined::RanOut : true) &&
                    !WholeWithSpaces(line, info) && EndsForSure(stop))
                    out.cutAt = number;
            } else if (info.kind == Kind::NearData) {
                if (nearBefore == 0)
                    nearBefore = number;
                // Pieces of an escaped line count towards a line gone wrong.
                if (pieceBefore != 0) {
                    run.chars += info.to - info.from;
                    ++run.lines;
                } else if (nearBefore == number) {
                    run = {};
                    run.need = Need(text[info.from]);
                    run.chars = info.to - info.from;
                    run.lines = 1;
                }
            } else if ((info.kind == Kind::Blank && !info.emptyLine) || info.kind == Kind::QuoteOnly) {
                // What a wrap may have made of a data line's last characters
                // parts nothing: blanks alone, a ">" alone.
            } else {
                if (info.kind == Kind::Prose && info.dataLast)
                    joinedBefore = number;
                if ((pieceBefore != 0 || nearBefore != 0) && run.GoneWrong()) {
                    brokenBefore = pieceBefore != 0 ? std::min(pieceBefore, nearBefore == 0 ? pieceBefore : nearBefore)
                                                    : nearBefore;
                    brokenEnd = number;
                }
                pieceBefore = nearBefore = 0;
            }
            break;

        case State::Inside: {
            if (info.kind == Kind::Head) {
                // Stops short, and what follows does not complete it: cut,
                // when nothing of the block follows and what stands could
                // be the start of a written line; broken otherwise.
                if (shape.wrapped && join != Joined::RanOut)
                    return fail(Problem::BrokenLine, number);
                const std::string_view head =
                    shape.wrapped ? std::string_view(joined) : text.substr(info.from, info.to - info.from);
                if (!UuCouldBeCut(head.data(), static_cast<int32_t>(head.size())))
                    return fail(Problem::BrokenLine, number);
                if (!WholeWithSpaces(line, info) && EndsForSure(stop))
                    out.cutAt = number;
                return fail(EndsHere(reader) ? Problem::CutAtEnd : Problem::BrokenLine, number);
            }
            const auto endFollows = [&] {
                LineReader ahead = reader;
                Line next;
                return ahead.Next(next) && Classify(text, next, shape).kind == Kind::End;
            };
            if (lastShort) {
                // The last line is whole, but data characters right after it
                // are no part of it as this shape reads it: the last line,
                // read another way (its ">" a quote mark, its "=" a soft
                // break), may be the head of a longer one.
                // (So do a ">" or a grave accent alone after an "=": the
                // line's last character, or its "&gt;", that a soft break
                // put on a row of its own. A grave accent only where no
                // "end" follows it: GNU uuencode's last line before its
                // grave accent and "end" ends in "=" as often as in
                // anything else.)
                if (info.kind == Kind::Piece || info.kind == Kind::OtherPrefix || info.kind == Kind::NearData ||
                    (lastEndsInEquals &&
                     (info.kind == Kind::QuoteOnly || (info.kind == Kind::Zero && !endFollows())))) {
                    return fail(Problem::BrokenLine, out.lastLine);
                }
            } else {
                // After a full line the block may go on: what stands right
                // after it must part it, not be what is left of its next line.
                if (info.kind == Kind::NearData)
                    return fail(Problem::Foreign, number);
                // A grave accent alone closes a block only before "end", as
                // the writers that put it write it; without, it may be the
                // last piece of a folded line, cut (refused below, where no
                // later line says more of what went wrong).
                if (info.kind == Kind::Zero && !endFollows())
                    unendedZero = number;
                if (info.kind == Kind::Piece)
                    return fail(IsNear(text.data() + info.from, info.to - info.from) ? Problem::BrokenLine : Problem::Unseparated, number);
                if (info.kind == Kind::OtherPrefix || (info.kind == Kind::Prose && info.dataFirst))
                    return fail(Problem::Unseparated, number);
                // A grave accent alone, or quote marks alone, may be what is
                // left of a next line cut after its first character: the
                // grave accent after a ">" that is no quote mark of the
                // block, a ">" right after the block's prefix.
                if (info.kind == Kind::Zero && info.from > line.start && text[info.from - 1] == '>' &&
                    SkipQuotePrefix(text.data(), line.start, info.from) == info.from &&
                    info.from - line.start > shape.prefix.size())
                    return fail(Problem::CutAtEnd, number);
                if (info.kind == Kind::QuoteOnly && line.end - line.start > shape.prefix.size() &&
                    text.compare(line.start, shape.prefix.size(), shape.prefix) == 0 &&
                    text[line.start + shape.prefix.size()] == '>')
                    return fail(Problem::Unseparated, number);
            }
            if (!lastShort && (info.kind == Kind::QuoteOnly || (info.kind == Kind::Blank && !info.emptyLine))) {
                // Quote marks or blanks alone part nothing: what a reflow
                // left of the next line's prefix, say. The block may go on
                // after them.
                LineReader ahead = reader;
                Line next;
                while (ahead.Next(next)) {
                    const Kind kind = Classify(text, next, shape).kind;
                    if (kind == Kind::QuoteOnly || (kind == Kind::Blank && next.end != next.start))
                        continue;
                    if (kind == Kind::Piece || kind == Kind::Head || kind == Kind::OtherPrefix || kind == Kind::NearData)
                        return fail(Problem::Unseparated, ahead.Number());
                    break;
                }
            }
            closed = info.kind == Kind::Zero || info.kind == Kind::End;
            state = State::After;
            out.after.reserve(window + 3);
            out.after.push_back(line);
            break;
        }

        case State::After:
            if (out.after.size() <= window + 2) // past the closing lines too
                out.after.push_back(line);
            // Right after the line that closed the block, a data line gone
            // wrong says that the block may have closed too early: its
            // "closing" line the last piece of a wrapped one. Lines further
            // on are no part of this block's account.
            if ((info.kind == Kind::NearData || info.kind == Kind::Piece || info.kind == Kind::Head) && closed)
                return fail(Problem::BrokenLine, number);
            closed = false;
            break;
        }
    }

    if (state == State::Before)
        return fail(headSeen != 0 ? Problem::CutAtEnd : Problem::NotFound, headSeen);
    if (deferred != Problem::None)
        return fail(deferred, deferredLine);
    if (unendedZero != 0)
        return fail(Problem::Unseparated, unendedZero);
    if (wrapWidth != 0 && widestPlain > wrapWidth)
        return fail(Problem::BrokenLine, firstWrap); // not wrapped at one column
    out.verbatim = verbatim;
    out.problem = Problem::None;
    out.progress = accepted;
    out.endsShort = lastShort;
    return out;
}

// The prefixes that a block's lines may share: for every line of data
// characters behind quote marks or indentation, each start of those. The
// empty prefix comes first.
std::vector<std::string_view> Prefixes(const Reading& reading, bool& spaced)
{
    const std::string_view text = reading.text;
    std::vector<std::string_view> prefixes{std::string_view()};
    spaced = false;
    const char* s = text.data();
    LineReader reader(text);
    reader.Skip(reading.asWritten, 0); // full lines as written have no prefix
    Line line;
    std::string_view taken; // the marks whose starts were all taken last
    for (;;) {
        size_t lines = 0;
        const size_t span = UuSpanFullLines(s + reader.Position(), text.size() - reader.Position(), &lines);
        if (lines != 0)
            reader.Skip(reader.Position() + span, lines);
        if (!reader.Next(line))
            break;
        while (ByteOrderMarkAt(text, line.start) && line.start + 3 <= line.end)
            line.start += 3;
        const size_t trimmed = TrimEnd(s, line.start, line.end);
        const size_t q = SkipQuotePrefix(s, line.start, trimmed);
        if (q == trimmed)
            continue;
        size_t content = q;
        while (ByteOrderMarkAt(text, content))
            content += 3;
        if (!spaced && q == line.start && std::memchr(s + q, ' ', line.end - q) != nullptr &&
            SpacedLineBytes(s + q, line.end - q) >= 0)
            spaced = true;
        // The same marks as the last line whose starts were taken: nothing
        // to add (most lines of a quoted block).
        if (q == line.start || text.substr(line.start, q - line.start) == taken)
            continue;
        if (!AllData(s + content, trimmed - content))
            continue;
        taken = text.substr(line.start, q - line.start);
        for (size_t end = line.start + 1; end <= q; ++end) {
            const std::string_view p = text.substr(line.start, end - line.start);
            if (std::find(prefixes.begin(), prefixes.end(), p) == prefixes.end()) {
                if (prefixes.size() >= kBoundary.mostPrefixes)
                    return prefixes;
                prefixes.push_back(p);
            }
        }
    }
    return prefixes;
}

// The width of the widest line of data characters (after any quote marks):
// where a text browser broke the words it found no other place for. whole
// receives the widest of them that are whole data lines, as WholeRows says.
size_t WidestRow(std::string_view text, WholeRows& whole)
{
    size_t widest = 0;
    whole = WholeRows();
    LineReader reader(text);
    Line line;
    while (reader.Next(line)) {
        const size_t trimmed = TrimEnd(text.data(), line.start, line.end);
        const size_t from = SkipLeadIn(text, line.start, trimmed);
        if (from >= trimmed || !AllData(text.data() + from, trimmed - from))
            continue;
        const size_t width = trimmed - line.start;
        widest = std::max(widest, width);
        if (UuLineBytes(text.data() + from, static_cast<int32_t>(std::min<size_t>(trimmed - from, INT32_MAX))) <= 0) {
            whole.broken = std::max(whole.broken, width);
            continue;
        }
        whole.any = std::max(whole.any, width);
        // A line no wider than every place already holds changes none:
        // most lines of a block, once its first ones were read. (Only data
        // characters stand in these lines.)
        size_t least = width;
        for (const char c : kBreakAfter)
            if (IsDataCharacter(static_cast<unsigned char>(c)))
                least = std::min(least, whole.after[static_cast<unsigned char>(c)]);
        for (const char c : kBreakBefore)
            if (IsDataCharacter(static_cast<unsigned char>(c)))
                least = std::min(least, whole.before[static_cast<unsigned char>(c)]);
        if (least >= width)
            continue;
        for (size_t i = from + 1; i < trimmed; ++i) {
            const auto a = static_cast<unsigned char>(text[i - 1]);
            const auto b = static_cast<unsigned char>(text[i]);
            if (BreaksAfter(text[i - 1]))
                whole.after[a] = std::max(whole.after[a], width);
            if (BreaksBefore(text[i]))
                whole.before[b] = std::max(whole.before[b], width);
        }
    }
    return widest;
}

// The names of the steps a reading undid, in order.
std::vector<std::string_view> Steps(const Reading& reading)
{
    std::vector<std::string_view> steps;
    const std::string_view names = reading.steps;
    for (size_t at = 0; at < names.size();) {
        const size_t end = std::min(names.find(',', at), names.size());
        steps.push_back(names.substr(at, end - at));
        at = end + 1;
    }
    return steps;
}

size_t Depth(const Reading& reading)
{
    return Steps(reading).size();
}

struct Found {
    const Reading* reading;
    Outcome outcome;
    size_t first; // the block's first and last line in the original text
    size_t last;
    Shape shape;
    size_t sequence = 0; // of the parses in the order they were made, those not kept counted too
#ifdef ORVANE_TRACE_LOCATE
    std::string shapeName;
#endif
};

// Which refusal to give when no reading holds a block: the one whose parse
// went furthest, and among those the first in this order.
constexpr Problem kRefusalOrder[] = {
    Problem::ShortInside, Problem::BrokenLine, Problem::Foreign,    Problem::CutAtEnd,          Problem::Unseparated,
    Problem::Several,     Problem::CutAtStart, Problem::UnseparatedBefore, Problem::NotFound,
};

size_t Rank(Problem problem)
{
    return static_cast<size_t>(std::find(std::begin(kRefusalOrder), std::end(kRefusalOrder), problem) -
                               std::begin(kRefusalOrder));
}

bool Better(const Outcome& a, const Outcome& b)
{
    if (a.progress != b.progress)
        return a.progress > b.progress;
    return Rank(a.problem) < Rank(b.problem);
}

// Whether deeper is reading with one more step undone, and that step an
// escape that a mail's whole body undergoes.
bool UndidEscapeAfter(const Reading& deeper, const Reading& reading)
{
    const std::string_view steps = deeper.steps;
    const size_t at = reading.steps.empty() ? 0 : reading.steps.size() + 1;
    if (steps.size() <= at || (at != 0 && (steps.compare(0, reading.steps.size(), reading.steps) != 0 ||
                                           steps[reading.steps.size()] != ',')))
        return false;
    const std::string_view step = steps.substr(at);
    return step == "quoted-printable" || step == "html";
}

// Each line of the original text (from 1) as a reading has it: the
// reading's lines that came from it, with their line ends.
std::vector<std::string_view> ByOriginalLine(const Reading& reading, std::vector<std::string>& joined)
{
    std::vector<std::string_view> lines;
    LineReader reader(reading.text);
    Line line;
    std::vector<std::pair<size_t, std::string_view>> pieces;
    while (reader.Next(line))
        pieces.push_back({reading.OriginalLine(reader.Number()),
                          reading.text.substr(line.start, line.next - line.start)});
    const size_t count = pieces.empty() ? 0 : pieces.back().first;
    lines.resize(count + 1);
    joined.resize(count + 1);
    for (const auto& [original, piece] : pieces) {
        if (original >= lines.size())
            continue;
        if (lines[original].empty()) {
            lines[original] = piece;
        } else {
            joined[original].assign(lines[original]);
            joined[original].append(piece);
            lines[original] = joined[original];
        }
    }
    return lines;
}

// Whether deeper reads some line of the original text that passes the test
// (takes its number, from 1) otherwise than reading does.
template <typename Test>
bool ReadsOtherwise(const Reading& reading, const Reading& deeper, Test test)
{
    std::vector<std::string> keepA;
    std::vector<std::string> keepB;
    const std::vector<std::string_view> a = ByOriginalLine(reading, keepA);
    const std::vector<std::string_view> b = ByOriginalLine(deeper, keepB);
    for (size_t line = 1; line < std::max(a.size(), b.size()); ++line) {
        if (!test(line))
            continue;
        const std::string_view x = line < a.size() ? a[line] : std::string_view();
        const std::string_view y = line < b.size() ? b[line] : std::string_view();
        if (x != y)
            return true;
    }
    return false;
}

// Whether deeper reads some line of the original text outside first..last
// otherwise than reading does.
bool ChangedOutside(const Reading& reading, const Reading& deeper, size_t first, size_t last)
{
    return ReadsOtherwise(reading, deeper, [&](size_t line) { return line < first || line > last; });
}

// Every parse of every reading under every shape its lines allow, each
// with what it found.
struct Parses {
    std::vector<Reading> readings;
    bool complete = true;
    std::deque<Found> all; // (a text of many one-line blocks holds as many: never moved)
    size_t made = 0;       // parses made, also those not kept
    mutable std::vector<Line> lines; // of the text Decode was given, once asked for
    mutable std::optional<std::vector<std::pair<size_t, size_t>>> base64; // its base64 bodies, once asked for
    std::deque<WholeRows> wholeRows; // of the readings, for their ragged shapes
};

// Whether the text Decode was given holds a blank line between its lines a
// and b, which a reading dropped (web mail's blank lines between lines).
bool BlankBetween(const Parses& parses, size_t a, size_t b)
{
    if (b <= a + 1)
        return false;
    const std::string_view text = parses.readings[0].text;
    if (parses.lines.empty()) {
        LineReader reader(text);
        Line line;
        while (reader.Next(line))
            parses.lines.push_back(line);
    }
    for (size_t n = a + 1; n < b && n <= parses.lines.size(); ++n)
        if (TrimEnd(text.data(), parses.lines[n - 1].start, parses.lines[n - 1].end) == parses.lines[n - 1].start)
            return true;
    return false;
}

// Whether lines, the last of them the next block's first, hold only blank
// lines, quote marks alone or fences before it.
bool OnlyPartsBefore(std::string_view text, const std::vector<Line>& lines, const Shape& shape)
{
    return !lines.empty() && std::all_of(lines.begin(), lines.end() - 1, [&](const Line& line) {
        const Kind kind = Classify(text, line, shape).kind;
        return kind == Kind::Blank || kind == Kind::QuoteOnly || kind == Kind::Fence;
    });
}

// Whether a parse found a block that ends in a full line as a writer ends
// it, with only blank lines, quote marks alone or fences between it and
// the next block.
bool FacesNextBlock(std::string_view text, const Outcome& outcome, const Shape& shape)
{
    return outcome.problem == Problem::None && !outcome.endsShort && outcome.nextBlock &&
           OnlyPartsBefore(text, outcome.after, shape);
}

void ParseAll(std::string_view text, Parses& parses)
{
    parses.readings = Readings(text, parses.complete);
    const std::vector<Reading>& readings = parses.readings;
    for (const Reading& reading : readings) {
        const bool original = &reading == &readings[0];
#ifdef ORVANE_TRACE_LOCATE
        if (std::getenv("ORVANE_TRACE_LOCATE") && std::getenv("ORVANE_TRACE_LOCATE")[0] == '3')
            std::fprintf(stderr, "reading [%s]:\n%.*s\n--\n", reading.steps.c_str(), static_cast<int>(reading.text.size()),
                         reading.text.data());
#endif
        bool spaced = false;
        const std::vector<std::string_view> prefixes = Prefixes(reading, spaced);
        std::vector<Shape> shapes;
        size_t widest = 0; // the reading's widest row, for its ragged shapes; found once
        WholeRows& whole = parses.wholeRows.emplace_back(); // and its whole data lines
        for (const std::string_view prefix : prefixes)
            shapes.push_back({prefix, false, false, false});
        if (spaced)
            shapes.push_back({{}, false, false, true});
        for (size_t i = 0; i < shapes.size(); ++i) {
          // Each block of the reading, one after another.
          std::optional<LineReader> resume;
          std::vector<Line> carry;
          bool wrapsAdded = false;
          bool previousFaces = false;
          for (bool more = true; more;) {
            Outcome outcome = !resume ? Parse(reading.text, shapes[i], original, reading.runEnd, reading.runLines)
                                      : Parse(reading.text, shapes[i], original, 0, 0, &*resume, carry);
            resume = std::move(outcome.resume);
            more = resume.has_value();
            // What stands before the next block: this one's last lines, or
            // those between.
            carry = std::move(outcome.beforeNext);
            // Lines too short for their length character: a client may have
            // wrapped them, or a pager marked where it did.
            if (outcome.sawHead && !shapes[i].wrapped && !shapes[i].spaces && !wrapsAdded) {
                wrapsAdded = true;
                shapes.push_back({shapes[i].prefix, true, false, false});
                if (widest == 0)
                    widest = WidestRow(reading.text, whole);
                shapes.push_back({shapes[i].prefix, true, false, false, true, widest, &whole});
                if (reading.text.find("\n+") != std::string_view::npos) {
                    shapes.push_back({shapes[i].prefix, true, true, false});
                    shapes.back().narrowestPager = reading.steps.empty() ? kBoundary.narrowestPager : 0;
                }
            }
            const size_t sequence = parses.made++;
            // A block that ends in a full line with only blank lines before
            // the next block, after one that does the same: a data line
            // stands next to it on both sides, so no decision takes it or
            // pairs it with a neighbour (a text of one-line blocks, web
            // mail's blank lines read as they stand, makes one per line).
            const bool faces = FacesNextBlock(reading.text, outcome, shapes[i]);
            const bool between = previousFaces && faces;
            previousFaces = faces;
            if (between)
                continue;
            const size_t first = reading.OriginalLine(outcome.firstLine);
            const size_t last = reading.OriginalLine(outcome.lastLine);
            parses.all.push_back({&reading, std::move(outcome), first, last, shapes[i], sequence});
#ifdef ORVANE_TRACE_LOCATE
            const Shape& sh = shapes[i];
            parses.all.back().shapeName = " prefix '" + std::string(sh.prefix) + "'" + (sh.wrapped ? " wrapped" : "") +
                                      (sh.pager ? " pager" : "") + (sh.spaces ? " spaces" : "") +
                                      (sh.ragged ? " ragged" : "");
#endif
          }
        }
    }
}


// Whether a block ends as a uuencoder ends it: in UuEncode's fill, or in the
// zero fill of GNU uuencode and Python's binascii. A line cut where its
// length happened to fit ends in what stood there instead, 31 times in 32
// (2,047 in 2,048 where the line's last group held two bytes).
bool EndsAsAWriterEnds(const Found& parse)
{
    const std::string_view lines = parse.outcome.Lines(parse.reading->text);
    size_t end = lines.size();
    while (end > 0 && (lines[end - 1] == '\r' || lines[end - 1] == '\n'))
        --end;
    size_t start = end;
    while (start > 0 && lines[start - 1] != '\r' && lines[start - 1] != '\n')
        --start;
    const char* line = lines.data() + start;
    const auto length = static_cast<int32_t>(end - start);
    return UuFilledAsWritten(line, length) || UuFilledWithZero(line, length);
}

// Whether prose ends in words of data characters, together no shorter than
// a head that says a line was cut (or than shortest): right before a block,
// what a reflow or a joined line left of its first line, parted from it.
bool EndsInDataWord(std::string_view text, const Info& info, size_t shortest = kBoundary.shortestHead)
{
    size_t start = info.to;
    size_t characters = 0;
    for (;;) {
        size_t word = start;
        while (word > info.from && text[word - 1] != ' ' && text[word - 1] != '\t')
            --word;
        // (A byte order mark before a word, as in MarkJoinedData.)
        const size_t marked = word;
        while (word + 3 < start && ByteOrderMarkAt(text, word))
            word += 3;
        if (marked == info.from || !AllData(text.data() + word, start - word))
            break;
        characters += start - word;
        start = marked;
        while (start > info.from && (text[start - 1] == ' ' || text[start - 1] == '\t'))
            --start;
    }
    return characters >= shortest;
}

// Whether two blocks' lines are the same characters, whatever ends their
// lines, the space and the grave accent being the same value. Compares in
// place: a block as written may be most of a large text.
bool SameLines(std::string_view a, std::string_view b)
{
    // The same bytes, as most accounts of one block give (a whole block
    // compared byte by byte would cost as much as parsing it again).
    if (a.size() == b.size() && (a.data() == b.data() || std::memcmp(a.data(), b.data(), a.size()) == 0))
        return true;
    size_t i = 0;
    size_t j = 0;
    const auto skipEnds = [](std::string_view s, size_t& k, bool atStart) {
        const size_t from = k;
        while (k < s.size() && (s[k] == '\r' || s[k] == '\n'))
            ++k;
        return atStart || k != from || k == s.size();
    };
    for (;;) {
        const bool endA = i == a.size() || a[i] == '\r' || a[i] == '\n';
        const bool endB = j == b.size() || b[j] == '\r' || b[j] == '\n';
        if (endA != endB)
            return false;
        if (endA) {
            skipEnds(a, i, false);
            skipEnds(b, j, false);
            if (i == a.size() || j == b.size())
                return i == a.size() && j == b.size();
            continue;
        }
        const char x = a[i] == ' ' ? '`' : a[i];
        const char y = b[j] == ' ' ? '`' : b[j];
        if (x != y)
            return false;
        ++i;
        ++j;
    }
}

// Line number (from 1) of a reading's text, without its line end; empty
// past its last line.
std::string_view LineOf(const Reading& reading, size_t number)
{
    LineReader reader(reading.text);
    Line line;
    while (reader.Next(line))
        if (reader.Number() == number)
            return reading.text.substr(line.start, line.end - line.start);
    return {};
}

// Whether the parse's block is one line of 30 bytes, whose length character
// is ">", and the nearest line before or after it that is not blank starts
// with the block's prefix and a ">": that ">" may be the quote mark of the
// text around it.
bool LengthMarkQuotedAround(const Found& parse)
{
    if (parse.outcome.progress != 1 || parse.outcome.bytes != 30)
        return false;
    std::string marked(parse.shape.prefix);
    marked += '>';
    const std::string_view text = parse.reading->text;
    const auto quoted = [&](const std::vector<Line>& lines) {
        for (const Line& line : lines) {
            const size_t trimmed = TrimEnd(text.data(), line.start, line.end);
            if (trimmed != line.start)
                return text.substr(line.start, trimmed - line.start).substr(0, marked.size()) == marked;
        }
        return false;
    };
    return quoted(parse.outcome.before) || quoted(parse.outcome.after);
}

// Whether a shape is an exact account of the parse's block: what it says
// transport did is seen more than once. A wrap whose column one row alone
// shows is none (any row followed by a piece is such a wrap, one of a cut
// line too), nor are rows of any width (a text browser's): browsers break
// words in many ways.
// Nor is a blank for zero that one blank alone shows (a reflow's blank
// before a signature's "--" it joined to a cut line).
// Nor is a quote mark ">" right before the data of a block of one line: the
// one row that shows it may be a 30-byte line's start, its ">" the length
// character, cut where the rest happened to make a whole line.
bool Exact(const Found& parse)
{
    const std::string_view prefix = parse.shape.prefix;
    const bool bareMarkOnce =
        !prefix.empty() && prefix.back() == '>' && parse.outcome.progress == 1;
    return !parse.shape.ragged && (!parse.shape.wrapped || parse.outcome.fullRows > 1) && !bareMarkOnce &&
           (!parse.shape.spaces || parse.outcome.zeroBlanks > 1) && !LengthMarkQuotedAround(parse);
}

// Whether the row after the given one, or that row itself, inside the
// parse's block after its first row, starts with "+": a pager's mark that
// the parse took for data, where a pager's account stopped right before it
// or found the row cut after its mark.
bool TookPlusAfter(const Found& parse, size_t row)
{
    if (row < parse.outcome.firstLine || row > parse.outcome.lastLine)
        return false;
    LineReader reader(parse.reading->text);
    Line line;
    while (reader.Next(line)) {
        const size_t number = reader.Number();
        if (number > row + 1 || number > parse.outcome.lastLine)
            break;
        if (number > parse.outcome.firstLine && number >= row && line.start < line.end &&
            parse.reading->text[line.start] == '+')
            return true;
    }
    return false;
}


// Whether some line of the reading that comes from the original text's
// line (without its line end) passes the test.
template <typename Test>
bool AnyLineFrom(const Reading& reading, size_t original, Test test)
{
    LineReader reader(reading.text);
    Line line;
    while (reader.Next(line))
        if (reading.OriginalLine(reader.Number()) == original && test(line))
            return true;
    return false;
}

// Whether a line of the reading that comes from the original text's line
// is content, or starts with it where start is true.
bool StandsIn(const Reading& reading, size_t original, std::string_view content, bool start)
{
    return AnyLineFrom(reading, original, [&](const Line& line) {
        const std::string_view there = reading.text.substr(line.start, line.end - line.start);
        return start ? there.substr(0, content.size()) == content : there == content;
    });
}

// The first line (from 1) of the reading that comes from the original
// text's line; 0 where none does.
size_t FirstLineOf(const Reading& reading, size_t original)
{
    if (reading.lineMap.empty())
        return original;
    for (size_t i = 0; i < reading.lineMap.size(); ++i)
        if (reading.lineMap[i] == original)
            return i + 1;
    return 0;
}

// Whether a line of the reading that comes from the original text's line
// is a whole data line behind its quote marks.
bool HoldsWholeLine(const Reading& reading, size_t original)
{
    const std::string_view text = reading.text;
    return AnyLineFrom(reading, original, [&](const Line& line) {
        const size_t end = TrimEnd(text.data(), line.start, line.end);
        const size_t from = SkipLeadIn(text, line.start, end);
        const auto whole = [&](size_t at) {
            return at < end &&
                   UuLineBytes(text.data() + at, static_cast<int32_t>(std::min<size_t>(end - at, INT32_MAX))) >= 0;
        };
        // (A ">" before the data may be a 30-byte line's length character.)
        return whole(from) || (from > line.start && text[from - 1] == '>' && whole(from - 1));
    });
}

// Whether another account found the block cut in this parse's lines: a
// reading with more steps undone that holds no block under any shape (one
// with fewer sees what transport did as damage, and one that holds a block
// says nothing with the shapes that cannot read it), or the same reading
// under a pager's marks where this parse took a "+" for data. A block that
// such a reading finds broken inside is that reading's own error ("=3D" in
// a data line read as quoted-printable).
bool DamagedElsewhere(const Parses& parses, const Found& parse)
{
    const auto holds = [&](const Reading* reading) {
        return std::any_of(parses.all.begin(), parses.all.end(), [&](const Found& p) {
            return p.reading == reading && p.outcome.problem == Problem::None;
        });
    };
    for (const Found& other : parses.all) {
        if (other.outcome.problem == Problem::None)
            continue;
        // The same reading under the prefix without the block's last ">",
        // which finds the line behind it cut, or a piece before more data:
        // that ">" was its length character.
        const std::string_view prefix = parse.shape.prefix;
        if (other.reading == parse.reading && !prefix.empty() && prefix.back() == '>' &&
            other.shape.prefix == prefix.substr(0, prefix.size() - 1) &&
            (other.outcome.problem == Problem::CutAtEnd || other.outcome.problem == Problem::CutAtStart) &&
            (other.reading->OriginalLine(other.outcome.line) == parse.first ||
             (other.outcome.cutAt != 0 && other.reading->OriginalLine(other.outcome.cutAt) == parse.first)))
            return true;
        // And the other way round: a one-line block of 30 bytes, its length
        // character ">", where a line right next to it is quoted with that
        // ">", and the same reading under the prefix with it finds the line
        // behind it cut: that ">" was a quote mark.
        const std::string_view longer = other.shape.prefix;
        if (other.reading == parse.reading && LengthMarkQuotedAround(parse) && longer.size() == prefix.size() + 1 &&
            longer.back() == '>' && longer.substr(0, prefix.size()) == prefix &&
            (other.outcome.problem == Problem::CutAtEnd || other.outcome.problem == Problem::CutAtStart) &&
            other.reading->OriginalLine(other.outcome.cutAt != 0 ? other.outcome.cutAt : other.outcome.line) ==
                parse.first)
            return true;
        // A block that ends cut, or a line cut short with nothing of a
        // data line after it (a head followed by more data says nothing).
        const Outcome& outcome = other.outcome;
        // (A pager's account of the same reading that finds a one-line
        // block's line cut counts too: the pager clause below asks for the
        // "+". Of a longer block, a pager's account that stops at its first
        // line says nothing of a "+" further on.)
        const bool pagerOfThis = other.reading == parse.reading && other.shape.pager && !parse.shape.pager &&
                                 parse.outcome.progress == 1;
        if (outcome.cutAt == 0 &&
            !(outcome.problem == Problem::CutAtEnd && (outcome.progress != 0 || pagerOfThis)))
            continue;
        // A reading with fewer steps undone that reads this block's lines
        // from the first, under a shape that shows itself, and finds the
        // last one cut as both readings have it: this parse's wrap joined a
        // line that an escape it undid had shortened ("=3D" of the data)
        // with what the cut left.
        if (other.reading != parse.reading && Depth(*other.reading) < Depth(*parse.reading)) {
            const size_t cutLine = outcome.cutAt != 0 ? outcome.cutAt : outcome.line;
            const size_t at = other.reading->OriginalLine(cutLine);
            if (!holds(other.reading) && outcome.progress != 0 && other.first == parse.first && at == parse.last &&
                Exact(other) && StandsIn(*parse.reading, at, LineOf(*other.reading, cutLine), false))
                return true;
            continue;
        }
        if (other.reading == parse.reading
                ? !(other.shape.pager && !parse.shape.pager &&
                    TookPlusAfter(parse, outcome.cutAt != 0 ? outcome.cutAt : outcome.line))
                : Depth(*other.reading) <= Depth(*parse.reading) || holds(other.reading))
            continue;
        // Only an account that read the block's lines to the damage
        // explains it otherwise: from its first line, or from a later one
        // with the damage after it, or one that finds that first line
        // itself cut short. One that went wrong before says nothing of it.
        const size_t at = other.reading->OriginalLine(outcome.cutAt != 0 ? outcome.cutAt : outcome.line);
        const size_t from = outcome.progress != 0 ? other.first : at;
        // (From a later line only under a shape that shows itself, a wrap
        // that one row alone shows reads some whole line in most rows, and
        // cut where this block ends: damage before more of its lines is the
        // other reading's own error, "=3D" of the data read as an escape.)
        // And only where the line it finds cut starts in it as in this
        // parse's reading (its undo took away no more than the cut's end,
        // an "=3" that a cut left), or is no whole data line there either:
        // a whole line that an escape it undid made shorter is its error.
        const size_t cutLine = outcome.cutAt != 0 ? outcome.cutAt : outcome.line;
        const auto cutHereToo = [&] {
            return StandsIn(*parse.reading, at, LineOf(*other.reading, cutLine), true) ||
                   !HoldsWholeLine(*parse.reading, at);
        };
        // (Nor where that reading, read from this block's first line,
        // broke before the line it read from, and its undo changed a line
        // from there to that line: its own error, "=3D" of the data read as
        // an escape that shortened a row, is why it could not read on, and
        // why it read a whole line there.)
        // (Or passed over rows there that join to no line.)
        const auto ownErrorBefore = [&] {
            const auto changedFrom = [&](size_t broke) {
                return ReadsOtherwise(*parse.reading, *other.reading,
                                      [&](size_t line) { return line >= broke && line <= from; });
            };
            return std::any_of(parses.all.begin(), parses.all.end(), [&](const Found& p) {
                if (p.reading != other.reading)
                    return false;
                const size_t broke = p.reading->OriginalLine(p.outcome.line);
                const size_t passed = p.reading->OriginalLine(p.outcome.brokeBefore);
                return (p.first == parse.first &&
                        (p.outcome.problem == Problem::ShortInside || p.outcome.problem == Problem::BrokenLine) &&
                        broke < from && changedFrom(broke)) ||
                       (p.outcome.brokeBefore != 0 && passed >= parse.first && passed < from && changedFrom(passed));
            });
        };
        const bool readFromLater = outcome.progress != 0 && from > parse.first && at >= from && at == parse.last &&
                                   Exact(other) && cutHereToo() && !ownErrorBefore();
        // (The first line found cut must be where that line starts in the
        // deeper reading: a piece that its own undo split off it, "=20" of
        // the data read as a blank that a reflow joined at, is no cut.)
        // (Nor where this parse joined that row with the next one and the
        // row holds an escape of a blank or a line end that the deeper
        // reading undid: a fold's row that holds "=0D" or "=20" by chance,
        // read as a CR or a blank that parts the row, is that reading's own
        // error.)
        const auto escapeInJoinedRow = [&] {
            return parse.shape.wrapped && at < parse.last && AnyLineFrom(*parse.reading, at, [&](const Line& line) {
                       const std::string_view row = parse.reading->text.substr(line.start, line.end - line.start);
                       for (const std::string_view escape : {"=20", "=09", "=0D", "=0A"})
                           if (row.find(escape) != std::string_view::npos)
                               return true;
                       return false;
                   });
        };
        const bool firstCut = at == parse.first && FirstLineOf(*other.reading, at) == cutLine && cutHereToo() &&
                              !escapeInJoinedRow();
        // (So such an account of a one-line block read from its line.)
        const bool fromFirst = outcome.progress != 0 ? other.first == parse.first
                                                     : pagerOfThis && outcome.problem == Problem::CutAtEnd &&
                                                           other.reading->OriginalLine(outcome.line) == parse.first;
        if (at <= parse.last && (fromFirst || firstCut || readFromLater)) {
#ifdef ORVANE_TRACE_LOCATE
            if (std::getenv("ORVANE_TRACE_LOCATE"))
                std::fprintf(stderr, "  damaged in [%s]%s (problem %d, progress %zu, first line %zu, line %zu, cut %zu; block %zu-%zu) at %zu: from first %d, first cut %d, from later %d\n",
                             other.reading->steps.c_str(), other.shapeName.c_str(), static_cast<int>(outcome.problem),
                             outcome.progress, outcome.firstLine, outcome.line, outcome.cutAt, parse.first, parse.last, at, fromFirst, firstCut, readFromLater);
#endif
            return true;
        }
    }
    return false;
}

// Whether the text around the parse's block shows an escape that its
// reading did not undo: a reading one escape deeper (quoted-printable, HTML
// entities) reads lines outside the block otherwise (a signature's "=0D",
// an "&amp;" in the greeting). A mail's body is escaped whole, the block
// with it, so this account reads the same mail as escaped around the block
// and not in it.
// So does a line of the block that ends in "=0D": a CR that an encoder
// escaped at a line's end, where no data line has one but by chance.
bool EscapedAround(const Parses& parses, const Found& parse)
{
    // (The block's lines as this parse has them: where it joined rows, an
    // "=0D" at a row's end is data inside a line, as likely as anywhere.)
    const auto endsInEscapedCr = [&] {
        const std::string_view text = parse.outcome.Lines(parse.reading->text);
        LineReader reader(text);
        Line line;
        while (reader.Next(line)) {
            const size_t end = TrimEnd(text.data(), line.start, line.end);
            if (end - line.start >= 3 && text.compare(end - 3, 3, "=0D") == 0)
                return true;
        }
        return false;
    };
    for (const Reading& deeper : parses.readings) {
        if (!UndidEscapeAfter(deeper, *parse.reading))
            continue;
        if (ChangedOutside(*parse.reading, deeper, parse.first, parse.last))
            return true;
        const std::string_view steps = deeper.steps;
        if (steps.size() >= 16 && steps.substr(steps.size() - 16) == "quoted-printable" && endsInEscapedCr())
            return true;
    }
    return false;
}

// What stands next to an account's block in its reading: whether the
// nearest lines before its first line, or after its last one (past a
// closing zero line and "end"), may be a piece of a data line that the
// account could not place (OpenSide says which). Only the neighbours count:
// a line far from the block is no piece of it, whatever it holds.
struct Neighbours {
    bool openBefore = false;
    bool openAfter = false;
    bool facesNext = false; // the nearest line after it is the next block's first
};

// A control character (a form feed too) in what stands right next to a
// block: what undoing an escape once too often made of data ("=3D0C" read
// twice), not text.
bool HoldsControl(std::string_view text, const Line& line)
{
    for (size_t i = line.start; i < line.end; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F)
            return true;
    }
    return false;
}

bool MayContinue(std::string_view text, const Line& line, const Info& info, const Shape& shape, bool after)
{
    switch (info.kind) {
    case Kind::Data:
    case Kind::Zero:
    case Kind::Head:
    case Kind::Piece:
    case Kind::NearData:
        return true;
    case Kind::OtherPrefix:
        // A MIME boundary may be all data characters ("--==...==").
        return !IsBoundaryLine(text, line.start, line.end);
    case Kind::Prose:
        return HoldsControl(text, line) || (after ? info.dataFirst : info.dataLast);
    case Kind::QuoteOnly: {
        // The shape's prefix and a lone ">": a 30-byte line's length
        // character, the rest of the line cut. A quote mark alone without
        // the prefix's blank is a quoted empty line.
        const std::string_view content = text.substr(line.start, TrimEnd(text.data(), line.start, line.end) - line.start);
        return after && content.size() == shape.prefix.size() + 1 && content.substr(0, shape.prefix.size()) == shape.prefix &&
               content.back() == '>';
    }
    default:
        return false;
    }
}

// Data characters that no account placed: a data line, a head, a piece,
// also behind other quote marks.
bool IsPieceLike(std::string_view text, const Line& line, const Info& info)
{
    // (A MIME boundary may be all data characters: "--==...==".)
    return (info.kind == Kind::Data || info.kind == Kind::Zero || info.kind == Kind::Head || info.kind == Kind::Piece ||
            info.kind == Kind::NearData || info.kind == Kind::OtherPrefix) &&
           !IsBoundaryLine(text, line.start, line.end);
}

// MayContinue, also for what a deeper reading makes of the line: a line
// that some step could turn into data next to the block may be a piece of
// it, whatever this account's reading makes of it.
bool MayContinueEscaped(std::string_view text, const Line& line, const Info& info, const Shape& shape, bool after)
{
    if (MayContinue(text, line, info, shape, after))
        return true;
    if ((info.kind != Kind::Prose && info.kind != Kind::OtherPrefix && info.kind != Kind::NearData) ||
        IsHeaderOrBoundary(text, line.start, line.end))
        return false;
    // (As quoted-printable and entities, or as entities alone.)
    for (const bool printable : {true, false}) {
        const std::string unescaped = UnescapedLine(text.substr(line.start, line.end - line.start), printable);
        const Line whole{0, unescaped.size(), unescaped.size()};
        if (!unescaped.empty() && MayContinue(unescaped, whole, Classify(unescaped, whole, shape), shape, after))
            return true;
    }
    return false;
}

// One side of a block, its lines from the block outward: whether the
// nearest line that is not blank, nor quote marks alone (what a reflow left
// of a line's prefix parts nothing), nor a fence, may be a piece of the block. Past an
// empty line only data characters count (a writer that parts a block's
// lines with empty lines: a Markdown quote, a paragraph of its own), and so
// does the mark of a cut that the reading found; right next to it prose
// that a reflow joined to a data line at that end does too.
// After a block that ends in a short line, which nothing of it follows,
// only data past an empty line counts (the block may be another one's
// start, read another way).
bool OpenSide(std::string_view text, const std::vector<Line>& lines, const Shape& shape, bool after, bool complete,
              bool parted, size_t row = 0)
{
    bool empty = parted; // (the reading dropped an empty line there)
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        const Info info = Classify(text, line, shape);
        if (i == 0 && info.kind == Kind::QuoteOnly && MayContinue(text, line, info, shape, after))
            return true;
        if (info.kind == Kind::Blank || info.kind == Kind::QuoteOnly) {
            empty = empty || info.emptyLine;
            continue;
        }
        // Chat's fence parts what stands beyond it only where that parts
        // too: three grave accents are also the last piece of a wrapped
        // line of them.
        if (info.kind == Kind::Fence)
            continue;
        // (A control character is what undoing an escape once too often
        // makes of data, "=3D0C" read twice: data, wherever it stands.)
        if (IsCutMark(text, line.start, line.end) || HoldsControl(text, line))
            return true;
        if (complete && !empty)
            return false;
        // Prose that a reflow joined with what a cut left of a data line
        // (webmail's empty lines between them, or none); before the block,
        // also a row as wide as its first that ends in data characters: a
        // fold's, whose last word the block's first row goes on.
        if (!complete && info.kind == Kind::Prose &&
            (after ? info.dataFirst
                   : info.dataLast || EndsInDataWord(text, info) ||
                         (!empty && row != 0 && TrimEnd(text.data(), line.start, line.end) - line.start == row &&
                          EndsInDataWord(text, info, 1))))
            return true;
        if (!empty)
            return MayContinueEscaped(text, line, info, shape, after);
        // Past an empty line, data characters; after a whole block only a
        // data line, or enough of them for a head that says a line was cut
        // ("- --", a dash-escaped signature's mark, says nothing there).
        size_t characters = 0;
        for (size_t k = info.from; k < info.to; ++k)
            characters += text[k] != ' ' && text[k] != '\t' ? 1 : 0;
        if (IsBoundaryLine(text, line.start, line.end))
            return false;
        // (A pager's "+" before data characters marks a row that goes on a
        // line: a piece, however short, also "+" alone, a row cut right after
        // its mark or a fold's last row.)
        const bool pagerRow = info.to > info.from && text[info.from] == '+' &&
                              AllData(text.data() + info.from + 1, info.to - info.from - 1);
        if (complete && characters < kBoundary.shortestHead && info.kind != Kind::Zero && info.kind != Kind::Data &&
            !pagerRow)
            continue; // says nothing, and parts nothing
        if (pagerRow)
            return true;
        if (IsPieceLike(text, line, info))
            return true;
        if (IsHeaderOrBoundary(text, line.start, line.end))
            return false; // its "=" are a header's own
        for (const bool printable : {true, false}) {
            const std::string unescaped = UnescapedLine(text.substr(line.start, line.end - line.start), printable);
            const Line whole{0, unescaped.size(), unescaped.size()};
            if (!unescaped.empty() && IsPieceLike(unescaped, whole, Classify(unescaped, whole, shape)))
                return true;
        }
        return false;
    }
    return false;
}

Neighbours NeighboursOf(const Parses& parses, const Found& parse)
{
    Neighbours found;
    const Outcome& outcome = parse.outcome;
    const std::string_view text = parse.reading->text;
    const Reading& reading = *parse.reading;
    // Where the reading dropped blank lines that stood next to the block,
    // what follows them stood past an empty line.
    const bool partedBefore = outcome.firstLine > 1 &&
                              BlankBetween(parses, reading.OriginalLine(outcome.firstLine - 1), parse.first);
    const bool partedAfter = BlankBetween(parses, parse.last, reading.OriginalLine(outcome.lastLine + 1));
    // Where a reading one escape deeper reads the block's own lines
    // otherwise, its escapes may be the block's ("=3D" of the data read as
    // three characters, the line whole by chance): then it is asked as a
    // block that may go on, and a grave accent closes it only before "end",
    // as the writers that put it write it.
    const bool escaped = outcome.endsShort && std::any_of(parses.readings.begin(), parses.readings.end(), [&](const Reading& deeper) {
        return UndidEscapeAfter(deeper, reading) &&
               ReadsOtherwise(reading, deeper, [&](size_t line) { return line >= parse.first && line <= parse.last; });
    });
    // Past the closing lines right after it (a zero line, "end").
    std::vector<Line> after;
    bool closing = !partedAfter;
    for (size_t i = 0; i < outcome.after.size(); ++i) {
        const Line& line = outcome.after[i];
        if (closing) {
            const Kind kind = Classify(text, line, parse.shape).kind;
            if (kind == Kind::End ||
                (kind == Kind::Zero &&
                 (!escaped || (i + 1 < outcome.after.size() &&
                               Classify(text, outcome.after[i + 1], parse.shape).kind == Kind::End))))
                continue;
            closing = false;
        }
        if (after.size() <= kBoundary.mostBlanksAround)
            after.push_back(line);
    }
    found.openBefore = OpenSide(text, outcome.before, parse.shape, false, false, partedBefore, outcome.firstRow);
    // (So is a one-line block of 30 bytes whose length character ">" may be
    // a quote mark: it is whole only if that ">" is its own.)
    const std::string_view lines = outcome.Lines(text);
    const bool markInDoubt = outcome.progress == 1 && outcome.bytes == 30 && !lines.empty() && lines[0] == '>';
    found.openAfter =
        OpenSide(text, after, parse.shape, true, outcome.endsShort && !escaped && !markInDoubt, partedAfter);
    // Read with that ">" as a quote mark, the line is cut short, and a row
    // right after it that starts with data characters goes on it.
    if (markInDoubt && !found.openAfter && !after.empty()) {
        const Info info = Classify(text, after[0], parse.shape);
        size_t word = info.from;
        while (word < info.to && text[word] != ' ' && text[word] != '\t')
            ++word;
        found.openAfter = info.kind != Kind::Blank && word > info.from && AllData(text.data() + info.from, word - info.from);
    }
    // (The next block's first line within the lines asked, past the
    // closing ones.)
    found.facesNext = outcome.nextBlock && !after.empty() && after.back().start == outcome.after.back().start &&
                      OnlyPartsBefore(text, after, parse.shape);
    return found;
}

bool SameBlock(const Found& a, const Found& b)
{
    return a.outcome.bytes == b.outcome.bytes &&
           SameLines(a.outcome.Lines(a.reading->text), b.outcome.Lines(b.reading->text));
}

// One decision over all parses. An account is verified when its block is
// what a uuencoder writes for the bytes it carries (every line whole, the
// last one filled as a writer fills it) and its shape and reading wrote
// exactly the lines it stands in (each parse is strict: a line that its
// shape and reading do not write is no line of its block), and nothing
// next to it may be a piece of it. The verified accounts are then counted
// by the texts they give: one text is taken, two are refused (as two
// blocks where they stand apart, as a text that reads two ways where they
// share lines), unless only one of them decrypts to a text that Encode
// could have been given (plausible). With none, the refusal is that of the
// parse that went furthest.
void Decide(Parses& parses, Located& located, const Plausible& plausible)
{
    const Found* refusal = nullptr;
    Outcome cut; // a whole-looking block whose last line was cut where it fit
    const Found* cutParse = nullptr;
    const Found* openAfter = nullptr;  // a block with what may be a piece of it right after it
    const Found* openBefore = nullptr; // or right before it
    std::vector<const Found*> verified; // one per distinct block
    const Found* vetoed = nullptr;      // a block that another account finds damaged
    const Found* facing = nullptr;      // the last block open only towards the next one
    const auto Vetoed = [&](const Found& parse) {
        if (EscapedAround(parses, parse))
            return true; // the reading one escape deeper gives the account, or the refusal
        // (Where another shape reads a whole block from the same line of
        // the same reading, the damage is no account's: both are counted,
        // and the text reads two ways where they differ.)
        const bool otherWhole = std::any_of(parses.all.begin(), parses.all.end(), [&](const Found& p) {
            return &p != &parse && p.reading == parse.reading && p.first == parse.first &&
                   p.outcome.problem == Problem::None && !SameBlock(p, parse);
        });
#ifdef ORVANE_TRACE_LOCATE
        if (std::getenv("ORVANE_TRACE_LOCATE"))
            std::fprintf(stderr, "  exact %d, another whole %d, damaged elsewhere %d\n", Exact(parse), otherWhole,
                         DamagedElsewhere(parses, parse));
#endif
        if (!Exact(parse) && !otherWhole && DamagedElsewhere(parses, parse)) {
            if (vetoed == nullptr)
                vetoed = &parse; // stands for the damage where no parse refused
            return true;
        }
        return false;
    };
    const auto Verify = [&](const Found& parse) {
        if (std::none_of(verified.begin(), verified.end(), [&](const Found* v) { return SameBlock(*v, parse); }))
            verified.push_back(&parse);
    };
    for (const Found& parse : parses.all) {
        const Outcome& outcome = parse.outcome;
#ifdef ORVANE_TRACE_LOCATE
        if (std::getenv("ORVANE_TRACE_LOCATE"))
            std::fprintf(stderr, "parse [%s]%s: problem %d line %zu progress %zu, lines %zu-%zu, %lld bytes, cut %zu rows %zu\n",
                         parse.reading->steps.c_str(), parse.shapeName.c_str(), static_cast<int>(outcome.problem),
                         parse.reading->OriginalLine(outcome.line), outcome.progress, parse.first, parse.last,
                         static_cast<long long>(outcome.bytes), outcome.cutAt, outcome.fullRows);
#endif
        if (outcome.problem != Problem::None) {
            if (refusal == nullptr || Better(outcome, refusal->outcome))
                refusal = &parse;
            continue;
        }
        if (!EndsAsAWriterEnds(parse)) {
            Outcome here;
            here.problem = Problem::CutAtEnd;
            here.progress = outcome.progress;
            if (cutParse == nullptr || Better(here, cut)) {
                cut.problem = Problem::CutAtEnd;
                cut.line = parse.outcome.lastLine;
                cut.progress = outcome.progress;
                cutParse = &parse;
            }
            continue;
        }
        // A block in the lines of a base64 body that a reading left as they
        // stand is the body's characters by chance (an escaped pager row,
        // "&#43;QA0K", is a whole 6-byte line). What a reading decoded of a
        // body stands at the body's first line.
        {
            if (!parses.base64)
                parses.base64 = Base64Bodies(parses.readings[0].text);
            const bool decodes = parse.reading->steps.find("base64") != std::string::npos;
            if (std::any_of(parses.base64->begin(), parses.base64->end(), [&](const auto& body) {
                    return parse.first >= body.first && parse.first <= body.second && (!decodes || parse.first != body.first);
                }))
                continue;
        }
        const Neighbours next = NeighboursOf(parses, parse);
#ifdef ORVANE_TRACE_LOCATE
        if (std::getenv("ORVANE_TRACE_LOCATE"))
            std::fprintf(stderr, "  open before %d after %d (lines before %zu after %zu)\n", next.openBefore, next.openAfter,
                         parse.outcome.before.size(), parse.outcome.after.size());
#endif
        if (next.openAfter || next.openBefore) {
            const Found*& open = next.openAfter ? openAfter : openBefore;
            if (open == nullptr)
                open = &parse;
            // Open only at the side that faces the block after it: the two
            // may be two blocks, as two chat messages copied together are,
            // if both are texts that Encode could have been given (the
            // second line of a text read from the key's start is not, but
            // for one time in so many).
            if (next.openAfter && !next.openBefore && next.facesNext) {
                facing = &parse;
            } else if (facing != nullptr && facing->sequence + 1 == parse.sequence &&
                       next.openBefore && !next.openAfter &&
                       (!plausible || (plausible(facing->outcome.Lines(facing->reading->text)) &&
                                       plausible(outcome.Lines(parse.reading->text)))) &&
                       !Vetoed(*facing) && !Vetoed(parse)) {
                Verify(*facing);
                Verify(parse);
            }
            continue;
        }
        if (!Vetoed(parse))
            Verify(parse);
    }
    if (verified.size() > 1 && plausible) {
        std::vector<const Found*> kept;
        for (const Found* v : verified)
            if (plausible(v->outcome.Lines(v->reading->text)))
                kept.push_back(v);
        if (!kept.empty())
            verified = std::move(kept);
    }
    if (verified.size() > 1) {
        // Two blocks in different lines: a second block. In the same lines:
        // a text that reads two ways, and which one the sender wrote cannot
        // be told.
        // (Blocks that overlap one account's lines, two next to each other
        // that another account reads as one, read two ways.)
        const auto apart = [](const Found* a, const Found* b) { return a->first > b->last || b->first > a->last; };
        for (const Found* a : verified)
            for (const Found* b : verified)
                if (a != b && !apart(a, b)) {
                    located.problem = Problem::TwoWays;
                    located.line = std::min(a->first, b->first);
                    return;
                }
        located.problem = Problem::Several;
        located.line = std::max(verified[0]->first, verified[1]->first);
        return;
    }
    if (verified.empty()) {
        if (openAfter != nullptr && (refusal == nullptr || openAfter->outcome.progress >= refusal->outcome.progress)) {
            located.problem = Problem::Unseparated;
            located.line = openAfter->last;
        } else if (cutParse != nullptr && (refusal == nullptr || Better(cut, refusal->outcome))) {
            located.problem = Problem::CutAtEnd;
            located.line = cutParse->reading->OriginalLine(cut.line);
        } else if (openBefore != nullptr &&
                   (refusal == nullptr || openBefore->outcome.progress >= refusal->outcome.progress)) {
            located.problem = Problem::UnseparatedBefore;
            located.line = openBefore->first > 1 ? openBefore->first - 1 : 1;
        } else if (refusal != nullptr) {
            located.problem = refusal->outcome.problem;
            located.line = refusal->reading->OriginalLine(refusal->outcome.line);
        } else if (vetoed != nullptr) {
            // (Never a success: the damage that the other account found is
            // a cut, in the block's lines.)
            located.problem = Problem::CutAtEnd;
            located.line = vetoed->last;
        } else {
            located.problem = Problem::NotFound;
            located.line = 0;
        }
        return;
    }
    const Found* chosen = verified[0];
    // A block is taken only when every reading was parsed.
    if (!parses.complete) {
        located.problem = Problem::TooManyWays;
        located.line = chosen->first;
        return;
    }
    located.problem = Problem::None;
    located.line = 0;
    located.bytes = chosen->outcome.bytes;
    if (chosen->outcome.verbatim) {
        located.lines = chosen->outcome.Lines(chosen->reading->text);
    } else {
        // (The parses end with this call: the rebuilt lines are moved, not
        // copied.)
        located.healed = std::move(const_cast<Found*>(chosen)->outcome.healed);
        located.lines = located.healed;
    }
}

} // namespace

void Locate(std::string_view text, Located& located, const Plausible& plausible)
{
    located.lines = {};
    located.bytes = 0;
    located.healed.clear();
    // The boundaries are asked of texts that live as long as this call.
    struct Forget {
        Forget() { ForgetBoundaries(); }
        ~Forget() { ForgetBoundaries(); }
    } forget;
    Parses parses;
    ParseAll(text, parses);
    // An empty text stands for an empty one: Encode writes nothing for it.
    if (parses.readings[0].text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
        located.problem = Problem::None;
        located.line = 0;
        return;
    }
    Decide(parses, located, plausible);
}

} // namespace orvane::detail
