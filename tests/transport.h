// What mail, chat, editors and terminals do to a block on its way: one model
// of transport for the adapter's unit tests, its cases file and its fuzz
// target. Each step is a function of the text and one parameter; Apply runs
// one, ApplyAll a plan of them. The line end that joins rewritten lines is
// the caller's: the unit tests write LF, the fuzz target CR LF, as the
// clients they stand for do.
//
// Steps and the programs they stand for:
//   Fold          fold -w, a mail client wrapping at a column
//   Quote         a reply's quote marks ("> ", ">", "| ", indentation)
//   QuotedPrintable  a mail's Content-Transfer-Encoding, rows under 76
//   Html          a web mail's HTML source (&gt; &lt; &amp; &quot;)
//   ByteOrderMark an editor's UTF-8 byte order mark
//   LfLineEnds    CR LF turned into LF
//   TrailingBlanks  blanks a client adds at line ends
//   MailAround    a greeting before the block, a signature after it
//   CrCrLf        CR LF converted once more (CR CR LF)
//   Cut           a selection that stopped inside a line, text after it
//   PagerMarks    a terminal pager (neomutt) marking continued rows with "+"
//   BlankLines    web mail rendering each line as a paragraph
//   JoinBlanks    paste -sd' ', a renderer that joins a paragraph's lines
//   Fmt           fmt -w: lines joined with blanks, wrapped at blanks
//   Base64Body    a raw .eml whose body is left in base64
//   Utf16         a text saved as UTF-16 with a byte order mark
//   BreakAtPunctuation  a text browser's dump (w3m, html2text, lynx)
//   EscapedHtml   HTML as Go's html.EscapeString or html/template, or
//                 Python's html.escape writes it (&#34; &#39; &#43; &#x27;)
//   EmailQuotedPrintable  a body as Python's email writes it, at 76, 78
//                 (email.policy.SMTP) or 72 characters
//   SpaceStuffing a format=flowed writer's blank before ">", " ", "From "
//   FlowedDisplay a format=flowed reader (neomutt's pager) showing ">" as a quote
// Only Cut is damage: it loses characters. Its trailer is not damage.
#ifndef ORVANE_TESTS_TRANSPORT_H
#define ORVANE_TESTS_TRANSPORT_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace transport {

// The lines of text without their line ends (LF or CR LF).
inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        pos = end + 1;
    }
    return lines;
}

inline std::string Join(const std::vector<std::string>& lines, const char* end)
{
    std::string out;
    for (const std::string& line : lines)
        out += line + end;
    return out;
}

inline std::string Replace(const std::string& text, const std::string& from, const std::string& to)
{
    std::string out;
    size_t pos = 0;
    for (size_t found; (found = text.find(from, pos)) != std::string::npos; pos = found + from.size())
        out += text.substr(pos, found - pos) + to;
    return out + text.substr(pos);
}

// As `fold -w width` does: every line longer than width broken at it.
inline std::string Fold(const std::string& text, size_t width, const char* end)
{
    std::vector<std::string> out;
    for (std::string line : Lines(text)) {
        while (line.size() > width) {
            out.push_back(line.substr(0, width));
            line.erase(0, width);
        }
        out.push_back(line);
    }
    return Join(out, end);
}

// A text browser's dump of a long word (w3m, html2text, lynx): each row at
// most width wide, broken after punctuation or before a "<" where there is
// one in the row's second half, otherwise at the width.
inline std::string BreakAtPunctuation(const std::string& text, size_t width, const char* end)
{
    std::vector<std::string> out;
    for (std::string line : Lines(text)) {
        while (line.size() > width) {
            size_t at = width;
            for (size_t i = width; i > width / 2; --i) {
                if (std::strchr("-/.,;:!?", line[i - 1]) != nullptr || line[i] == '<') {
                    at = i;
                    break;
                }
            }
            out.push_back(line.substr(0, at));
            line.erase(0, at);
        }
        out.push_back(line);
    }
    return Join(out, end);
}

inline std::string Prefix(const std::string& text, const std::string& prefix, const char* end)
{
    std::vector<std::string> lines = Lines(text);
    for (std::string& line : lines)
        line = prefix + line;
    return Join(lines, end);
}

inline std::string Suffix(const std::string& text, const std::string& suffix, const char* end)
{
    std::vector<std::string> lines = Lines(text);
    for (std::string& line : lines)
        line += suffix;
    return Join(lines, end);
}


// Quoted-printable as a mail client writes it: "=" as "=3D", lines kept
// under `limit` characters with soft breaks, never inside an "=XX", a CR
// that is no part of a line end as "=0D". Lines end in CR LF, as the
// encoding says. (Python's email lets a row hold `limit` characters and
// escapes more: EmailQuotedPrintable. The seeds' mails were made with
// this one.)
inline std::string QuotedPrintable(const std::string& text, size_t limit = 76)
{
    std::string out;
    for (const std::string& line : Lines(text)) {
        std::string encoded;
        for (const char c : line)
            encoded += c == '=' ? std::string("=3D") : c == '\r' ? std::string("=0D") : std::string(1, c);
        while (encoded.size() > limit - 1) {
            size_t cut = limit - 1;
            if (encoded[cut - 1] == '=')
                cut -= 1;
            else if (encoded[cut - 2] == '=')
                cut -= 2;
            out += encoded.substr(0, cut) + "=\r\n";
            encoded.erase(0, cut);
        }
        out += encoded + "\r\n";
    }
    return out;
}

// HTML as an escaper writes it, each its own way: Go's html.EscapeString
// (`&#34;` and `&#39;` for the quotes), Go's html/template in a text node
// (also "+" as `&#43;`, against UTF-7, and a NUL as U+FFFD), Python's
// html.escape (`&quot;`, and `&#x27;` in hex).
// (Html, below, is the web mail escaper the seeds' mails were made with:
// `&quot;`, the apostrophe as it stands.)
enum class HtmlEscaper : uint8_t { GoEscapeString, GoTemplate, Python, WebMail };
constexpr unsigned kHtmlEscapers = 3; // the ones the fuzz target picks among

inline std::string EscapedHtml(const std::string& text, HtmlEscaper escaper)
{
    const bool goTemplate = escaper == HtmlEscaper::GoTemplate;
    const bool go = goTemplate || escaper == HtmlEscaper::GoEscapeString;
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += go ? "&#34;" : "&quot;"; break;
        case '\'': out += go ? "&#39;" : escaper == HtmlEscaper::Python ? "&#x27;" : "'"; break;
        case '+': out += goTemplate ? "&#43;" : "+"; break;
        case '\0': out += goTemplate ? std::string("\xEF\xBF\xBD") : std::string(1, '\0'); break;
        default: out += c;
        }
    }
    return out;
}

// A web mail's HTML source (&gt; &lt; &amp; &quot;).
inline std::string Html(const std::string& text)
{
    return EscapedHtml(text, HtmlEscaper::WebMail);
}

// The limits of Python's email package: 76 where MIMEText (and quopri)
// write a body, 78 where EmailMessage.set_content does under its default
// and SMTP policies (max_line_length), 72 under a policy cloned to it.
inline constexpr size_t kEmailQuotedPrintableLimits[] = {76, 78, 72};

// A body as Python's email writes it in quoted-printable
// (email.quoprimime.body_encode(body, limit), which set_content calls;
// line ends CR LF as email.policy.SMTP writes them): every byte but
// printable ASCII, blank and tab as "=XX", "=" too; a line ends at CR LF,
// LF or a lone CR. A line of more than limit characters is broken so
// that each row, with its "=", holds at most limit, never inside an
// "=XX": an escape that would be split starts the next row, and where
// its "=" is the row's last character that "=" is the soft break. A
// blank or tab at a line's end is escaped where the row has room, or
// stands before a soft break, or moves to a row of its own.
inline std::string EmailQuotedPrintable(const std::string& text, size_t limit)
{
    static const char* const kHex = "0123456789ABCDEF";
    const auto quote = [](unsigned char c) { return std::string{'=', kHex[c >> 4], kHex[c & 15]}; };
    std::string body;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 0x20 && u < 0x7F && c != '=') || c == '\t' || c == '\r' || c == '\n')
            body += c;
        else
            body += quote(u);
    }
    if (body.empty())
        return body;
    std::vector<std::string> rows;
    const auto width = static_cast<ptrdiff_t>(limit);
    for (size_t pos = 0; pos < body.size();) {
        size_t end = body.find_first_of("\r\n", pos);
        if (end == std::string::npos)
            end = body.size();
        const std::string line = body.substr(pos, end - pos);
        pos = end + (body.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        const auto size = static_cast<ptrdiff_t>(line.size());
        ptrdiff_t start = 0;
        const ptrdiff_t lastStart = size - 1 - width;
        while (start <= lastStart) {
            const ptrdiff_t stop = start + width - 1;
            if (line[static_cast<size_t>(stop - 2)] == '=') {
                rows.push_back(line.substr(static_cast<size_t>(start), static_cast<size_t>(stop - 1 - start)));
                start = stop - 2;
            } else if (line[static_cast<size_t>(stop - 1)] == '=') {
                rows.push_back(line.substr(static_cast<size_t>(start), static_cast<size_t>(stop - start)));
                start = stop - 1;
            } else {
                rows.push_back(line.substr(static_cast<size_t>(start), static_cast<size_t>(stop - start)) + "=");
                start = stop;
            }
        }
        if (!line.empty() && (line.back() == ' ' || line.back() == '\t')) {
            const ptrdiff_t room = start - lastStart;
            const auto blank = static_cast<unsigned char>(line.back());
            const std::string escaped = room >= 3    ? quote(blank)
                                        : room == 2 ? std::string(1, line.back()) + "=\r\n"
                                                    : "=\r\n" + quote(blank);
            rows.push_back(line.substr(static_cast<size_t>(start), static_cast<size_t>(size - 1 - start)) + escaped);
        } else {
            rows.push_back(line.substr(static_cast<size_t>(start)));
        }
    }
    if (body.back() == '\r' || body.back() == '\n')
        rows.emplace_back();
    std::string out;
    for (size_t i = 0; i < rows.size(); ++i)
        out += (i == 0 ? "" : "\r\n") + rows[i];
    return out;
}

// A format=flowed writer (RFC 3676; Thunderbird's plain-text composer):
// a line that starts with ">", a blank or "From " gets a blank before it,
// so that no reader takes it for a quote or for a line the writer broke.
inline std::string SpaceStuffing(const std::string& text, const char* end)
{
    std::vector<std::string> lines = Lines(text);
    for (std::string& line : lines)
        if (!line.empty() && (line[0] == '>' || line[0] == ' ' || line.compare(0, 5, "From ") == 0))
            line.insert(0, 1, ' ');
    return Join(lines, end);
}

// A format=flowed reader's display (neomutt's pager): the ">" marks at a
// line's start are its quote depth, the blank after them (a writer's
// stuffing) goes, and the line is shown behind depth marks and a blank:
// ">XYZ" as "> XYZ", ">>XYZ" as "> > XYZ" under $reflow_space_quotes (its
// default) or as ">> XYZ" without it (spaceQuotes false). A line without
// marks loses one blank at its start.
// (Lines that end in a blank, which it joins and wraps again as flowed
// text, are shown as they stand.)
inline std::string FlowedDisplay(const std::string& text, bool spaceQuotes, const char* end)
{
    std::vector<std::string> lines = Lines(text);
    for (std::string& line : lines) {
        const size_t depth = std::min(line.find_first_not_of('>'), line.size());
        const size_t rest = depth < line.size() && line[depth] == ' ' ? depth + 1 : depth;
        std::string shown;
        for (size_t i = 0; i < depth; ++i)
            shown += spaceQuotes ? "> " : ">";
        if (depth > 0 && !spaceQuotes)
            shown += ' ';
        // (An empty line keeps its marks alone.)
        if (rest == line.size() && !shown.empty() && shown.back() == ' ')
            shown.pop_back();
        line = shown + line.substr(rest);
    }
    return Join(lines, end);
}

// A pager at `width` columns: a row longer than that continues on the next
// row, which starts with "+".
inline std::string PagerMarks(const std::string& text, size_t width, const char* end)
{
    std::vector<std::string> out;
    for (std::string line : Lines(text)) {
        out.push_back(line.substr(0, width));
        for (size_t at = width; at < line.size(); at += width - 1)
            out.push_back("+" + line.substr(at, width - 1));
    }
    return Join(out, end);
}

// As `paste -sd' '`: every line end a blank.
inline std::string JoinBlanks(const std::string& text)
{
    std::string out;
    for (const std::string& line : Lines(text))
        out += (out.empty() ? "" : " ") + line;
    return out + "\n";
}

// As `fmt -w width`: the lines of each paragraph joined and broken again at
// blanks so that a row holds at most width characters where it can; a
// word longer than that stands alone. Blank lines part paragraphs.
inline std::string Fmt(const std::string& text, size_t width, const char* end)
{
    std::vector<std::string> out;
    std::string row;
    const auto flush = [&] {
        if (!row.empty())
            out.push_back(row);
        row.clear();
    };
    for (const std::string& line : Lines(text)) {
        if (line.find_first_not_of(" \t") == std::string::npos) {
            flush();
            out.push_back("");
            continue;
        }
        size_t pos = 0;
        while (pos < line.size()) {
            const size_t start = line.find_first_not_of(" \t", pos);
            if (start == std::string::npos)
                break;
            size_t stop = line.find_first_of(" \t", start);
            if (stop == std::string::npos)
                stop = line.size();
            const std::string word = line.substr(start, stop - start);
            if (!row.empty() && row.size() + 1 + word.size() > width)
                flush();
            row += (row.empty() ? "" : " ") + word;
            pos = stop;
        }
    }
    flush();
    return Join(out, end);
}

inline std::string Base64(const std::string& bytes)
{
    static const char* const kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t n = std::min<size_t>(3, bytes.size() - i);
        uint32_t group = 0;
        for (size_t k = 0; k < 3; ++k)
            group = group << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        for (size_t k = 0; k < 4; ++k)
            out += k <= n ? kAlphabet[group >> (18 - 6 * k) & 63] : '=';
    }
    return out;
}

// A raw mail as Python's email package saves it, with the text as a base64
// body in lines of 76 characters.
inline std::string Base64Body(const std::string& text, const char* end)
{
    std::string out = std::string("MIME-Version: 1.0") + end + "Content-Type: text/plain; charset=\"utf-8\"" + end +
                      "Content-Transfer-Encoding: base64" + end + end;
    const std::string encoded = Base64(text);
    for (size_t at = 0; at < encoded.size(); at += 76)
        out += encoded.substr(at, 76) + end;
    return out;
}

// UTF-8 as UTF-16 (little-endian) with its byte order mark; a byte that is
// no UTF-8 stands for the character of its value.
inline std::string Utf16(const std::string& text)
{
    std::string out = "\xFF\xFE";
    const auto unit = [&out](uint32_t u) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    };
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        uint32_t code = c;
        size_t n = 1;
        if (c >= 0xC2 && c < 0xE0 && i + 1 < text.size())
            code = (c & 0x1Fu) << 6 | (text[i + 1] & 0x3F), n = 2;
        else if (c >= 0xE0 && c < 0xF0 && i + 2 < text.size())
            code = (c & 0x0Fu) << 12 | (text[i + 1] & 0x3F) << 6 | (text[i + 2] & 0x3F), n = 3;
        else if (c >= 0xF0 && c < 0xF5 && i + 3 < text.size())
            code = (c & 0x07u) << 18 | (text[i + 1] & 0x3F) << 12 | (text[i + 2] & 0x3F) << 6 | (text[i + 3] & 0x3F),
            n = 4;
        if (code >= 0x10000) {
            unit(0xD800 + ((code - 0x10000) >> 10));
            unit(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            unit(code);
        }
        i += n;
    }
    return out;
}

// The lines a cut may stop inside: for each, the first character to keep
// (after its quote marks and indentation, as they stand or escaped as HTML)
// and the end of what may be lost (before any trailing blanks).
struct CutLine {
    size_t first;
    size_t end;
};

inline std::vector<CutLine> CutLines(const std::string& text)
{
    std::vector<CutLine> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos)
            end = text.size();
        size_t first = pos;
        for (;;) {
            if (text.compare(first, 3, "\xEF\xBB\xBF") == 0)
                first += 3; // a byte order mark is no character of the line
            else if (first < end && std::strchr(">| \t", text[first]) != nullptr)
                ++first;
            else if (text.compare(first, 4, "&gt;") == 0)
                first += 4;
            else if (text.compare(first, 8, "&amp;gt;") == 0)
                first += 8;
            else
                break;
        }
        size_t last = end;
        while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t'))
            --last;
        if (last > first && last - first >= 2)
            lines.push_back({first, last});
        pos = text.find('\n', end);
        pos = pos == std::string::npos ? text.size() : pos + 1;
    }
    return lines;
}

// Cuts the text inside a line: at least the first character after its quote
// marks and indentation (as they stand or escaped as HTML) stays, also
// after those of a line joined to it with a blank, at least
// its last character before any trailing blanks goes. false when there is no
// such line. (A cut that leaves none of a line's own characters is a cut
// between lines, which no reader can tell from a whole block when the line
// before is a full one.)
inline bool CutInsideALine(std::string& text, unsigned which, unsigned where)
{
    const std::vector<CutLine> lines = CutLines(text);
    if (lines.empty())
        return false;
    const CutLine& line = lines[which % lines.size()];
    size_t keep = line.first + 1 + where % (line.end - line.first - 1);
    // Where lines were joined with blanks, the quote marks after a blank
    // (and the blanks among and after them) are the next line's: a cut
    // keeps at least its first character too.
    // (A ">" or "|" that ends the word before the blank is that word's.)
    size_t lead = keep;
    for (;;) {
        if (lead > line.first && std::strchr(">| \t", text[lead - 1]) != nullptr)
            --lead;
        else if (lead >= line.first + 4 && text.compare(lead - 4, 4, "&gt;") == 0)
            lead -= 4;
        else
            break;
    }
    while (lead < keep && text[lead] != ' ' && text[lead] != '\t')
        ++lead;
    const std::string_view run(text.data() + lead, keep - lead);
    const bool marks = run.find_first_of(">|") != std::string_view::npos || run.find("&gt;") != std::string_view::npos;
    if (marks && lead > line.first) {
        size_t content = keep;
        for (;;) {
            if (content < line.end && std::strchr(">| \t", text[content]) != nullptr)
                ++content;
            else if (text.compare(content, 4, "&gt;") == 0 && content + 4 <= line.end)
                content += 4;
            else
                break;
        }
        if (content + 1 < line.end)
            keep = content + 1;
    }
    text.resize(keep);
    return true;
}

enum class Step : uint8_t {
    Fold,
    Quote,
    QuotedPrintable,
    Html,
    ByteOrderMark,
    LfLineEnds,
    TrailingBlanks,
    MailAround,
    CrCrLf,
    Cut,
    PagerMarks,
    BlankLines,
    JoinBlanks,
    Fmt,
    Base64Body,
    Utf16,
    BreakAtPunctuation,
    EscapedHtml,
    EmailQuotedPrintable,
    SpaceStuffing,
    FlowedDisplay,
};
constexpr unsigned kStepCount = 21;

struct Action {
    Step step;
    uint16_t parameter;
    bool damage = true; // a Cut that loses characters; false: only its trailer
};

inline const char* const kQuotes[] = {"> ", ">", "| ", "> > ", "  ", "\t", ">> "};
inline const char* const kTrailers[] = {"", "\r\n", "\r\n-- \r\nBernd\r\n", "\r\nGru\xC3\x9F, Bernd\r\n",
                                        "\n\nHallo\n"};

// Applies one step. Without damage a Cut only appends its trailer: the mail
// as it would have been had the selection not stopped early.
inline std::string Apply(const std::string& text, const Action& action, const char* end, bool damage = true)
{
    const unsigned p = action.parameter;
    switch (action.step) {
    case Step::Fold: return Fold(text, 20 + p % 60, end);
    case Step::Quote: return Prefix(text, kQuotes[p % (sizeof kQuotes / sizeof *kQuotes)], end);
    case Step::QuotedPrintable: return QuotedPrintable(text);
    case Step::Html: return Html(text);
    case Step::ByteOrderMark: return "\xEF\xBB\xBF" + text;
    case Step::LfLineEnds: return Replace(text, "\r\n", "\n");
    case Step::TrailingBlanks: return Replace(text, "\r\n", p & 1 ? " \r\n" : "\t \r\n");
    case Step::MailAround: return "Hallo Anna,\r\n\r\nhier ist es:\r\n\r\n" + text + "\r\n-- \r\nBernd\r\n";
    case Step::CrCrLf: return Replace(text, "\r\n", "\r\r\n");
    case Step::Cut: {
        std::string cut = text;
        if (!CutInsideALine(cut, p & 0xFF, p >> 8))
            return text;
        const std::string trailer = kTrailers[(p >> 4) % (sizeof kTrailers / sizeof *kTrailers)];
        if (damage)
            return cut + trailer;
        // The same selection stopped right after the block's last
        // character: what stood after it (its last line end, the blank
        // lines that a step put there) is lost, and the trailer's first line
        // end ends that line.
        size_t kept = text.size();
        while (kept > 0 && (text[kept - 1] == '\r' || text[kept - 1] == '\n'))
            --kept;
        return text.substr(0, kept) + trailer;
    }
    case Step::PagerMarks: return PagerMarks(text, 40 + p % 40, end);
    case Step::BlankLines: return Join(Lines(Replace(text, "\n", "\n\n")), end);
    case Step::JoinBlanks: return JoinBlanks(text);
    case Step::Fmt: return Fmt(text, 62 + p % 40, end);
    case Step::Base64Body: return Base64Body(text, end);
    case Step::Utf16: return Utf16(text);
    case Step::BreakAtPunctuation: return BreakAtPunctuation(text, 40 + p % 40, end);
    case Step::EscapedHtml: return EscapedHtml(text, static_cast<HtmlEscaper>(p % kHtmlEscapers));
    case Step::EmailQuotedPrintable:
        return EmailQuotedPrintable(text, kEmailQuotedPrintableLimits[p % (sizeof kEmailQuotedPrintableLimits /
                                                                            sizeof *kEmailQuotedPrintableLimits)]);
    case Step::SpaceStuffing: return SpaceStuffing(text, end);
    case Step::FlowedDisplay: return FlowedDisplay(text, (p & 1) == 0, end);
    }
    return text;
}

// A text saved as UTF-16 is where it ends up: the steps of this model work
// on lines of UTF-8 or bytes, as no program would on UTF-16, so none runs
// after it.
inline std::string ApplyAll(std::string text, const std::vector<Action>& plan, const char* end, bool damage = true)
{
    for (const Action& action : plan) {
        text = Apply(text, action, end, damage && action.damage);
        if (action.step == Step::Utf16)
            break;
    }
    return text;
}

inline bool IsDamage(Step step)
{
    return step == Step::Cut;
}

} // namespace transport

#endif
