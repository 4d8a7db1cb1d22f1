// orvane-cli: Encode and Decode from standard input to standard output,
// through the same adapter as the dialog, so that both give the same bytes.
#include "adapter/text_commands.h"
#include "cli/platform_win.h"
#include "cli/terminal.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifndef ORVANE_VERSION
#define ORVANE_VERSION "unknown"
#endif

namespace orvane::cli {

namespace {

constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;

constexpr const char* kHelp =
    "Aufruf: orvane-cli [OPTION]... encode|decode\n"
    "Verschlüsselt den Text auf der Standardeingabe (encode) oder entschlüsselt\n"
    "ihn (decode) und schreibt das Ergebnis auf die Standardausgabe: dieselben\n"
    "Bytes, die der Orvane-Dialog in die Zwischenablage legt. Decode findet den\n"
    "verschlüsselten Block auch mitten in einer Mail.\n"
    "\n"
    "      --key-file=DATEI  den Schlüssel aus der ersten Zeile von DATEI lesen\n"
    "      --raw             Bytes unverändert lesen und schreiben, für Binärdaten\n"
    "                          und Texte, die schon Windows-1252 sind\n"
    "  -h, --help            diese Hilfe anzeigen und beenden\n"
    "      --version         Versionsinformation anzeigen und beenden\n"
    "\n"
    "Ohne --raw wird die Eingabe als UTF-8 gelesen und der entschlüsselte Text\n"
    "als UTF-8 geschrieben; verschlüsselt wird er als Windows-1252.\n"
    "\n"
    "Der Schlüssel kommt aus --key-file, sonst aus der Umgebungsvariable\n"
    "ORVANE_KEY (auch wenn sie leer ist), sonst aus einer Abfrage am Terminal\n"
    "ohne Echo. Als Argument wird er nie angenommen: Andere Benutzer können die\n"
    "Prozessliste lesen.\n"
    "\n"
    "Exit-Status:\n"
    " 0  Erfolg\n"
    " 1  Text oder Schlüssel abgelehnt, oder Lesen bzw. Schreiben fehlgeschlagen;\n"
    "    dann bleibt die Standardausgabe leer\n"
    " 2  falscher Aufruf, oder kein Schlüssel und kein Terminal für die Abfrage\n";

void Complain(std::string_view message)
{
    std::fprintf(stderr, "orvane-cli: %.*s\n", static_cast<int>(message.size()), message.data());
}

int UsageError(std::string_view message)
{
    Complain(message);
    std::fputs("„orvane-cli --help“ gibt weitere Informationen.\n", stderr);
    return kExitUsage;
}

std::string Quoted(std::string_view text)
{
    return "„" + std::string(text) + "“";
}

// A system error in words, in German: the C library's texts follow the
// locale at best and are English on most machines.
std::string DescribeError(int error)
{
    switch (error) {
    case 0:
        return "Unbekannter Fehler";
    case ENOENT:
        return "Datei oder Verzeichnis nicht gefunden";
    case EACCES:
    case EPERM:
        return "Keine Berechtigung";
    case EISDIR:
        return "Ist ein Verzeichnis";
    case ENOTDIR:
        return "Ein Teil des Pfades ist kein Verzeichnis";
    case ENOSPC:
        return "Kein Platz mehr auf dem Gerät";
    case EIO:
        return "Ein-/Ausgabefehler";
    case EBADF:
        return "nicht geöffnet";
    case EPIPE:
        return "Die Gegenseite hat die Verbindung geschlossen";
    case EAGAIN:
        return "Die Ressource ist vorübergehend nicht verfügbar";
    case EINTR:
        return "Durch ein Signal unterbrochen";
    case ENOMEM:
        return "Nicht genug Speicher";
    case EFBIG:
        return "Die Datei ist zu groß";
    case EROFS:
        return "Das Dateisystem ist nur lesbar";
    case ENXIO:
    case ENODEV:
        return "Kein solches Gerät";
    case EINVAL:
        return "Ungültiges Argument";
    case EMFILE:
    case ENFILE:
        return "Zu viele offene Dateien";
    case ENAMETOOLONG:
        return "Der Dateiname ist zu lang";
    case ELOOP:
        return "Zu viele Ebenen symbolischer Verknüpfungen";
#ifdef EDQUOT
    case EDQUOT:
        return "Das Kontingent ist erschöpft";
#endif
#ifdef ECONNRESET
    case ECONNRESET:
        return "Die Verbindung wurde von der Gegenseite zurückgesetzt";
#endif
    default:
        return "Systemfehler " + std::to_string(error);
    }
}

// The option name of an argument, without a value after "=" or anything
// attached to a short option: what a message may show of it.
std::string OptionName(std::string_view arg)
{
    if (arg.substr(0, 2) == "--")
        return std::string(arg.substr(0, arg.find('=')));
    return std::string(arg.substr(0, 2)) + (arg.size() > 2 ? "…" : "");
}

// An option that would carry the key on the command line. It is refused
// whatever its value, and before anything else, so that the user learns that
// the key is now in the process list.
bool IsKeyOption(std::string_view arg)
{
    if (arg.size() >= 2 && arg[0] == '-' && arg[1] != '-')
        return std::string_view("kKpP").find(arg[1]) != std::string_view::npos;
    if (arg.substr(0, 2) != "--")
        return false;
    const std::string_view name = arg.substr(2, arg.find('=') - 2);
    if (name == "key-file")
        return false;
    return name.substr(0, 3) == "key" || name.substr(0, 4) == "pass" || name == "pw" || name == "secret";
}

int Print(const char* text)
{
    errno = 0;
    if (std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0)
        return EXIT_SUCCESS;
    Complain("Die Standardausgabe lässt sich nicht schreiben: " + DescribeError(errno) + ".");
    return kExitRefused;
}

enum class Command { None, Encode, Decode };

struct Options {
    Command command = Command::None;
    bool raw = false;
    bool hasKeyFile = false;
    std::string keyFile;
};

// Parses the arguments; returns -1 to go on, or the exit status.
int ParseArguments(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        if (IsKeyOption(argv[i]))
            return UsageError("Option " + Quoted(OptionName(argv[i])) +
                              ": Der Schlüssel wird nie als Argument angenommen, weil andere Benutzer die "
                              "Prozessliste mit allen Argumenten lesen können. Den Schlüssel mit --key-file DATEI "
                              "aus einer Datei lesen lassen, in der Umgebungsvariable ORVANE_KEY übergeben oder "
                              "an der Abfrage am Terminal eingeben.");
        if (std::string_view(argv[i]) == "--")
            break;
        if (std::string_view(argv[i]) == "--key-file")
            ++i; // its file name may start with "-k"
    }

    int operands = 0;
    bool onlyOperands = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (onlyOperands || arg.size() < 2 || arg[0] != '-') {
            ++operands;
            if (operands > 1)
                return UsageError("Zu viele Argumente: Erwartet wird genau ein Befehl, encode oder decode.");
            if (arg == "encode")
                options.command = Command::Encode;
            else if (arg == "decode")
                options.command = Command::Decode;
            else // not shown: it might be a key typed in the wrong place
                return UsageError("Unbekannter Befehl: Erwartet wird encode oder decode.");
            continue;
        }
        if (arg == "--") {
            onlyOperands = true;
        } else if (arg == "-h" || arg == "--help") {
            return Print(kHelp);
        } else if (arg == "--version") {
            return Print("orvane-cli " ORVANE_VERSION "\n");
        } else if (arg == "--raw") {
            options.raw = true;
        } else if (arg == "--key-file" || arg.substr(0, 11) == "--key-file=") {
            std::string_view file;
            if (arg.size() > 10) {
                file = arg.substr(11);
            } else if (i + 1 < argc) {
                file = argv[++i];
            } else {
                return UsageError("Option --key-file braucht einen Dateinamen.");
            }
            if (file.empty())
                return UsageError("Option --key-file braucht einen Dateinamen.");
            if (options.hasKeyFile)
                return UsageError("Option --key-file ist mehrfach angegeben.");
            if (file == "-")
                return UsageError("--key-file -: Die Standardeingabe trägt schon den Text. Eine Datei namens "
                                  "„-“ lässt sich als ./- angeben.");
            options.hasKeyFile = true;
            options.keyFile = file;
        } else {
            return UsageError("Unbekannte Option " + Quoted(OptionName(arg)) + ".");
        }
    }
    if (options.command == Command::None)
        return UsageError("Der Befehl fehlt: encode oder decode.");
    return -1;
}

// A key line longer than this is refused rather than read on: the cipher
// uses the first 256 bytes of a key, and a file without a line end (a
// device, a file of another kind) would otherwise be read without end.
constexpr size_t kKeyLimit = 4096;

std::string KeyTooLong()
{
    return "Der Schlüssel ist länger als " + std::to_string(kKeyLimit) +
           " Bytes; erwartet wird eine Zeile mit dem Schlüssel.";
}

// The first line of the key file, without its line end (LF or CR LF).
bool ReadKeyFile(const std::string& path, std::string& key)
{
#ifdef _WIN32
    std::FILE* file = OpenUtf8Path(path, L"rb");
#else
    std::FILE* file = std::fopen(path.c_str(), "rb");
#endif
    if (file == nullptr) {
        Complain("Schlüsseldatei " + Quoted(path) + " lässt sich nicht lesen: " + DescribeError(errno) + ".");
        return false;
    }
    key.clear();
    int c;
    while ((c = std::getc(file)) != EOF && c != '\n' && key.size() <= kKeyLimit + 1)
        key += static_cast<char>(c);
    const bool failed = std::ferror(file) != 0;
    const int error = errno;
    std::fclose(file);
    if (failed) {
        Complain("Schlüsseldatei " + Quoted(path) + " lässt sich nicht lesen: " + DescribeError(error) + ".");
        return false;
    }
    if (c == '\n' && !key.empty() && key.back() == '\r')
        key.pop_back();
    return true;
}

// Finds the key and says where it came from, for messages about it. Returns
// -1 to go on, or the exit status.
int GetKey(const Options& options, std::string& key, std::string& origin)
{
    if (options.hasKeyFile) {
        origin = "Schlüsseldatei " + Quoted(options.keyFile) + ": ";
        if (!ReadKeyFile(options.keyFile, key))
            return kExitRefused;
    } else if (const char* environment = std::getenv("ORVANE_KEY")) {
        // Set but empty is an empty key, refused as such: falling through to
        // the prompt would hide a mistake in a script.
        origin = "ORVANE_KEY: ";
        key = environment;
    } else {
        origin = "Schlüssel vom Terminal: ";
        int error = 0;
        switch (PromptForKey("Schlüssel: ", key, error)) {
        case PromptResult::Ok:
            break;
        case PromptResult::NoTerminal:
            return UsageError("Kein Schlüssel: Weder --key-file noch ORVANE_KEY ist angegeben, und es gibt kein "
                              "Terminal für die Abfrage.");
        case PromptResult::Failed:
            Complain("Der Schlüssel lässt sich nicht am Terminal abfragen: " + DescribeError(error) + ".");
            return kExitRefused;
        }
    }
    if (key.size() > kKeyLimit) {
        Complain(origin + KeyTooLong());
        return kExitRefused;
    }
    return -1;
}

#ifndef _WIN32
inline bool Before(const timespec& a, const timespec& b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}
#endif

// Standard input, whole, read into memory of our own: a mapped file that
// shrinks while it is read would end the program with SIGBUS, and one that
// changes would give two readings of different text. Reading stops one byte
// past the size limit, so that endless input (a device, a pipe) is refused
// with bounded memory.
class Input {
public:
    enum class Status { Ok, Failed, TooLarge, Changed };

    Status Read(size_t limit)
    {
        m_size = 0;
#ifndef _WIN32
        // A regular file says how much to expect, and whether it changed.
        // One that says 0 may still have content (procfs, sysfs make theirs
        // as it is read): it is read to its end like a pipe, and only a size
        // or time that moves while it is read counts as a change.
        struct stat before;
        const bool regular = fstat(STDIN_FILENO, &before) == 0 && S_ISREG(before.st_mode);
        // A file's times move in the kernel's coarse ticks: a write in the
        // tick of its last one leaves its time as it was. Where that tick
        // had not passed when reading began, the time cannot show a change.
        timespec started{};
        clock_gettime(CLOCK_REALTIME_COARSE, &started);
        const bool fresh = regular && !Before(before.st_mtim, started);
        const bool sized = regular && before.st_size > 0;
        const off_t offset = regular ? lseek(STDIN_FILENO, 0, SEEK_CUR) : -1;
        if (sized && offset >= 0 && before.st_size > offset)
            Grow(std::min(static_cast<size_t>(before.st_size - offset), limit) + 1);
        for (;;) {
            const size_t room = Room(limit);
            if (room == 0)
                return Status::TooLarge;
            const ssize_t n = read(STDIN_FILENO, m_data + m_size, room);
            if (n > 0) {
                m_size += static_cast<size_t>(n);
                continue;
            }
            if (n == 0)
                break;
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // Standard input was left non-blocking by whoever set it up:
                // wait for it rather than fail.
                pollfd ready{STDIN_FILENO, POLLIN, 0};
                if (poll(&ready, 1, -1) >= 0 || errno == EINTR)
                    continue;
            }
            return Status::Failed;
        }
        if (m_size > limit)
            return Status::TooLarge;
        if (regular) {
            struct stat after;
            if (fstat(STDIN_FILENO, &after) != 0 || after.st_size != before.st_size ||
                after.st_mtim.tv_sec != before.st_mtim.tv_sec || after.st_mtim.tv_nsec != before.st_mtim.tv_nsec ||
                (sized && offset >= 0 && m_size != static_cast<size_t>(before.st_size - offset)))
                return Status::Changed;
            if (fresh && offset >= 0 && !SameAfterTick(before.st_mtim, offset))
                return Status::Changed;
        }
        return Status::Ok;
#else
        for (;;) {
            const size_t room = Room(limit);
            if (room == 0)
                return Status::TooLarge;
            const size_t n = std::fread(m_data + m_size, 1, room, stdin);
            m_size += n;
            if (n == 0)
                break;
        }
        if (std::ferror(stdin) != 0)
            return Status::Failed;
        return m_size > limit ? Status::TooLarge : Status::Ok;
#endif
    }

    std::string_view Text() const { return std::string_view(m_data, m_size); }

    Input() = default;
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;
    ~Input() { Release(); }

private:
#ifndef _WIN32
    // Once the coarse tick of the file's last change has passed, whether
    // the file from offset on still holds what was read, its time unmoved:
    // a write in that tick, while it was read, shows only in its bytes.
    bool SameAfterTick(const timespec& changed, off_t offset) const
    {
        for (;;) {
            timespec now{};
            clock_gettime(CLOCK_REALTIME_COARSE, &now);
            if (Before(changed, now))
                break;
            const timespec tick{0, 1000000};
            nanosleep(&tick, nullptr);
        }
        std::vector<char> chunk(size_t{1} << 20);
        for (size_t at = 0; at < m_size;) {
            const size_t want = std::min(chunk.size(), m_size - at);
            const ssize_t n = pread(STDIN_FILENO, chunk.data(), want, offset + static_cast<off_t>(at));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0 || std::memcmp(chunk.data(), m_data + at, static_cast<size_t>(n)) != 0)
                return false;
            at += static_cast<size_t>(n);
        }
        struct stat after;
        return fstat(STDIN_FILENO, &after) == 0 && after.st_mtim.tv_sec == changed.tv_sec &&
               after.st_mtim.tv_nsec == changed.tv_nsec;
    }
#endif

    // The room left for reading, after doubling the buffer when it is full;
    // 0 once it holds limit + 1 bytes, one more than may be accepted.
    size_t Room(size_t limit)
    {
        if (m_size == m_capacity)
            Grow(std::min(std::max(m_capacity * 2, size_t{1} << 16), limit + 1));
        return m_capacity - m_size;
    }

    // Fresh memory is not filled first: read() fills it. Large buffers are
    // mapped and marked for transparent huge pages: faulting in 64 MiB page
    // by page costs more than encoding it. The kernel backs only whole,
    // aligned 2 MiB ranges with huge pages, so the mapping is aligned to
    // them and ends on one; a plain mapping would leave up to 4 MiB of small
    // pages at its ends, some 500 faults.
    void Grow(size_t capacity)
    {
        if (capacity <= m_capacity)
            return;
        char* data = nullptr;
        size_t mapped = 0;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        constexpr size_t kHugePage = size_t{2} << 20;
        if (capacity >= (size_t{8} << 20)) {
            const size_t length = (capacity + kHugePage - 1) / kHugePage * kHugePage;
            void* p = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p == MAP_FAILED)
                throw std::bad_alloc();
            const auto address = reinterpret_cast<uintptr_t>(p);
            const uintptr_t start = (address + kHugePage - 1) & ~uintptr_t{kHugePage - 1};
            const size_t head = start - address;
            if (head != 0)
                munmap(p, head);
            munmap(reinterpret_cast<void*>(start + length), kHugePage - head);
            data = reinterpret_cast<char*>(start);
            madvise(data, length, MADV_HUGEPAGE);
            mapped = length;
        }
#endif
        if (data == nullptr)
            data = new char[capacity];
        if (m_size != 0)
            std::memcpy(data, m_data, m_size);
        Release();
        m_data = data;
        m_mapped = mapped;
        m_capacity = capacity;
    }

    void Release()
    {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        if (m_mapped != 0) {
            munmap(m_data, m_mapped);
            m_data = nullptr;
            m_mapped = 0;
            return;
        }
#endif
        delete[] m_data;
        m_data = nullptr;
    }

    char* m_data = nullptr;
    size_t m_mapped = 0; // the mapping's length, 0 when m_data is from new[]
    size_t m_size = 0;
    size_t m_capacity = 0;
};

// Writes all of text, waiting for a non-blocking output rather than failing.
bool WriteAll(std::string_view text)
{
#ifndef _WIN32
    while (!text.empty()) {
        const ssize_t n = write(STDOUT_FILENO, text.data(), text.size());
        if (n > 0) {
            text.remove_prefix(static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd ready{STDOUT_FILENO, POLLOUT, 0};
            if (poll(&ready, 1, -1) >= 0 || errno == EINTR)
                continue;
        }
        return false;
    }
    return true;
#else
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
#endif
}

bool FlushOutput()
{
    return std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
}

int Run(int argc, char** argv)
{
    Options options;
    const int parsed = ParseArguments(argc, argv, options);
    if (parsed >= 0)
        return parsed;

#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif

    std::string key;
    std::string origin;
    const int gotKey = GetKey(options, key, origin);
    if (gotKey >= 0)
        return gotKey;

    Input input;
    errno = 0;
    switch (input.Read(orvane::MaxTextBytes())) {
    case Input::Status::Ok:
        break;
    case Input::Status::Failed:
        Complain("Die Standardeingabe lässt sich nicht lesen: " + DescribeError(errno) + ".");
        return kExitRefused;
    case Input::Status::TooLarge:
        Complain(orvane::TooLargeRefusal().message);
        return kExitRefused;
    case Input::Status::Changed:
        Complain("Die Eingabedatei hat sich beim Lesen verändert; bitte noch einmal, wenn sie fertig ist.");
        return kExitRefused;
    }

    // Both commands refuse before they hand on their first piece, so the
    // result goes out as it is made and is never held whole.
    const orvane::TextForm form = options.raw ? orvane::TextForm::Raw : orvane::TextForm::Unicode;
    const auto write = [](std::string_view piece) { return WriteAll(piece); };
    errno = 0;
    const orvane::CommandResult result = options.command == Command::Encode
                                             ? orvane::EncodeTextTo(input.Text(), key, form, write)
                                             : orvane::DecodeTextTo(input.Text(), key, form, write);
    if (result.refusal == orvane::Refusal::OutputFailed || (result.ok() && !FlushOutput())) {
        Complain("Die Standardausgabe lässt sich nicht schreiben: " + DescribeError(errno) + ".");
        return kExitRefused;
    }
    if (!result.ok()) {
        const bool aboutKey =
            result.refusal == orvane::Refusal::EmptyKey || result.refusal == orvane::Refusal::KeyNotRepresentable;
        Complain((aboutKey ? origin : std::string()) + result.message);
        return kExitRefused;
    }
    return EXIT_SUCCESS;
}

#ifdef _WIN32
// The arguments as wmain has them, in UTF-16, passed on in UTF-8 as every
// other platform passes them: a --key-file path with characters that the
// ANSI code page cannot hold arrives whole.
int Run(int argc, wchar_t** wide)
{
    std::vector<std::string> arguments = Utf8Arguments(argc, wide);
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    return Run(argc, argv.data());
}
#endif

} // namespace

} // namespace orvane::cli

// On Windows the wide entry point (MinGW links it with -municode): main's
// arguments would be in the ANSI code page.
#ifdef _WIN32
int wmain(int argc, wchar_t** argv)
#else
int main(int argc, char** argv)
#endif
{
#ifdef _WIN32
    orvane::cli::PrepareWindowsProcess();
#endif
    try {
        return orvane::cli::Run(argc, argv);
    } catch (const std::bad_alloc&) {
        orvane::cli::Complain("Nicht genug Speicher für diesen Text.");
        return orvane::cli::kExitRefused;
    }
}
