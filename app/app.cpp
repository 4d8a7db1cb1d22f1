#include "app/app.h"

#include "adapter/cp1252.h"
#include "adapter/text_commands.h"
#include "app/clipboard.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/font.h>
#include <wx/icon.h>
#include <wx/log.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/translation.h>
#include <wx/utils.h>

#include <new>
#include <string>
#include <string_view>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif

#include <algorithm>

#ifndef wxHAS_IMAGES_IN_RESOURCES
#include "res/orvane.xpm"
#endif

wxIMPLEMENT_APP(CipherApp);

CipherApp* g_app = nullptr;

namespace {

// The dialog's outer size wherever its controls fit in it.
const wxSize kDialogSize(180, 105);

using Command = orvane::CommandResult (*)(std::string_view, std::string_view, orvane::TextForm);

// The UTF-8 form of a wxString. Where wxString is UTF-16 (Windows) a lone
// surrogate has none; it becomes U+FFFD, which Windows-1252 cannot
// represent, so the command refuses the text and names the place.
std::string Utf8Of(const wxString& s)
{
    const wxScopedCharBuffer utf8 = s.utf8_str();
    if (utf8.length() > 0 || s.empty())
        return std::string(utf8.data(), utf8.length());

    std::string out;
    for (auto it = s.begin(); it != s.end(); ++it) {
        char32_t c = static_cast<char32_t>(static_cast<wxUniChar>(*it).GetValue());
        if (c >= 0xD800 && c < 0xDC00 && it + 1 != s.end()) {
            const char32_t low = static_cast<char32_t>(static_cast<wxUniChar>(*(it + 1)).GetValue());
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++it;
            }
        }
        if (c >= 0xD800 && c < 0xE000)
            c = 0xFFFD;
        orvane::AppendUtf8(c, out);
    }
    return out;
}

// Gives the dialog a size that cannot change: 180 x 105 where its controls
// fit in that (Windows' classic metrics), else the least size that shows
// every control whole with the theme, fonts and DPI in use.
void FixSize(wxDialog* dialog)
{
    const wxSize frame = dialog->GetSize() - dialog->GetClientSize();
    wxSize size = dialog->GetSizer()->ComputeFittingClientSize(dialog) + frame;
    size.IncTo(kDialogSize);
    dialog->SetSizeHints(size, size);
    dialog->SetSize(size);
}

#ifdef __WXGTK__
// wxGTK takes the key field's height from its own guess, which falls short
// where the desktop scales its text (GDK_DPI_SCALE, Xft.dpi): the dots and
// the caret are cut off. GTK's own preferred height for the field is right
// once the field is on its screen.
void FitKeyFieldHeight()
{
    gint minimum = 0;
    gint natural = 0;
    gtk_widget_get_preferred_height(g_app->m_keyText->GetHandle(), &minimum, &natural);
    g_app->m_keyText->SetMinSize(wxSize(-1, std::max(natural, minimum)));
}
#endif

// The buttons, off while a command runs: a click during a command's wait for
// the clipboard would otherwise start a second command inside the first.
void EnableButtons(bool enable)
{
    for (wxWindow* child : g_app->m_dialog->GetChildren()) {
        if (wxDynamicCast(child, wxButton))
            child->Enable(enable);
    }
}

// Reads the clipboard, runs the command on its text with the key as it is at
// the click, and puts the result on the clipboard. A refusal or a clipboard
// failure logs one message and leaves the clipboard as it was.
void RunCommand(Command command, ClipboardResult kind)
{
    // Where the focus is to be once the command is over: where it was, or
    // the key field when the key is missing.
    wxWindow* focus = wxWindow::FindFocus();
    EnableButtons(false);
    try {
        wxBusyCursor busy; // a large text takes seconds
        const std::string key = Utf8Of(g_app->m_keyText->GetValue());
        std::string result;
        bool done = false;
        ReadClipboardText([&](std::string_view text) {
            orvane::CommandResult outcome = command(text, key, orvane::TextForm::Unicode);
            if (!outcome.ok()) {
                wxLogError("%s", wxString::FromUTF8(outcome.message.data(), outcome.message.size()));
                if (outcome.refusal == orvane::Refusal::EmptyKey)
                    focus = g_app->m_keyText;
                return;
            }
            result = std::move(outcome.output);
            done = true;
        }); // the text read is freed before the result is offered
        if (done)
            WriteClipboardText(std::move(result), kind);
    } catch (const std::bad_alloc&) {
        const std::string message = orvane::OutOfMemoryRefusal().message;
        wxLogError("%s", wxString::FromUTF8(message.data(), message.size()));
    }
    EnableButtons(true);
    // A button that is switched off loses the focus: GTK leaves it nowhere,
    // Windows moves it on to the key field. Give it back, so that Space
    // presses the same button again and Tab goes on from there.
    if (focus && wxWindow::FindFocus() != focus && g_app->m_dialog->IsShown())
        focus->SetFocus();
}

} // namespace

// A message shows once the dialog is idle. GTK presses a focused button for
// Space or Enter from a timer, and wxGTK looks for idle time again only after
// the next input event, which a screen reader may hold back: wake it up.
void OnEncode(wxCommandEvent&)
{
    RunCommand(&orvane::EncodeText, ClipboardResult::Encoded);
    wxWakeUpIdle();
}

void OnDecode(wxCommandEvent&)
{
    RunCommand(&orvane::DecodeText, ClipboardResult::Decoded);
    wxWakeUpIdle();
}

bool CipherApp::OnInit()
{
    g_app = this;

    // The holder of Encode's result that the dialog started as it closed:
    // no dialog, and the program ends once another program has taken the
    // clipboard.
    if (RunClipboardHolder()) {
        CallAfter([this] { ExitMainLoop(); });
        return true;
    }

#ifdef __GLIBC__
    // A command's buffers are as large as the clipboard's text. glibc would
    // otherwise raise its threshold for mapping them once the first is
    // freed, and keep later ones in the heap, where memory that a command
    // has freed stays with the process: a large text would then cost its
    // size again at every click.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif

    // The dialog speaks German whatever the system's language, and so does
    // what wxWidgets shows of its own: the error box's title ("Orvane Fehler")
    // comes from wxWidgets' German catalogue, Debian's wx3.2-i18n on Linux,
    // a resource of the program on Windows. Without the catalogue it stays
    // English.
    auto* translations = new wxTranslations;
    wxTranslations::Set(translations);
#ifdef __WXMSW__
    translations->SetLoader(new wxResourceTranslationsLoader);
#endif
    translations->SetLanguage(wxLANGUAGE_GERMAN);
    translations->AddStdCatalog();

    // The end-to-end tests read the messages that the user sees from stderr
    // as well; the dialog shows them as always.
    if (wxGetEnv("ORVANE_LOG_STDERR", nullptr)) {
        wxLog::GetActiveTarget(); // create the GUI target first, to chain to it
        new wxLogChain(new wxLogStderr);
    }

#ifdef wxHAS_IMAGES_IN_RESOURCES
    const wxIcon icon("IDI_ICON");
#else
    const wxIcon icon(orvane_xpm);
#endif

#ifdef __WXGTK__
    // The desktop finds the window's menu entry, and with it the icon, by the
    // window's app id (Wayland) or class (X11): both are to be the entry's
    // name. GTK takes the app id, and the first half of the class, from the
    // program's name, which it sets to the binary's; wxWidgets sets the
    // class's second half to the application's display name as it creates a
    // window. The display name is the error box's title too, so it is the id
    // only while the dialog is created.
    g_set_prgname(ORVANE_APP_ID);
    const wxString displayName = GetAppDisplayName();
    SetAppDisplayName(ORVANE_APP_ID);
#endif
    m_dialog = new wxDialog(nullptr, wxID_ANY, "Orvane", wxDefaultPosition, kDialogSize,
                            wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
#ifdef __WXGTK__
    SetAppDisplayName(displayName);
#endif
    m_dialog->SetIcon(icon);
    // Only the frame closes the dialog, never Escape.
    m_dialog->SetEscapeId(wxID_NONE);

    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(new wxStaticText(m_dialog, wxID_ANY, L"Schl\u00FCssel:"), 0, wxALL, 0);

    // The key is a secret: the field masks it.
    m_keyText = new wxTextCtrl(m_dialog, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                               wxTE_PASSWORD | wxTE_PROCESS_ENTER);
    // Enter moves on to "Encode" and runs nothing; on GTK it would otherwise
    // do nothing at all.
    m_keyText->Bind(wxEVT_TEXT_ENTER, [](wxCommandEvent&) { g_app->m_keyText->Navigate(); });
    top->Add(m_keyText, 0, wxEXPAND | wxALL, 2);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    auto* encode = new wxButton(m_dialog, wxID_ANY, "Encode");
    encode->Bind(wxEVT_BUTTON, &OnEncode);
    row->Add(encode, 0, 0, 0);
    auto* decode = new wxButton(m_dialog, wxID_ANY, "Decode");
    decode->Bind(wxEVT_BUTTON, &OnDecode);
    row->Add(decode, 0, 0, 0);
    top->Add(row, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 2);

    auto* note = new wxStaticText(m_dialog, wxID_ANY, L"Verschl\u00FCsselt Inhalt der Zwischenablage.",
                                  wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE);
    // Set before the note joins the sizer, which takes its size then as its minimum.
    note->SetFont(wxFont(7, wxFONTFAMILY_ROMAN, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
    top->Add(note, 1, wxEXPAND | wxALL, 0);

#ifdef __WXGTK__
    // Screen readers would announce a frame and never read the note: the
    // window is a dialog, and the note says what it does.
    AtkObject* const dialogAccessible = gtk_widget_get_accessible(m_dialog->GetHandle());
    AtkObject* const noteAccessible = gtk_widget_get_accessible(note->GetHandle());
    atk_object_set_role(dialogAccessible, ATK_ROLE_DIALOG);
    atk_object_set_description(dialogAccessible, note->GetLabel().utf8_str());
    atk_object_add_relationship(dialogAccessible, ATK_RELATION_DESCRIBED_BY, noteAccessible);
    atk_object_add_relationship(noteAccessible, ATK_RELATION_DESCRIPTION_FOR, dialogAccessible);
#endif

    m_dialog->SetSizer(top);

    FixSize(m_dialog);
    // On GTK the frame around the dialog, and the exact sizes of the
    // controls, are known only once it is shown.
    m_dialog->Bind(wxEVT_SHOW, [](wxShowEvent& event) {
        if (event.IsShown()) {
#ifdef __WXGTK__
            FitKeyFieldHeight();
#endif
            FixSize(g_app->m_dialog);
        }
        event.Skip();
    });

    // Where a clipboard manager runs, Encode's last result outlives the
    // program, and Decode's does not where the desktop keeps a copy. Done as
    // the dialog closes, while it is still shown: a Wayland compositor takes
    // a new clipboard text only from the window that has the focus.
    // The hand-over runs the event loop for up to a second: the buttons are
    // off meanwhile, so that no command starts inside it, and a second close
    // waits for the first.
    m_dialog->Bind(wxEVT_CLOSE_WINDOW, [](wxCloseEvent& event) {
        static bool closing = false;
        if (closing)
            return;
        closing = true;
        EnableButtons(false);
        HandOverClipboard();
        event.Skip();
    });

    m_dialog->ShowModal();

    // The main loop starts only after OnInit returns, and wxWidgets drops a
    // request to leave a loop that is not running yet: queue the request, so
    // that the main loop takes it on its first turn and the program ends
    // with exit code 0.
    CallAfter([this] { ExitMainLoop(); });
    delete m_dialog;
    return true;
}
