#include "sessions/heldpermission.h"

#include "core/textcut.h"

#include <QJsonArray>

namespace {

constexpr qsizetype maximumPhraseLength = 300;

QString ruleText(const QJsonObject& rule)
{
    const QString tool = rule.value(QStringLiteral("toolName")).toString();
    const QString content = rule.value(QStringLiteral("ruleContent")).toString();
    return content.isEmpty() ? tool : tool + u'(' + content + u')';
}

} // namespace

QStringList permissionSuggestionPhrases(const std::optional<QList<AnyCodableMap>>& suggestions)
{
    QStringList phrases;
    if (!suggestions)
        return phrases;
    const auto add = [&phrases](const QString& phrase) {
        phrases.append(cutAtCharacterBoundary(phrase, maximumPhraseLength));
    };
    for (const AnyCodableMap& suggestion : *suggestions) {
        const QJsonObject object = toJsonObject(suggestion);
        const QString type = object.value(QStringLiteral("type")).toString();
        if (type == QLatin1String("addRules") || type == QLatin1String("replaceRules")
            || type == QLatin1String("removeRules")) {
            const QString verb = type == QLatin1String("addRules")       ? QStringLiteral("adds the rule ")
                               : type == QLatin1String("replaceRules") ? QStringLiteral("sets the rule ")
                                                                        : QStringLiteral("removes the rule ");
            for (const QJsonValue& rule : object.value(QStringLiteral("rules")).toArray())
                add(verb + ruleText(rule.toObject()));
        } else if (type == QLatin1String("addDirectories") || type == QLatin1String("removeDirectories")) {
            const QString verb = type == QLatin1String("addDirectories") ? QStringLiteral("adds the directory ")
                                                                        : QStringLiteral("removes the directory ");
            for (const QJsonValue& directory : object.value(QStringLiteral("directories")).toArray())
                add(verb + directory.toString());
        } else if (type == QLatin1String("setMode")) {
            add(QStringLiteral("switches to the mode ") + object.value(QStringLiteral("mode")).toString());
        } else if (!type.isEmpty()) {
            add(QStringLiteral("applies ") + type);
        }
    }
    return phrases;
}
