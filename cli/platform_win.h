// What orvane-cli needs from Windows before it starts: text that arrives and
// leaves as UTF-8, as it does elsewhere.
#ifndef ORVANE_CLI_PLATFORM_WIN_H
#define ORVANE_CLI_PLATFORM_WIN_H

#ifdef _WIN32
namespace orvane::cli {

// Sets up the process on Windows; call first thing in main.
// - Standard input and output in binary mode: no CR LF translation, so the
//   bytes are those of every other platform.
// - The console shows UTF-8 while the program runs (its code page is put
//   back at exit), and what goes to it is buffered so that each character
//   arrives whole, so that the German messages appear as they are written.
// - ORVANE_KEY is taken in UTF-8 from the wide environment: the narrow one
//   that getenv reads holds the ANSI code page's bytes, which would turn an
//   umlaut key into another key.
void PrepareWindowsProcess();

} // namespace orvane::cli
#endif

#endif
