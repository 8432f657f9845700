// Every command and option that the program's help lists is in the manual page and in the bash
// completion.
#include "tests/commands/completion.h"
#include "tests/support/shell_run.h"
#include "tests/support/test_names.h"

#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

namespace quernix {
namespace {

QString helpOf(const QString& command) {
    QTemporaryDir dir;
    const testing::ShellRun ran = testing::runShell(dir.path(), QStringLiteral(QUERNIX_PROGRAM),
                                                    QStringLiteral("$Q %1 --help").arg(command));
    return QString::fromUtf8(ran.out);
}

// The options of a help text, short and long, as "-o" and "--output".
QStringList optionsOf(const QString& help) {
    static const QRegularExpression option(QStringLiteral("^  (?:(-\\w), )?(--[\\w-]+)"),
                                           QRegularExpression::MultilineOption);
    QStringList options;
    for (const auto& match : option.globalMatch(help)) {
        if (match.hasCaptured(1))
            options << match.captured(1);
        options << match.captured(2);
    }
    options.sort();
    return options;
}

// The commands the program's help names, as "quernix export ...".
QStringList commandsOf(const QString& help) {
    static const QRegularExpression command(QStringLiteral("^  quernix ([a-z]+) "),
                                            QRegularExpression::MultilineOption);
    QStringList commands;
    for (const auto& match : command.globalMatch(help))
        commands << match.captured(1);
    commands.sort();
    return commands;
}

// The manual page as `man` shows it, or nothing without man.
std::optional<QStringList> renderedManual() {
    if (QStandardPaths::findExecutable(QStringLiteral("man")).isEmpty())
        return std::nullopt;
    QTemporaryDir dir;
    const testing::ShellRun ran = testing::runShell(
        dir.path(), QStringLiteral(QUERNIX_PROGRAM),
        QStringLiteral("MANWIDTH=80 man -E UTF-8 -l %1").arg(QStringLiteral(QUERNIX_MANUAL)));
    return QString::fromUtf8(ran.out).split(u'\n');
}

qsizetype indentOf(const QString& line) {
    qsizetype indent = 0;
    while (indent < line.size() && line[indent] == u' ')
        ++indent;
    return indent;
}

// From the first line after `after` that starts with `heading` (after its indent), up to the
// next line indented no deeper than it: a section, or a tagged paragraph with what it holds.
QString blockOf(const QStringList& page, const QString& heading, const QString& after = {}) {
    qsizetype from = after.isEmpty() ? 0 : page.indexOf(after);
    if (from < 0)
        return {};
    for (; from < page.size(); ++from)
        if (page[from].trimmed().startsWith(heading))
            break;
    if (from == page.size())
        return {};
    const qsizetype indent = indentOf(page[from]);
    QStringList block{page[from]};
    for (qsizetype i = from + 1; i < page.size(); ++i) {
        if (!page[i].trimmed().isEmpty() && indentOf(page[i]) <= indent)
            break;
        block << page[i];
    }
    return block.join(u'\n');
}

bool mentions(const QString& text, const QString& option) {
    return text.contains(QRegularExpression(
        QStringLiteral("(^|[^\\w-])%1($|[^\\w-])").arg(QRegularExpression::escape(option))));
}

struct DocumentedCase {
    const char* label;
    const char* command; // empty for the window's command line
};

const DocumentedCase documentedCases[] = {
    {"the window", ""}, {"export", "export"}, {"find", "find"}, {"diff", "diff"}, {"info", "info"},
};

class Documented : public ::testing::TestWithParam<DocumentedCase> {};

TEST_P(Documented, EveryOptionIsInTheManualAndTheCompletion) {
    const QString command = QLatin1String(GetParam().command);
    const QString help = helpOf(command);
    const QStringList options = optionsOf(help);
    ASSERT_FALSE(options.isEmpty()) << help.toStdString();

    QTemporaryDir dir;
    const QString typed = QStringLiteral("quernix %1").arg(command).simplified();
    if (const auto offered = testing::completionsOf(dir.path(), typed + QStringLiteral(" -"))) {
        EXPECT_EQ(offered->join(u' ').toStdString(), options.join(u' ').toStdString());
    }
    if (command.isEmpty()) {
        if (const auto offered = testing::completionsOf(dir.path(), QStringLiteral("quernix "))) {
            for (const QString& named : commandsOf(help)) {
                EXPECT_TRUE(offered->contains(named)) << named.toStdString();
            }
        }
    }

    const auto page = renderedManual();
    if (!page)
        GTEST_SKIP() << "man is not installed";
    // A command's own options are told in its entry, those of every command line under OPTIONS.
    const QString told =
        blockOf(*page, QStringLiteral("OPTIONS")) + u'\n' +
        (command.isEmpty() ? QString() : blockOf(*page, typed + u' ', QStringLiteral("COMMANDS")));
    for (const QString& option : options)
        EXPECT_TRUE(mentions(told, option)) << option.toStdString() << " in\n"
                                            << told.toStdString();
    const QString synopsis = blockOf(*page, QStringLiteral("SYNOPSIS"));
    EXPECT_TRUE(synopsis.contains(typed + u' ')) << synopsis.toStdString();
    const QString exitStatus = blockOf(*page, QStringLiteral("EXIT STATUS"));
    if (!command.isEmpty()) {
        EXPECT_TRUE(exitStatus.contains(typed)) << exitStatus.toStdString();
    } else {
        const QString commands = blockOf(*page, QStringLiteral("COMMANDS"));
        for (const QString& named : commandsOf(help))
            EXPECT_TRUE(commands.contains(QStringLiteral("quernix %1 [").arg(named)))
                << named.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Documented, ::testing::ValuesIn(documentedCases),
                         [](const auto& info) { return testing::testName(info.param.label); });

} // namespace
} // namespace quernix
