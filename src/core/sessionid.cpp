/*
 * Checks the 8-4-4-4-12 hyphenated hexadecimal shape position by position, accepting either letter
 * case.
 */
#include "core/sessionid.h"

bool isAgentSessionID(QStringView text)
{
    constexpr qsizetype length = 36;
    if (text.size() != length)
        return false;
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t c = text[i].unicode();
        // Hyphens sit at 8, 13, 18 and 23, between the five groups.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-')
                return false;
        } else if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) {
            return false;
        }
    }
    return true;
}
