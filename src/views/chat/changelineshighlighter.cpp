/*
 * Colours the lines of a QML text document that begin with "- " or "+ ", through a
 * QSyntaxHighlighter it owns and attaches to that document. The inner highlighter reads the
 * owner's flag and colours block by block, so each setter that changes one of them has it run over
 * the whole document again.
 */
#include "views/chat/changelineshighlighter.h"

#include <QQuickTextDocument>
#include <QTextCharFormat>

class ChangeLinesHighlighter::Highlighter : public QSyntaxHighlighter
{
public:
    Highlighter(QTextDocument* document, const ChangeLinesHighlighter& owner)
        : QSyntaxHighlighter(document), m_owner(owner)
    {
    }

protected:
    void highlightBlock(const QString& line) override
    {
        // While inactive no format is set, so a rehighlight after turning it off leaves the lines
        // uncoloured.
        if (!m_owner.m_active)
            return;
        // A line needs the marker and its space: "-x" or a lone "+" stays uncoloured, as does any
        // line whose matching colour is invalid.
        const QColor color = line.startsWith(QLatin1String("- ")) ? m_owner.m_removed
            : line.startsWith(QLatin1String("+ "))                ? m_owner.m_added
                                                                  : QColor();
        if (!color.isValid())
            return;
        QTextCharFormat format;
        format.setForeground(color);
        setFormat(0, int(line.size()), format);
    }

private:
    const ChangeLinesHighlighter& m_owner;
};

ChangeLinesHighlighter::ChangeLinesHighlighter(QObject* parent) : QObject(parent) {}

ChangeLinesHighlighter::~ChangeLinesHighlighter()
{
    delete m_highlighter;
}

void ChangeLinesHighlighter::setDocument(QQuickTextDocument* document)
{
    if (document == m_document)
        return;
    // The old highlighter goes before a new one attaches; a document without a text document
    // leaves none.
    delete m_highlighter;
    m_highlighter = nullptr;
    m_document = document;
    if (document && document->textDocument())
        m_highlighter = new Highlighter(document->textDocument(), *this);
    emit changed();
}

void ChangeLinesHighlighter::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    rehighlight();
    emit changed();
}

void ChangeLinesHighlighter::setRemovedColor(const QColor& color)
{
    if (color == m_removed)
        return;
    m_removed = color;
    rehighlight();
    emit changed();
}

void ChangeLinesHighlighter::setAddedColor(const QColor& color)
{
    if (color == m_added)
        return;
    m_added = color;
    rehighlight();
    emit changed();
}

void ChangeLinesHighlighter::rehighlight()
{
    if (m_highlighter)
        m_highlighter->rehighlight();
}
