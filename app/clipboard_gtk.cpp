// The clipboard on GTK (X11 and Wayland), through GTK's own clipboard.
//
// wxClipboard in wxGTK 3.2 blocks in nested loops of its own with waits of
// about 30 s, takes a refused conversion for an empty text, and on Wayland
// offers its formats one data source at a time, so that the first write of
// a process can lose the text. Here every wait runs the main loop with one
// deadline that the user can end by closing the window, a refusal is a
// failure, and one call offers every target.
#include "app/clipboard.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <wx/log.h>
#include <wx/toplevel.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <exception>
#include <memory>
#include <new>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// How long the clipboard's owner may stay silent during a read: before its
// first answer, and between two pieces of a large (incremental) transfer.
// A transfer that goes on delivering is never cut short.
constexpr Clock::duration kStallLimit = std::chrono::seconds(3);

// How long the hand-over to a clipboard manager at exit may take.
constexpr Clock::duration kHandOverBudget = std::chrono::seconds(1);

// How long, at exit, the empty text that takes a decoded text's place waits
// to be asked for, and how long it is served after the first request, for
// the requests for its other types.
constexpr Clock::duration kEmptyTextBudget = std::chrono::milliseconds(500);
constexpr Clock::duration kEmptyTextAfterRequest = std::chrono::milliseconds(100);

const char kNoText[] = "Failed to retrieve data from the clipboard.";
const char kNotSet[] = "Failed to set clipboard data.";
const char kNoAnswer[] = u8"Das Programm, von dem der Inhalt der Zwischenablage stammt, antwortet nicht. "
                         u8"Die Zwischenablage bleibt unver\u00e4ndert.";

void LogMessage(const char* utf8)
{
    wxLogError("%s", wxString::FromUTF8(utf8));
}

GdkAtom Intern(const char* name)
{
    return gdk_atom_intern_static_string(name);
}

GtkClipboard* Clipboard()
{
    return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
}

// The user closed the window: a wait ends at once and quietly, so that the
// program can end.
bool WindowClosed()
{
    for (const wxWindow* window : wxTopLevelWindows) {
        if (window->IsShown())
            return false;
    }
    return true;
}

// The signs that the clipboard's owner is still delivering. On X11 that is
// every answer to a conversion and every piece of an incremental transfer (a
// new value of the property that GDK receives into), counted by an event
// filter while a read runs. Elsewhere (Wayland) the text comes through a
// pipe that GDK reads on this thread: every byte that this thread reads
// counts, less those of the looks at that count itself, which would
// otherwise make every look a sign and a silent owner wait forever.
struct OwnerProgress {
    bool x11 = false;
    unsigned long property = 0;
    unsigned long long events = 0;
    unsigned long long ownReads = 0; // bytes read by the looks at the count
};

#ifdef GDK_WINDOWING_X11
GdkFilterReturn CountOwnerEvent(GdkXEvent* native, GdkEvent*, gpointer data)
{
    auto* progress = static_cast<OwnerProgress*>(data);
    const XEvent* event = static_cast<const XEvent*>(native);
    if (event->type == SelectionNotify ||
        (event->type == PropertyNotify && event->xproperty.state == PropertyNewValue &&
         event->xproperty.atom == progress->property))
        ++progress->events;
    return GDK_FILTER_CONTINUE;
}
#endif

// Starts counting; StopWatchingOwner must follow before progress goes.
void WatchOwner(OwnerProgress& progress)
{
#ifdef GDK_WINDOWING_X11
    GdkDisplay* display = gdk_display_get_default();
    if (GDK_IS_X11_DISPLAY(display)) {
        progress.property = gdk_x11_get_xatom_by_name_for_display(display, "GDK_SELECTION");
        gdk_window_add_filter(nullptr, &CountOwnerEvent, &progress);
        progress.x11 = true;
    }
#else
    (void)progress;
#endif
}

void StopWatchingOwner(OwnerProgress& progress)
{
#ifdef GDK_WINDOWING_X11
    if (progress.x11)
        gdk_window_remove_filter(nullptr, &CountOwnerEvent, &progress);
#endif
    progress.x11 = false;
}

// @return a number that grows whenever data or an answer arrives, and only
//         then.
unsigned long long SignsFromOwner(OwnerProgress& progress)
{
    if (progress.x11)
        return progress.events;
    // The count that the kernel shows includes every earlier look, not yet
    // this one.
    const unsigned long long before = progress.ownReads;
    char buffer[256];
    size_t length = 0;
    const int fd = ::open("/proc/thread-self/io", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    while (length < sizeof buffer - 1) {
        const ssize_t n = ::read(fd, buffer + length, sizeof buffer - 1 - length);
        if (n > 0)
            length += static_cast<size_t>(n);
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(fd);
    progress.ownReads += length;
    buffer[length] = '\0';
    unsigned long long bytes = 0;
    if (std::sscanf(buffer, "rchar: %llu", &bytes) != 1 || bytes < before)
        return 0;
    return bytes - before;
}

// Runs the main loop until stop() holds. Wakes at least every 50 ms, so that
// stop() can look at the clock when no event comes at all.
template <typename Stop>
void RunMainLoopUntil(Stop stop)
{
    const guint tick = g_timeout_add(50, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (!stop())
        g_main_context_iteration(nullptr, TRUE);
    g_source_remove(tick);
}

enum class Wait { Done, Stalled, Closed };

// Runs the main loop until done() holds, the owner has been silent for
// kStallLimit, or the user has closed the window.
template <typename Done>
Wait WaitForOwner(Done done, OwnerProgress& progress)
{
    unsigned long long seen = SignsFromOwner(progress);
    Clock::time_point heard = Clock::now();  // the last sign from the owner
    Clock::time_point looked = heard;        // the last look at the progress
    Wait result = Wait::Done;
    RunMainLoopUntil([&] {
        if (done())
            return true;
        const Clock::time_point now = Clock::now();
        if (WindowClosed()) {
            result = Wait::Closed;
        } else if (now - looked >= std::chrono::milliseconds(100)) {
            // Not at every turn: a large transfer takes many turns, and
            // counting may read a file.
            looked = now;
            const unsigned long long signs = SignsFromOwner(progress);
            if (signs != seen) {
                seen = signs;
                heard = now;
            } else if (now - heard > kStallLimit) {
                result = Wait::Stalled;
            }
        }
        return result != Wait::Done;
    });
    return result;
}

// ---------------------------------------------------------------------------
// The reader.

// One read: shared with GTK's callbacks, which may come after the read has
// given up (GTK ends a silent conversion only after half a minute) and then
// find it abandoned.
struct ReadState {
    const std::function<void(std::string_view)>* use = nullptr;
    bool pending = false;   // a request awaits its answer
    bool abandoned = false; // the read gave up; later answers are dropped
    bool used = false;      // use has run on the text
    std::vector<GdkAtom> targets;
    std::exception_ptr error; // what use threw, to rethrow outside GTK
};

using ReadHandle = std::shared_ptr<ReadState>;

// The bytes of a STRING (ISO Latin-1) as UTF-8.
std::string Latin1ToUtf8(std::string_view latin1)
{
    std::string utf8;
    utf8.reserve(latin1.size() + latin1.size() / 8);
    for (const char c : latin1) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            utf8 += c;
        } else {
            utf8 += static_cast<char>(0xC0 | (byte >> 6));
            utf8 += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return utf8;
}

bool IsUtf8Plain(GdkAtom type)
{
    gchar* name = gdk_atom_name(type);
    const bool utf8 = g_ascii_strcasecmp(name, "text/plain;charset=utf-8") == 0;
    g_free(name);
    return utf8;
}

// Hands the text of an answer to use. Format 8 only; STRING is Latin-1, the
// UTF-8 types and text/plain (in practice UTF-8 today; where it is not, the
// commands refuse the text as not valid) are taken as they stand. The text
// ends at its first NUL, as the toolkit's own readers have it.
void UseAnswer(ReadState& read, GtkSelectionData* data)
{
    const gint length = gtk_selection_data_get_length(data);
    if (length < 0 || gtk_selection_data_get_format(data) != 8)
        return;
    const GdkAtom type = gtk_selection_data_get_data_type(data);
    const bool latin1 = type == Intern("STRING");
    if (!latin1 && type != Intern("UTF8_STRING") && type != Intern("text/plain") && !IsUtf8Plain(type))
        return;

    std::string_view text(reinterpret_cast<const char*>(gtk_selection_data_get_data(data)),
                          static_cast<size_t>(length));
    text = text.substr(0, text.find('\0'));
    read.used = true;
    try {
        if (latin1) {
            const std::string utf8 = Latin1ToUtf8(text);
            (*read.use)(utf8);
        } else {
            (*read.use)(text);
        }
    } catch (...) {
        read.error = std::current_exception();
    }
}

void OnAnswer(GtkClipboard*, GtkSelectionData* data, gpointer handle) noexcept
{
    const std::unique_ptr<ReadHandle> owned(static_cast<ReadHandle*>(handle));
    ReadState& read = **owned;
    if (read.abandoned || !read.pending)
        return;
    read.pending = false;
    if (gtk_selection_data_get_target(data) == Intern("TARGETS")) {
        GdkAtom* atoms = nullptr;
        gint count = 0;
        if (gtk_selection_data_get_targets(data, &atoms, &count)) {
            try {
                read.targets.assign(atoms, atoms + count);
            } catch (...) {
                read.error = std::current_exception();
            }
            g_free(atoms);
        }
    } else {
        UseAnswer(read, data);
    }
}

// Asks the owner for target and waits for the answer.
Wait Request(const ReadHandle& read, GdkAtom target, OwnerProgress& progress)
{
    read->pending = true;
    gtk_clipboard_request_contents(Clipboard(), target, &OnAnswer, new ReadHandle(read));
    const Wait wait = WaitForOwner([&] { return !read->pending; }, progress);
    if (wait != Wait::Done)
        read->abandoned = true;
    return wait;
}

// The text targets to ask for, best first, among those the owner offers; or
// the two that every owner of text knows where it does not list its
// targets.
std::vector<GdkAtom> TextTargets(const std::vector<GdkAtom>& offered)
{
    std::vector<GdkAtom> wanted;
    const auto offers = [&](GdkAtom atom) { return std::find(offered.begin(), offered.end(), atom) != offered.end(); };
    if (offers(Intern("UTF8_STRING")))
        wanted.push_back(Intern("UTF8_STRING"));
    for (const GdkAtom atom : offered) {
        if (IsUtf8Plain(atom))
            wanted.push_back(atom);
    }
    for (const char* name : {"STRING", "text/plain", "TEXT"}) {
        if (offers(Intern(name)))
            wanted.push_back(Intern(name));
    }
    if (offered.empty())
        wanted = {Intern("UTF8_STRING"), Intern("STRING")};
    return wanted;
}

// ---------------------------------------------------------------------------
// The writer.

// What this program offers on the clipboard, while it owns it. GTK owns the
// object from the write on and deletes it through ForgetOffer when another
// program, or the next write, takes the clipboard.
struct Offer {
    std::string text;
    ClipboardResult kind;
};

Offer* g_offer = nullptr;
unsigned long long g_requestsServed = 0;

// How ServeOffer answers each target.
enum : guint {
    kAsUtf8,   // UTF8_STRING and TEXT: the UTF-8 bytes, of type UTF8_STRING
    kAsTarget, // the text/plain types: the UTF-8 bytes, of the target's own type
    kAsLatin1, // STRING: ISO Latin-1, offered only where the text fits it
    kAsSecret, // the mark that password managers set: "secret"
    kAsHidden, // CopyQ's mark for entries to keep out of its history: "1"
};

bool OnWayland()
{
#ifdef GDK_WINDOWING_WAYLAND
    return GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default());
#else
    return false;
#endif
}

// Every usual text target, each offered once; for a decoded text also the
// marks that keep it out of the clipboard histories that honour them.
// Encode's result goes unmarked: it is what the user means to send, and a
// manager that skipped it would keep only the plain text copied before it,
// and put that back once this program has ended (Klipper does).
// On X11 text/plain;charset=utf-8 is not offered: GTK's readers (mousepad,
// gedit, Firefox, GTK's emacs) ask for it first and turn its CR LF into LF,
// and keep the line ends of UTF8_STRING, which they ask for next, as they do
// with xclip's offer. Qt and LibreOffice take UTF8_STRING as they stand.
// On Wayland GDK offers UTF8_STRING as text/plain;charset=utf-8, the one
// text type there, and STRING as text/plain, which it then serves in Latin-1
// where no text/plain of our own comes first. So there STRING, the X11 type
// for Latin-1, is not offered at all: text/plain stays UTF-8, and no type is
// listed twice.
std::vector<GtkTargetEntry> OfferedTargets(bool latin1, ClipboardResult kind)
{
    const bool wayland = OnWayland();
    std::vector<GtkTargetEntry> targets;
    targets.push_back({const_cast<gchar*>("text/plain"), 0, kAsTarget});
    targets.push_back({const_cast<gchar*>("UTF8_STRING"), 0, kAsUtf8});
    targets.push_back({const_cast<gchar*>("TEXT"), 0, kAsUtf8});
    if (kind == ClipboardResult::Decoded) {
        targets.push_back({const_cast<gchar*>("x-kde-passwordManagerHint"), 0, kAsSecret});
        targets.push_back({const_cast<gchar*>("application/x-copyq-hidden"), 0, kAsHidden});
    }
    if (latin1 && !wayland)
        targets.push_back({const_cast<gchar*>("STRING"), 0, kAsLatin1});
    return targets;
}

// UTF-8 text fits ISO Latin-1 when it has no character above U+00FF, whose
// first byte would be 0xC4 or more.
bool FitsLatin1(std::string_view utf8)
{
    return std::none_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) >= 0xC4; });
}

std::string Utf8ToLatin1(std::string_view utf8)
{
    std::string latin1;
    latin1.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if (byte >= 0xC0 && i + 1 < utf8.size())
            latin1 += static_cast<char>(((byte & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
        else
            latin1 += static_cast<char>(byte);
    }
    return latin1;
}

void SetBytes(GtkSelectionData* data, GdkAtom type, std::string_view bytes)
{
    gtk_selection_data_set(data, type, 8, reinterpret_cast<const guchar*>(bytes.data()),
                           static_cast<gint>(bytes.size()));
}

// Answers a request for one target. Without the memory for an answer the
// request is refused (no data set); nothing may leave a GTK callback as an
// exception.
void ServeOffer(GtkClipboard*, GtkSelectionData* data, guint how, gpointer offer) noexcept
{
    ++g_requestsServed;
    const std::string& text = static_cast<const Offer*>(offer)->text;
    try {
        switch (how) {
        case kAsUtf8: SetBytes(data, Intern("UTF8_STRING"), text); break;
        case kAsTarget: SetBytes(data, gtk_selection_data_get_target(data), text); break;
        case kAsLatin1: SetBytes(data, Intern("STRING"), Utf8ToLatin1(text)); break;
        case kAsSecret: SetBytes(data, gtk_selection_data_get_target(data), "secret"); break;
        case kAsHidden: SetBytes(data, gtk_selection_data_get_target(data), "1"); break;
        default: break;
        }
    } catch (const std::bad_alloc&) {
    }
}

void ForgetOffer(GtkClipboard*, gpointer offer)
{
    if (g_offer == offer)
        g_offer = nullptr;
    delete static_cast<Offer*>(offer);
}

} // namespace

bool ReadClipboardText(const std::function<void(std::string_view text)>& use)
{
    const ReadHandle read = std::make_shared<ReadState>();
    read->use = &use;
    OwnerProgress progress;
    WatchOwner(progress);

    Wait wait = Wait::Done;
    try {
        wait = Request(read, Intern("TARGETS"), progress);
        if (wait == Wait::Done && !read->error) {
            for (const GdkAtom target : TextTargets(read->targets)) {
                wait = Request(read, target, progress);
                if (wait != Wait::Done || read->used)
                    break;
            }
        }
    } catch (...) {
        StopWatchingOwner(progress);
        read->use = nullptr;
        throw;
    }
    StopWatchingOwner(progress);
    read->use = nullptr;
    if (read->error)
        std::rethrow_exception(read->error);
    if (read->used)
        return true;
    if (wait == Wait::Stalled)
        LogMessage(kNoAnswer);
    else if (wait == Wait::Done)
        LogMessage(kNoText);
    return false;
}

bool WriteClipboardText(std::string text, ClipboardResult kind)
{
    const std::vector<GtkTargetEntry> targets = OfferedTargets(FitsLatin1(text), kind);
    auto* offer = new Offer{std::move(text), kind};
    if (!gtk_clipboard_set_with_data(Clipboard(), targets.data(), static_cast<guint>(targets.size()), &ServeOffer,
                                     &ForgetOffer, offer)) {
        delete offer;
        LogMessage(kNotSet);
        return false;
    }
    g_offer = offer;
    return true;
}

namespace {

// A decoded text must not outlive the program. GNOME's mutter and weston
// keep a copy of the clipboard's text once its owner has gone, whatever the
// marks say; they take it as the clipboard changes. So an empty text takes
// the decoded text's place, and is served until they have taken that
// instead, or for kEmptyTextBudget where nobody asks. A text that another
// program has put on the clipboard since is left alone: GTK forgets our
// offer once it hears of it.
void ReplaceDecodedText()
{
    while (g_main_context_iteration(nullptr, FALSE)) {
    } // news of another owner, if there is any
    if (!g_offer || g_offer->kind != ClipboardResult::Decoded)
        return;
    const unsigned long long before = g_requestsServed;
    if (!WriteClipboardText(std::string(), ClipboardResult::Decoded))
        return;
    const Clock::time_point end = Clock::now() + kEmptyTextBudget;
    Clock::time_point asked = end;
    RunMainLoopUntil([&] {
        const Clock::time_point now = Clock::now();
        if (g_requestsServed != before && asked == end)
            asked = now;
        return !g_offer || now >= end || now - asked >= kEmptyTextAfterRequest;
    });
}

} // namespace

namespace {

// The environment variable that makes this program the holder of Encode's
// result (RunClipboardHolder): "WINDOW TIME", the X window that owned the
// clipboard and the X server's time as the dialog closed.
const char kHolderVariable[] = "ORVANE_CLIPBOARD_HOLDER";

extern "C" char** environ;

// The text in a file of its own in memory, read from the start: the holder
// reads it as its standard input, so that handing over a large text never
// waits for the holder to read it. -1 where there is none.
int TextInMemory(std::string_view text)
{
    const int fd = memfd_create("orvane-encoded", MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Starts program (a path, or a name looked up on PATH) with args, in a
// session of its own, the text as its standard input and its output
// dropped, and does not wait for it: the program's exit is not delayed.
// @return whether it started.
bool SpawnHolder(const char* program, std::vector<char*> args, char** env, std::string_view text)
{
    const int fd = TextInMemory(text);
    if (fd < 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fd, STDIN_FILENO);
    // Its output is thrown away. Where /dev/null is not writable for this
    // user (a system that left it 0644), it is opened to read: a write then
    // fails and is lost as it would be, where opening it to write would
    // keep the holder from starting at all (EACCES).
    const int discard = ::access("/dev/null", W_OK) == 0 ? O_WRONLY : O_RDONLY;
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", discard, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", discard, 0);
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    args.push_back(nullptr);
    pid_t pid = 0;
    const int error = std::strchr(program, '/') ? posix_spawn(&pid, program, &actions, &attributes, args.data(), env)
                                                : posix_spawnp(&pid, program, &actions, &attributes, args.data(), env);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fd);
    return error == 0;
}

// Where nobody keeps the clipboard's text once its owner has gone, a child
// keeps serving Encode's result after the program has ended, as xclip and
// wl-copy do, until another program takes the clipboard. On X11 that is this
// program again, as the holder (RunClipboardHolder), with the same targets
// and bytes. On Wayland a client without a window can own the clipboard only
// through the data-control protocol (wlroots' compositors such as sway, and
// KDE's kwin), and those keep no copy of their own: there wl-copy holds it,
// with the same text types (and STRING, whose bytes are the same: an
// encrypted text is ASCII). GNOME's mutter and weston keep a copy
// themselves and have no such protocol, so nothing is started there.
void StartHolder(GdkDisplay* display, const std::string& text)
{
#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_DISPLAY(display)) {
        const Window owner = XGetSelectionOwner(gdk_x11_display_get_xdisplay(display),
                                                gdk_x11_get_xatom_by_name_for_display(display, "CLIPBOARD"));
        GtkWidget* clock = gtk_invisible_new();
        gtk_widget_realize(clock);
        const guint32 now = gdk_x11_get_server_time(gtk_widget_get_window(clock));
        gtk_widget_destroy(clock);
        std::vector<std::string> variables;
        for (char** variable = environ; *variable; ++variable) {
            if (std::strncmp(*variable, kHolderVariable, sizeof kHolderVariable - 1) != 0 ||
                (*variable)[sizeof kHolderVariable - 1] != '=')
                variables.emplace_back(*variable);
        }
        variables.push_back(std::string(kHolderVariable) + "=" + std::to_string(owner) + " " + std::to_string(now));
        std::vector<char*> env;
        for (std::string& variable : variables)
            env.push_back(variable.data());
        env.push_back(nullptr);
        // The binary by its own path, so that the holder is named as the
        // program is; /proc/self/exe where that is gone.
        std::string self(4096, '\0');
        const ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
        self.resize(length > 0 ? static_cast<size_t>(length) : 0);
        if (self.empty() || ::access(self.c_str(), X_OK) != 0)
            self = "/proc/self/exe";
        SpawnHolder(self.c_str(), {const_cast<char*>("orvane")}, env.data(), text);
        return;
    }
#endif
#ifdef GDK_WINDOWING_WAYLAND
    if (GDK_IS_WAYLAND_DISPLAY(display) &&
        (gdk_wayland_display_query_registry(display, "zwlr_data_control_manager_v1") ||
         gdk_wayland_display_query_registry(display, "ext_data_control_manager_v1")))
        SpawnHolder("wl-copy",
                    {const_cast<char*>("wl-copy"), const_cast<char*>("--type"),
                     const_cast<char*>("text/plain;charset=utf-8")},
                    environ, text);
#endif
    (void)display;
    (void)text;
}

// Hands Encode's result to a clipboard manager that takes it (X11's
// CLIPBOARD_MANAGER), within kHandOverBudget.
// @return whether a manager answered.
bool StoreWithManager(GdkDisplay* display)
{
    if (!gdk_display_supports_clipboard_persistence(display))
        return false; // no manager runs, or the platform has none (Wayland)

    std::vector<GdkAtom> targets;
    for (const GtkTargetEntry& entry : OfferedTargets(FitsLatin1(g_offer->text), g_offer->kind))
        targets.push_back(gdk_atom_intern(entry.target, FALSE));

    // The manager answers the request, once it has taken the text, to a
    // window of our own.
    GtkWidget* requestor = gtk_invisible_new();
    gtk_widget_realize(requestor);
    bool answered = false;
    g_signal_connect(requestor, "selection-notify-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventSelection*, gpointer flag) -> gboolean {
                         *static_cast<bool*>(flag) = true;
                         return FALSE;
                     }),
                     &answered);
    gdk_display_store_clipboard(display, gtk_widget_get_window(requestor), GDK_CURRENT_TIME, targets.data(),
                                static_cast<gint>(targets.size()));
    const Clock::time_point end = Clock::now() + kHandOverBudget;
    RunMainLoopUntil([&] { return answered || Clock::now() >= end; });
    gtk_widget_destroy(requestor);
    return answered;
}

} // namespace

void HandOverClipboard()
{
    ReplaceDecodedText();
    if (!g_offer || g_offer->kind != ClipboardResult::Encoded)
        return;
    GdkDisplay* display = gdk_display_get_default();
    if (!display || StoreWithManager(display))
        return;
    while (g_main_context_iteration(nullptr, FALSE)) {
    } // news of another owner, if there is any
    if (g_offer && g_offer->kind == ClipboardResult::Encoded)
        StartHolder(display, g_offer->text);
}

bool RunClipboardHolder()
{
    const char* const value = std::getenv(kHolderVariable);
    if (!value)
        return false;
    char* rest = nullptr;
    const unsigned long dialogOwner = std::strtoul(value, &rest, 10);
    const unsigned long closedAt = std::strtoul(rest, nullptr, 10);
    ::unsetenv(kHolderVariable);
    // Keeps no folder busy (a removable disk that the dialog was started in).
    if (::chdir("/") != 0) {
    }

    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n > 0)
            text.append(buffer, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    GdkDisplay* display = gdk_display_get_default();
    if (text.empty() || !display)
        return true;
    GtkWidget* claim = nullptr;
#ifdef GDK_WINDOWING_X11
    // A text that another program has put on the clipboard since the
    // dialog closed stays there. Claimed with the time of the close, the
    // clipboard goes to the holder only where nobody has taken it since:
    // the X server ignores a claim older than the last change of owner, so
    // that nothing can come in between the look and the claim.
    if (GDK_IS_X11_DISPLAY(display)) {
        Display* const x = gdk_x11_display_get_xdisplay(display);
        const Atom clipboard = gdk_x11_get_xatom_by_name_for_display(display, "CLIPBOARD");
        const Window owner = XGetSelectionOwner(x, clipboard);
        if (owner != None && owner != dialogOwner)
            return true;
        claim = gtk_invisible_new();
        gtk_widget_realize(claim);
        const Window claimWindow = gdk_x11_window_get_xid(gtk_widget_get_window(claim));
        XSetSelectionOwner(x, clipboard, claimWindow, static_cast<Time>(closedAt));
        const bool claimed = XGetSelectionOwner(x, clipboard) == claimWindow;
        if (!claimed) {
            gtk_widget_destroy(claim);
            return true;
        }
    }
#else
    (void)dialogOwner;
    (void)closedAt;
#endif
    const std::vector<GtkTargetEntry> targets = OfferedTargets(FitsLatin1(text), ClipboardResult::Encoded);
    auto* offer = new Offer{std::move(text), ClipboardResult::Encoded};
    // GTK's own window takes the clipboard over from the claim.
    const bool set = gtk_clipboard_set_with_data(Clipboard(), targets.data(), static_cast<guint>(targets.size()),
                                                 &ServeOffer, &ForgetOffer, offer);
    if (claim)
        gtk_widget_destroy(claim);
    if (!set) {
        delete offer;
        return true;
    }
    g_offer = offer;
    // GTK forgets the offer once another program has taken the clipboard;
    // GDK ends the process where the X server goes.
    while (g_offer)
        g_main_context_iteration(nullptr, TRUE);
    // What was asked before that is answered, or refused, and sent before
    // the process ends: a program left without an answer would wait for it
    // for ever (xclip does).
    gdk_display_sync(display);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    gdk_display_flush(display);
    return true;
}
