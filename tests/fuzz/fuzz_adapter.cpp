// Encode a text, do to the encoded text what mail and chat do to it, and
// Decode: the text must come back exactly, or Decode must refuse. It must
// never hand back another text. A single transport step other than a cut
// must always be undone.
//
// The input: a key length, the form, a count of transport steps and their
// parameters, the key, then the text. Steps: wrapping at a column, quote
// marks, quoted-printable, HTML entities, a byte order mark, LF line ends,
// trailing blanks, a mail around the block, CR CR LF line ends, and a cut
// inside a line followed by a signature or other text. Dropping or
// doubling a whole line is not among them: without a checksum only the
// decoded text's content can show those, which the unit tests measure.
#include "adapter/cp1252.h"
#include "adapter/scan.h"
#include "adapter/text_commands.h"
#include "tests/mail_lines.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace orvane;

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    std::string Bytes(size_t n)
    {
        n = std::min(n, m_size - m_pos);
        std::string s(reinterpret_cast<const char*>(m_data + m_pos), n);
        m_pos += n;
        return s;
    }
    std::string Rest() { return Bytes(m_size - m_pos); }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

using mail::Html;
using mail::Lines;

std::string Fold(const std::string& text, size_t width) { return mail::Fold(text, width, "\r\n"); }
std::string Prefix(const std::string& text, const std::string& prefix) { return mail::Prefix(text, prefix, "\r\n"); }

std::string QuotedPrintable(const std::string& text)
{
    std::string out;
    for (const std::string& line : Lines(text)) {
        std::string encoded;
        for (const char c : line)
            encoded += c == '=' ? std::string("=3D") : std::string(1, c);
        while (encoded.size() > 75) {
            size_t cut = 75;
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

std::string Replace(const std::string& text, const std::string& from, const std::string& to)
{
    std::string out;
    size_t pos = 0;
    for (size_t found; (found = text.find(from, pos)) != std::string::npos; pos = found + from.size())
        out += text.substr(pos, found - pos) + to;
    return out + text.substr(pos);
}

// Cuts the text inside a line: at least the first character after its quote
// marks and indentation (as they stand or escaped as HTML) stays, at least
// its last character before any trailing blanks goes. false when there is no such line. (A cut that
// leaves none of a line's own characters is a cut between lines, which no
// reader can tell from a whole block when the line before is a full one.)
// afterEquals says whether the line before the one cut ends in "=",
// afterQuoteMark whether a ">" stands right before what is left of it.
bool CutInsideALine(std::string& text, unsigned which, unsigned where, bool& afterEquals, bool& afterQuoteMark)
{
    struct Line {
        size_t first; // character to keep
        size_t end;
        bool afterEquals;
    };
    std::vector<Line> lines;
    bool equals = false; // the line before ends in "="
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos)
            end = text.size();
        size_t first = pos;
        while (text.compare(first, 3, "\xEF\xBB\xBF") == 0)
            first += 3; // a byte order mark is no character of the line
        // Quote marks and blanks, also as HTML wrote them, once or twice.
        for (;;) {
            if (first < end && std::strchr(">| \t", text[first]) != nullptr)
                ++first;
            else if (text.compare(first, 4, "&gt;") == 0)
                first += 4;
            else if (text.compare(first, 8, "&amp;gt;") == 0)
                first += 8;
            else
                break;
        }
        // Nor are blanks at its end, which transport may have added.
        size_t last = end;
        while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t'))
            --last;
        if (last > first && last - first >= 2)
            lines.push_back({first, last, equals});
        equals = last > first && text[last - 1] == '=';
        pos = text.find('\n', end);
        pos = pos == std::string::npos ? text.size() : pos + 1;
    }
    if (lines.empty())
        return false;
    const Line& line = lines[which % lines.size()];
    text.resize(line.first + 1 + where % (line.end - line.first - 1));
    afterEquals = line.afterEquals;
    afterQuoteMark = (line.first >= 1 && text[line.first - 1] == '>') ||
                     (line.first >= 4 && text.compare(line.first - 4, 4, "&gt;") == 0);
    return true;
}

const char* const kQuotes[] = {"> ", ">", "| ", "> > ", "  ", "\t", ">> "};
const char* const kTrailers[] = {"", "\r\n", "\r\n-- \r\nBernd\r\n", "\r\nGru\xC3\x9F, Bernd\r\n", "\n\nHallo\n"};

// Stops with what went wrong, the text that Decode was given and its answer.
[[noreturn]] void Fail(const char* what, const std::string& text, const std::string& mail, const CommandResult& result)
{
    std::fprintf(stderr, "fuzz_adapter: %s\n--- encrypted:\n%s\n--- decoded:\n%s\n--- message: %s\n--- text:\n%s\n---\n",
                 what, text.c_str(), result.output.c_str(), result.message.c_str(), mail.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    Reader in(data, size);
    const size_t keyLength = 1 + in.Byte() % 12;
    const bool raw = (in.Byte() & 1) != 0;
    const size_t steps = in.Byte() % 5;
    std::vector<std::pair<uint8_t, uint16_t>> plan;
    for (size_t i = 0; i < steps; ++i) {
        const uint8_t kind = in.Byte();
        const uint16_t parameter = static_cast<uint16_t>(in.Byte() | in.Byte() << 8);
        plan.emplace_back(kind, parameter);
    }
    // The key and the text as Windows-1252 bytes; a text as the user can
    // have one: without the control characters that Encode refuses.
    std::string key;
    Cp1252ToUtf8(in.Bytes(keyLength), key);
    if (key.empty())
        key = "k";
    std::string bytes = in.Rest();
    std::string text;
    if (raw) {
        text = bytes;
    } else {
        for (char& c : bytes)
            if (detail::IsForeignControl(static_cast<unsigned char>(c)))
                c = ' ';
        Cp1252ToUtf8(bytes, text);
    }
    const TextForm form = raw ? TextForm::Raw : TextForm::Unicode;

    const CommandResult encoded = EncodeText(text, key, form);
    if (!encoded.ok())
        std::abort(); // every such text and key must encode
    std::string mail = encoded.output;
    bool cut = false;
    bool cutAfterEquals = false;
    bool cutAfterQuoteMark = false;
    bool quotedPrintable = false;
    for (const auto& [kind, parameter] : plan) {
        switch (kind % 10) {
        case 0: mail = Fold(mail, 20 + parameter % 60); break;
        case 1: mail = Prefix(mail, kQuotes[parameter % (sizeof kQuotes / sizeof *kQuotes)]); break;
        case 2:
            mail = QuotedPrintable(mail);
            quotedPrintable = true;
            break;
        case 3: mail = Html(mail); break;
        case 4: mail = "\xEF\xBB\xBF" + mail; break;
        case 5: mail = Replace(mail, "\r\n", "\n"); break;
        case 6: mail = Replace(mail, "\r\n", parameter & 1 ? " \r\n" : "\t \r\n"); break;
        case 7: mail = "Hallo Anna,\r\n\r\nhier ist es:\r\n\r\n" + mail + "\r\n-- \r\nBernd\r\n"; break;
        case 8: mail = Replace(mail, "\r\n", "\r\r\n"); break;
        case 9:
            if (CutInsideALine(mail, parameter & 0xFF, parameter >> 8, cutAfterEquals, cutAfterQuoteMark)) {
                mail += kTrailers[(parameter >> 4) % (sizeof kTrailers / sizeof *kTrailers)];
                cut = true;
            }
            break;
        }
    }

    const CommandResult decoded = DecodeText(mail, key, form);
    // The one thing Decode must never do. Except for three cases that no
    // reader can tell: a quoted-printable line cut so that what is left of
    // its "=3D" makes a data line of the right length as it stands; a line
    // cut right after one that ends in "=", which, read as a soft break,
    // joins what is left of it; and a line quoted with ">" and no blank, cut
    // so that the ">" and what is left make a whole 30-byte line.
    if (decoded.ok() && decoded.output != text &&
        !(cut && (quotedPrintable || cutAfterEquals || cutAfterQuoteMark)))
        Fail("another text", text, mail, decoded);
    if (!decoded.ok() && decoded.refusal != Refusal::CutOff && decoded.refusal != Refusal::Damaged &&
        decoded.refusal != Refusal::Malformed && decoded.refusal != Refusal::SeveralBlocks &&
        decoded.refusal != Refusal::WrongKeyOrDamaged)
        Fail("a refusal that is not about the text", text, mail, decoded);
    // One step of transport that is not a cut is always undone.
    if (!cut && plan.size() == 1 && !text.empty() && !decoded.ok())
        Fail("one step of transport not undone", text, mail, decoded);
    return 0;
}
