#pragma once

#include <QString>

namespace quernix {

// The places a file or folder installed with the program can be, in the order they are tried.
struct InstalledLocations {
    QString besideProgram;   // relative to the program's folder, as installed
    QString buildProgramDir; // the folder the program is built in
    QString inBuild;         // the copy a program run from its build folder uses
    QString installed;       // where `cmake --install` put it
};

// The place for a program in programDir: the installed one beside it, the build's when it runs
// from its build folder, else the configured install location (which the user of it then
// reports as missing if it is not there).
QString findInstalled(const QString& programDir, const InstalledLocations& locations);

// A module of the program (a library it loads only when it needs it) named `fileName`, for a
// program in programDir: in the program's own folder of libraries, or beside the program in
// its build folder.
QString findModule(const QString& programDir, const QString& fileName);

// The sample's places; its build copy is the source tree's.
using SampleLocations = InstalledLocations;

// The locations this program was built with.
SampleLocations builtInSampleLocations();

// The folder of the running program, found without an application object.
QString programDirectory();

// The sample registry's folder for a program in programDir.
inline QString findSampleDirectory(const QString& programDir, const SampleLocations& locations) {
    return findInstalled(programDir, locations);
}

} // namespace quernix
