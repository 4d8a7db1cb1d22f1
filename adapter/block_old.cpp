#include "adapter/block_old.h"

#include "transform/uucode.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace orvane::detail {

namespace {

struct Line {
    size_t start = 0; // first character
    size_t end = 0;   // its line end, or the end of the text
    size_t next = 0;  // first character of the next line
};

// The lines of a text one after another. A line ends in LF, CR, or CRs and
// an LF (CR LF after more than one conversion). The next LF and
// CR are searched once and remembered, so that a text of CRs alone or of
// LFs alone still takes one pass.
class LineReader {
public:
    explicit LineReader(std::string_view text) : m_text(text) {}

    // The next line into line; false at the end of the text.
    bool Next(Line& line)
    {
        const size_t n = m_text.size();
        if (m_pos >= n)
            return false;
        const size_t lf = Find('\n', m_lf);
        const size_t cr = Find('\r', m_cr);
        line.start = m_pos;
        if (cr < lf) {
            line.end = cr;
            // CRs before an LF are one line end with it, however many
            // conversions added them.
            const char* s = m_text.data();
            size_t after = cr + 1;
            while (after < n && s[after] == '\r')
                ++after;
            line.next = after < n && s[after] == '\n' ? after + 1 : cr + 1;
        } else {
            line.end = lf;
            line.next = lf < n ? lf + 1 : n;
        }
        m_pos = line.next;
        ++m_number;
        return true;
    }

    size_t Number() const { return m_number; } // of the line last read, from 1
    size_t Position() const { return m_pos; }   // where the next line starts

    // Passes over lines lines that end at next, read elsewhere. The
    // remembered LF and CR stay right: one before next is searched again.
    void Skip(size_t next, size_t lines)
    {
        m_pos = next;
        m_number += lines;
    }

private:
    size_t Find(char c, size_t& cached)
    {
        if (cached < m_pos || cached == kUnknown) {
            const void* found = std::memchr(m_text.data() + m_pos, c, m_text.size() - m_pos);
            cached = found ? static_cast<size_t>(static_cast<const char*>(found) - m_text.data()) : m_text.size();
        }
        return cached;
    }

    static constexpr size_t kUnknown = ~size_t{0};
    std::string_view m_text;
    size_t m_pos = 0;
    size_t m_number = 0;
    size_t m_lf = kUnknown;
    size_t m_cr = kUnknown;
};

enum class Kind {
    Blank,     // nothing but blanks and quote marks
    Fence,     // three grave accents: chat's mark around a code block
    Data,      // exactly one data line of at least one byte
    Zero,      // a data line of no bytes ("`" or a space), as writers put last
    Head,      // a data line's length character and fewer characters than it needs
    Fragment,  // characters of data lines only, but no data line and no head
    Begin,     // "begin 644 name"
    End,       // "end"
    Signature, // "-- ", the mail signature's separator
    Prose,     // anything else
};

// A line that parts a block from what stands around it.
bool IsSeparator(Kind kind)
{
    return kind == Kind::Blank || kind == Kind::Fence;
}

struct Info {
    Kind kind = Kind::Prose;
    size_t from = 0; // the content: the line without quote marks, indentation
    size_t to = 0;   // and trailing blanks
    int32_t bytes = -1;   // of a Data line
    size_t width = 0;     // the whole line's, without trailing blanks
    bool verbatim = false; // a Data line that is the whole line, without a space
    bool entity = false;   // holds an HTML entity
};

bool IsStrictCharacter(unsigned char c)
{
    return c >= 0x21 && c <= 0x60;
}

bool AllStrict(const char* s, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (!IsStrictCharacter(static_cast<unsigned char>(s[i])))
            return false;
    return true;
}

bool IsLengthCharacter(char c)
{
    return c >= '!' && c <= 'M';
}

// The end of line[start, end) without trailing blanks (space, tab, no-break
// space in UTF-8).
size_t TrimEnd(const char* s, size_t start, size_t end)
{
    while (end > start) {
        const auto c = static_cast<unsigned char>(s[end - 1]);
        if (c == ' ' || c == '\t')
            --end;
        else if (c == 0xA0 && end - start >= 2 && static_cast<unsigned char>(s[end - 2]) == 0xC2)
            end -= 2;
        else
            break;
    }
    return end;
}

// Past the quote marks and indentation at start.
size_t SkipPrefix(const char* s, size_t start, size_t end)
{
    while (start < end) {
        const auto c = static_cast<unsigned char>(s[start]);
        if (c == '>' || c == '|' || c == ' ' || c == '\t')
            ++start;
        else if (c == 0xC2 && start + 1 < end && static_cast<unsigned char>(s[start + 1]) == 0xA0)
            start += 2;
        else
            break;
    }
    return start;
}

bool HasEntity(std::string_view content)
{
    for (const char* entity : {"&gt;", "&lt;", "&amp;", "&quot;", "&nbsp;"})
        if (content.find(entity) != std::string_view::npos)
            return true;
    return false;
}

Info Classify(std::string_view text, const Line& line)
{
    const char* s = text.data();
    Info info;
    const size_t trimmed = TrimEnd(s, line.start, line.end);
    info.width = trimmed - line.start;
    if (trimmed == line.start) {
        info.kind = Kind::Blank;
        return info;
    }
    const size_t prefixEnd = SkipPrefix(s, line.start, trimmed);

    // Exactly a data line, after as few quote marks as possible: ">" is
    // also the length character of a 30-byte line. A line without spaces
    // first, as quote marks are followed by one and most writers write none;
    // then one by Python's binascii, which writes spaces for zero, also at
    // the line's end, and is never quoted.
    for (const bool spaces : {false, true}) {
        // A line with spaces only as it stands and when it does not start
        // like a quoted one: quote marks could not be told from its own
        // characters.
        if (spaces && prefixEnd != line.start)
            break;
        const size_t last = spaces ? line.start : prefixEnd;
        for (size_t from = line.start; from <= last && from < trimmed; ++from) {
            for (const size_t to : {trimmed, line.end}) {
                if (spaces != (std::memchr(s + from, ' ', to - from) != nullptr))
                    continue;
                const int32_t bytes =
                    UuLineBytes(s + from, static_cast<int32_t>(std::min<size_t>(to - from, INT32_MAX)));
                if (bytes < 0)
                    continue;
                // Spaces at the end only where the last group holds fill
                // alone: blanks that transport added after a line cut short
                // would otherwise make it whole.
                if (spaces) {
                    size_t run = 0;
                    while (run < to - from && s[to - 1 - run] == ' ')
                        ++run;
                    const size_t fill = bytes % 3 == 1 ? 2 : bytes % 3 == 2 ? 1 : 0;
                    if (run > fill)
                        continue;
                }
                info.kind = bytes > 0 ? Kind::Data : Kind::Zero;
                info.from = from;
                info.to = to;
                info.bytes = bytes;
                info.verbatim = from == line.start && to == line.end && !spaces;
                return info;
            }
        }
    }

    info.from = prefixEnd;
    info.to = trimmed;
    if (prefixEnd == trimmed) {
        info.kind = Kind::Blank; // a quoted empty line
        return info;
    }
    const std::string_view content = text.substr(prefixEnd, trimmed - prefixEnd);
    if (content == "```") {
        // No data line starts with a grave accent but the one of no bytes,
        // which is that character alone: this is no line of a block. (It
        // may still be the last piece of a wrapped one.)
        info.kind = Kind::Fence;
    } else if (content == "end") {
        info.kind = Kind::End;
    } else if (content.substr(0, 6) == "begin ") {
        info.kind = Kind::Begin;
    } else if (content == "--") {
        info.kind = Kind::Signature;
    } else if (AllStrict(content.data(), content.size())) {
        const bool head = IsLengthCharacter(content[0]) &&
                          content.size() < static_cast<size_t>(UuLineCharacters(content[0]));
        // The last quote mark may be the length character of a 30-byte line.
        const bool quoteHead = !head && prefixEnd > line.start && s[prefixEnd - 1] == '>' &&
                               content.size() + 1 < static_cast<size_t>(UuLineCharacters('>'));
        info.kind = head || quoteHead ? Kind::Head : Kind::Fragment;
        if (quoteHead)
            --info.from;
    } else {
        info.kind = Kind::Prose;
        info.entity = std::memchr(content.data(), '&', content.size()) != nullptr && HasEntity(content);
    }
    return info;
}

enum class Joined { Whole, RanOut, Overshoot, Uneven };

// Joins a head and the lines after it to one data line, as a mail client
// wraps long lines: each piece but the last exactly as wide as the head
// (the wrap column), the last no wider. A piece has the head's quote marks
// (wrapped, then quoted) or none (quoted, then wrapped). On success reader
// stands after the last piece.
Joined Join(std::string_view text, const Line& line, const Info& head, LineReader& reader, std::string& joined)
{
    const char* s = text.data();
    const size_t need = static_cast<size_t>(UuLineCharacters(s[head.from]));
    const std::string_view prefix = text.substr(line.start, head.from - line.start);
    joined.assign(s + head.from, head.to - head.from);
    Line piece;
    while (joined.size() < need) {
        if (!reader.Next(piece))
            return Joined::RanOut;
        const size_t trimmed = TrimEnd(s, piece.start, piece.end);
        // The head's quote marks, or the outer levels of them (quoted,
        // wrapped, quoted again): whole levels only, each ending in a blank.
        size_t common = 0;
        while (common < prefix.size() && piece.start + common < piece.end &&
               s[piece.start + common] == prefix[common])
            ++common;
        if (common < prefix.size())
            while (common > 0 && prefix[common - 1] != ' ' && prefix[common - 1] != '\t')
                --common;
        const size_t from = piece.start + common;
        const size_t n = trimmed > from ? trimmed - from : 0;
        if (n == 0 || !AllStrict(s + from, n) || text.compare(from, n, "--") == 0)
            return Joined::RanOut;
        if (joined.size() + n > need)
            return Joined::Overshoot;
        const size_t width = trimmed - piece.start;
        if (joined.size() + n < need ? width != head.width : width > head.width)
            return Joined::Uneven;
        joined.append(s + from, n);
    }
    return Joined::Whole;
}

// A line just after a block that ends in a full line, and that looks like
// one of its lines gone wrong: it starts with a length character and is
// about as long as that calls for.
bool NearData(std::string_view text, const Info& info)
{
    if (info.kind != Kind::Fragment && info.kind != Kind::Prose)
        return false;
    const char c = text[info.from];
    if (!IsLengthCharacter(c))
        return false;
    const size_t need = static_cast<size_t>(UuLineCharacters(c));
    const size_t n = info.to - info.from;
    return 2 * n >= need && n <= 2 * need;
}

// Whether a line that is no data line may be one gone wrong: one that ends
// in a run of data characters, as a piece of a data line does that got
// something stuck before it; a short run will do in a line without a blank
// (prose has blanks, data lines have none), but not one like "Hallo,".
bool LooksLikeData(std::string_view text, const Info& info)
{
    if (info.kind != Kind::Prose)
        return false;
    const size_t n = info.to - info.from;
    const bool blank = std::memchr(text.data() + info.from, ' ', n) != nullptr ||
                       std::memchr(text.data() + info.from, '\t', n) != nullptr;
    size_t run = 0;
    for (size_t i = info.to; i > info.from && IsStrictCharacter(static_cast<unsigned char>(text[i - 1])); --i)
        ++run;
    return run >= (blank ? 4u : 2u);
}

// Whether a line that is no data line may be a full one gone wrong, so
// that a block after it would lack that line: a long line without a blank
// that starts with the full line's length character "M", or one that holds
// a run of 20 data characters or more, of at least three kinds (prose has
// lower-case letters and blanks; a ruler is one character repeated).
bool LooksLikeFullLine(std::string_view text, const Info& info)
{
    if (info.kind != Kind::Head && info.kind != Kind::Fragment && info.kind != Kind::Prose)
        return false;
    const size_t n = info.to - info.from;
    if (n >= 16 && text[info.from] == 'M' && std::memchr(text.data() + info.from, ' ', n) == nullptr &&
        std::memchr(text.data() + info.from, '\t', n) == nullptr)
        return true;
    size_t run = 0;
    char kinds[3] = {0, 0, 0};
    size_t distinct = 0;
    for (size_t i = info.from; i < info.to; ++i) {
        const char c = text[i];
        if (!IsStrictCharacter(static_cast<unsigned char>(c))) {
            run = 0;
            distinct = 0;
            continue;
        }
        ++run;
        if (distinct < 3 && c != kinds[0] && c != kinds[1])
            kinds[distinct++] = c;
        if (run >= 20 && distinct >= 3)
            return true;
    }
    return false;
}

class Parser {
public:
    Parser(std::string_view text, const std::vector<size_t>* lineMap, bool mustCopy, Located& out)
        : m_text(text), m_lineMap(lineMap), m_mustCopy(mustCopy), m_out(out)
    {
    }

    bool sawEntity = false;
    // The line of data characters right after a block that ends in a short
    // line, or 0.
    size_t pieceAfter = 0;

    void Run()
    {
        LineReader reader(m_text);
        Line line;
        for (;;) {
            // Inside a block as it stood, after a full line, the bulk is
            // full lines as the writer wrote them: each would be classified
            // as such a data line and accepted, so take the run of them at
            // once; the first line that is not one goes the long way.
            if (m_state == State::Inside && m_verbatim && !m_lastShort && reader.Position() == m_verbatimEnd) {
                size_t lines = 0;
                const size_t span =
                    UuSpanFullLines(m_text.data() + m_verbatimEnd, m_text.size() - m_verbatimEnd, &lines);
                if (lines != 0) {
                    m_verbatimEnd += span;
                    m_accepted += lines;
                    m_bytes += static_cast<int64_t>(lines) * UUE_LINE_BYTES;
                    m_widestPlain = std::max<size_t>(m_widestPlain, UUE_MAX_LINE_CHARS);
                    reader.Skip(m_verbatimEnd, lines);
                    m_lastLine = reader.Number();
                }
            }
            if (!reader.Next(line))
                break;
            const size_t number = reader.Number();
            Info info = Classify(m_text, line);
            sawEntity = sawEntity || info.entity;

            // A head may be a line that a client wrapped.
            std::string_view content;
            int32_t bytes = -1;
            bool wrapped = false;
            Joined joined = Joined::RanOut;
            if (info.kind == Kind::Data) {
                content = m_text.substr(info.from, info.to - info.from);
                bytes = info.bytes;
            } else if (info.kind == Kind::Head) {
                LineReader ahead = reader;
                joined = Join(m_text, line, info, ahead, m_joined);
                // A ">" right before it, at the line's start or after a
                // blank, may be the length character of a 30-byte line rather
                // than a quote mark: such a line, when a client wrapped it,
                // joins only that way.
                const size_t mark = info.from - 1;
                if (joined != Joined::Whole && info.from > line.start && m_text[mark] == '>' &&
                    (mark == line.start || m_text[mark - 1] == ' ' || m_text[mark - 1] == '\t') &&
                    info.to - mark < static_cast<size_t>(UuLineCharacters('>'))) {
                    Info whole = info;
                    whole.from = mark;
                    LineReader again = reader;
                    if (Join(m_text, line, whole, again, m_joined) == Joined::Whole) {
                        info = whole;
                        ahead = again;
                        joined = Joined::Whole;
                    }
                }
                if (joined == Joined::Whole) {
                    reader = ahead;
                    content = m_joined;
                    bytes = UuLineBytes(m_joined.data(), static_cast<int32_t>(m_joined.size()));
                    wrapped = true;
                }
            }

            switch (m_state) {
            case State::Before:
                if (bytes > 0) {
                    if (m_pieceBefore != 0)
                        return Fail(Problem::CutAtStart, m_pieceBefore);
                    if (m_brokenBefore != 0)
                        return Fail(Problem::BrokenLine, m_brokenBefore);
                    if (m_foreignBefore != 0)
                        return Fail(Problem::UnseparatedBefore, m_foreignBefore);
                    m_state = State::Inside;
                    if (!Accept(line, info, content, bytes, wrapped, number))
                        return;
                } else if (info.kind == Kind::Head || info.kind == Kind::Fragment || info.kind == Kind::Zero) {
                    // Pieces of data lines: the block that follows may lack
                    // their part, unless prose or a blank line stands between.
                    // A line of no bytes, which writers put only after a
                    // block, here is most likely the last piece of a
                    // wrapped one.
                    if (m_pieceBefore == 0)
                        m_pieceBefore = number;
                    if (info.kind == Kind::Head && m_headSeen == 0 && info.to - info.from >= 4)
                        m_headSeen = number;
                    if (m_brokenBefore == 0 && LooksLikeFullLine(m_text, info))
                        m_brokenBefore = number;
                } else if (info.kind == Kind::Fence) {
                    // Chat's mark before a code block parts nothing: after
                    // pieces of data lines it may be one more.
                } else if (info.kind == Kind::Prose && LooksLikeData(m_text, info)) {
                    if (m_foreignBefore == 0 && m_pieceBefore == 0)
                        m_foreignBefore = number;
                    if (m_brokenBefore == 0 && LooksLikeFullLine(m_text, info))
                        m_brokenBefore = number;
                } else if (info.kind == Kind::Blank && line.end != line.start &&
                           m_text.substr(line.start, line.end - line.start).find_first_of(">|") ==
                               std::string_view::npos) {
                    // Blanks alone, as a wrap leaves of the blanks at a
                    // line's end, part nothing: an empty line or one of
                    // quote marks does.
                } else {
                    if (m_brokenBefore == 0 && LooksLikeFullLine(m_text, info))
                        m_brokenBefore = number;
                    m_pieceBefore = 0;
                    m_foreignBefore = 0;
                }
                break;

            case State::Inside:
                if (bytes > 0) {
                    if (m_lastShort)
                        return Fail(Problem::ShortInside, m_lastLine);
                    if (!Accept(line, info, content, bytes, wrapped, number))
                        return;
                } else if (info.kind == Kind::Head) {
                    // Stops short, and what follows does not complete it.
                    return Fail(joined == Joined::RanOut ? Problem::CutAtEnd : Problem::BrokenLine, number);
                } else {
                    m_state = State::After;
                    m_closed = info.kind == Kind::Zero || info.kind == Kind::End;
                    // A 30-byte last line that stood at the line's start may
                    // as well be a quote mark ">" before the head of a line
                    // that a client wrapped (a text quoted with ">" and
                    // wrapped at 41 columns), and a short line after a ">"
                    // may be the head of a wrapped 30-byte line; pieces of
                    // data lines right after it say that it may be, and
                    // which one the sender's was cannot be told.
                    if (m_lastQuoteLike && (info.kind == Kind::Fragment || LooksLikeData(m_text, info)))
                        return Fail(Problem::BrokenLine, m_lastLine);
                    // A grave accent after a ">" that is not one of the
                    // block's quote marks: what is left of a 30-byte last
                    // line, its length character ">", cut after its first
                    // character, rather than the line of no bytes.
                    if (!m_lastShort && info.kind == Kind::Zero && info.from > line.start &&
                        m_text[info.from - 1] == '>' &&
                        m_text.substr(line.start, info.from - line.start) != m_prefix)
                        return Fail(Problem::CutAtEnd, number);
                    if (!m_lastShort && !m_closed && NearData(m_text, info))
                        return Fail(info.kind == Kind::Prose ? Problem::Foreign : Problem::BrokenLine, number);
                    // After a full line the block may go on; a line right
                    // after it may be what is left of its next line.
                    if (!m_lastShort && !m_closed && !IsSeparator(info.kind) && info.kind != Kind::Signature &&
                        info.kind != Kind::Begin)
                        return Fail(Problem::Unseparated, number);
                    // Quote marks alone after an unquoted block: ">" may be
                    // what is left of a 30-byte last line.
                    if (!m_lastShort && !m_closed && info.kind == Kind::Blank && info.width != 0 && m_prefix.empty())
                        return Fail(Problem::Unseparated, number);
                    if (m_lastShort && (info.kind == Kind::Fragment || LooksLikeData(m_text, info)))
                        pieceAfter = number;
                    m_between = IsSeparator(info.kind) || m_closed ? 0 : 1;
                    m_firstBetween = number;
                    m_blankBetween = IsSeparator(info.kind);
                }
                break;

            case State::After:
                if (bytes > 0) {
                    // One odd line between two runs of full lines is a line
                    // broken in the middle; anything else, a second block.
                    if (!m_closed && !m_lastShort && m_between == 1 && !m_blankBetween)
                        return Fail(Problem::BrokenLine, m_firstBetween);
                    return Fail(Problem::Several, number);
                }
                // A full line gone wrong after the block, as before it: it
                // may be one of the block's, which then ended too early
                // (at a piece of a wrapped line that read as a line of no
                // bytes, say), or of a second block.
                if (LooksLikeFullLine(m_text, info))
                    return Fail(Problem::BrokenLine, number);
                // After a full line, a piece of a data line further on may
                // be what is left of the block's next line.
                if (!m_closed && !m_lastShort &&
                    (info.kind == Kind::Head || info.kind == Kind::Fragment || LooksLikeData(m_text, info)))
                    return Fail(Problem::Unseparated, number);
                if (IsSeparator(info.kind))
                    m_blankBetween = true;
                else
                    ++m_between;
                break;
            }
        }

        if (m_state == State::Before)
            return Fail(m_headSeen != 0 ? Problem::CutAtEnd : Problem::NotFound, m_headSeen);
        if (m_wrapWidth != 0 && m_widestPlain > m_wrapWidth)
            return Fail(Problem::BrokenLine, m_firstWrap); // not wrapped at one column
        if (m_verbatim) {
            const std::string_view lines = m_text.substr(m_verbatimStart, m_verbatimEnd - m_verbatimStart);
            if (m_mustCopy) {
                m_healed.assign(lines);
                m_out.lines = m_healed;
            } else {
                m_out.lines = lines;
            }
        } else {
            m_out.lines = m_healed;
        }
        m_out.problem = Problem::None;
        m_out.line = 0;
        m_out.bytes = m_bytes;
    }

    std::string TakeHealed() { return std::move(m_healed); }
    bool Verbatim() const { return m_verbatim && !m_mustCopy; }

private:
    enum class State { Before, Inside, After };

    void Fail(Problem problem, size_t line)
    {
        m_out.problem = problem;
        m_out.line = line == 0 ? 0 : m_lineMap != nullptr && line <= m_lineMap->size() ? (*m_lineMap)[line - 1] : line;
        m_out.lines = {};
        m_out.bytes = 0;
    }

    bool Accept(const Line& line, const Info& info, std::string_view content, int32_t bytes, bool wrapped,
                size_t number)
    {
        if (wrapped) {
            if (m_wrapWidth == 0) {
                m_wrapWidth = info.width;
                m_firstWrap = number;
            } else if (info.width != m_wrapWidth) {
                Fail(Problem::BrokenLine, number);
                return false;
            }
        } else if (info.width > m_widestPlain) {
            m_widestPlain = info.width;
        }

        const bool first = m_accepted++ == 0;
        if (first)
            m_prefix = m_text.substr(line.start, info.from - line.start);
        if (m_verbatim && info.verbatim && !wrapped && (first || line.start == m_verbatimEnd)) {
            if (first)
                m_verbatimStart = line.start;
            m_verbatimEnd = line.next;
        } else {
            if (m_verbatim) {
                // From here on the lines are rebuilt: copy those so far.
                m_verbatim = false;
                m_healed.assign(m_text.substr(m_verbatimStart, m_verbatimEnd - m_verbatimStart));
                if (!m_healed.empty() && m_healed.back() != '\n' && m_healed.back() != '\r')
                    m_healed += '\n';
            }
            const size_t at = m_healed.size();
            m_healed.append(content);
            for (size_t i = at; i < m_healed.size(); ++i)
                if (m_healed[i] == ' ')
                    m_healed[i] = '`'; // the same value, and no reader skips it
            m_healed += '\n';
        }
        m_bytes += bytes;
        m_lastShort = bytes < UUE_LINE_BYTES;
        // A ">" that starts the line and is either this line's length
        // character or a quote mark right before it.
        m_lastQuoteLike = !wrapped && m_text[line.start] == '>' &&
                          (info.from == line.start || info.from == line.start + 1);
        m_lastLine = number;
        return true;
    }

    std::string_view m_text;
    const std::vector<size_t>* m_lineMap;
    bool m_mustCopy;
    Located& m_out;
    State m_state = State::Before;

    // Since the last blank line or line of prose: the first piece of a data
    // line, and the first line that may be a data line gone wrong.
    size_t m_pieceBefore = 0;
    size_t m_foreignBefore = 0;
    size_t m_headSeen = 0;    // the first head that joined nothing
    size_t m_brokenBefore = 0; // the first piece of a full line that joined nothing

    size_t m_accepted = 0;
    int64_t m_bytes = 0;
    bool m_lastShort = false;
    bool m_lastQuoteLike = false; // the last line could be read with its first ">" or without
    std::string_view m_prefix; // the quote marks and blanks before the block's first line
    size_t m_lastLine = 0;
    std::string m_joined;
    size_t m_wrapWidth = 0;
    size_t m_firstWrap = 0;
    size_t m_widestPlain = 0;
    bool m_verbatim = true;
    size_t m_verbatimStart = 0;
    size_t m_verbatimEnd = 0;
    std::string m_healed;

    bool m_closed = false;      // by a line of no bytes or "end"
    size_t m_between = 0;       // lines other than blank ones since the block
    size_t m_firstBetween = 0;  // the first line after the block
    bool m_blankBetween = false;
};

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Whether the text holds what quoted-printable writes into a block: "=3D"
// for the "=" that data lines hold, or a soft line break ("=" at a line's
// end). Other "=XX" occur in data lines as they stand.
// A soft break ends a line that the encoder had to break: one of some 76
// characters. A shorter line may end in "=" as data lines do.
constexpr size_t kSoftBreakColumn = 70;
constexpr size_t kEncodedLineLimit = 76;

size_t ColumnAt(std::string_view text, size_t i)
{
    const size_t start = text.find_last_of("\r\n", i == 0 ? 0 : i - 1);
    return start == std::string_view::npos || i == 0 ? i : i - start - 1;
}

bool HasQuotedPrintable(std::string_view text)
{
    for (size_t i = text.find('='); i != std::string_view::npos; i = text.find('=', i + 1)) {
        // Blanks that transport added may stand between it and the line end.
        size_t after = i + 1;
        while (after < text.size() && (text[after] == ' ' || text[after] == '\t'))
            ++after;
        if ((after == text.size() || text[after] == '\r' || text[after] == '\n') &&
            ColumnAt(text, i) >= kSoftBreakColumn)
            return true;
        if (text.compare(i, 3, "=3D") == 0)
            return true;
    }
    return false;
}

// Undoes quoted-printable: "=XX" becomes its byte, "=" before a line end
// (blanks may stand between) joins the two lines. lineMap receives, for each
// line of the result, its first line in the text.
void DecodeQuotedPrintable(std::string_view text, std::string& out, std::vector<size_t>& lineMap)
{
    out.clear();
    out.reserve(text.size());
    lineMap.assign(1, 1);
    size_t line = 1;
    const size_t n = text.size();
    // The length of the line end at i (CR LF, CR CR LF, CR, LF), or 0.
    const auto lineEnd = [&](size_t i) -> size_t {
        if (i >= n)
            return 0;
        if (text[i] == '\n')
            return 1;
        if (text[i] != '\r')
            return 0;
        if (i + 1 < n && text[i + 1] == '\n')
            return 2;
        if (i + 2 < n && text[i + 1] == '\r' && text[i + 2] == '\n')
            return 3;
        return 1;
    };
    size_t lineStart = 0;
    for (size_t i = 0; i < n;) {
        const char c = text[i];
        // Read as quoted-printable, an "=" at a line's end is a soft break
        // at any column that an encoder writes to: it writes a data line's
        // own "=" as "=3D". (The line may have been wrapped again after
        // encoding.)
        if (c == '=') {
            if (i + 2 < n && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
                out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
                i += 3;
                continue;
            }
            size_t j = i + 1;
            while (j < n && (text[j] == ' ' || text[j] == '\t'))
                ++j;
            const size_t end = lineEnd(j);
            if (j == n || end != 0) {
                // Text quoted after it was encoded: the next line starts
                // with the outer levels of this one's quote marks, which are
                // no part of the line that the soft break continues. Whole
                // levels only, each ending in a blank, as no data line holds
                // one.
                const size_t prefix = SkipPrefix(text.data(), lineStart, j) - lineStart;
                const size_t next = j + end;
                size_t common = 0;
                while (common < prefix && next + common < n && text[next + common] == text[lineStart + common])
                    ++common;
                while (common > 0 && text[lineStart + common - 1] != ' ' && text[lineStart + common - 1] != '\t')
                    --common;
                // An encoder writes at most 76 characters to a line, the
                // soft break's "=" among them; an "=" further on is a data
                // line's own (the line quoted or escaped, not encoded).
                if (i + 1 - lineStart - common <= kEncodedLineLimit) {
                    ++line;
                    i = next + common;
                    lineStart = next;
                    continue;
                }
            }
        }
        if (const size_t end = lineEnd(i)) {
            out.append(text.substr(i, end));
            ++line;
            lineMap.push_back(line);
            i += end;
            lineStart = i;
            continue;
        }
        out += c;
        ++i;
    }
}

// Replaces the HTML entities that a mail's text can carry; the lines stay
// as they are.
std::string DecodeEntities(std::string_view text)
{
    static const std::pair<std::string_view, char> kEntities[] = {
        {"&gt;", '>'}, {"&lt;", '<'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&nbsp;", ' '},
    };
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '&') {
            bool replaced = false;
            for (const auto& [entity, character] : kEntities) {
                if (text.compare(i, entity.size(), entity) == 0) {
                    out += character;
                    i += entity.size();
                    replaced = true;
                    break;
                }
            }
            if (replaced)
                continue;
        }
        out += text[i++];
    }
    return out;
}

// The first line of text (from 1) in which a line end splits an HTML
// entity, as a client that wraps escaped text does: a line ends in "&" and
// the start of an entity's name, or starts with the end of one and ";".
// Such a block cannot be joined again; 0 when there is none.
size_t SplitEntityLine(std::string_view text)
{
    static const std::string_view kNames[] = {"gt;", "lt;", "amp;", "quot;", "nbsp;"};
    LineReader reader(text);
    Line line;
    while (reader.Next(line)) {
        const std::string_view l = text.substr(line.start, line.end - line.start);
        const size_t amp = l.rfind('&');
        if (amp != std::string_view::npos && amp + 1 < l.size()) {
            const std::string_view tail = l.substr(amp + 1);
            for (const std::string_view name : kNames)
                if (tail.size() < name.size() && name.substr(0, tail.size()) == tail)
                    return reader.Number();
        }
        const size_t first = SkipPrefix(text.data(), line.start, line.end) - line.start;
        const size_t semicolon = l.find(';', first);
        if (semicolon != std::string_view::npos && semicolon > first) {
            const std::string_view head = l.substr(first, semicolon + 1 - first);
            for (const std::string_view name : kNames)
                if (head.size() < name.size() + 1 && head.size() <= name.size() &&
                    name.substr(name.size() - head.size()) == head)
                    return reader.Number();
        }
    }
    return 0;
}

// Parses text into out; true on success. A transformed text is temporary,
// so its lines are copied.
bool Attempt(std::string_view text, const std::vector<size_t>* lineMap, bool transformed, Located& out,
             bool* sawEntity = nullptr, size_t* pieceAfter = nullptr)
{
    Parser parser(text, lineMap, transformed, out);
    parser.Run();
    if (sawEntity != nullptr)
        *sawEntity = parser.sawEntity;
    if (pieceAfter != nullptr)
        *pieceAfter = parser.pieceAfter;
    if (out.problem != Problem::None)
        return false;
    if (!parser.Verbatim()) {
        out.healed = parser.TakeHealed();
        out.lines = out.healed;
    }
    return true;
}

// Whether two readings found the same block: the same characters, whatever
// their line ends.
bool SameBlock(const Located& a, const Located& b)
{
    const auto withoutLineEnds = [](std::string_view lines) {
        std::string out;
        for (const char c : lines)
            if (c != '\r' && c != '\n')
                out += c;
        return out;
    };
    return a.bytes == b.bytes && withoutLineEnds(a.lines) == withoutLineEnds(b.lines);
}

// The quoted-printable reading: text with "=XX" and soft breaks undone into
// decoded, whose lines lineMap maps to those of the original (through
// outerMap, when text is itself a decoded one), then with its HTML entities
// replaced. True when it holds a block, which block receives; otherwise
// block says what it found.
bool ReadQuotedPrintable(std::string_view text, const std::vector<size_t>* outerMap, std::string& decoded,
                         std::vector<size_t>& lineMap, Located& block)
{
    DecodeQuotedPrintable(text, decoded, lineMap);
    if (outerMap != nullptr)
        for (size_t& line : lineMap)
            line = line <= outerMap->size() ? (*outerMap)[line - 1] : line;
    if (const size_t split = SplitEntityLine(decoded)) {
        block.problem = Problem::BrokenLine;
        block.line = split <= lineMap.size() ? lineMap[split - 1] : split;
        return false;
    }
    return Attempt(DecodeEntities(decoded), &lineMap, true, block);
}

} // namespace

void LocateOld(std::string_view text, Located& located)
{
    // Byte order marks that editors put before the text.
    while (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);

    // An empty text stands for an empty one: Encode writes nothing for it.
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
        located.problem = Problem::None;
        located.lines = {};
        located.bytes = 0;
        return;
    }

    bool sawEntity = false;
    size_t pieceAfter = 0;
    if (Attempt(text, nullptr, false, located, &sawEntity, &pieceAfter) && !sawEntity) {
        // A line as it stands may have just the right length because an
        // "=3D" stands for one character and a wrap moved two onto the next
        // line, left right after the block: where the text also reads as
        // quoted-printable, that reading must find the same block.
        if (pieceAfter == 0 || !HasQuotedPrintable(text))
            return;
        std::string decoded;
        std::vector<size_t> lineMap;
        Located other;
        if (!ReadQuotedPrintable(text, nullptr, decoded, lineMap, other) || SameBlock(other, located))
            return;
        located.problem = Problem::BrokenLine;
        located.line = pieceAfter;
        located.lines = {};
        located.bytes = 0;
        return;
    }

    // What a mail's transport encodings did, undone. HTML entities hold
    // lower-case letters, which no data line has: where there are any, the
    // text is read with them replaced, whatever it showed without.
    // Quoted-printable ("=XX", "=" at a line's end) is undone where the text
    // holds its marks; an HTML mail is quoted-printable outside and HTML
    // inside. Where both readings give a block, it must be the same one.
    Located unescapedBlock;
    bool unescapedFound = false;
    if (sawEntity) {
        // Escaped twice over, as a text pasted into an editor of HTML can be.
        std::string unescaped = DecodeEntities(text);
        for (int round = 0; round < 3; ++round) {
            std::string again = DecodeEntities(unescaped);
            if (again == unescaped)
                break;
            unescaped.swap(again);
        }
        if (const size_t split = SplitEntityLine(text)) {
            unescapedBlock.problem = Problem::BrokenLine;
            unescapedBlock.line = split;
        } else {
            unescapedFound = Attempt(unescaped, nullptr, true, unescapedBlock);
        }
    }
    Located decodedBlock;
    bool decodedFound = false;
    Located twiceBlock;
    bool twiceFound = false;
    const bool quotedPrintable = HasQuotedPrintable(text);
    if (quotedPrintable) {
        std::string decoded;
        std::vector<size_t> lineMap;
        decodedFound = ReadQuotedPrintable(text, nullptr, decoded, lineMap, decodedBlock);
        // Encoded twice over (the source of an encoded mail sent on in
        // another): where the text still shows the encoding's marks once it
        // is undone, it is undone again, and that reading must agree with
        // the others.
        if (HasQuotedPrintable(decoded)) {
            std::string twice;
            std::vector<size_t> twiceMap;
            twiceFound = ReadQuotedPrintable(decoded, &lineMap, twice, twiceMap, twiceBlock);
        }
    }

    // Two readings that find different blocks: which one the sender meant
    // cannot be told.
    if ((decodedFound && unescapedFound && !SameBlock(decodedBlock, unescapedBlock)) ||
        (twiceFound && decodedFound && !SameBlock(twiceBlock, decodedBlock)) ||
        (twiceFound && unescapedFound && !SameBlock(twiceBlock, unescapedBlock))) {
        located.problem = Problem::BrokenLine;
        located.line = decodedBlock.line;
        located.lines = {};
        located.bytes = 0;
        return;
    }
    Located* chosen = decodedFound ? &decodedBlock : unescapedFound ? &unescapedBlock : nullptr;
    if (chosen != nullptr) {
        located.problem = Problem::None;
        located.line = 0;
        located.bytes = chosen->bytes;
        located.healed = std::move(chosen->healed);
        located.lines = located.healed;
        return;
    }
    // Say what the text shows as it stands, unless only a decoded text shows
    // a block at all.
    located.lines = {};
    located.bytes = 0;
    for (const Located* other : {sawEntity ? &unescapedBlock : nullptr, quotedPrintable ? &decodedBlock : nullptr}) {
        if (other != nullptr && located.problem == Problem::NotFound && other->problem != Problem::NotFound) {
            located.problem = other->problem;
            located.line = other->line;
        }
    }
    if (sawEntity && located.problem == Problem::None) { // the block as it stood, read again without entities
        located.problem = unescapedBlock.problem;
        located.line = unescapedBlock.line;
    }
}

} // namespace orvane::detail
