#include "app/app.h"

#include "adapter/cp1252.h"
#include "adapter/text_commands.h"

#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/dialog.h>
#include <wx/font.h>
#include <wx/icon.h>
#include <wx/log.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#ifdef __WINDOWS__
#include <wx/msw/wrapwin.h>
#endif

#include <new>
#include <string>
#include <string_view>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#ifndef wxHAS_IMAGES_IN_RESOURCES
#include "res/orvane.xpm"
#endif

wxIMPLEMENT_APP(CipherApp);

CipherApp* g_app = nullptr;

namespace {

// The dialog's outer size wherever its controls fit in it.
const wxSize kDialogSize(180, 105);

using Command = orvane::CommandResult (*)(std::string_view, std::string_view, orvane::TextForm);

// Forgets an earlier failure, so that a clipboard step reports its own code.
void ClearSystemError()
{
#ifdef __WINDOWS__
    ::SetLastError(0);
#endif
}

// The platform's code for the clipboard step that just failed, or 0 where
// the platform gives none (GTK, macOS).
unsigned long ClipboardErrorCode()
{
#ifdef __WINDOWS__
    return wxSysErrorCode();
#else
    return 0;
#endif
}

// A failure of the clipboard itself, with the system's code and text where
// there is one.
void LogClipboardFailure(const char* message, unsigned long code)
{
    if (code != 0)
        wxLogSysError(static_cast<long>(code), "%s", message);
    else
        wxLogError("%s", message);
}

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

#ifdef __WXGTK__
// GTK's clipboard text is UTF-8. Taking and giving its bytes as they stand
// spares the wide-character copies that wxTextDataObject makes: for a large
// text those cost many times the text's size in memory, and more time than
// the whole command.
wxDataFormat Utf8TextFormat()
{
    return wxDataFormat("UTF8_STRING");
}
#endif

// The clipboard's text as UTF-8: the bytes of a raw object where the
// clipboard offers them, else a converted copy.
struct ClipboardText {
#ifdef __WXGTK__
    wxCustomDataObject raw{Utf8TextFormat()};
#endif
    std::string converted;
    std::string_view text;
};

// Reads the clipboard's text. Without one (a picture only, or nothing) it
// reports the failure and leaves the clipboard alone.
bool ReadClipboardText(ClipboardText& clip)
{
    ClearSystemError();
    if (!wxTheClipboard->Open()) {
        LogClipboardFailure("Failed to open the clipboard.", ClipboardErrorCode());
        return false;
    }
    ClearSystemError();
    bool read = false;
#ifdef __WXGTK__
    if (wxTheClipboard->IsSupported(clip.raw.GetFormat()) && wxTheClipboard->GetData(clip.raw)) {
        const char* bytes = static_cast<const char*>(clip.raw.GetData());
        clip.text = std::string_view(bytes, clip.raw.GetSize());
        // The text ends at a NUL, as it does for the toolkit's own reader.
        clip.text = clip.text.substr(0, clip.text.find('\0'));
        read = true;
    }
#endif
    if (!read) {
        wxTextDataObject data;
        read = wxTheClipboard->IsSupported(wxDF_UNICODETEXT) && wxTheClipboard->GetData(data);
        if (read) {
            clip.converted = Utf8Of(data.GetText());
            clip.text = clip.converted;
        }
    }
    const unsigned long code = ClipboardErrorCode();
    wxTheClipboard->Close();
    if (!read)
        LogClipboardFailure("Failed to retrieve data from the clipboard.", code);
    return read;
}

// Puts UTF-8 text on the clipboard, in place of what was there.
void WriteClipboardText(const std::string& text)
{
#ifdef __WXGTK__
    auto* data = new wxCustomDataObject(Utf8TextFormat());
    data->SetData(text.size(), text.data());
#else
    auto* data = new wxTextDataObject(wxString::FromUTF8(text.data(), text.size()));
#endif
    ClearSystemError();
    if (!wxTheClipboard->Open()) {
        LogClipboardFailure("Failed to open the clipboard.", ClipboardErrorCode());
        delete data;
        return;
    }
    ClearSystemError();
    const bool written = wxTheClipboard->SetData(data); // it replaces what was there, and owns data
    const unsigned long code = ClipboardErrorCode();
    wxTheClipboard->Close();
    if (!written) {
        LogClipboardFailure("Failed to set clipboard data.", code);
        return;
    }
    // Hand the text to a clipboard manager, where one runs, so that it
    // outlives the program. Without a manager this returns at once.
    wxTheClipboard->Flush();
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

void RunCommand(Command command)
{
    try {
        std::string result;
        {
            ClipboardText clip;
            if (!ReadClipboardText(clip))
                return;
            orvane::CommandResult outcome =
                command(clip.text, Utf8Of(g_app->m_keyText->GetValue()), orvane::TextForm::Unicode);
            if (!outcome.ok()) {
                wxLogError("%s", wxString::FromUTF8(outcome.message.data(), outcome.message.size()));
                if (outcome.refusal == orvane::Refusal::EmptyKey)
                    g_app->m_keyText->SetFocus();
                return;
            }
            result = std::move(outcome.output);
        } // the clipboard's old text goes before the new one is handed over
        WriteClipboardText(result);
    } catch (const std::bad_alloc&) {
        const std::string message = orvane::OutOfMemoryRefusal().message;
        wxLogError("%s", wxString::FromUTF8(message.data(), message.size()));
    }
}

} // namespace

void OnEncode(wxCommandEvent&)
{
    RunCommand(&orvane::EncodeText);
}

void OnDecode(wxCommandEvent&)
{
    RunCommand(&orvane::DecodeText);
}

bool CipherApp::OnInit()
{
    g_app = this;

#ifdef __GLIBC__
    // A command's buffers are as large as the clipboard's text. glibc would
    // otherwise raise its threshold for mapping them once the first is
    // freed, and keep later ones in the heap, where memory that a command
    // has freed stays with the process: a large text would then cost its
    // size again at every click.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif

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

    m_dialog = new wxDialog(nullptr, wxID_ANY, "Orvane", wxDefaultPosition, kDialogSize,
                            wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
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

    m_dialog->SetSizer(top);

    FixSize(m_dialog);
    // On GTK the frame around the dialog, and the exact sizes of the
    // controls, are known only once it is shown.
    m_dialog->Bind(wxEVT_SHOW, [](wxShowEvent& event) {
        if (event.IsShown())
            FixSize(g_app->m_dialog);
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
