#include "control/screenprompt.h"

#include <QDir>
#include <QHash>

#include <algorithm>

#include <optional>

namespace {

// Only the end of the screen text is read: a prompt is drawn at the bottom, and a peer that sends a
// huge text costs no more than this.
constexpr qsizetype textLimit = 256 * 1024;
constexpr qsizetype lineLimit = 1000;

const QChar escape(0x1b);
const QChar selectedMark(0x276f);        // ❯, before the selected choice
const QChar moreAbove(0x2191);           // ↑ and ↓, before a choice where a list too long for the screen
const QChar moreBelow(0x2193);           // scrolls
const QChar bar(0x2502);                 // │, down the left of a command of several lines
// The footers of the prompts: every prompt's, and a question's.
const QString promptFooter = QStringLiteral("esc to cancel");
const QString questionFooter = QStringLiteral("enter to select");
// What a prompt says at its foot instead while the input box below it holds a draft.
const QString draftFooter = QStringLiteral("Send or clear your message to answer");
// What the agent shows above its input box while it readies a permission prompt, before it draws it.
const QString permissionComing = QStringLiteral("Waiting for permission");

// The header the agent draws above a permission prompt, for the tools whose header is not their name.
const QHash<QString, QString> permissionHeaders{
    {QStringLiteral("Bash"), QStringLiteral("Bash command")},
    {QStringLiteral("Write"), QStringLiteral("Create file")},
    {QStringLiteral("Edit"), QStringLiteral("Edit file")},
    {QStringLiteral("Read"), QStringLiteral("Read file")},
    {QStringLiteral("WebFetch"), QStringLiteral("Fetch")},
};

// Tools whose detail is a file path, which the prompt shows relative to the project or whole.
bool detailIsPath(const QString& toolName)
{
    return toolName == QLatin1String("Write") || toolName == QLatin1String("Edit")
        || toolName == QLatin1String("MultiEdit") || toolName == QLatin1String("Read")
        || toolName == QLatin1String("NotebookEdit");
}

// Tools whose prompt names the file under its header ("Create file", then the path).
bool pathUnderHeader(const QString& toolName)
{
    return toolName == QLatin1String("Write") || toolName == QLatin1String("Edit")
        || toolName == QLatin1String("MultiEdit");
}

// The text without terminal escape sequences (CSI, OSC and string sequences, two-character escapes) and
// without other control characters but line breaks.
QString withoutEscapes(QStringView text)
{
    QString plain;
    plain.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text[i];
        if (c != escape) {
            if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t') || c.unicode() >= 0x20)
                plain += c;
            ++i;
            continue;
        }
        const QChar kind = i + 1 < text.size() ? text[i + 1] : QChar();
        i += 2;
        if (kind == QLatin1Char('[')) {
            // Parameters and intermediates, then one final byte from @ to ~.
            while (i < text.size() && !(text[i].unicode() >= 0x40 && text[i].unicode() <= 0x7e))
                ++i;
            ++i;
        } else if (kind == QLatin1Char(']') || kind == QLatin1Char('P') || kind == QLatin1Char('X')
                   || kind == QLatin1Char('^') || kind == QLatin1Char('_')) {
            // Up to BEL or ST (ESC \).
            while (i < text.size() && text[i] != QChar(0x07)
                   && !(text[i] == escape && i + 1 < text.size() && text[i + 1] == QLatin1Char('\\')))
                ++i;
            i += i < text.size() && text[i] == escape ? 2 : 1;
        }
    }
    return plain;
}

QString rightTrimmed(const QString& line)
{
    qsizetype end = line.size();
    while (end > 0 && line[end - 1].isSpace())
        --end;
    return line.left(end);
}

// The screen's last lines, plain, without trailing white space.
QStringList screenLines(const QString& screen)
{
    QString text = withoutEscapes(QStringView(screen).right(textLimit));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.size() > lineLimit)
        lines = lines.mid(lines.size() - lineLimit);
    for (QString& line : lines)
        line = rightTrimmed(line);
    return lines;
}

bool isBoxDrawing(QChar c)
{
    return c.unicode() >= 0x2500 && c.unicode() <= 0x257f;
}

// The text without white space and box-drawing characters: the same however it was wrapped and framed.
QString compact(QStringView text)
{
    QString compacted;
    compacted.reserve(text.size());
    for (QChar c : text) {
        if (!c.isSpace() && !isBoxDrawing(c))
            compacted += c;
    }
    return compacted;
}

QString compactLines(const QStringList& lines, qsizetype from, qsizetype to)
{
    QString joined;
    for (qsizetype i = from; i < to; ++i)
        joined += compact(lines[i]);
    return joined;
}

// A line made of one box-drawing character repeated: the full-width rule above a prompt (─) or the
// dashed lines around a command (╌).
bool isRule(const QString& line, QChar rule)
{
    const QString trimmed = line.trimmed();
    if (trimmed.size() < 3)
        return false;
    for (QChar c : trimmed) {
        if (c != rule)
            return false;
    }
    return true;
}

const QChar solidRule(0x2500);
const QChar dashedRule(0x254c);

// Where the prompt at the bottom of the screen is drawn: from the rule above it to its footer.
struct Box {
    qsizetype top = 0;     // first line below the rule
    qsizetype footer = 0;  // the footer's line
};

std::optional<Box> bottomPrompt(const QStringList& lines, const QString& footer)
{
    qsizetype last = lines.size() - 1;
    while (last >= 0 && lines[last].trimmed().isEmpty())
        --last;
    if (last < 0 || !lines[last].contains(promptFooter) || !lines[last].contains(footer))
        return std::nullopt;
    qsizetype top = last;
    while (top > 0 && !isRule(lines[top - 1], solidRule))
        --top;
    return Box{top, last};
}

// A choice of a prompt's list: its number, whether it is selected and its text with the lines that
// continue it (its wrapped rest, a description).
struct Choice {
    int number = 0;
    bool selected = false;
    qsizetype line = 0;
    QString text;
};

// "❯ 1. Yes" or "2. No": the choice a line starts, if it starts one.
std::optional<Choice> choiceStartedBy(const QString& line, qsizetype index)
{
    QStringView rest = QStringView(line).trimmed();
    Choice choice;
    choice.line = index;
    while (!rest.isEmpty() && (rest[0] == selectedMark || rest[0] == moreAbove || rest[0] == moreBelow)) {
        choice.selected |= rest[0] == selectedMark;
        rest = rest.mid(1).trimmed();
    }
    qsizetype digits = 0;
    while (digits < rest.size() && digits < 3 && rest[digits].unicode() >= '0' && rest[digits].unicode() <= '9')
        ++digits;
    if (digits == 0 || digits >= rest.size() || rest[digits] != QLatin1Char('.'))
        return std::nullopt;
    choice.number = rest.left(digits).toInt();
    choice.text = rest.mid(digits + 1).trimmed().toString();
    return choice;
}

// "+3 more options": how many choices a screen too short for the list leaves out; none for another line.
std::optional<int> choicesLeftOut(const QString& line)
{
    const QString trimmed = line.trimmed();
    if (!trimmed.startsWith(QLatin1Char('+'))
        || (!trimmed.endsWith(QLatin1String(" more option")) && !trimmed.endsWith(QLatin1String(" more options"))))
        return std::nullopt;
    bool number = false;
    const int count = trimmed.mid(1).section(QLatin1Char(' '), 0, 0).toInt(&number);
    return number ? std::optional(count) : std::nullopt;
}

// The choices listed from the line on, up to the footer, each with the lines that continue it, and how
// many more the list has below them.
struct Choices {
    QList<Choice> listed;
    int leftOut = 0;
};

Choices choices(const QStringList& lines, qsizetype from, qsizetype footerLine)
{
    Choices found;
    for (qsizetype i = from; i < footerLine; ++i) {
        if (std::optional<Choice> choice = choiceStartedBy(lines[i], i))
            found.listed << *choice;
        else if (const std::optional<int> more = choicesLeftOut(lines[i]))
            found.leftOut += *more;
        else if (!found.listed.isEmpty() && !lines[i].trimmed().isEmpty())
            found.listed.last().text += QLatin1Char(' ') + lines[i].trimmed();
    }
    return found;
}

// Whether the choices are numbered 1, 2, ... and the first, only it, is selected.
bool firstChoiceSelected(const QList<Choice>& listed)
{
    if (listed.isEmpty())
        return false;
    for (qsizetype i = 0; i < listed.size(); ++i) {
        if (listed[i].number != i + 1 || listed[i].selected != (i == 0))
            return false;
    }
    return true;
}

bool showsTool(const QString& header, const QString& box, const QString& toolName)
{
    const auto known = permissionHeaders.constFind(toolName);
    if (known != permissionHeaders.constEnd() && header == *known)
        return true;
    // Other tools are named in the prompt as a call: "Tool(arguments)".
    return box.contains(compact(QString(toolName + QLatin1Char('('))));
}

// The lines between the last two dashed rules above the question: where a prompt shows the command, the
// call or the content to be written.
std::optional<std::pair<qsizetype, qsizetype>> lastDashedBlock(const QStringList& lines, qsizetype from, qsizetype to)
{
    qsizetype closing = -1;
    for (qsizetype i = to - 1; i >= from; --i) {
        if (!isRule(lines[i], dashedRule))
            continue;
        if (closing < 0)
            closing = i;
        else
            return std::pair(i + 1, closing);
    }
    return std::nullopt;
}

qsizetype indentation(const QString& line)
{
    qsizetype spaces = 0;
    while (spaces < line.size() && line[spaces] == QLatin1Char(' '))
        ++spaces;
    return spaces;
}

// A text of the prompt as the agent wrote it over one or more lines: each line without the prompt's
// margin and, where the agent draws one down a text of several lines, the bar before it ("│ "); and for
// each line break whether the agent may have wrapped the text there, which it does only where the next
// word did not fit on the line.
struct Written {
    QStringList lines;
    QList<bool> wrapped;  // after each line but the last
};

qsizetype firstWordLength(const QString& text)
{
    qsizetype end = 0;
    while (end < text.size() && text[end].isSpace())
        ++end;
    while (end < text.size() && !text[end].isSpace())
        ++end;
    return end;
}

Written written(const QStringList& lines, qsizetype from, qsizetype to, qsizetype margin, qsizetype width)
{
    Written text;
    bool barred = from < to;
    for (qsizetype i = from; i < to; ++i) {
        text.lines << (indentation(lines[i]) >= margin ? lines[i].mid(margin) : lines[i].trimmed());
        barred = barred && text.lines.last().startsWith(bar);
    }
    if (barred) {
        for (QString& line : text.lines)
            line = line.mid(line.startsWith(QString(bar) + QLatin1Char(' ')) ? 2 : 1);
    }
    for (qsizetype i = from; i + 1 < to; ++i)
        text.wrapped << (lines[i].size() + firstWordLength(text.lines[i - from + 1]) > width);
    return text;
}

// Whether the lines show exactly the text: each line the next piece of it, a line break of the text
// where a line ends, and a line ending elsewhere in the text only where the agent wrapped it.
bool showsExactly(const Written& shown, const QString& text)
{
    qsizetype at = 0;
    for (qsizetype i = 0; i < shown.lines.size(); ++i) {
        const QString& line = shown.lines[i];
        if (!QStringView(text).mid(at).startsWith(line))
            return false;
        at += line.size();
        if (i + 1 == shown.lines.size() || at == text.size())
            continue;
        if (text[at] == QLatin1Char('\n'))
            ++at;
        else if (!shown.wrapped[i])
            return false;
    }
    return at == text.size();
}

// The ways the agent may write the path: relative to the project it works in, and whole.
QStringList pathForms(const QString& path, const QString& projectFolder)
{
    QStringList forms{path};
    if (!projectFolder.isEmpty() && QDir::isAbsolutePath(path) && QDir::isAbsolutePath(projectFolder))
        forms.prepend(QDir(projectFolder).relativeFilePath(path));
    return forms;
}

bool showsOneOf(const Written& shown, const QStringList& forms)
{
    for (const QString& form : forms) {
        if (showsExactly(shown, form))
            return true;
    }
    return false;
}

} // namespace

bool ScreenPrompt::showsPermission(const QString& screen, const Permission& permission)
{
    // The agent draws the text without the blanks around it.
    const QString detail = permission.text.trimmed();
    if (detail.isEmpty() || permission.toolName.isEmpty())
        return false;
    const QStringList lines = screenLines(screen);
    const std::optional<Box> box = bottomPrompt(lines, promptFooter);
    if (!box)
        return false;

    // "Do you want to proceed?", "Do you want to create notes.txt?", ...: the question above the choices.
    qsizetype question = -1;
    for (qsizetype i = box->top; i < box->footer; ++i) {
        if (lines[i].trimmed().startsWith(QLatin1String("Do you want to")))
            question = i;
    }
    if (question < 0)
        return false;
    const QList<Choice> listed = choices(lines, question + 1, box->footer).listed;
    if (!firstChoiceSelected(listed) || compact(listed.first().text) != QLatin1String("Yes"))
        return false;

    qsizetype headerLine = box->top;
    while (headerLine < question && lines[headerLine].trimmed().isEmpty())
        ++headerLine;
    const QString header = lines[headerLine].trimmed();
    const qsizetype margin = indentation(lines[headerLine]);
    if (!showsTool(header, compactLines(lines, box->top, question), permission.toolName))
        return false;

    // The agent wraps its texts to the width of the screen, which its rule above the prompt spans.
    const qsizetype width = box->top > 0 ? lines[box->top - 1].size() : 0;
    const auto block = lastDashedBlock(lines, headerLine + 1, question);
    const Written blockText = block ? written(lines, block->first, block->second, margin, width) : Written();
    if (permission.toolName == QLatin1String("Bash"))
        return block && showsExactly(blockText, detail);
    if (!detailIsPath(permission.toolName))
        return blockText.lines.join(QString()).contains(detail)
            || written(lines, headerLine + 1, question, margin, width).lines.join(QString()).contains(detail);
    const QStringList forms = pathForms(detail, permission.projectFolder);
    if (pathUnderHeader(permission.toolName)) {
        // The path's lines, from below the header to the first blank or dashed line.
        qsizetype end = headerLine + 1;
        while (end < question && !lines[end].trimmed().isEmpty() && !isRule(lines[end], dashedRule))
            ++end;
        return end > headerLine + 1 && showsOneOf(written(lines, headerLine + 1, end, margin, width), forms);
    }
    // Named as a call: "Read(/path/to/file)".
    Written call = blockText;
    const QString opening = permission.toolName + QLatin1Char('(');
    if (call.lines.isEmpty() || !call.lines.first().startsWith(opening) || !call.lines.last().endsWith(QLatin1Char(')')))
        return false;
    call.lines.first() = call.lines.first().mid(opening.size());
    call.lines.last().chop(1);
    return showsOneOf(call, forms);
}

bool ScreenPrompt::showsInputBox(const QString& screen)
{
    // The box is drawn last: a rule, the prompt line ("❯ ", then what the user is typing), a rule, and
    // below it no more than the agent's status lines.
    constexpr int statusLineLimit = 4;
    const QStringList lines = screenLines(screen);
    qsizetype lower = lines.size() - 1;
    while (lower >= 0 && lines[lower].trimmed().isEmpty())
        --lower;
    for (int status = 0; lower >= 0 && !isRule(lines[lower], solidRule); --lower) {
        if (!lines[lower].trimmed().isEmpty() && ++status > statusLineLimit)
            return false;
    }
    qsizetype upper = lower - 1;
    while (upper >= 0 && !isRule(lines[upper], solidRule))
        --upper;
    if (upper < 0 || upper + 1 >= lower || !lines[upper + 1].trimmed().startsWith(selectedMark))
        return false;
    // While the box holds a draft, the agent keeps its prompt on screen right above it, still waiting: its
    // footer is among the last lines there, below it at most a notice or two of the agent's own ("tmux
    // focus-events off · ..."). Before it draws a prompt, it says there that one is coming.
    constexpr int linesAboveLimit = 4;
    int seen = 0;
    for (qsizetype above = upper - 1; above >= 0 && seen < linesAboveLimit && !isRule(lines[above], solidRule); --above) {
        const QString& line = lines[above];
        if (line.trimmed().isEmpty())
            continue;
        ++seen;
        if (line.contains(draftFooter) || line.contains(promptFooter) || line.contains(questionFooter)
            || line.contains(permissionComing))
            return false;
    }
    return true;
}

bool ScreenPrompt::showsQuestion(const QString& screen, const Question& question, int index)
{
    const QString text = compact(question.text);
    if (text.isEmpty() || index < 0 || index >= question.options.size())
        return false;
    const QStringList lines = screenLines(screen);
    const std::optional<Box> box = bottomPrompt(lines, questionFooter);
    if (!box)
        return false;
    // A screen too short for the list shows its start and how many more follow; Down scrolls to them.
    const Choices found = choices(lines, box->top, box->footer);
    const QList<Choice>& listed = found.listed;
    if (!firstChoiceSelected(listed) || listed.size() + found.leftOut < question.options.size())
        return false;
    for (qsizetype i = 0; i < std::min(listed.size(), question.options.size()); ++i) {
        const QString label = compact(question.options[i]);
        if (label.isEmpty() || !compact(listed[i].text).startsWith(label))
            return false;
    }
    return compactLines(lines, box->top, listed.first().line).contains(text);
}
