#include "cli/platform_win.h"

#ifdef _WIN32

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <string>

namespace orvane::cli {

namespace {

UINT g_savedOutputCodePage = 0;

void RestoreConsoleCodePage()
{
    // Runs before the C library flushes its streams at exit: what is still
    // buffered must go out in UTF-8 first.
    std::fflush(stdout);
    std::fflush(stderr);
    if (g_savedOutputCodePage != 0)
        SetConsoleOutputCP(g_savedOutputCodePage);
}

bool IsConsole(DWORD which)
{
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

// The variable's value in UTF-8 in the narrow environment as well, where it
// holds characters beyond ASCII.
void UseUtf8Variable(const wchar_t* name)
{
    const wchar_t* value = _wgetenv(name);
    if (value == nullptr)
        return;
    bool ascii = true;
    for (const wchar_t* p = value; *p != L'\0'; ++p)
        ascii = ascii && *p < 0x80;
    if (ascii)
        return;
    const int nameSize = WideCharToMultiByte(CP_UTF8, 0, name, -1, nullptr, 0, nullptr, nullptr);
    const int valueSize = WideCharToMultiByte(CP_UTF8, 0, value, -1, nullptr, 0, nullptr, nullptr);
    if (nameSize <= 0 || valueSize <= 0)
        return;
    // "NAME=value": the two NULs counted make room for "=" and the end.
    std::string assignment(static_cast<size_t>(nameSize + valueSize), '\0');
    WideCharToMultiByte(CP_UTF8, 0, name, -1, assignment.data(), nameSize, nullptr, nullptr);
    assignment[static_cast<size_t>(nameSize - 1)] = '=';
    WideCharToMultiByte(CP_UTF8, 0, value, -1, assignment.data() + nameSize, valueSize, nullptr, nullptr);
    _putenv(assignment.c_str()); // copies it
    SecureZeroMemory(assignment.data(), assignment.size());
}

// UTF-16 to UTF-8. A lone surrogate, which a Windows file name may hold,
// becomes U+FFFD: such a file cannot be named in UTF-8 at all.
std::string ToUtf8(const wchar_t* text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return std::string();
    std::string utf8(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr, nullptr);
    utf8.pop_back(); // the NUL
    return utf8;
}

} // namespace

std::vector<std::string> Utf8Arguments(int argc, wchar_t** argv)
{
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<size_t>(argc));
    for (int i = 0; i < argc; ++i)
        arguments.push_back(ToUtf8(argv[i]));
    return arguments;
}

std::FILE* OpenUtf8Path(const std::string& path, const wchar_t* mode)
{
    const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()),
                                         nullptr, 0);
    if (size <= 0) {
        errno = path.empty() ? ENOENT : EINVAL;
        return nullptr;
    }
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()), wide.data(),
                        size);
    return _wfopen(wide.c_str(), mode);
}

void PrepareWindowsProcess()
{
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);

    const bool consoleOut = IsConsole(STD_OUTPUT_HANDLE);
    const bool consoleErr = IsConsole(STD_ERROR_HANDLE);
    if (consoleOut || consoleErr) {
        const UINT current = GetConsoleOutputCP();
        if (current != CP_UTF8 && SetConsoleOutputCP(CP_UTF8))
            g_savedOutputCodePage = current;
        std::atexit(RestoreConsoleCodePage);
    }
    // A console decodes UTF-8 only from whole sequences in one write, while
    // the C library writes an unbuffered stream a byte at a time: buffer
    // what goes to the console, in binary mode (the console itself starts a
    // new line at LF). The program writes each message whole and ends
    // soon after, so nothing waits long.
    static char outBuffer[4096];
    static char errBuffer[4096];
    if (consoleOut)
        std::setvbuf(stdout, outBuffer, _IOFBF, sizeof outBuffer);
    if (consoleErr) {
        _setmode(_fileno(stderr), _O_BINARY);
        std::setvbuf(stderr, errBuffer, _IOFBF, sizeof errBuffer);
    }

    UseUtf8Variable(L"ORVANE_KEY");
}

} // namespace orvane::cli

#endif
