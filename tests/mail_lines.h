// What mail and chat clients do to the lines of a text, for the adapter's
// unit tests and its fuzz target: split into lines, join them again, wrap
// them at a column, quote them, escape the text as HTML. The line end that
// joins the lines is the caller's: the unit tests write LF, the fuzz target
// CR LF, as the clients they stand for do.
#ifndef ORVANE_TESTS_MAIL_LINES_H
#define ORVANE_TESTS_MAIL_LINES_H

#include <string>
#include <vector>

namespace mail {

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

inline std::string Prefix(const std::string& text, const std::string& prefix, const char* end)
{
    std::vector<std::string> lines = Lines(text);
    for (std::string& line : lines)
        line = prefix + line;
    return Join(lines, end);
}

inline std::string Html(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

} // namespace mail

#endif
