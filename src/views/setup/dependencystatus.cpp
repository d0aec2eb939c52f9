/*
 * Turns a setup check's kind into its enumerator's own name as text; a value outside the four
 * kinds gives an empty string.
 */
#include "views/setup/dependencystatus.h"

QString DependencyStatus::kindName() const
{
    switch (kind) {
    case Kind::found:
        return QStringLiteral("found");
    case Kind::unchecked:
        return QStringLiteral("unchecked");
    case Kind::checking:
        return QStringLiteral("checking");
    case Kind::notFound:
        return QStringLiteral("notFound");
    }
    return {};
}
