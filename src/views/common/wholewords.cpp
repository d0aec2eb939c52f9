#include "views/common/wholewords.h"

#include <QTextBoundaryFinder>

QString keepingWordsWhole(QStringView text)
{
    const QChar wordJoiner(0x2060);
    QString out;
    out.reserve(text.size() + text.size() / 8);
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text.data(), text.size());
    qsizetype from = 0;
    for (qsizetype at = breaks.toNextBoundary(); at > 0; at = breaks.toNextBoundary()) {
        out += text.mid(from, at - from);
        from = at;
        // A place a line may end that follows no white space lies inside a word.
        if (at < text.size() && !text[at - 1].isSpace() && !(breaks.boundaryReasons() & QTextBoundaryFinder::MandatoryBreak))
            out += wordJoiner;
    }
    out += text.mid(from);
    return out;
}
