// wclip: the Windows clipboard as the tests see it, without Wine's bridge to
// the X selection (which turns CR LF into LF on the way).
//
//   wclip get       CF_UNICODETEXT as UTF-8 bytes on stdout, up to its NUL;
//                   status 3 when the clipboard holds no text
//   wclip set       stdin's UTF-8 bytes as CF_UNICODETEXT, as they stand
//   wclip formats   the names of the formats on the clipboard, one a line
//   wclip dword F   the DWORD stored under the registered format name F
//   wclip block F   the whole memory block of format F, all GlobalSize bytes
//                   of it as they stand (not up to a NUL): F is a registered
//                   name or #N as "formats" lists it; status 3 when absent
//   wclip picture   a 1 x 1 bitmap and nothing else
//   wclip hold      opens the clipboard, says "held", keeps it open until
//                   stdin ends
//
// Status 0 on success, 1 on a failed call (with its code on stderr), 2 on
// wrong usage.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <string>

namespace {

int Fail(const char* what)
{
    std::fprintf(stderr, "wclip: %s failed (error %lu)\n", what, GetLastError());
    return 1;
}

bool Open()
{
    for (int attempt = 0; attempt < 40; ++attempt) {
        if (OpenClipboard(nullptr))
            return true;
        Sleep(25);
    }
    return false;
}

std::string ReadStdin()
{
    std::string data;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0)
        data.append(buffer, n);
    return data;
}

int Get()
{
    if (!Open())
        return Fail("OpenClipboard");
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    if (data == nullptr) {
        CloseClipboard();
        return 3;
    }
    const auto* wide = static_cast<const wchar_t*>(GlobalLock(data));
    const size_t units = wcsnlen(wide, GlobalSize(data) / sizeof(wchar_t));
    std::string utf8;
    if (units > 0) {
        const int n = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(units), nullptr, 0, nullptr, nullptr);
        utf8.resize(static_cast<size_t>(n));
        WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(units), utf8.data(), n, nullptr, nullptr);
    }
    GlobalUnlock(data);
    CloseClipboard();
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    return 0;
}

int Set()
{
    const std::string utf8 = ReadStdin();
    const int n = utf8.empty() ? 0
                               : MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (static_cast<size_t>(n) + 1) * sizeof(wchar_t));
    auto* wide = static_cast<wchar_t*>(GlobalLock(memory));
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide, n);
    wide[n] = L'\0';
    GlobalUnlock(memory);
    if (!Open())
        return Fail("OpenClipboard");
    EmptyClipboard();
    if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr)
        return Fail("SetClipboardData");
    CloseClipboard();
    return 0;
}

int Formats()
{
    if (!Open())
        return Fail("OpenClipboard");
    for (UINT format = EnumClipboardFormats(0); format != 0; format = EnumClipboardFormats(format)) {
        char name[256];
        if (GetClipboardFormatNameA(format, name, sizeof name) > 0)
            std::printf("%s\n", name);
        else
            std::printf("#%u\n", format);
    }
    CloseClipboard();
    return 0;
}

int Dword(const char* name)
{
    const UINT format = RegisterClipboardFormatA(name);
    if (!Open())
        return Fail("OpenClipboard");
    HANDLE data = GetClipboardData(format);
    if (data == nullptr || GlobalSize(data) < sizeof(DWORD)) {
        CloseClipboard();
        return 3;
    }
    DWORD value;
    std::memcpy(&value, GlobalLock(data), sizeof value);
    GlobalUnlock(data);
    CloseClipboard();
    std::printf("%lu\n", value);
    return 0;
}

// A format as "formats" names it: #N for a number, else a registered name.
UINT FormatNamed(const char* name)
{
    if (name[0] == '#')
        return static_cast<UINT>(std::strtoul(name + 1, nullptr, 10));
    return RegisterClipboardFormatA(name);
}

int Block(const char* name)
{
    const UINT format = FormatNamed(name);
    if (!Open())
        return Fail("OpenClipboard");
    HANDLE data = GetClipboardData(format);
    if (data == nullptr) {
        CloseClipboard();
        return 3;
    }
    const SIZE_T size = GlobalSize(data);
    const void* bytes = GlobalLock(data);
    if (bytes == nullptr && size > 0) {
        CloseClipboard();
        return Fail("GlobalLock");
    }
    const std::string copy(static_cast<const char*>(bytes), size);
    GlobalUnlock(data);
    CloseClipboard();
    std::fwrite(copy.data(), 1, copy.size(), stdout);
    return 0;
}

int Picture()
{
    HDC screen = GetDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 1, 1);
    ReleaseDC(nullptr, screen);
    if (!Open())
        return Fail("OpenClipboard");
    EmptyClipboard();
    if (SetClipboardData(CF_BITMAP, bitmap) == nullptr)
        return Fail("SetClipboardData");
    CloseClipboard();
    return 0;
}

int Hold()
{
    if (!Open())
        return Fail("OpenClipboard");
    std::printf("held\n");
    std::fflush(stdout);
    ReadStdin();
    CloseClipboard();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    const std::string command = argc > 1 ? argv[1] : "";
    if (argc == 2 && command == "get")
        return Get();
    if (argc == 2 && command == "set")
        return Set();
    if (argc == 2 && command == "formats")
        return Formats();
    if (argc == 3 && command == "dword")
        return Dword(argv[2]);
    if (argc == 3 && command == "block")
        return Block(argv[2]);
    if (argc == 2 && command == "picture")
        return Picture();
    if (argc == 2 && command == "hold")
        return Hold();
    std::fprintf(stderr, "usage: wclip get|set|formats|dword NAME|block FORMAT|picture|hold\n");
    return 2;
}
