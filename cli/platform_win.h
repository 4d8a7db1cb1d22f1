// What orvane-cli needs from Windows before it starts: text that arrives and
// leaves as UTF-8, as it does elsewhere.
#ifndef ORVANE_CLI_PLATFORM_WIN_H
#define ORVANE_CLI_PLATFORM_WIN_H

#ifdef _WIN32
#include <cstdio>
#include <string>
#include <vector>

namespace orvane::cli {

// Sets up the process on Windows; call first thing in wmain.
// - Standard input and output in binary mode: no CR LF translation, so the
//   bytes are those of every other platform.
// - The console shows UTF-8 while the program runs (its code page is put
//   back at exit), and what goes to it is buffered so that each character
//   arrives whole, so that the German messages appear as they are written.
// - ORVANE_KEY is taken in UTF-8 from the wide environment: the narrow one
//   that getenv reads holds the ANSI code page's bytes, which would turn an
//   umlaut key into another key.
void PrepareWindowsProcess();

// The arguments of wmain in UTF-8, as every other platform passes them. The
// narrow arguments of main are in the ANSI code page, which cannot hold a
// file name in Cyrillic or Greek on a German system, nor "€" on a Russian
// one: such a name would arrive with "?" in it.
std::vector<std::string> Utf8Arguments(int argc, wchar_t** argv);

// fopen for a file name in UTF-8: opens the file by its Unicode name, since
// fopen itself would read the name in the ANSI code page. Sets errno as
// fopen does.
std::FILE* OpenUtf8Path(const std::string& path, const wchar_t* mode);

} // namespace orvane::cli
#endif

#endif
