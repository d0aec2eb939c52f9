#pragma once

#include <QString>
#include <QStringView>

// What a screen reader says of a message or a preview of one: the text as it is drawn, without the
// markdown around it. The code spans, emphasis and fences a chat message draws styled lose their markers,
// and so do the leftovers a preview cut in the middle keeps of them (a lone "**" or backtick) and the "#"
// of a heading line. A single asterisk stays: it is as often a product or a bullet as emphasis.
QString spokenText(QStringView markdown);
