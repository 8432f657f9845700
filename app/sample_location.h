#pragma once

#include <QString>

namespace quernix {

// The places the bundled sample registry can be, in the order they are tried.
struct SampleLocations {
    QString besideProgram;   // relative to the program's folder, as installed
    QString buildProgramDir; // the folder the program is built in
    QString sourceSample;    // the source tree's copy, for a program run from its build folder
    QString installedSample; // where `cmake --install` put it
};

// The locations this program was built with.
SampleLocations builtInSampleLocations();

// The folder of the running program, found without an application object.
QString programDirectory();

// The sample registry's folder for a program in programDir: the installed copy beside it, the
// source tree's when it runs from its build folder, else the configured install location (which
// the sources then report as missing if it is not there).
QString findSampleDirectory(const QString& programDir, const SampleLocations& locations);

} // namespace quernix
