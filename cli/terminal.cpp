#include "cli/terminal.h"

#ifdef _WIN32

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <vector>

namespace orvane::cli {

namespace {

HANDLE g_input = INVALID_HANDLE_VALUE;
DWORD g_savedMode = 0;

// The console keeps its mode after the process ends, so Ctrl+C must not
// leave it without echo.
BOOL WINAPI RestoreOnBreak(DWORD)
{
    SetConsoleMode(g_input, g_savedMode);
    return FALSE; // let the default handler end the process
}

std::wstring Widen(const char* utf8)
{
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    if (n <= 1)
        return std::wstring();
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide.data(), n);
    wide.resize(static_cast<size_t>(n - 1));
    return wide;
}

std::string Narrow(const std::wstring& wide)
{
    if (wide.empty())
        return std::string();
    const int size = static_cast<int>(wide.size());
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), n, nullptr, nullptr);
    return utf8;
}

void Write(HANDLE out, const std::wstring& text)
{
    DWORD written = 0;
    WriteConsoleW(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

} // namespace

PromptResult PromptForKey(const char* prompt, std::string& key, int& error)
{
    key.clear();
    error = 0;
    HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    if (input == INVALID_HANDLE_VALUE)
        return PromptResult::NoTerminal;
    HANDLE output = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD mode = 0;
    if (output == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode)) {
        if (output != INVALID_HANDLE_VALUE)
            CloseHandle(output);
        CloseHandle(input);
        return PromptResult::NoTerminal;
    }

    g_input = input;
    g_savedMode = mode;
    SetConsoleCtrlHandler(RestoreOnBreak, TRUE);
    PromptResult result = PromptResult::Ok;
    if (!SetConsoleMode(input, (mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT |
                                   ENABLE_PROCESSED_INPUT)) {
        error = static_cast<int>(GetLastError());
        result = PromptResult::Failed;
    } else {
        Write(output, Widen(prompt));
        std::wstring line;
        wchar_t buffer[256];
        for (;;) {
            DWORD read = 0;
            if (!ReadConsoleW(input, buffer, 256, &read, nullptr)) {
                error = static_cast<int>(GetLastError());
                result = PromptResult::Failed;
                break;
            }
            if (read == 0)
                break;
            line.append(buffer, read);
            const size_t end = line.find(L'\n');
            if (end != std::wstring::npos) {
                line.resize(end);
                break;
            }
        }
        if (!line.empty() && line.back() == L'\r')
            line.pop_back();
        SetConsoleMode(input, mode);
        Write(output, L"\r\n");
        if (result == PromptResult::Ok)
            key = Narrow(line);
        SecureZeroMemory(buffer, sizeof buffer);
    }
    SetConsoleCtrlHandler(RestoreOnBreak, FALSE);
    CloseHandle(output);
    CloseHandle(input);
    return result;
}

} // namespace orvane::cli

#else

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace orvane::cli {

namespace {

int g_tty = -1;
struct termios g_saved;

// The signals that end the program while echo is off. Their handler puts the
// terminal back first, or the shell would be left without echo.
const int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr size_t kSignalCount = sizeof kEndingSignals / sizeof kEndingSignals[0];

void RestoreAndEnd(int signal)
{
    tcsetattr(g_tty, TCSAFLUSH, &g_saved);
    const char newline = '\n';
    [[maybe_unused]] const ssize_t ignored = write(g_tty, &newline, 1);
    // SA_RESETHAND has put the default action back; it ends the process once
    // this handler returns and the signal is unblocked.
    raise(signal);
}

void WriteAll(int fd, const char* text, size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, text, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // a prompt that does not show is no reason to stop
        text += n;
        size -= static_cast<size_t>(n);
    }
}

} // namespace

PromptResult PromptForKey(const char* prompt, std::string& key, int& error)
{
    key.clear();
    error = 0;
    const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0)
        return PromptResult::NoTerminal;
    struct termios saved;
    if (tcgetattr(tty, &saved) != 0) {
        close(tty);
        return PromptResult::NoTerminal;
    }

    g_tty = tty;
    g_saved = saved;
    struct sigaction ending = {};
    ending.sa_handler = RestoreAndEnd;
    ending.sa_flags = SA_RESETHAND;
    sigemptyset(&ending.sa_mask);
    for (const int s : kEndingSignals)
        sigaddset(&ending.sa_mask, s);
    struct sigaction previous[kSignalCount];
    for (size_t i = 0; i < kSignalCount; ++i)
        sigaction(kEndingSignals[i], &ending, &previous[i]);
    // Stopped with Ctrl+Z, the program would leave the shell without echo;
    // the prompt is short, so it simply does not stop.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction previousStop;
    sigaction(SIGTSTP, &ignore, &previousStop);

    // Echo goes off before the prompt shows, so that nothing typed in answer
    // to it is ever echoed.
    struct termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
    quiet.c_lflag |= ICANON;
    PromptResult result = PromptResult::Ok;
    if (tcsetattr(tty, TCSAFLUSH, &quiet) != 0) {
        error = errno;
        result = PromptResult::Failed;
    } else {
        WriteAll(tty, prompt, std::strlen(prompt));
        std::string line;
        for (;;) {
            char c;
            const ssize_t n = read(tty, &c, 1);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                error = errno;
                result = PromptResult::Failed;
                break;
            }
            if (n == 0 || c == '\n')
                break;
            line += c;
        }
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // TCSADRAIN, not FLUSH: when standard input is this terminal too, the
        // text may already be typed ahead.
        tcsetattr(tty, TCSADRAIN, &saved);
        WriteAll(tty, "\n", 1);
        if (result == PromptResult::Ok)
            key.swap(line);
        std::fill(line.begin(), line.end(), '\0');
    }

    sigaction(SIGTSTP, &previousStop, nullptr);
    for (size_t i = 0; i < kSignalCount; ++i)
        sigaction(kEndingSignals[i], &previous[i], nullptr);
    close(tty);
    g_tty = -1;
    return result;
}

} // namespace orvane::cli

#endif
