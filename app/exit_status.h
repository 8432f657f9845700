#pragma once

// The program's exit statuses, as its manual page gives them.
namespace quernix::exit_status {

// The window was closed, a command did its work (find matched, diff found the two the same), or
// --help or --version answered.
inline constexpr int Success = 0;

// The window's.
// A wrong command line, as QCommandLineParser::process() ends the program for one.
inline constexpr int WrongCommandLine = 1;
inline constexpr int SourceFailure = 2;
// A failure the window cannot go on from.
inline constexpr int WindowFailure = 3;
inline constexpr int NoDisplay = 4;

// The commands', as grep and diff have them.
inline constexpr int NothingFound = 1;
inline constexpr int Differ = 1;
// A source that cannot be opened, a key that is not there, output that cannot be written, a
// wrong command line.
inline constexpr int CommandFailure = 2;

} // namespace quernix::exit_status
