#include "app/command_line.h"

#include <QCommandLineParser>

namespace quernix {

SourceRequest parseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Browses a Windows registry without changing it.\n"
        "A source is a Wine prefix folder, a hive file, a Windows installation folder or a .reg "
        "export, recognised by its content; several combine in order. With no source: "
        "$WINEPREFIX, else ~/.wine, else the sample registry that comes with Quernix."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption user(
        QStringLiteral("user"),
        QStringLiteral("For a Windows installation: the user shown as HKEY_CURRENT_USER."),
        QStringLiteral("NAME"));
    parser.addOption(user);
    parser.addPositionalArgument(QStringLiteral("SOURCE"),
                                 QStringLiteral("A registry to open (none, one or more)."),
                                 QStringLiteral("[SOURCE...]"));
    parser.process(arguments);

    SourceRequest request;
    request.sources = parser.positionalArguments();
    request.user = parser.value(user);
    return request;
}

} // namespace quernix
