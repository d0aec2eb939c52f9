/*
 * Checks ScreenPrompt's three recognisers (showsPermission, showsInputBox and showsQuestion)
 * against recorded terminal screens read from fixture files. Each test pairs a _data slot with a
 * slot of the same name. The _data slot builds rows of a screen, what is asked of it and the
 * expected result, and the other slot fetches one row and compares the recogniser's answer.
 * Screens are mostly used as recorded, but some rows alter them in place (line ends, joined rows,
 * a moved cursor, appended text) or rebuild them with withCommand to carry a long wrapped command.
 * Every match sits beside its near misses, so the expected results demand whole, exact comparison
 * rather than prefix or substring matching.
 */
#include "control/screenprompt.h"

#include <QFile>
#include <QTest>

namespace {

// Reads one fixture screen by file name, decoded as UTF-8. A missing file stops the whole run with
// qFatal rather than yielding an empty screen, which the rows expecting false could not tell from
// a real one.
QString screen(const QString& name)
{
    // The fixture directory arrives as a string-literal macro and is joined at compile time with
    // the screens subfolder.
    QFile file(QStringLiteral(TOV_FIXTURES_DIR "/claude-code-2.1.346/screens/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing screen %s", qPrintable(name));
    return QString::fromUtf8(file.readAll());
}

// Long enough to wrap on the narrow screen; its first 40 characters, "rm -f notes.txt && echo
// a-rather-long-co", end mid-word.
const QString longCommand = QStringLiteral(
    "rm -f notes.txt && echo a-rather-long-command-with-many-words that wraps over the width of this terminal");

// The recorded Bash prompt with another command in it, wrapped as the agent wraps a long one: to the width
// of the rule above the prompt, at a blank, which starts the next line.
QString withCommand(const QString& recorded, const QString& command)
{
    // Takes the first row holding a run of the rule character, and its length in QChars becomes
    // the wrap width; each rule character is one UTF-16 unit, so the length counts columns.
    const QString rule = recorded.split(QLatin1Char('\n')).filter(QStringLiteral("────────")).first();
    const qsizetype width = rule.size();
    QStringList lines;
    // Every built row starts with a one-blank indent, so a size above 1 means the row already
    // holds a word.
    QString line = QStringLiteral(" ");
    for (const QString& word : command.split(QLatin1Char(' '))) {
        // A word moves to a new row only when the current row has a word and the blank plus the
        // word would pass the width; a single word wider than the rule stays alone on an overlong
        // row.
        if (line.size() > 1 && line.size() + 1 + word.size() > width) {
            lines << line;
            line = QStringLiteral(" ");
        }
        // The blank is added before a word on a row that already has one, and also on every
        // continuation row, so those begin with two blanks: the indent and the blank carried over
        // from the break. With width 10, "aa bbbb cccc" gives " aa bbbb" (8 + 1 + 4 > 10 ends it)
        // and then "  cccc".
        line += (line.size() > 1 || !lines.isEmpty() ? QStringLiteral(" ") : QString()) + word;
    }
    lines << line;
    // The recorded screen shows the command on a row of its own with a one-blank indent. The
    // assert, active only in debug builds, demands exactly one such row so that the replace
    // touches nothing else.
    const QString shown = QStringLiteral("\n rm -f notes.txt\n");
    Q_ASSERT(recorded.count(shown) == 1);
    // Copies the recording first because QString::replace changes the string it is called on.
    return QString(recorded).replace(shown, QLatin1Char('\n') + lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

} // namespace

// Screens of the real CLI, as a tmux pane or a kitty window shows them: a key goes only where the
// prompt it answers is the one waiting at the bottom, with its first choice selected.
class TestScreenPrompt : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void recognisesPermissionPrompts_data();
    void recognisesPermissionPrompts();
    void comparesWhatItApprovesExactly_data();
    void comparesWhatItApprovesExactly();
    void recognisesTheInputBox_data();
    void recognisesTheInputBox();
    void recognisesQuestionPrompts_data();
    void recognisesQuestionPrompts();
};

// One row per screen and request: the tool name, the text asked for, and whether Return on that
// screen would approve exactly that.
void TestScreenPrompt::recognisesPermissionPrompts_data()
{
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("shown");

    const QString bash = screen("permission-bash.txt");
    QTest::newRow("the command asked for") << bash << "Bash" << "rm -f notes.txt" << true;
    QTest::newRow("with its colours") << screen("permission-bash-ansi.txt") << "Bash" << "rm -f notes.txt" << true;
    // Turns every line feed into CR LF; the command must still be found.
    QTest::newRow("Windows line ends") << QString(bash).replace("\n", "\r\n") << "Bash" << "rm -f notes.txt" << true;
    // A prefix, a command with more appended, the description, another tool and an empty text:
    // each is close to the shown request and each is refused.
    QTest::newRow("a command it starts with") << bash << "Bash" << "rm -f notes" << false;
    QTest::newRow("a longer command") << bash << "Bash" << "rm -f notes.txt; rm -rf ~" << false;
    QTest::newRow("the description") << bash << "Bash" << "Remove the notes file" << false;
    QTest::newRow("another tool") << bash << "Write" << "rm -f notes.txt" << false;
    QTest::newRow("no detail") << bash << "Bash" << "" << false;
    QTest::newRow("another choice selected")
        << screen("permission-bash-second-option.txt") << "Bash" << "rm -f notes.txt" << false;
    // Appended text puts something below the prompt, so the prompt is no longer the one waiting at
    // the bottom.
    QTest::newRow("more typed below it") << bash + "\n❯ next instruction\n" << "Bash" << "rm -f notes.txt" << false;
    QTest::newRow("declined with Escape") << screen("interrupted.txt") << "Bash" << "rm -f notes.txt" << false;
    // Return would send the draft below the prompt.
    QTest::newRow("a draft in the input box") << screen("permission-bash-draft.txt") << "Bash" << "touch second" << false;
    QTest::newRow("a question instead") << screen("question.txt") << "Bash" << "rm -f notes.txt" << false;

    const QString narrow = screen("permission-bash-narrow.txt");
    QTest::newRow("wrapped by the agent") << narrow << "Bash" << longCommand << true;
    // A cut, with or without a mark, never stands for the whole command.
    QTest::newRow("its start, marked as cut") << narrow << "Bash" << longCommand.left(40) + " …" << false;
    // Both cut rows use the first 40 characters, which end inside a word, with and without the cut
    // mark.
    QTest::newRow("its start") << narrow << "Bash" << longCommand.left(40) << false;
    QTest::newRow("cut short, another command") << narrow << "Bash" << "rm -f other.txt …" << false;
    // A soft-wrapping terminal may end every line of the screen at its width, or join them.
    QTest::newRow("lines joined") << QString(narrow).replace("lon\n │ g", "long").replace("wraps\n │  over", "wraps over")
                                  << "Bash" << longCommand << true;

    // A long command is compared whole: a screen that differs only far along is another command.
    QString words = QStringLiteral("echo");
    // Builds "echo word01 … word40": 4 + 40 × 7 = 284 characters, so kept and other differ only
    // after character 284.
    for (int i = 1; i <= 40; ++i)
        words += QStringLiteral(" word%1").arg(i, 2, 10, QLatin1Char('0'));
    const QString kept = words + " && rm -f notes.txt";
    const QString other = words + " && rm -rf ~/projects";
    // Checks the premise of the rows below, that the two commands share their first 200 characters
    // and are longer than that; QVERIFY works in a _data slot too.
    QVERIFY(kept.left(200) == other.left(200) && kept.size() > 200);
    QTest::newRow("a long command, whole") << withCommand(bash, kept) << "Bash" << kept << true;
    QTest::newRow("a long command that differs after 200 characters")
        << withCommand(bash, other) << "Bash" << kept << false;
    // Neither the first 200 characters alone nor with a cut mark may stand for the longer command,
    // even on the screen that shows it.
    QTest::newRow("its first 200 characters") << withCommand(bash, kept) << "Bash" << kept.left(200) << false;
    QTest::newRow("its first 200 characters, marked as cut")
        << withCommand(bash, other) << "Bash" << kept.left(200) + " …" << false;

    const QString multiline = screen("permission-bash-multiline.txt");
    // The multiline screen shows a command of two lines; only its first line is asked for here.
    QTest::newRow("first line of two, marked as cut") << multiline << "Bash" << "printf first …" << false;
    QTest::newRow("first line as if alone") << multiline << "Bash" << "printf first" << false;

    // Write and Edit rows give absolute paths; the test slot picks the project by this path's
    // prefix.
    const QString written = "/tmp/term-explore/h-write/project/notes.txt";
    QTest::newRow("file created") << screen("permission-write.txt") << "Write" << written << true;
    QTest::newRow("another file") << screen("permission-write.txt") << "Write" << "/tmp/other/readme.md" << false;
    QTest::newRow("created, not edited") << screen("permission-write.txt") << "Edit" << written << false;
    QTest::newRow("file edited") << screen("permission-edit.txt") << "Edit" << "/tmp/term-explore/edit-target/a.txt"
                                 << true;
    QTest::newRow("file read") << screen("permission-read.txt") << "Read" << "/tmp/term-explore/edit-target/a.txt"
                               << true;
    // The same screen asked under another tool name is refused, as is a created file asked as
    // Edit.
    QTest::newRow("read, asked as Grep") << screen("permission-read.txt") << "Grep"
                                         << "/tmp/term-explore/edit-target/a.txt" << false;
    // An empty screen holds no prompt.
    QTest::newRow("nothing") << QString() << "Bash" << "rm -f notes.txt" << false;
}

void TestScreenPrompt::recognisesPermissionPrompts()
{
    QFETCH(QString, screen);
    QFETCH(QString, tool);
    QFETCH(QString, text);
    QFETCH(bool, shown);

    // The projects these screens were recorded in, one for each tool: the agent shows paths in them
    // relative to them.
    const QString project = text.startsWith("/tmp/term-explore/h-write/") ? QStringLiteral("/tmp/term-explore/h-write/project")
                                                                            : QStringLiteral("/tmp/term-explore/h-edit/project");
    // The tool, the text and the project directory go to the recogniser as one brace-initialised
    // value.
    QCOMPARE(ScreenPrompt::showsPermission(screen, {tool, text, project}), shown);
}

// What Return would approve is what the row shows, to the character: each near miss is refused.
void TestScreenPrompt::comparesWhatItApprovesExactly_data()
{
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("shown");

    // This screen's row shows a blank inside the file name, so only the text with that blank
    // matches.
    const QString spaced = screen("permission-bash-spaced.txt");
    QTest::newRow("a blank the row lacks") << spaced << "Bash" << "rm -f notes.txt" << false;
    QTest::newRow("the command with its blank") << spaced << "Bash" << "rm -f notes .txt" << true;
    const QString build = screen("permission-bash-rm-build.txt");
    // The path split as shown matches; without the blank, with one blank more, or cut short with a
    // mark, it is refused.
    QTest::newRow("a blank splitting a path") << build << "Bash" << "rm -rf ~/p/build" << false;
    QTest::newRow("the path split as shown") << build << "Bash" << "rm -rf ~/p/ build" << true;
    QTest::newRow("a blank more") << build << "Bash" << "rm -rf ~/p/  build" << false;
    QTest::newRow("cut short by Tov, another start") << build << "Bash" << "rm -rf ~/q/ …" << false;
    QTest::newRow("cut short, as shown") << build << "Bash" << "rm -rf ~/p/ …" << false;

    // The agent wraps at a blank and keeps it at the start of the next line.
    const QString wrapped = screen("permission-bash-word-wrap.txt");
    // The word wrap screen breaks this command before the run of a's, keeping the blank at the
    // start of the next row.
    const QString touch = "touch x; touch aaaaaaaaaaaaaaaaaaaaaaaaaaaa";
    QTest::newRow("wrapped at a blank") << wrapped << "Bash" << touch << true;
    // Dropping the blank or turning it into a line break must both fail: the wrap is not part of
    // the command.
    QTest::newRow("wrapped, without the blank") << wrapped << "Bash" << QString(touch).replace("touch a", "toucha")
                                                << false;
    QTest::newRow("wrapped, a line break instead of the blank")
        << wrapped << "Bash" << QString(touch).replace("touch a", "touch\na") << false;
    // A command whose two lines are separated by a line break matches; the two lines run together
    // do not.
    QTest::newRow("two lines, each on its own") << screen("permission-bash-multiline.txt") << "Bash"
                                                << "printf first\nrm -f notes.txt" << true;
    QTest::newRow("two lines, run together") << screen("permission-bash-multiline.txt") << "Bash"
                                             << "printf firstrm -f notes.txt" << false;
    // On the amend screen, Return would send more than a plain Yes, so even the exact command is
    // refused.
    QTest::newRow("amended: Return says more than Yes")
        << screen("permission-bash-amend.txt") << "Bash" << touch << false;

    // Paths as the agent writes them: relative to the project, whole outside it; only the path under the
    // header counts.
    const QString a = "/tmp/explore45/home/project/a/config.json";
    QTest::newRow("the file asked for") << screen("permission-write-a.txt") << "Write" << a << true;
    // The same file name in another folder, or named only in the written content, is refused; the
    // file whose content names it still matches.
    QTest::newRow("a file of the same name elsewhere") << screen("permission-write-b.txt") << "Write" << a << false;
    QTest::newRow("its name in the content of another")
        << screen("permission-write-content.txt") << "Write" << a << false;
    QTest::newRow("the file whose content names it")
        << screen("permission-write-content.txt") << "Write" << "/tmp/explore45/home/project/notes.md" << true;
    // A path outside the project is shown whole, so its folders must match too.
    QTest::newRow("outside the project") << screen("permission-write-outside.txt") << "Write"
                                         << "/tmp/explore45/outside/new.json" << true;
    QTest::newRow("outside, another folder") << screen("permission-write-outside.txt") << "Write"
                                             << "/tmp/explore45/elsewhere/outside/new.json" << false;
    QTest::newRow("edited in the project") << screen("permission-edit-project.txt") << "Edit"
                                           << "/tmp/explore45/home/project/a/edit.txt" << true;
    QTest::newRow("edited, in another folder") << screen("permission-edit-project.txt") << "Edit"
                                               << "/tmp/explore45/home/project/b/edit.txt" << false;
    // The bare file name is not the path the agent approves.
    QTest::newRow("edited, the name alone") << screen("permission-edit-project.txt") << "Edit" << "edit.txt" << false;

    // Other tools: what the call shows.
    QTest::newRow("a search") << screen("permission-websearch.txt") << "WebSearch" << "tov terminals" << true;
    // A doubled blank is another query.
    QTest::newRow("another search") << screen("permission-websearch.txt") << "WebSearch" << "tov  terminals" << false;
    // The address must match as the agent displays it, percent-encoded, not the decoded form.
    QTest::newRow("an address as fetched") << screen("permission-fetch.txt") << "WebFetch"
                                           << "https://example.com/a%20b" << true;
    QTest::newRow("an address written otherwise") << screen("permission-fetch.txt") << "WebFetch"
                                                  << "https://example.com/a b" << false;
}

void TestScreenPrompt::comparesWhatItApprovesExactly()
{
    QFETCH(QString, screen);
    QFETCH(QString, tool);
    QFETCH(QString, text);
    QFETCH(bool, shown);

    // Turns each backslash-n pair in the text into a line break, so a row may write a multi-line
    // command either way.
    text.replace("\\n", "\n");
    // Every row here uses one project directory, the one these screens were recorded in.
    QCOMPARE(ScreenPrompt::showsPermission(screen, {tool, text, "/tmp/explore45/home/project"}), shown);
}

// The agent's input box at the bottom: no prompt of the agent waits for an answer.
void TestScreenPrompt::recognisesTheInputBox_data()
{
    // True only when the agent's own input box is at the bottom with no prompt of the agent
    // waiting.
    QTest::addColumn<QString>("screen");
    QTest::addColumn<bool>("inputBox");

    QTest::newRow("a command running after Yes") << screen("running.txt") << true;
    QTest::newRow("declined with Escape") << screen("interrupted.txt") << true;
    QTest::newRow("a permission prompt") << screen("permission-bash.txt") << false;
    QTest::newRow("a prompt being amended") << screen("permission-bash-amend.txt") << false;
    QTest::newRow("a prompt for a file") << screen("permission-write-content.txt") << false;
    QTest::newRow("a question") << screen("question.txt") << false;
    // Concatenating two screens leaves the permission prompt last, so only the bottom of the
    // screen decides.
    QTest::newRow("a prompt below an old input box") << screen("running.txt") + screen("permission-bash.txt") << false;
    // A draft in the box: the agent draws its prompt above the box, and it still waits.
    QTest::newRow("a prompt above a draft") << screen("permission-bash-draft.txt") << false;
    QTest::newRow("a prompt above a draft and a notice") << screen("permission-bash-draft-notice.txt") << false;
    // A screen where the prompt has not yet been drawn still counts as not showing the input box.
    QTest::newRow("a prompt on its way") << screen("permission-waiting.txt") << false;
    // A draft in the box while a command runs does not hide the box.
    QTest::newRow("a command running, a draft in the box") << screen("running-draft.txt") << true;
    QTest::newRow("nothing") << QString() << false;
}

void TestScreenPrompt::recognisesTheInputBox()
{
    QFETCH(QString, screen);
    QFETCH(bool, inputBox);

    QCOMPARE(ScreenPrompt::showsInputBox(screen), inputBox);
}

void TestScreenPrompt::recognisesQuestionPrompts_data()
{
    // The question, its options in order, the option index to be chosen, and whether that choice
    // can be made on this screen.
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("shown");

    const QString asked = screen("question.txt");
    const QStringList colours{"Red", "Green", "Blue"};
    QTest::newRow("first option") << asked << "Which colour?" << colours << 0 << true;
    QTest::newRow("third option") << asked << "Which colour?" << colours << 2 << true;
    // Index 3 is one past the three options, so it is refused.
    QTest::newRow("past the options") << asked << "Which colour?" << colours << 3 << false;
    QTest::newRow("another question") << asked << "Which size?" << colours << 0 << false;
    // The same labels in another order are another question.
    QTest::newRow("other options") << asked << "Which colour?" << QStringList{"Red", "Blue", "Green"} << 1 << false;
    QTest::newRow("a permission prompt") << screen("permission-bash.txt") << "Do you want to proceed?"
                                         << QStringList{"Yes"} << 0 << false;
    const QString kitchen = "Which colour would you like for the walls of the kitchen?";
    const QStringList paints{"Red", "Green, the colour of spring leaves in the morning", "Blue"};
    // The long question and the long second option wrap on the narrow screen and must still be
    // matched whole.
    QTest::newRow("wrapped by the agent") << screen("question-narrow.txt") << kitchen << paints << 1 << true;
    QTest::newRow("wrapped, another option") << screen("question-narrow.txt") << kitchen
                                             << QStringList{"Red", "Green, the colour of summer", "Blue"} << 1 << false;
    // The list is cut short where the screen is: its first options show, and how many more there are.
    QTest::newRow("short screen") << screen("question-short.txt") << "Which colour?" << colours << 2 << true;
    // On the short screen a reordered list or a list with more options than shown is refused,
    // since the count of hidden options shows too.
    QTest::newRow("short screen, other options") << screen("question-short.txt") << "Which colour?"
                                                 << QStringList{"Red", "Blue", "Green"} << 2 << false;
    QTest::newRow("short screen, more options than listed")
        << screen("question-short.txt") << "Which colour?" << (colours + QStringList{"Black", "White"}) << 0 << false;
    // With the cursor moved down, the first choice is no longer selected, so no choice may be
    // sent.
    QTest::newRow("short screen, cursor moved down") << screen("question-short-moved.txt") << "Which colour?" << colours
                                                     << 2 << false;
    // Moves the selection mark from the first option to the second in the text; index 0 is then
    // refused.
    QTest::newRow("cursor moved down")
        << QString(asked).replace("❯ 1. Red", "  1. Red").replace("  2. Green", "❯ 2. Green") << "Which colour?"
        << colours << 0 << false;
}

void TestScreenPrompt::recognisesQuestionPrompts()
{
    QFETCH(QString, screen);
    QFETCH(QString, question);
    QFETCH(QStringList, options);
    QFETCH(int, index);
    QFETCH(bool, shown);

    // The question and its options go in as one brace-initialised value, with the index beside it.
    QCOMPARE(ScreenPrompt::showsQuestion(screen, {question, options}, index), shown);
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestScreenPrompt)
#include "tst_screenprompt.moc"
