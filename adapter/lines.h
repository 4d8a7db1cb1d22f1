// The lines of a text one after another, and what stands at their ends:
// shared by the block locator and the readings that undo transport.
// Internal to the adapter.
#ifndef ORVANE_ADAPTER_LINES_H
#define ORVANE_ADAPTER_LINES_H

#include <cstddef>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>
#include <algorithm>

namespace orvane::detail {

struct Line {
    size_t start = 0; // first character
    size_t end = 0;   // its line end, or the end of the text
    size_t next = 0;  // first character of the next line
};

// A line ends in LF, CR, or CRs and an LF (CR LF after more than one
// conversion), blanks perhaps among the CRs. The next LF and CR are searched once and remembered, so that
// a text of CRs alone or of LFs alone still takes one pass.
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
            const char* s = m_text.data();
            size_t after = cr + 1;
            while (after < n && s[after] == '\r')
                ++after;
            // Blanks that a client added before the line end of a text whose
            // line ends were already CR CR LF stand between the CRs.
            size_t blanks = after;
            while (blanks < n && (s[blanks] == ' ' || s[blanks] == '\t'))
                ++blanks;
            if (blanks != after && blanks < n && s[blanks] == '\r') {
                after = blanks;
                while (after < n && s[after] == '\r')
                    ++after;
                if (after >= n || s[after] != '\n')
                    after = cr + 1;
            }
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

    // Passes over `lines` lines that end at next, read elsewhere.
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

// As text.find_first_of("\r\n", from) and text.find_last_of("\r\n", pos)
// (npos where there is none), in one pass over the characters: the
// standard library searches the set once per character.
inline size_t FindLineEnd(std::string_view text, size_t from)
{
    for (size_t i = from; i < text.size(); ++i)
        if (text[i] == '\n' || text[i] == '\r')
            return i;
    return std::string_view::npos;
}

inline size_t FindLineEndBefore(std::string_view text, size_t pos = std::string_view::npos)
{
    for (size_t i = text.empty() ? 0 : std::min(pos, text.size() - 1) + 1; i > 0;) {
        --i;
        if (text[i] == '\n' || text[i] == '\r')
            return i;
    }
    return std::string_view::npos;
}

// Blanks that transport adds at a line's end or puts before it: space, tab,
// and the no-break space in UTF-8.
inline size_t TrimEnd(const char* s, size_t start, size_t end)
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

// Past the quote marks (">" and "|") and the blanks between and after them.
inline size_t SkipQuotePrefix(const char* s, size_t start, size_t end)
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

// A character that a data line may hold as UuEncode writes it.
inline bool IsDataCharacter(unsigned char c)
{
    return c >= 0x21 && c <= 0x60;
}

// Whether every byte of s[0, n) is from lo to hi (1 <= lo <= hi <= 127).
// (Eight characters at a time: it is asked of every line, under every
// shape and by several tests. A word holds a byte below lo or above hi
// exactly when one of these sums sets its byte's high bit.)
inline bool AllBetween(const char* s, size_t n, unsigned lo, unsigned hi)
{
    constexpr uint64_t kOnes = ~uint64_t{0} / 255;
    constexpr uint64_t kHigh = kOnes * 0x80;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t x = 0;
        std::memcpy(&x, s + i, 8);
        const uint64_t below = (x - kOnes * lo) & ~x & kHigh;
        const uint64_t above = ((x + kOnes * (127 - hi)) | x) & kHigh;
        if ((below | above) != 0)
            return false;
    }
    for (; i < n; ++i)
        if (static_cast<unsigned char>(s[i]) < lo || static_cast<unsigned char>(s[i]) > hi)
            return false;
    return true;
}

// Whether s[0, n) holds data characters only.
inline bool AllData(const char* s, size_t n)
{
    return AllBetween(s, n, 0x21, 0x60);
}

// The first character of s[from, to) that is no data character, or to:
// eight at a time as AllBetween, then one by one in the word that holds it.
inline size_t DataEnd(const char* s, size_t from, size_t to)
{
    size_t i = from;
    while (i + 8 <= to && AllBetween(s + i, 8, 0x21, 0x60))
        i += 8;
    while (i < to && IsDataCharacter(static_cast<unsigned char>(s[i])))
        ++i;
    return i;
}

// The first blank (space or tab) in s[from, to), or to: two searches, not
// a test of each character.
inline size_t FirstBlank(const char* s, size_t from, size_t to)
{
    const void* space = std::memchr(s + from, ' ', to - from);
    const size_t end = space == nullptr ? to : static_cast<size_t>(static_cast<const char*>(space) - s);
    const void* tab = std::memchr(s + from, '\t', end - from);
    return tab == nullptr ? end : static_cast<size_t>(static_cast<const char*>(tab) - s);
}

// What a text says of its MIME boundaries, found in one pass over it: the
// rest of the line after each "boundary=", and the lines that start with
// "--", sorted. A text of many "--" lines (a multipart body, rules of
// dashes) is so asked once, not once per line.
struct BoundaryIndex {
    const char* data = nullptr;
    size_t size = 0;
    std::vector<std::string_view> declared;
    std::vector<std::string_view> dashLines;
};

// The index of the text last asked about, for one thread. Locate forgets
// it before and after its work, while the texts it asked about are alive:
// another text at the same place must not find it.
inline BoundaryIndex& BoundaryCache()
{
    thread_local BoundaryIndex index;
    return index;
}

inline void ForgetBoundaries()
{
    BoundaryCache() = BoundaryIndex();
}

inline const BoundaryIndex& BoundariesOf(std::string_view text)
{
    BoundaryIndex& index = BoundaryCache();
    if (index.data == text.data() && index.size == text.size())
        return index;
    index = BoundaryIndex();
    index.data = text.data();
    index.size = text.size();
    const auto lineEnd = [&](size_t from) {
        const size_t end = FindLineEnd(text, from);
        return end == std::string_view::npos ? text.size() : end;
    };
    for (size_t at = text.find("boundary="); at != std::string_view::npos; at = text.find("boundary=", at + 1))
        index.declared.push_back(text.substr(at + 9, lineEnd(at + 9) - at - 9));
    for (size_t at = 0; at < text.size();) {
        const size_t end = lineEnd(at);
        if (text.compare(at, 2, "--") == 0)
            index.dashLines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    std::sort(index.dashLines.begin(), index.dashLines.end());
    return index;
}

// A MIME boundary line: "--" and a boundary that a header declared, or that
// opens and closes a part in the text (a line of its own, and one with the
// closing "--"), perhaps with the closing "--".
inline bool IsBoundaryLine(std::string_view text, size_t lineStart, size_t lineEnd)
{
    const std::string_view line = text.substr(lineStart, lineEnd - lineStart);
    if (line.size() <= 2 || line[0] != '-' || line[1] != '-')
        return false;
    std::string_view boundary = line.substr(2);
    if (boundary.size() > 2 && boundary.substr(boundary.size() - 2) == "--")
        boundary.remove_suffix(2);
    const BoundaryIndex& index = BoundariesOf(text);
    for (const std::string_view rest : index.declared)
        if (rest.substr(0, boundary.size()) == boundary ||
            (rest.size() > boundary.size() + 1 && rest[0] == '"' && rest.substr(1, boundary.size()) == boundary &&
             rest[boundary.size() + 1] == '"'))
            return true;
    // A piece of a mail whose header is not in the text: the boundary's
    // opening line and its closing one are both there.
    const std::string opening = "--" + std::string(boundary);
    const std::string closing = opening + "--";
    const auto& lines = index.dashLines;
    const bool opened = std::binary_search(lines.begin(), lines.end(), std::string_view(opening));
    const auto after = std::lower_bound(lines.begin(), lines.end(), std::string_view(closing));
    return opened && after != lines.end() && after->substr(0, closing.size()) == closing;
}

// A raw mail's header lines and MIME boundaries are not encoded: they hold
// "=" of their own ("charset=utf-8", boundaries of "="). A header line is a
// name, a colon and a blank, or a blank-led continuation of one that names a
// parameter (boundary="..."); no data line holds a blank.
inline bool IsHeaderOrBoundary(std::string_view text, size_t lineStart, size_t lineEnd)
{
    const std::string_view line = text.substr(lineStart, lineEnd - lineStart);
    size_t i = 0;
    while (i < line.size() && (std::isalnum(static_cast<unsigned char>(line[i])) || line[i] == '-'))
        ++i;
    if (i != 0 && i + 1 < line.size() && line[i] == ':' && (line[i + 1] == ' ' || line[i + 1] == '\t'))
        return true;
    size_t name = 0;
    while (name < line.size() && (line[name] == ' ' || line[name] == '\t'))
        ++name;
    size_t end = name;
    while (end < line.size() && (std::isalnum(static_cast<unsigned char>(line[end])) || line[end] == '-'))
        ++end;
    if (name != 0 && end != name && std::isalpha(static_cast<unsigned char>(line[name])) &&
        line.compare(end, 2, "=\"") == 0)
        return true; // a folded header's parameter: boundary="..."
    return IsBoundaryLine(text, lineStart, lineEnd);
}

} // namespace orvane::detail

#endif
