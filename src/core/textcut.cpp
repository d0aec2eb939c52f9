#include "core/textcut.h"

#include <QTextBoundaryFinder>

QString cutAtCharacterBoundary(const QString& text, qsizetype maximumLength)
{
    if (text.size() <= maximumLength)
        return text;
    if (maximumLength <= 0)
        return QString();
    // Whether a boundary lies at the cut depends on the characters before it and the one after it.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.constData(), maximumLength + 1);
    finder.setPosition(maximumLength);
    qsizetype cut = finder.isAtBoundary() ? maximumLength : finder.toPreviousBoundary();
    if (cut <= 0) {
        // One character longer than the whole limit (a long run of combining marks): cut inside it, but
        // never inside a surrogate pair.
        cut = maximumLength;
        if (text[cut - 1].isHighSurrogate())
            --cut;
    }
    return text.left(cut);
}
