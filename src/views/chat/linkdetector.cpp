#include "views/chat/linkdetector.h"

#include <algorithm>

// Every attempt reads at most a host's longest length before it knows whether it found a host, and the
// address after a valid host is read once, as the link it becomes; a local part of an e-mail address is
// read once, from the start of its run. The whole pass stays linear in the text's length, whatever the
// text holds.

namespace {

bool isAsciiLetterOrDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
}

// An address may begin here: not in the middle of a word, a path or another address.
bool atBoundary(QStringView text, qsizetype at)
{
    if (at == 0)
        return true;
    const QChar before = text[at - 1];
    return !before.isLetterOrNumber() && !QStringView(u"@.-_/%+").contains(before);
}

// Characters an address runs over: letters, digits and marks of any script, and the printable ASCII
// characters that addresses use. White space, controls, quotes, angle brackets, backticks and
// non-ASCII punctuation end it.
bool isAddressCharacter(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80)
        return u > 0x20 && u < 0x7F && !QStringView(u"<>\"`").contains(c);
    return c.isSurrogate() || c.isLetterOrNumber() || c.isMark();
}

// The longest host name the domain name system allows: a longer run is no address, and no attempt reads
// further than this.
constexpr qsizetype longestHost = 253;

bool isHostCharacter(QChar c)
{
    return c.isLetterOrNumber() || c.isMark() || c.isSurrogate() || c == u'.' || c == u'-';
}

// Where the host that starts at `from` ends, with its port: labels of letters, digits and hyphens
// joined by single dots, beginning with a letter or digit, with at least `dots` dots, then ":" and digits
// when a port follows. A dot after the last label ends a sentence, not the host. -1 when it is no host.
qsizetype hostEnd(QStringView text, qsizetype from, int dots)
{
    if (from >= text.size() || !text[from].isLetterOrNumber())
        return -1;
    qsizetype end = from;
    while (end < text.size() && isHostCharacter(text[end])) {
        if (++end - from > longestHost)
            return -1;
    }
    while (text[end - 1] == u'.')
        --end;
    const QStringView host = text.mid(from, end - from);
    if (host.contains(u"..") || host.count(u'.') < dots)
        return -1;
    auto isDigit = [text](qsizetype k) {
        return k < text.size() && text[k].unicode() >= '0' && text[k].unicode() <= '9';
    };
    if (end < text.size() && text[end] == u':' && isDigit(end + 1)) {
        qsizetype port = end + 1;
        while (isDigit(port))
            ++port;
        if (port == text.size() || !isAsciiLetterOrDigit(text[port]))
            end = port;
    }
    // A user name before the host is not read: such an address is no link.
    if (end < text.size() && text[end] == u'@')
        return -1;
    return end;
}

// The end of the address that runs from `start`, without what ends a sentence or closes a bracket the
// address did not open.
qsizetype addressEnd(QStringView text, qsizetype start, qsizetype from)
{
    qsizetype end = from;
    int open[3] = {0, 0, 0};
    int close[3] = {0, 0, 0};
    const QStringView opening = u"([{";
    const QStringView closing = u")]}";
    for (qsizetype k = start; k < end; ++k) {
        if (const qsizetype o = opening.indexOf(text[k]); o >= 0)
            ++open[o];
        else if (const qsizetype c = closing.indexOf(text[k]); c >= 0)
            ++close[c];
    }
    while (end < text.size() && isAddressCharacter(text[end])) {
        if (const qsizetype o = opening.indexOf(text[end]); o >= 0)
            ++open[o];
        else if (const qsizetype c = closing.indexOf(text[end]); c >= 0)
            ++close[c];
        ++end;
    }
    if (end > from && text[end - 1].isHighSurrogate())
        --end;
    while (end > from) {
        const QChar last = text[end - 1];
        if (QStringView(u".,:;!?'*_~").contains(last)) {
            --end;
            continue;
        }
        const qsizetype c = closing.indexOf(last);
        if (c < 0 || close[c] <= open[c])
            break;
        --close[c];
        --end;
    }
    return end;
}

bool isLocalPartCharacter(QChar c)
{
    return isAsciiLetterOrDigit(c) || QStringView(u"._%+-").contains(c);
}

bool isDomainCharacter(QChar c)
{
    return isAsciiLetterOrDigit(c) || c == u'-';
}

// The end of a domain of at least two labels whose last one is two or more letters, or -1.
qsizetype domainEnd(QStringView text, qsizetype from)
{
    qsizetype end = from;
    qsizetype validEnd = -1;
    int labels = 0;
    while (true) {
        const qsizetype labelStart = end;
        while (end < text.size() && isDomainCharacter(text[end])) {
            if (++end - from > longestHost)
                return -1;
        }
        if (end == labelStart)
            break;
        ++labels;
        const QStringView label = text.mid(labelStart, end - labelStart);
        const bool letters = label.size() >= 2
            && std::all_of(label.begin(), label.end(), [](QChar c) { return c.isLetter(); });
        if (labels >= 2 && letters)
            validEnd = end;
        if (end + 1 < text.size() && text[end] == u'.' && isDomainCharacter(text[end + 1]))
            ++end;
        else
            break;
    }
    return validEnd;
}

} // namespace

QList<LinkDetector::Link> LinkDetector::find(QStringView text)
{
    QList<Link> links;
    const qsizetype size = text.size();
    qsizetype i = 0;
    // A web address from `start` whose host begins at `host`; the target is `prefix` + the written text.
    auto webLink = [&](qsizetype start, qsizetype host, int dots, QStringView prefix) -> std::optional<Link> {
        qsizetype end = hostEnd(text, host, dots);
        if (end < 0)
            return std::nullopt;
        // After the host only a path, a query or a fragment continues an address.
        if (end < size && QStringView(u"/?#").contains(text[end]))
            end = addressEnd(text, start, end);
        const QUrl url(prefix.toString() + text.mid(start, end - start).toString(), QUrl::TolerantMode);
        if (!url.isValid() || url.host().isEmpty())
            return std::nullopt;
        return Link{start, end - start, url};
    };
    while (i < size) {
        std::optional<Link> link;
        if (atBoundary(text, i)) {
            if (text.mid(i).startsWith(u"https://", Qt::CaseInsensitive))
                link = webLink(i, i + 8, 0, {});
            else if (text.mid(i).startsWith(u"http://", Qt::CaseInsensitive))
                link = webLink(i, i + 7, 0, {});
            else if (text.mid(i).startsWith(u"www.", Qt::CaseInsensitive))
                link = webLink(i, i, 2, u"https://");
        }
        // An e-mail address: its local part is tried once, from the start of its run.
        if (!link && isLocalPartCharacter(text[i]) && (i == 0 || !isLocalPartCharacter(text[i - 1]))) {
            qsizetype runEnd = i;
            while (runEnd < size && isLocalPartCharacter(text[runEnd]))
                ++runEnd;
            qsizetype start = i;
            while (start < runEnd && text[start] == u'.')
                ++start;
            if (start < runEnd && runEnd < size && text[runEnd] == u'@') {
                const qsizetype end = domainEnd(text, runEnd + 1);
                if (end > 0) {
                    const QUrl url(QStringLiteral("mailto:") + text.mid(start, end - start).toString(), QUrl::StrictMode);
                    if (url.isValid())
                        link = Link{start, end - start, url};
                }
            }
        }
        if (link) {
            links.append(*link);
            i = link->start + link->length;
        } else {
            ++i;
        }
    }
    return links;
}

bool LinkDetector::isOpenable(const QUrl& url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme();
    if (scheme == u"mailto")
        return !url.path().isEmpty();
    return (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}
