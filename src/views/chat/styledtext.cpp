/*
 * Renders markdown inline parts as Qt rich text for a QML text item, and splits a message into
 * code and prose maps for the view. fromParts wraps the whole paragraph in one pre-wrap span and
 * escapes every run through appendEscaped. Code, bold, italic and link parts get their own tags
 * inside it. forBubble picks the colours that fromParts puts into the code span and the link
 * style. segmentsForView passes code blocks through as they are and turns each prose segment into
 * one fromParts string.
 */
#include "views/chat/styledtext.h"

#include <QVariantMap>

namespace {

using Part = MarkdownText::InlinePart;

QString cssColor(const QColor& color)
{
    // Alpha is written as a fraction with three decimals: opaque white becomes
    // "rgba(255,255,255,1.000)".
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(color.alphaF(), 'f', 3));
}

// The run escaped for the markup, each line break written as one.
void appendEscaped(QString& html, QStringView run)
{
    html.reserve(html.size() + run.size());
    for (qsizetype i = 0; i < run.size(); ++i) {
        const QChar c = run[i];
        switch (c.unicode()) {
        case u'<': html += QLatin1String("&lt;"); break;
        case u'>': html += QLatin1String("&gt;"); break;
        case u'&': html += QLatin1String("&amp;"); break;
        case u'"': html += QLatin1String("&quot;"); break;
        // A CR directly followed by LF is consumed as one pair, so "a\r\nb" becomes "a<br>b"; a
        // lone CR also gives one break.
        case u'\r':
            if (i + 1 < run.size() && run[i + 1] == u'\n')
                ++i;
            html += QLatin1String("<br>");
            break;
        default:
            // Any other character MarkdownText counts as a line break also becomes <br>;
            // everything else is copied as it is.
            if (MarkdownText::isLineBreak(c))
                html += QLatin1String("<br>");
            else
                html += c;
        }
    }
}

} // namespace

StyledText::Style StyledText::forBubble(bool isUser, const QColor& primary, const QColor& accent,
                                        const QString& monospaceFamily)
{
    // Alpha is scaled, not set: a primary colour already at 0.5 alpha ends at 0.425 for code in
    // the agent's bubble.
    QColor code = isUser ? QColor(Qt::white) : primary;
    code.setAlphaF(code.alphaF() * (isUser ? 0.9 : 0.85));
    return {code, isUser ? QColor(Qt::white) : accent, monospaceFamily};
}

QString StyledText::fromParts(const QList<MarkdownText::InlinePart>& parts, const Style& style)
{
    // The family name goes into a style attribute: quotes and semicolons would end it.
    QString family = style.monospaceFamily;
    // Removing these characters also keeps the name from closing the tag or starting an entity. If
    // nothing is left, only the generic monospace family is used.
    family.remove(u'\'').remove(u'"').remove(u';').remove(u'<').remove(u'>').remove(u'&');
    const QString families = family.isEmpty() ? QStringLiteral("monospace") : QStringLiteral("'%1',monospace").arg(family);
    const QString codeOpen = QStringLiteral("<span style=\"font-family:%1; font-size:11px; color:%2\">")
                                 .arg(families, cssColor(style.code));
    const QString linkColor = cssColor(style.link);

    // pre-wrap keeps runs of spaces and still wraps long lines. Every part goes inside this one
    // span, which is closed after the loop.
    QString html = QStringLiteral("<span style=\"white-space:pre-wrap\">");
    for (const Part& part : parts) {
        switch (part.kind) {
        case Part::Kind::plain:
            appendEscaped(html, part.text);
            break;
        case Part::Kind::code:
            html += codeOpen;
            appendEscaped(html, part.text);
            html += QLatin1String("</span>");
            break;
        case Part::Kind::bold:
            html += QLatin1String("<b>");
            appendEscaped(html, part.text);
            html += QLatin1String("</b>");
            break;
        case Part::Kind::italic:
            html += QLatin1String("<i>");
            appendEscaped(html, part.text);
            html += QLatin1String("</i>");
            break;
        case Part::Kind::boldItalic:
            html += QLatin1String("<b><i>");
            appendEscaped(html, part.text);
            html += QLatin1String("</i></b>");
            break;
        case Part::Kind::link:
            html += QLatin1String("<a href=\"");
            // The URL is fully encoded and then escaped, so a quote or an ampersand in it cannot
            // end the href attribute.
            appendEscaped(html, part.url.toString(QUrl::FullyEncoded));
            html += QStringLiteral("\" style=\"color:%1; text-decoration:none\">").arg(linkColor);
            appendEscaped(html, part.text);
            html += QLatin1String("</a>");
            break;
        }
    }
    html += QLatin1String("</span>");
    return html;
}

QVariantList StyledText::segmentsForView(QStringView text, const Style& style)
{
    return segmentsForView(MarkdownText::segments(text), style);
}

QVariantList StyledText::segmentsForView(const QList<MarkdownText::Segment>& segments, const Style& style)
{
    QVariantList result;
    for (const MarkdownText::Segment& segment : segments) {
        // Code blocks keep their raw code and language and are not escaped, because the view draws
        // them itself rather than as markup.
        if (segment.kind == MarkdownText::Segment::Kind::codeBlock) {
            result.append(QVariantMap{{QStringLiteral("kind"), QStringLiteral("code")},
                                      {QStringLiteral("lang"), segment.lang},
                                      {QStringLiteral("code"), segment.code}});
        } else {
            result.append(QVariantMap{{QStringLiteral("kind"), QStringLiteral("text")},
                                      {QStringLiteral("html"), fromParts(MarkdownText::parseInline(segment.text), style)}});
        }
    }
    return result;
}
