/*
 * Turns an agent's permission suggestions, JSON objects told apart by "type", into text: a spoken
 * phrase for every change, and the short label of the Always Allow button. Rules share ruleText's
 * "Tool(content)" form in both. The label phrases fewer kinds than the phrase list and falls back
 * to "Always Allow…" on any other.
 */
#include "sessions/heldpermission.h"

#include "core/requesttext.h"
#include "core/textcut.h"

#include <QJsonArray>

namespace {

// Each phrase goes through cutAtCharacterBoundary with this limit.
constexpr qsizetype maximumPhraseLength = 300;

QString ruleText(const QJsonObject& rule)
{
    const QString tool = rule.value(QStringLiteral("toolName")).toString();
    const QString content = rule.value(QStringLiteral("ruleContent")).toString();
    // {"toolName":"Bash","ruleContent":"npm test"} gives "Bash(npm test)"; without content, just
    // "Bash".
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
    // Every rule or directory inside a suggestion gets its own phrase, so one addRules with two
    // rules adds two phrases.
    for (const AnyCodableMap& suggestion : *suggestions) {
        const QJsonObject object = toJsonObject(suggestion);
        const QString type = object.value(QStringLiteral("type")).toString();
        if (type == QLatin1String("addRules") || type == QLatin1String("replaceRules")
            || type == QLatin1String("removeRules")) {
            // replaceRules reads as "sets", removeRules as "removes".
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

QString alwaysAllowLabel(const std::optional<QList<AnyCodableMap>>& suggestions)
{
    const QString fallback = QStringLiteral("Always Allow…");
    // No suggestions at all: the plain label.
    if (!suggestions || suggestions->isEmpty())
        return fallback;
    QStringList rules;
    QStringList others;
    for (const AnyCodableMap& suggestion : *suggestions) {
        const QJsonObject object = toJsonObject(suggestion);
        const QString type = object.value(QStringLiteral("type")).toString();
        // A suggestion without a behavior counts as allow; an addRules with any other behavior
        // drops to the fallback below.
        const QString behavior = object.value(QStringLiteral("behavior")).toString(QStringLiteral("allow"));
        if (type == QLatin1String("addRules") && behavior == QLatin1String("allow")) {
            for (const QJsonValue& rule : object.value(QStringLiteral("rules")).toArray())
                rules.append(ruleText(rule.toObject()));
        } else if (type == QLatin1String("addDirectories")) {
            for (const QJsonValue& directory : object.value(QStringLiteral("directories")).toArray())
                others.append(QStringLiteral("add the folder ") + directory.toString());
        } else if (type == QLatin1String("setMode")) {
            const QString mode = object.value(QStringLiteral("mode")).toString();
            if (mode == QLatin1String("acceptEdits"))
                others.append(QStringLiteral("accept every edit from now on"));
            else if (mode == QLatin1String("bypassPermissions"))
                others.append(QStringLiteral("allow everything from now on"));
            else
                others.append(QStringLiteral("switch to the mode ") + mode);
        } else {
            // A kind said only in the list Always Allow… shows before it answers.
            return fallback;
        }
    }
    // Rules ["Bash(npm test)"] with others ["accept every edit from now on"] give "Always allow
    // Bash(npm test) and accept every edit from now on"; with no rules, the first other phrase
    // leads, as in "Always add the folder /srv/app".
    QString label = rules.isEmpty() ? QStringLiteral("Always ") + others.takeFirst()
                                    : QStringLiteral("Always allow ") + rules.join(QStringLiteral(", "));
    if (!others.isEmpty())
        label += QStringLiteral(" and ") + others.join(QStringLiteral(" and "));
    constexpr qsizetype longestLabel = 64;
    // Over 64 characters, or text RequestText::hasHidden reports, and the button keeps "Always
    // Allow…", which lists the phrases before answering.
    return label.size() > longestLabel || RequestText::hasHidden(label) ? fallback : label;
}
