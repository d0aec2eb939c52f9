#pragma once

#include <QString>

// The text cut to at most `maximumLength` UTF-16 code units, at a boundary between user-perceived
// characters (never inside a surrogate pair, nor between a letter and its combining marks): the text
// itself when it is short enough. Only the text's first `maximumLength` + 1 code units are looked at, so
// cutting a very long text costs no more than cutting a short one.
QString cutAtCharacterBoundary(const QString& text, qsizetype maximumLength);
