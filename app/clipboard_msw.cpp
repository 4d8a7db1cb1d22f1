// The clipboard on Windows, through the Win32 API itself rather than
// wxTextDataObject: that one turns CR LF into LF when it reads and LF into
// CR LF when it writes, so a Notepad text would be encrypted as if its lines
// ended in LF, not as every other installation and orvane-cli encrypt it.
// Here the text is CF_UNICODETEXT as it stands, converted to UTF-8 and back.
#include "app/clipboard.h"

#include "adapter/cp1252.h"

#include <wx/log.h>
#include <wx/msw/wrapwin.h>

#include <cstring>
#include <cwchar>

namespace {

// Another program may hold the clipboard open for a moment (a clipboard
// viewer reading what we just wrote, an Office program rendering): try a few
// times before giving up, about a quarter of a second in all.
constexpr int kOpenAttempts = 10;
constexpr DWORD kOpenPause = 25; // milliseconds

// The window that owns what this program puts on the clipboard. With no
// window, EmptyClipboard makes nobody the owner, after which SetClipboardData
// may fail; a hidden message-only window of our own spares the clipboard
// code any knowledge of the dialog.
HWND OwnerWindow()
{
    static HWND window = CreateWindowExW(0, L"STATIC", L"Orvane clipboard", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                         GetModuleHandleW(nullptr), nullptr);
    return window;
}

// Logs message with the system's code and its text, as " (error %ld: %s)";
// without a code (0) the message alone. Written out here rather than by
// wxLogSysError, which would take the form from wxWidgets' German catalogue.
void LogFailure(const char* message, DWORD code)
{
    if (code != 0)
        wxLogError("%s (error %ld: %s)", message, static_cast<long>(code), wxSysErrorMsgStr(code));
    else
        wxLogError("%s", message);
}

// Opens the clipboard; on failure logs and returns false.
bool Open()
{
    DWORD code = 0;
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        if (attempt > 0)
            Sleep(kOpenPause);
        SetLastError(0);
        if (OpenClipboard(OwnerWindow()))
            return true;
        code = GetLastError();
    }
    LogFailure("Failed to open the clipboard.", code);
    return false;
}

void Close()
{
    SetLastError(0);
    if (!CloseClipboard())
        LogFailure("Failed to close the clipboard.", GetLastError());
}

void Wipe(void* data, size_t size)
{
    if (data != nullptr && size > 0)
        SecureZeroMemory(data, size);
}

// Wipes a copy of the clipboard's text when it goes, also on an exception:
// Encode's input is the plain text.
struct WipedText {
    std::string text;
    WipedText() = default;
    WipedText(const WipedText&) = delete;
    WipedText& operator=(const WipedText&) = delete;
    ~WipedText() { Wipe(text.data(), text.size()); }
};

// Appends UTF-16 text as UTF-8. A lone surrogate becomes U+FFFD, which
// Windows-1252 cannot hold, so the command refuses such a text rather than
// guess.
void AppendUtf16(const wchar_t* text, size_t n, std::string& out)
{
    out.reserve(n + n / 2);
    for (size_t i = 0; i < n; ++i) {
        char32_t c = static_cast<char16_t>(text[i]);
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < n) {
            const char32_t low = static_cast<char16_t>(text[i + 1]);
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        if (c >= 0xD800 && c < 0xE000)
            c = 0xFFFD;
        orvane::AppendUtf8(c, out);
    }
}

// UTF-8 to UTF-16 code units, with the terminating NUL, into out; with out
// null, only counts them, so that the caller can make room for exactly that
// many units and the NUL. A malformed sequence, which the commands never
// produce, becomes U+FFFD.
// @return the number of units, NUL not counted.
size_t ToUtf16(const std::string& text, wchar_t* out)
{
    size_t w = 0;
    const auto put = [&](char32_t unit) {
        if (out != nullptr)
            out[w] = static_cast<wchar_t>(unit);
        ++w;
    };
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char b = s[i];
        char32_t c = 0xFFFD;
        size_t len = 1;
        if (b < 0x80) {
            c = b;
        } else if (b >= 0xC2 && b < 0xE0 && i + 1 < n && (s[i + 1] & 0xC0) == 0x80) {
            c = ((b & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu);
            len = 2;
        } else if (b >= 0xE0 && b < 0xF0 && i + 2 < n && (s[i + 1] & 0xC0) == 0x80 && (s[i + 2] & 0xC0) == 0x80) {
            c = ((b & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
            len = 3;
            if (c < 0x800 || (c >= 0xD800 && c < 0xE000))
                c = 0xFFFD;
        } else if (b >= 0xF0 && b < 0xF5 && i + 3 < n && (s[i + 1] & 0xC0) == 0x80 && (s[i + 2] & 0xC0) == 0x80 &&
                   (s[i + 3] & 0xC0) == 0x80) {
            c = ((b & 0x07u) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) | (s[i + 3] & 0x3Fu);
            len = 4;
            if (c < 0x10000 || c > 0x10FFFF)
                c = 0xFFFD;
        }
        i += len;
        if (c >= 0x10000) {
            put(0xD800 + ((c - 0x10000) >> 10));
            put(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            put(c);
        }
    }
    if (out != nullptr)
        out[w] = L'\0';
    return w;
}

// Puts value under the registered format name on the open clipboard, in a
// block of exactly its four bytes (zeroed, for a system that rounds it up).
void SetMark(const wchar_t* name, DWORD value)
{
    const UINT format = RegisterClipboardFormatW(name);
    if (format == 0)
        return;
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof value);
    if (memory == nullptr)
        return;
    if (void* p = GlobalLock(memory)) {
        std::memcpy(p, &value, sizeof value);
        GlobalUnlock(memory);
        if (SetClipboardData(format, memory) != nullptr)
            return; // the clipboard owns it now
    }
    GlobalFree(memory);
}

// Keeps a decoded text, the secret itself, out of Windows' clipboard history
// and its cloud clipboard, and out of the clipboard monitors that honour the
// mark. Encode's result goes unmarked: it is what the user means to send, and
// a history that skips it would keep only the plain text copied before it.
void MarkPrivate()
{
    SetMark(L"ExcludeClipboardContentFromMonitorProcessing", 0);
    SetMark(L"CanIncludeInClipboardHistory", 0);
    SetMark(L"CanUploadToCloudClipboard", 0);
}

} // namespace

bool ReadClipboardText(const std::function<void(std::string_view text)>& use)
{
    if (!Open())
        return false;
    WipedText copy;
    bool read = false;
    DWORD code = 0;
    SetLastError(0);
    // Windows offers CF_UNICODETEXT for CF_TEXT and CF_OEMTEXT as well.
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* wide = static_cast<const wchar_t*>(GlobalLock(data))) {
            // The text ends at its NUL, and never past the memory block.
            const size_t units = GlobalSize(data) / sizeof(wchar_t);
            try {
                AppendUtf16(wide, wcsnlen(wide, units), copy.text);
            } catch (...) {
                // No memory for the copy: the clipboard must not stay open
                // for every other program.
                GlobalUnlock(data);
                Close();
                throw;
            }
            GlobalUnlock(data);
            read = true;
        } else {
            code = GetLastError();
        }
    } else {
        code = GetLastError();
    }
    Close();
    if (!read) {
        LogFailure("Failed to retrieve data from the clipboard.", code);
        return false;
    }
    // The clipboard is closed while the text is transformed: other programs
    // need not wait for the cipher.
    use(copy.text);
    return true;
}

bool WriteClipboardText(std::string text, ClipboardResult kind)
{
    // The text's UTF-16 form, made before the clipboard is opened, so that it
    // is held open only for the hand-over. The block holds exactly its units
    // and the NUL: readers may take the whole block (GlobalSize) rather than
    // stop at the NUL, and Wine hands the whole block on to X, so whatever
    // lay past the NUL would reach other programs, memory of a process that
    // has just held a key and a plain text. Zeroed as well, for a system that
    // rounds the block up.
    const size_t units = ToUtf16(text, nullptr);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, (units + 1) * sizeof(wchar_t));
    if (memory == nullptr) {
        LogFailure("Failed to set clipboard data.", GetLastError());
        Wipe(text.data(), text.size());
        return false;
    }
    auto* wide = static_cast<wchar_t*>(GlobalLock(memory));
    if (wide == nullptr) {
        LogFailure("Failed to set clipboard data.", GetLastError());
        GlobalFree(memory);
        Wipe(text.data(), text.size());
        return false;
    }
    ToUtf16(text, wide);
    GlobalUnlock(memory);
    Wipe(text.data(), text.size());

    if (!Open()) {
        GlobalFree(memory);
        return false;
    }
    SetLastError(0);
    if (!EmptyClipboard()) {
        const DWORD code = GetLastError();
        Close();
        GlobalFree(memory);
        LogFailure("Failed to empty the clipboard.", code);
        return false;
    }
    SetLastError(0);
    if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) {
        const DWORD code = GetLastError();
        Close();
        GlobalFree(memory);
        LogFailure("Failed to set clipboard data.", code);
        return false;
    }
    if (kind == ClipboardResult::Decoded)
        MarkPrivate();
    Close();
    return true;
}

void HandOverClipboard()
{
    // Nothing to do: Windows keeps what was set with SetClipboardData after
    // the program ends.
}

// Windows keeps every text after its program has ended: no holder.
bool RunClipboardHolder()
{
    return false;
}
