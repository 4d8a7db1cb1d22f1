// Orvane: one small dialog that encrypts the text on the clipboard with a key
// that the user types, and decrypts it again.
#ifndef ORVANE_APP_APP_H
#define ORVANE_APP_APP_H

#include <wx/app.h>

class wxCommandEvent;
class wxDialog;
class wxTextCtrl;

class CipherApp : public wxApp {
public:
    // Builds the dialog, runs it modally and ends the program once it closes.
    bool OnInit() override;

    wxDialog* m_dialog = nullptr;    // the main dialog; OnInit deletes it
    wxTextCtrl* m_keyText = nullptr; // the key field, owned by the dialog
};

// The one application object, set first thing in OnInit.
extern CipherApp* g_app;

// The clipboard commands behind the buttons "Encode" and "Decode". On a
// refusal or a clipboard failure they log one message and leave the
// clipboard as it was.
void OnEncode(wxCommandEvent& event);
void OnDecode(wxCommandEvent& event);

#endif
