// Encode a text, do to the encoded text what transport does to it
// (tests/transport.h), and Decode: the text must come back exactly, or
// Decode must refuse. It must never hand back another text, unless no reader
// could tell: a success with another text R passes only when encoding R (as
// any uuencoder writes it) and putting it through the same plan without its
// damage, or through some of its steps, with perhaps one more step that
// reshapes or escapes lines among them, or through the same steps with their
// damage elsewhere or between two lines, gives the mail that Decode was
// given, but for what no reader tells apart (Normalised). A single step of
// transport other than a cut must always be undone, unless the mail may
// also be another one cut short (a fold whose rows start with "+" is what a
// pager's marks make of a longer line, cut), also one that was escaped as
// quoted-printable (and perhaps cut inside an escape), or unless it is also
// two blocks with an empty line between them, or as it stands another text's
// block.
//
// The input: a key length, the form, a count of transport steps and their
// kinds and parameters, the key, then the text. Dropping or doubling a whole
// line is not among the steps: without a checksum only the decoded text's
// content can show those, which the unit tests measure.
//
// The form byte's bit 0 is the form; its other bits were once never read.
// A form byte of 0x10 or 0x11 lets the kinds name every step of
// transport.h, also the four added last (HTML as Go and Python escape it,
// Python's quoted-printable at its limits, a format=flowed writer's
// stuffing and reader's display). Any other form byte counts the kinds
// among the first 17 steps, as before those came: the seeds, none of which
// has such a form byte, still make the mails they made.
#include "adapter/block.h"
#include "adapter/cp1252.h"
#include "adapter/scan.h"
#include "adapter/text_commands.h"
#include "tests/transport.h"
#include "transform/keystream.h"
#include "transform/uucode.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace orvane;

// The steps that inputs without the form byte that names them all choose
// among: those before EscapedHtml.
constexpr unsigned kFirstSteps = static_cast<unsigned>(transport::Step::EscapedHtml);
static_assert(kFirstSteps == 17, "the seeds count their kinds among 17 steps");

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

std::string Describe(const std::vector<transport::Action>& plan)
{
    static const char* const kNames[] = {
        "Fold", "Quote", "QuotedPrintable", "Html", "ByteOrderMark", "LfLineEnds", "TrailingBlanks", "MailAround",
        "CrCrLf", "Cut", "PagerMarks", "BlankLines", "JoinBlanks", "Fmt", "Base64Body", "Utf16", "BreakAtPunctuation",
        "EscapedHtml", "EmailQuotedPrintable", "SpaceStuffing", "FlowedDisplay",
    };
    static_assert(sizeof kNames / sizeof *kNames == transport::kStepCount, "a name for each step");
    std::string out;
    for (const transport::Action& action : plan)
        out += std::string(out.empty() ? "" : ", ") + kNames[static_cast<int>(action.step)] + "(" +
               std::to_string(action.parameter) + ")";
    return out;
}

// Stops with what went wrong: the plan, the original text, the mail that
// Decode was given, and its answer.
[[noreturn]] void Fail(const char* what, const std::vector<transport::Action>& plan, const std::string& text,
                       const std::string& mail, const CommandResult& result)
{
    // Written whole: a mail in UTF-16 holds NULs.
    const auto put = [](const std::string& s) { std::fwrite(s.data(), 1, s.size(), stderr); };
    std::fprintf(stderr, "fuzz_adapter: %s\n--- plan: %s\n--- original text:\n", what, Describe(plan).c_str());
    put(text);
    std::fprintf(stderr, "\n--- mail given to Decode:\n");
    put(mail);
    std::fprintf(stderr, "\n--- decoded:\n");
    put(result.output);
    std::fprintf(stderr, "\n--- message: %s\n---\n", result.message.c_str());
    std::abort();
}

// The bytes that base64 lines stand for. false unless every character is
// of base64 or a line end and the groups are whole (a body cut inside a
// group is left as it stands).
bool DecodeBase64Lines(const std::string& lines, std::string& bytes)
{
    static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    unsigned value = 0;
    int bits = 0;
    size_t characters = 0;
    bool padded = false;
    for (const char c : lines) {
        if (c == '\n')
            continue;
        ++characters;
        if (c == '=') {
            padded = true;
            continue;
        }
        const size_t digit = kAlphabet.find(c);
        if (digit == std::string::npos || padded)
            return false;
        value = value << 6 | static_cast<unsigned>(digit);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>(value >> bits & 0xFF);
        }
    }
    return characters % 4 == 0;
}

// A mail without what no reader tells apart, so that two mails compare the
// same where only that differs: the bytes that end its lines (CR LF, LF, CR
// CR LF: a cut's trailer ends the cut line in CR LF where the whole block's
// line ends had been converted to CR CR LF), line ends after its last line,
// blanks at a line's end (which clients add, and a cut right after a
// reflow's blank leaves), and a space inside a line, which stands for zero
// as the grave accent does (Python's binascii writes it); a body sent as
// base64, as the text it stands for.
std::string Normalised(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ' ' || text[i] == '\t') {
            const size_t next = text.find_first_not_of(" \t", i);
            if (next == std::string::npos || text[next] == '\r' || text[next] == '\n') {
                i = (next == std::string::npos ? text.size() : next) - 1;
                continue;
            }
            if (text[i] == ' ' && !out.empty() && out.back() != '\n') {
                out += '`';
                continue;
            }
        }
        if (text[i] != '\r') {
            out += text[i];
            continue;
        }
        while (i + 1 < text.size() && text[i + 1] == '\r')
            ++i;
        if (i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        out += '\n';
    }
    // And the line ends after the last line, which carry nothing.
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    // A body sent as base64 is read as what it stands for: a mail program
    // shows the decoded text, with the same things left out. (Its header's
    // blank is a grave accent by now.)
    static const std::string kBase64Header = "Content-Transfer-Encoding:`base64\n\n";
    const size_t header = out.find(kBase64Header);
    if (header != std::string::npos) {
        const size_t body = header + kBase64Header.size();
        std::string decoded;
        if (DecodeBase64Lines(out.substr(body), decoded))
            return out.substr(0, body) + Normalised(decoded);
    }
    return out;
}

bool SameLines(const std::string& a, const std::string& b)
{
    return a == b || Normalised(a) == Normalised(b);
}

// The block as GNU uuencode and Python's binascii write it: the rest of the
// last line's last group zero bits, not UuEncode's 0x20 fill; with zero
// written as a space, as the first uuencoders and binascii write it (a line
// that ends in such a space looks like one with a blank after it).
std::string ZeroFilled(std::string block, char zero = '`')
{
    size_t end = block.size();
    while (end > 0 && (block[end - 1] == '\r' || block[end - 1] == '\n'))
        --end;
    const size_t start = end == 0 ? 0 : block.find_last_of("\r\n", end - 1) + 1;
    if (end == start)
        return block;
    const int bytes = (block[start] - 0x20) & 0x3F;
    const size_t group = start + 1 + static_cast<size_t>(bytes / 3) * 4;
    const auto value = [&](size_t at) { return (block[at] - 0x20) & 0x3F; };
    const auto put = [&](size_t at, int v) { block[at] = static_cast<char>(v == 0 ? zero : 0x20 + v); };
    if (bytes % 3 == 1 && group + 3 < end + 1) {
        put(group + 1, value(group + 1) & 0x30);
        put(group + 2, 0);
        put(group + 3, 0);
    } else if (bytes % 3 == 2 && group + 3 < end + 1) {
        put(group + 2, value(group + 2) & 0x3C);
        put(group + 3, 0);
    }
    return block;
}

// The steps that transport may have taken once more than the plan says,
// anywhere among its steps: each reshapes lines (a wrap, a pager's marks, a
// browser's breaks, quote marks and a reader's display of them, blanks at
// their ends) or escapes them (quoted-printable, HTML).
const std::vector<transport::Action>& OneMoreSteps()
{
    static const std::vector<transport::Action> reshapes = [] {
        std::vector<transport::Action> all;
        for (uint16_t p = 0; p < 60; ++p)
            all.push_back({transport::Step::Fold, p});
        for (uint16_t p = 0; p < 40; ++p) {
            all.push_back({transport::Step::PagerMarks, p});
            all.push_back({transport::Step::BreakAtPunctuation, p});
        }
        for (uint16_t p = 0; p < sizeof transport::kQuotes / sizeof *transport::kQuotes; ++p)
            all.push_back({transport::Step::Quote, p});
        // A format=flowed reader's display of quote marks: a 30-byte line's
        // ">" shown as "> " is a quote of a line cut after 40 characters.
        all.push_back({transport::Step::FlowedDisplay, 0});
        all.push_back({transport::Step::FlowedDisplay, 1});
        // Blanks that a client put at the lines' ends, which a later wrap
        // may move onto a row of their own.
        all.push_back({transport::Step::TrailingBlanks, 0});
        all.push_back({transport::Step::TrailingBlanks, 1});
        // And the escapes a mail's body undergoes: a soft break where an
        // encoder breaks a line is what a cut and the next line's head may
        // look like.
        all.push_back({transport::Step::QuotedPrintable, 0});
        all.push_back({transport::Step::Html, 0});
        return all;
    }();
    return reshapes;
}

// Calls arrives with text through steps, each one of OneMoreSteps added
// at each place among them, until arrives says true (then true). The steps
// before the one more step run once for all of them, and a step that
// changes nothing there (a wrap wider than every line), or what another one
// made already, is not tried again.
template <typename Arrives>
bool WithOneMoreStep(const std::string& text, const std::vector<transport::Action>& steps, Arrives arrives)
{
    for (size_t at = 0; at <= steps.size(); ++at) {
        const std::vector<transport::Action> head(steps.begin(), steps.begin() + static_cast<ptrdiff_t>(at));
        const std::vector<transport::Action> tail(steps.begin() + static_cast<ptrdiff_t>(at), steps.end());
        if (std::any_of(head.begin(), head.end(), [](const transport::Action& a) { return a.step == transport::Step::Utf16; }))
            break; // nothing runs after UTF-16
        const std::string before = transport::ApplyAll(text, head, "\r\n");
        std::set<std::string> seen{before};
        for (const transport::Action& step : OneMoreSteps()) {
            std::string reshaped = transport::Apply(before, step, "\r\n");
            if (!seen.insert(reshaped).second)
                continue;
            if (arrives(transport::ApplyAll(std::move(reshaped), tail, "\r\n")))
                return true;
        }
    }
    return false;
}

// Whether the other text's block, in one of the forms that its writers give
// it (others), sent through the plan's steps without
// their damage, or through some of them, would have arrived as exactly this
// mail: then no reader can tell which was sent. A cut may have lost only what
// came after the block (a signature's letters), and one more step (above)
// may stand anywhere among them: a wrap before an escape, say, where the
// plan had pager marks after it.
bool NoReaderCanTell(const std::vector<std::string>& others, const std::vector<transport::Action>& plan,
                     const std::string& mail)
{
    // Each step dropped or kept; a cut kept with its damage or without. The
    // plans without another step first: most excuses are found there.
    size_t choices = 1;
    for (const transport::Action& action : plan)
        choices *= transport::IsDamage(action.step) ? 3 : 2;
    std::vector<std::vector<transport::Action>> plans;
    for (size_t choice = 0; choice < choices; ++choice) {
        std::vector<transport::Action> some;
        size_t rest = choice;
        for (const transport::Action& action : plan) {
            const size_t ways = transport::IsDamage(action.step) ? 3 : 2;
            const size_t way = rest % ways;
            rest /= ways;
            if (way == 0)
                continue;
            some.push_back(action);
            some.back().damage = way == 2;
        }
        plans.push_back(std::move(some));
    }
    const std::string lines = Normalised(mail);
    const auto arrives = [&](const std::string& candidate) {
        return candidate == mail || Normalised(candidate) == lines;
    };
    for (const std::string& other : others)
        for (const std::vector<transport::Action>& some : plans)
            if (arrives(transport::ApplyAll(other, some, "\r\n")))
                return true;
    for (const std::string& other : others)
        for (const std::vector<transport::Action>& some : plans)
            if (WithOneMoreStep(other, some, arrives))
                return true;
    return false;
}

// Whether the mail may be a cut one: data characters added at its end
// (on its last line, and on rows as wide as its others, where it was
// wrapped) make a block that the locator takes. Then another sender's mail,
// cut there, arrives as this one, and a refusal is the only answer that is
// never another text.
bool MayBeCut(const std::string& mail)
{
    size_t end = mail.size();
    while (end > 0 && (mail[end - 1] == '\r' || mail[end - 1] == '\n' || mail[end - 1] == ' '))
        --end;
    const std::string lineEnd = mail.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    const size_t lastBreak = end == 0 ? std::string::npos : mail.find_last_of("\r\n", end - 1);
    const size_t lastStart = lastBreak == std::string::npos ? 0 : lastBreak + 1;
    // The widths the mail's lines have: the columns it may have been
    // wrapped at. 0 stands for no wrap.
    std::vector<size_t> widths{0};
    for (size_t at = 0; at < end && widths.size() < 8;) {
        size_t next = mail.find_first_of("\r\n", at);
        if (next == std::string::npos)
            next = mail.size();
        const size_t width = next - at;
        if (width > end - lastStart && std::find(widths.begin(), widths.end(), width) == widths.end())
            widths.push_back(width);
        at = mail.find_first_not_of("\r\n", next);
        if (at == std::string::npos)
            break;
    }
    // Grave accents, ending in the at sign where UuEncode's fill would stand.
    for (const size_t width : widths) {
        for (size_t n = 1; n <= 64; ++n) {
            for (const char last : {'`', '@'}) {
                std::string added;
                size_t row = end - lastStart;
                for (size_t i = 0; i < n; ++i) {
                    if (width != 0 && row == width) {
                        added += lineEnd;
                        row = 0;
                    }
                    added += i + 1 == n ? last : '`';
                    ++row;
                }
                detail::Located located;
                detail::Locate(mail.substr(0, end) + added + mail.substr(end), located);
                if (located.problem == detail::Problem::None)
                    return true;
            }
        }
    }
    return false;
}

// The mail read as quoted-printable, perhaps cut inside an escape at its end
// (an "=", perhaps with one hex digit): what the text was before it was
// escaped. Then the mail may be that text escaped (and cut), and MayBeCut
// asks of it what it asks of the mail. False where the mail holds an "="
// that no encoder writes, or nothing that reads otherwise.
bool QuotedPrintableText(const std::string& mail, std::string& text)
{
    size_t end = mail.size();
    while (end > 0 && (mail[end - 1] == '\r' || mail[end - 1] == '\n' || mail[end - 1] == ' '))
        --end;
    const auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
    size_t stop = mail.size();
    if (end >= 1 && mail[end - 1] == '=')
        stop = end - 1;
    else if (end >= 2 && mail[end - 2] == '=' && hex(mail[end - 1]))
        stop = end - 2;
    text.clear();
    bool changed = stop != mail.size();
    for (size_t i = 0; i < stop;) {
        if (mail[i] != '=') {
            text += mail[i++];
            continue;
        }
        changed = true;
        if (i + 2 < stop && hex(mail[i + 1]) && hex(mail[i + 2])) {
            text += static_cast<char>(std::stoi(mail.substr(i + 1, 2), nullptr, 16));
            i += 3;
        } else if (mail.compare(i + 1, 2, "\r\n") == 0) {
            i += 3; // a soft break
        } else if (i + 1 < mail.size() && mail[i + 1] == '\n') {
            i += 2;
        } else {
            return false;
        }
    }
    return changed;
}

// Whether the mail is also two blocks copied together with an empty line
// between them, each of a text of its own: two chat messages and one block
// in web mail's blank lines can be the same bytes, and a refusal is the only
// answer that is never another text.
bool MayBeTwo(const std::string& mail, const std::string& key, TextForm form)
{
    for (size_t at = mail.find('\n'); at != std::string::npos; at = mail.find('\n', at + 1)) {
        size_t next = at + 1;
        while (next < mail.size() && mail[next] == '\r')
            ++next;
        if (next >= mail.size() || mail[next] != '\n')
            continue;
        if (DecodeText(mail.substr(0, at + 1), key, form).ok() && DecodeText(mail.substr(next + 1), key, form).ok())
            return true;
    }
    return false;
}

// Whether the mail, as it stands, is also the block that Encode writes for
// another text: an escape can make a whole line of a longer block ("&#34;54H@",
// Go's escape of a 2-byte line, is a 6-byte line). Then the sender may have
// sent either, and a refusal is the only answer that is never another text.
// The other text is computed, not guessed: the mail's lines read as they
// stand and decrypted, and that text encoded again must give the mail.
bool MayBeAsWritten(const std::string& mail, const std::string& text, const std::string& key, TextForm form)
{
    std::string lines;
    for (const std::string& line : transport::Lines(mail))
        if (!line.empty())
            lines += line + "\n";
    if (lines.empty())
        return false;
    std::vector<uint8_t> bytes(lines.size());
    auto length = static_cast<int32_t>(bytes.size());
    std::string keyBytes;
    if (UuDecode(lines.data(), static_cast<int32_t>(lines.size()), bytes.data(), &length) != 1 ||
        Utf8ToCp1252(key, keyBytes).kind != Cp1252Failure::None)
        return false;
    ApplyKeystream(bytes.data(), length, keyBytes);
    std::string other(reinterpret_cast<const char*>(bytes.data()), static_cast<size_t>(length));
    if (form == TextForm::Unicode) {
        std::string utf8;
        Cp1252ToUtf8(other, utf8);
        other = utf8;
    }
    if (other == text)
        return false;
    const CommandResult encoded = EncodeText(other, key, form);
    if (!encoded.ok())
        return false;
    for (const std::string& written : {encoded.output, ZeroFilled(encoded.output), ZeroFilled(encoded.output, ' ')})
        if (SameLines(written, mail))
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    Reader in(data, size);
    const size_t keyLength = 1 + in.Byte() % 12;
    const uint8_t formByte = in.Byte();
    const bool raw = (formByte & 1) != 0;
    const unsigned kinds = (formByte & 0xFE) == 0x10 ? transport::kStepCount : kFirstSteps;
    const size_t steps = in.Byte() % 5;
    std::vector<transport::Action> plan;
    for (size_t i = 0; i < steps; ++i) {
        const auto kind = static_cast<transport::Step>(in.Byte() % kinds);
        const auto parameter = static_cast<uint16_t>(in.Byte() | in.Byte() << 8);
        plan.push_back({kind, parameter});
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
    const std::string mail = transport::ApplyAll(encoded.output, plan, "\r\n");
#ifdef ORVANE_TRACE_LOCATE
    // The mail after each step, to see which one made what Decode reads.
    if (std::getenv("ORVANE_TRACE_LOCATE") != nullptr) {
        std::string stage = encoded.output;
        std::fprintf(stderr, "--- encoded:\n%s", stage.c_str());
        for (const transport::Action& action : plan) {
            stage = transport::Apply(stage, action, "\r\n");
            std::fprintf(stderr, "--- after %s:\n%s\n", Describe({action}).c_str(), stage.c_str());
        }
    }
#endif

    const CommandResult decoded = DecodeText(mail, key, form);
    if (decoded.ok() && decoded.output != text) {
        const CommandResult other = EncodeText(decoded.output, key, form);
        // As any uuencoder writes it, and without the line end after its
        // last line, which a selection often leaves out and which carries
        // nothing of the block.
        bool same = false;
        if (other.ok()) {
            std::vector<std::string> writers;
            for (std::string written : {other.output, ZeroFilled(other.output), ZeroFilled(other.output, ' ')}) {
                writers.push_back(written);
                while (!written.empty() && (written.back() == '\r' || written.back() == '\n'))
                    written.pop_back();
                writers.push_back(written);
            }
            same = NoReaderCanTell(writers, plan, mail);
        }
        // Or through the same steps with a cut elsewhere: a base64 body cut
        // where its groups end may end at a line's end in what it decodes to.
        // (Each distinct cut once: most parameters cut alike.)
        const std::string lines = Normalised(mail);
        for (size_t i = 0; other.ok() && !same && i < plan.size(); ++i) {
            if (!transport::IsDamage(plan[i].step))
                continue;
            const std::vector<transport::Action> before(plan.begin(), plan.begin() + static_cast<ptrdiff_t>(i));
            const std::vector<transport::Action> after(plan.begin() + static_cast<ptrdiff_t>(i) + 1, plan.end());
            if (std::any_of(before.begin(), before.end(), [](const transport::Action& a) { return a.step == transport::Step::Utf16; }))
                continue; // nothing runs after UTF-16
            const std::string whole = transport::ApplyAll(other.output, before, "\r\n");
            // The parameter's low byte picks the line, its high byte the
            // place, and its bits from the fifth on the trailer: each line,
            // place and trailer once.
            const std::vector<transport::CutLine> cutLines = transport::CutLines(whole);
            std::set<std::tuple<size_t, size_t, unsigned>> tried;
            for (unsigned parameter = 0; !same && !cutLines.empty() && parameter <= 0xFFFF; ++parameter) {
                const transport::CutLine& line = cutLines[(parameter & 0xFF) % cutLines.size()];
                const auto cutKey = std::make_tuple((parameter & 0xFF) % cutLines.size(),
                                                    (parameter >> 8) % (line.end - line.first - 1),
                                                    (parameter >> 4) % (sizeof transport::kTrailers / sizeof *transport::kTrailers));
                if (!tried.insert(cutKey).second)
                    continue;
                transport::Action moved = plan[i];
                moved.parameter = static_cast<uint16_t>(parameter);
                const std::string candidate = transport::ApplyAll(transport::Apply(whole, moved, "\r\n"), after, "\r\n");
                same = candidate == mail || Normalised(candidate) == lines;
            }
        }
        // Or cut between two lines, where the model never cuts (a reader
        // cannot tell such a block from a whole one): a base64 body cut
        // where its groups end at a line end, with text after it. The other
        // steps each kept or dropped, as above: a fold that a reflow undid
        // leaves nothing to see once the cut took the line it was in.
        for (size_t i = 0; other.ok() && !same && i < plan.size(); ++i) {
            if (plan[i].step != transport::Step::Cut)
                continue;
            const std::string trailer =
                transport::kTrailers[(plan[i].parameter >> 4) % (sizeof transport::kTrailers / sizeof *transport::kTrailers)];
            for (size_t kept = 0; !same && kept < (size_t{1} << plan.size()); ++kept) {
                if ((kept >> i & 1) == 0)
                    continue;
                std::vector<transport::Action> before, after;
                for (size_t j = 0; j < plan.size(); ++j)
                    if (j != i && (kept >> j & 1) != 0)
                        (j < i ? before : after).push_back(plan[j]);
                if (std::any_of(before.begin(), before.end(), [](const transport::Action& a) { return a.step == transport::Step::Utf16; }))
                    continue; // nothing runs after UTF-16
                // (Also with one more step before the cut.)
                const auto cutAtALineEnd = [&](const std::string& whole) {
                    for (size_t end = whole.find_first_of("\r\n"); end != std::string::npos;
                         end = whole.find_first_of("\r\n", whole.find_first_not_of("\r\n", end))) {
                        if (SameLines(transport::ApplyAll(whole.substr(0, end) + trailer, after, "\r\n"), mail))
                            return true;
                        if (whole.find_first_not_of("\r\n", end) == std::string::npos)
                            break;
                    }
                    return false;
                };
                same = cutAtALineEnd(transport::ApplyAll(other.output, before, "\r\n")) ||
                       WithOneMoreStep(other.output, before, cutAtALineEnd);
            }
        }
        if (!same)
            Fail("another text", plan, text, mail, decoded);
    }
    if (!decoded.ok() && decoded.refusal != Refusal::CutOff && decoded.refusal != Refusal::Damaged &&
        decoded.refusal != Refusal::Malformed && decoded.refusal != Refusal::SeveralBlocks &&
        decoded.refusal != Refusal::WrongKeyOrDamaged)
        Fail("a refusal that is not about the text", plan, text, mail, decoded);
    // One step of transport that is not a cut is always undone.
    if (plan.size() == 1 && !transport::IsDamage(plan[0].step) && !text.empty() && !decoded.ok() && !MayBeCut(mail) &&
        !MayBeTwo(mail, key, form) && !MayBeAsWritten(mail, text, key, form)) {
        std::string unescaped;
        if (!QuotedPrintableText(mail, unescaped) || !MayBeCut(unescaped))
            Fail("one step of transport not undone", plan, text, mail, decoded);
    }
    return 0;
}
