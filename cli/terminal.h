// The key prompt on the terminal. Standard input and output carry the text,
// so the prompt talks to the controlling terminal itself (/dev/tty, or the
// console on Windows), with echo off.
#ifndef ORVANE_CLI_TERMINAL_H
#define ORVANE_CLI_TERMINAL_H

#include <string>

namespace orvane::cli {

enum class PromptResult {
    Ok,
    NoTerminal, // the process has no terminal to ask on
    Failed,     // the terminal could not be set up or read; see error
};

// Shows prompt (UTF-8), reads one line without echoing it and returns it in
// key (UTF-8, without its line end). The terminal's settings are restored
// afterwards, also when a signal ends the program during the prompt.
PromptResult PromptForKey(const char* prompt, std::string& key, int& error);

} // namespace orvane::cli

#endif
