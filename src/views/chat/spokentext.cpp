/*
 * Turns a message's markdown into the text a screen reader speaks. Code blocks go through as their
 * code. Each prose segment is rebuilt from its inline parts: plain runs lose their heading marks,
 * backticks and runs of two or more asterisks, while styled parts keep their text. A line-start
 * flag is carried from part to part, so a heading mark that follows a styled part ending in a line
 * break is still found. Blocks are joined with one line break.
 */
#include "views/chat/spokentext.h"

#include "views/chat/markdowntext.h"

namespace {

// A run drawn as written, its markers left out. `atLineStart`: the run begins a line, where a heading's
// "#" marks may stand; it tells the next run whether this one ended a line.
QString withoutMarkers(QStringView run, bool& atLineStart)
{
    QString out;
    out.reserve(run.size());
    qsizetype i = 0;
    while (i < run.size()) {
        if (atLineStart) {
            qsizetype hashes = 0;
            while (i + hashes < run.size() && run[i + hashes] == u'#')
                ++hashes;
            // Only 1 to 6 "#" followed by whitespace count as a heading mark: "## Plan" becomes
            // "Plan", while "#tag" or seven marks stay as written.
            if (hashes >= 1 && hashes <= 6 && i + hashes < run.size() && MarkdownText::isWhiteSpace(run[i + hashes])) {
                i += hashes;
                while (i < run.size() && MarkdownText::isWhiteSpace(run[i]))
                    ++i;
            }
            atLineStart = false;
            if (i == run.size())
                break;
        }
        const QChar c = run[i];
        if (c == u'`') {
            ++i;
            continue;
        }
        // Two or more asterisks are all dropped, so "**bold**" and a cut "***" disappear; a lone
        // "*" falls through and stays.
        if (c == u'*' && i + 1 < run.size() && run[i + 1] == u'*') {
            while (i < run.size() && run[i] == u'*')
                ++i;
            continue;
        }
        out += c;
        atLineStart = MarkdownText::isLineBreak(c);
        ++i;
    }
    return out;
}

} // namespace

QString spokenText(QStringView markdown)
{
    QStringList blocks;
    for (const MarkdownText::Segment& segment : MarkdownText::segments(markdown)) {
        if (segment.kind == MarkdownText::Segment::Kind::codeBlock) {
            blocks.append(segment.code);
            continue;
        }
        QString prose;
        bool atLineStart = true;
        for (const MarkdownText::InlinePart& part : MarkdownText::parseInline(segment.text)) {
            if (part.kind == MarkdownText::InlinePart::Kind::plain) {
                prose += withoutMarkers(part.text, atLineStart);
            } else {
                prose += part.text;
                // A styled part starts the next one on a new line only when its text ends with a
                // line break; an empty part clears the flag.
                atLineStart = !part.text.isEmpty() && MarkdownText::isLineBreak(part.text.back());
            }
        }
        blocks.append(prose);
    }
    return blocks.join(u'\n');
}
