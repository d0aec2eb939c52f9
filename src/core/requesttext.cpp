#include "core/requesttext.h"

#include <QChar>
#include <algorithm>
#include <limits>
#include <tuple>

namespace {

constexpr char16_t ellipsis = 0x2026;
constexpr char16_t lineBreakMark = 0x21B5;
// Past this many kept pieces a text is judged only when shown whole.
constexpr qsizetype keptPieceLimit = 1 << 16;

bool isHiddenCodePoint(char32_t c)
{
    if (c < 0x20)
        return c != u'\t' && c != u'\n';
    if (c >= 0x7F && c <= 0x9F)
        return true;
    if (c >= 0xD800 && c <= 0xDFFF) // a surrogate left without its pair
        return true;
    if (c == 0x034F || c == 0x061C || c == 0x115F || c == 0x1160 || c == 0x17B4 || c == 0x17B5
        || (c >= 0x180B && c <= 0x180F) || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E)
        || (c >= 0x2060 && c <= 0x206F) || c == 0x3164 || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF
        || c == 0xFFA0 || (c >= 0xE0000 && c <= 0xE0FFF))
        return true;
    return QChar::category(c) == QChar::Other_Format;
}

// The code point at `i` and how many UTF-16 units it takes; an unpaired surrogate stands for itself.
std::pair<char32_t, qsizetype> codePointAt(QStringView text, qsizetype i)
{
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
        return {QChar::surrogateToUcs4(c, text[i + 1]), 2};
    return {c.unicode(), 1};
}

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

bool isLineBreak(QChar c)
{
    return c == u'\n' || c == QChar(0x2028) || c == QChar(0x2029);
}

// Characters that part commands or send their input or output elsewhere; `$` only as the start of `$(`.
qsizetype operatorLengthAt(QStringView text, qsizetype i)
{
    const QChar c = text[i];
    if (c == u'$')
        return i + 1 < text.size() && text[i + 1] == u'(' ? 2 : 0;
    static constexpr QStringView operators = u";&|<>`()";
    return operators.contains(c) || isLineBreak(c) ? 1 : 0;
}

QStringView programOf(QStringView word)
{
    while (!word.isEmpty() && (word.front() == u'"' || word.front() == u'\''))
        word = word.mid(1);
    const qsizetype slash = word.lastIndexOf(u'/');
    return slash < 0 ? word : word.mid(slash + 1);
}

bool isAssignment(QStringView word)
{
    const qsizetype equals = word.indexOf(u'=');
    if (equals <= 0)
        return false;
    for (qsizetype i = 0; i < equals; ++i) {
        const QChar c = word[i];
        if (!(c.isLetterOrNumber() || c == u'_'))
            return false;
    }
    return true;
}

// Words after which the next word is again a program's name.
bool isShellKeyword(QStringView program)
{
    static constexpr QStringView keywords[] = {u"if", u"then", u"else", u"elif", u"while", u"until", u"do",
                                               u"!", u"{", u"}", u"time", u"coproc", u"exec", u"command",
                                               u"builtin", u"eval", u"function"};
    return std::find(std::begin(keywords), std::end(keywords), program) != std::end(keywords);
}

// Programs that run another program named among their arguments.
bool runsAnother(QStringView program)
{
    static constexpr QStringView runners[] = {
        u"sudo",    u"doas",   u"su",      u"env",      u"nohup",    u"nice",    u"ionice", u"timeout",
        u"xargs",   u"stdbuf", u"setsid",  u"strace",   u"ltrace",   u"watch",   u"chroot", u"flock",
        u"unshare", u"nsenter", u"runuser", u"parallel", u"unbuffer", u"script",  u"ssh",    u"systemd-run",
        u"pkexec",  u"chrt",   u"taskset", u"torsocks", u"proxychains", u"firejail", u"bwrap", u"busybox"};
    return std::find(std::begin(runners), std::end(runners), program) != std::end(runners);
}

// An option whose value is a command: `-c` (also `-lc`, `-ec`), `--command`, find's `-exec`.
bool takesCommand(QStringView word)
{
    if (word == u"--command" || word == u"-exec" || word == u"-execdir" || word == u"-ok" || word == u"-okdir")
        return true;
    if (word.size() < 2 || word.front() != u'-' || word.back() != u'c')
        return false;
    for (qsizetype i = 1; i < word.size(); ++i) {
        if (!word[i].isLetter())
            return false;
    }
    return true;
}

// Walks the text once and calls keep(start, end) for every operator and program name, in order.
template <typename Keep>
void readCommands(QStringView text, Keep keep)
{
    bool programNext = true; // the next word names a program
    bool everyWord = false;  // the command runs another: all its words count
    // For each `(`, `$(` or backquote still open: what held of the command around it. After the group
    // closes the next word is a program's only when the group stood where a program's name does.
    QList<std::pair<bool, bool>> groups;
    bool inBackquote = false;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        if (const qsizetype length = operatorLengthAt(text, i)) {
            keep(i, i + length);
            const QChar c = text[i + length - 1];
            const bool closes = c == u')' || (c == u'`' && inBackquote);
            const bool opens = c == u'(' || (c == u'`' && !inBackquote);
            if (c == u'`')
                inBackquote = !inBackquote;
            i += length;
            if (opens) {
                groups.append({programNext, everyWord});
            } else if (closes && !groups.isEmpty()) {
                std::tie(programNext, everyWord) = groups.takeLast();
                continue;
            }
            programNext = true;
            everyWord = false;
            continue;
        }
        if (isBlank(text[i])) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < n && !isBlank(text[end]) && operatorLengthAt(text, end) == 0)
            ++end;
        const QStringView word = text.mid(i, end - i);
        const bool quoted = word.front() == u'"' || word.front() == u'\'';
        if (programNext || everyWord || quoted)
            keep(i, end);
        if (programNext) {
            const QStringView program = programOf(word);
            programNext = isAssignment(word) || isShellKeyword(program);
            if (runsAnother(program))
                everyWord = true;
        }
        if (takesCommand(word))
            programNext = true;
        i = end;
    }
}

// Matches `piece` against the whole text from `from` on, as allowsOneClick() reads what is shown; the
// position in the whole text where the match ends, or -1.
qsizetype matchForward(QStringView whole, qsizetype from, QStringView piece)
{
    qsizetype i = 0;
    qsizetype j = from;
    while (i < piece.size()) {
        if (j >= whole.size())
            return -1;
        const QChar w = whole[j];
        const QChar c = piece[i];
        if (isBlank(w)) {
            if (!isBlank(c) && c != u'\n')
                return -1;
            while (j < whole.size() && isBlank(whole[j]))
                ++j;
            while (i < piece.size() && (isBlank(piece[i]) || piece[i] == u'\n'))
                ++i;
            continue;
        }
        if (isLineBreak(w) ? (c != lineBreakMark && c != w) : c != w)
            return -1;
        ++i;
        ++j;
    }
    return j;
}

// The same backwards: `piece` ending where the whole text ends at `to`; where the match starts, or -1.
qsizetype matchBackward(QStringView whole, qsizetype to, QStringView piece)
{
    qsizetype i = piece.size();
    qsizetype j = to;
    while (i > 0) {
        if (j <= 0)
            return -1;
        const QChar w = whole[j - 1];
        const QChar c = piece[i - 1];
        if (isBlank(w)) {
            if (!isBlank(c) && c != u'\n')
                return -1;
            while (j > 0 && isBlank(whole[j - 1]))
                --j;
            while (i > 0 && (isBlank(piece[i - 1]) || piece[i - 1] == u'\n'))
                --i;
            continue;
        }
        if (isLineBreak(w) ? (c != lineBreakMark && c != w) : c != w)
            return -1;
        --i;
        --j;
    }
    return j;
}

} // namespace

namespace RequestText {

QString visible(QStringView text)
{
    if (!hasHidden(text))
        return text.toString();
    QString out;
    out.reserve(text.size() + 16);
    for (qsizetype i = 0; i < text.size();) {
        const auto [c, length] = codePointAt(text, i);
        if (isHiddenCodePoint(c))
            out += QChar(0x27E8) + QStringLiteral("U+") + QString::number(uint(c), 16).toUpper().rightJustified(4, u'0')
                   + QChar(0x27E9);
        else
            out += text.mid(i, length);
        i += length;
    }
    return out;
}

bool hasHidden(QStringView text)
{
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text[i];
        // Printable ASCII, the bulk of a command, at a glance.
        if (c.unicode() >= 0x20 && c.unicode() < 0x7F) {
            ++i;
            continue;
        }
        const auto [code, length] = codePointAt(text, i);
        if (isHiddenCodePoint(code))
            return true;
        i += length;
    }
    return false;
}

bool allowsOneClick(QStringView whole, QStringView shown)
{
    return Whole(whole.toString()).allowsOneClick(shown);
}

Whole::Whole(QString text) : m_text(std::move(text))
{
    m_hidden = RequestText::hasHidden(m_text);
    if (m_hidden || m_text.isEmpty())
        return;
    m_onlyWhole = m_text.contains(QChar(ellipsis)) || m_text.contains(QChar(lineBreakMark))
                  || m_text.size() > std::numeric_limits<qint32>::max();
    if (m_onlyWhole)
        return;
    bool tooMany = false;
    readCommands(m_text, [this, &tooMany](qsizetype start, qsizetype end) {
        if (!m_kept.isEmpty() && m_kept.last().second == start) {
            m_kept.last().second = qint32(end);
            return;
        }
        if (m_kept.size() >= keptPieceLimit) {
            tooMany = true;
            return;
        }
        m_kept.append({qint32(start), qint32(end)});
    });
    if (tooMany) {
        m_kept.clear();
        m_kept.squeeze();
        m_onlyWhole = true;
    }
}

qsizetype Whole::keptFrom(qsizetype position) const
{
    // The first range that ends after the position: the position is in it, or it starts after.
    const auto it = std::upper_bound(m_kept.cbegin(), m_kept.cend(), position,
                                     [](qsizetype at, const std::pair<qint32, qint32>& range) { return at < range.second; });
    if (it == m_kept.cend())
        return m_text.size();
    return std::max<qsizetype>(position, it->first);
}

bool Whole::allowsOneClick(QStringView shown) const
{
    if (m_text.isEmpty() || m_hidden)
        return false;
    if (shown == m_text)
        return true;
    if (m_onlyWhole)
        return false;

    const QStringView whole(m_text);
    qsizetype cut = shown.indexOf(QChar(ellipsis));
    qsizetype at = matchForward(whole, 0, cut < 0 ? shown : shown.left(cut));
    if (at < 0)
        return false;
    if (cut < 0)
        return at == whole.size();
    while (cut >= 0) {
        const qsizetype next = shown.indexOf(QChar(ellipsis), cut + 1);
        const QStringView piece = next < 0 ? shown.mid(cut + 1) : shown.mid(cut + 1, next - cut - 1);
        // The cut stands for what lies between `at` and the next kept character at most.
        const qsizetype kept = keptFrom(at);
        if (next < 0) {
            const qsizetype start = matchBackward(whole, whole.size(), piece);
            return start >= at && start <= kept;
        }
        if (piece.isEmpty() || kept == whole.size())
            return false;
        qsizetype start = kept;
        if (isBlank(piece.front())) {
            while (start > at && isBlank(whole[start - 1]))
                --start;
        }
        at = matchForward(whole, start, piece);
        if (at < 0)
            return false;
        cut = next;
    }
    return false;
}

} // namespace RequestText
