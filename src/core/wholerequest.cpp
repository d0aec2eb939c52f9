#include "core/wholerequest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace {

// How a known tool's input reads: its main field first, then the fields drawn as lines of their own, then
// the long texts after a blank line each; `left out` are fields that never change what the tool does.
struct Layout {
    QString main;
    QStringList longTexts;
    QStringList leftOut;
};

std::optional<Layout> layoutOf(const QString& tool)
{
    static const QMap<QString, Layout> layouts = {
        {QStringLiteral("Bash"), {QStringLiteral("command"), {}, {QStringLiteral("description")}}},
        {QStringLiteral("Write"), {QStringLiteral("file_path"), {QStringLiteral("content")}, {}}},
        {QStringLiteral("Edit"), {QStringLiteral("file_path"), {}, {}}},
        {QStringLiteral("MultiEdit"), {QStringLiteral("file_path"), {}, {}}},
        {QStringLiteral("NotebookEdit"), {QStringLiteral("notebook_path"), {QStringLiteral("new_source")}, {}}},
        {QStringLiteral("WebFetch"), {QStringLiteral("url"), {QStringLiteral("prompt")}, {}}},
        {QStringLiteral("WebSearch"), {QStringLiteral("query"), {}, {}}},
        {QStringLiteral("Read"), {QStringLiteral("file_path"), {}, {}}},
        {QStringLiteral("Glob"), {QStringLiteral("pattern"), {}, {}}},
        {QStringLiteral("Grep"), {QStringLiteral("pattern"), {}, {}}},
        {QStringLiteral("Task"), {QStringLiteral("description"), {QStringLiteral("prompt")}, {}}},
        {QStringLiteral("Agent"), {QStringLiteral("description"), {QStringLiteral("prompt")}, {}}},
        {QStringLiteral("ExitPlanMode"), {QStringLiteral("plan"), {}, {}}},
    };
    const auto it = layouts.constFind(tool);
    return it == layouts.cend() ? std::nullopt : std::optional<Layout>(*it);
}

// A field's value on a line: a text as it is, a list of texts joined by commas, anything else as JSON.
QString valueText(const QJsonValue& value)
{
    if (value.isString())
        return value.toString();
    if (value.isArray()) {
        QStringList texts;
        for (const QJsonValue& item : value.toArray()) {
            if (!item.isString())
                return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
            texts.append(item.toString());
        }
        return texts.join(QStringLiteral(", "));
    }
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

// Each line of `text` after `prefix`: a change's old or new text as removed or added lines.
QString prefixedLines(const QString& prefix, const QString& text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    // A text that ends its last line has no line after it.
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    for (QString& line : lines)
        line.prepend(prefix);
    return lines.join(QLatin1Char('\n'));
}

// One change of Edit or MultiEdit: "replace_all: true" when it has it, then its lines, old then new; a field
// not known here on a line of its own.
QString changeText(const QJsonObject& change)
{
    QStringList parts;
    for (auto it = change.begin(); it != change.end(); ++it) {
        if (it.key() != QLatin1String("old_string") && it.key() != QLatin1String("new_string"))
            parts.append(it.key() + QStringLiteral(": ") + valueText(it.value()));
    }
    parts.append(prefixedLines(QStringLiteral("- "), change.value(QStringLiteral("old_string")).toString()));
    parts.append(prefixedLines(QStringLiteral("+ "), change.value(QStringLiteral("new_string")).toString()));
    return parts.join(QLatin1Char('\n'));
}

QString asJson(const QJsonObject& input)
{
    QString text = QString::fromUtf8(QJsonDocument(input).toJson(QJsonDocument::Indented));
    while (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

} // namespace

namespace WholeRequest {

std::optional<QString> of(const std::optional<QString>& toolName, const std::optional<AnyCodableMap>& input)
{
    if (!input)
        return std::nullopt;
    QJsonObject fields = toJsonObject(*input);
    std::optional<Layout> layout = layoutOf(toolName.value_or(QString()));
    // A notebook tool names its file either way.
    if (layout && layout->main == QLatin1String("notebook_path") && !fields.value(layout->main).isString())
        layout->main = QStringLiteral("file_path");
    if (!layout || !fields.value(layout->main).isString())
        return asJson(fields);

    QStringList head{fields.take(layout->main).toString()};
    QStringList tail;
    for (const QString& key : layout->leftOut)
        fields.remove(key);
    const QString tool = *toolName;
    if (tool == QLatin1String("Edit")) {
        QJsonObject change;
        for (const QString& key : {QStringLiteral("old_string"), QStringLiteral("new_string"), QStringLiteral("replace_all")})
            if (fields.contains(key))
                change.insert(key, fields.take(key));
        tail.append(changeText(change));
    } else if (tool == QLatin1String("MultiEdit") && fields.value(QStringLiteral("edits")).isArray()) {
        for (const QJsonValue& edit : fields.take(QStringLiteral("edits")).toArray())
            tail.append(edit.isObject() ? changeText(edit.toObject()) : valueText(edit));
    }
    for (const QString& key : layout->longTexts) {
        if (fields.contains(key))
            tail.append(valueText(fields.take(key)));
    }
    for (auto it = fields.begin(); it != fields.end(); ++it)
        head.append(it.key() + QStringLiteral(": ") + valueText(it.value()));
    QString text = head.join(QLatin1Char('\n'));
    for (const QString& part : tail)
        text += QStringLiteral("\n\n") + part;
    return text;
}

} // namespace WholeRequest
