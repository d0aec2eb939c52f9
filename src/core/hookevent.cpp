/*
 * Turns a hook request's JSON body into a HookEvent, all or nothing, and maps hook event and
 * notification names to their enum cases and back. decode checks session_id itself, then reads
 * every other key through one Reader, which keeps only the first type mismatch; only after a clean
 * read does it derive toolText, requestText and the context window size. Arbitrary JSON values
 * become AnyCodableValue, whose plain form keeps integers as qint64 and other values as the
 * matching QVariant kind. The name tables are indexed by each enum's integer value, so their row
 * order must follow the enum declarations.
 */
#include "core/hookevent.h"

#include "core/wholerequest.h"

#include "core/debuglog.h"

#include <QCborValue>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {

// One row per HookEventType case: the text the agent sends for it and the current case it counts
// as.
struct TypeName {
    HookEventType type;
    const char16_t* text;
    HookEventType effective;
};

// Rows are in enum order because rawValue and effectiveCase index this array by the case's integer
// value; a row added or moved out of step with HookEventType maps a case to the wrong text. Legacy
// rows follow the current ones and point at the current case they stand for: "pre_tool_use" reads
// as legacyPreToolUse, whose effective case is preToolUse.
constexpr TypeName kHookEventTypes[] = {
    {HookEventType::sessionStart, u"SessionStart", HookEventType::sessionStart},
    {HookEventType::sessionEnd, u"SessionEnd", HookEventType::sessionEnd},
    {HookEventType::notification, u"Notification", HookEventType::notification},
    {HookEventType::stop, u"Stop", HookEventType::stop},
    {HookEventType::userPromptSubmit, u"UserPromptSubmit", HookEventType::userPromptSubmit},
    {HookEventType::preToolUse, u"PreToolUse", HookEventType::preToolUse},
    {HookEventType::postToolUse, u"PostToolUse", HookEventType::postToolUse},
    {HookEventType::postToolUseFailure, u"PostToolUseFailure", HookEventType::postToolUseFailure},
    {HookEventType::permissionRequest, u"PermissionRequest", HookEventType::permissionRequest},
    {HookEventType::subagentStart, u"SubagentStart", HookEventType::subagentStart},
    {HookEventType::subagentStop, u"SubagentStop", HookEventType::subagentStop},
    {HookEventType::preCompact, u"PreCompact", HookEventType::preCompact},
    {HookEventType::taskCompleted, u"TaskCompleted", HookEventType::taskCompleted},
    {HookEventType::teammateIdle, u"TeammateIdle", HookEventType::teammateIdle},
    {HookEventType::configChange, u"ConfigChange", HookEventType::configChange},
    {HookEventType::instructionsLoaded, u"InstructionsLoaded", HookEventType::instructionsLoaded},
    {HookEventType::worktreeCreate, u"WorktreeCreate", HookEventType::worktreeCreate},
    {HookEventType::worktreeRemove, u"WorktreeRemove", HookEventType::worktreeRemove},
    {HookEventType::legacySessionStart, u"session_start", HookEventType::sessionStart},
    {HookEventType::legacySessionEnd, u"session_end", HookEventType::sessionEnd},
    {HookEventType::legacyNotification, u"notification", HookEventType::notification},
    {HookEventType::legacyStop, u"stop", HookEventType::stop},
    {HookEventType::legacyUserPromptSubmit, u"user_prompt_submit", HookEventType::userPromptSubmit},
    {HookEventType::legacyPreToolUse, u"pre_tool_use", HookEventType::preToolUse},
    {HookEventType::legacyPostToolUse, u"post_tool_use", HookEventType::postToolUse},
};

// Number of leading current rows in kHookEventTypes; currentHookEventNames lists exactly these, so
// this must equal the index of the first legacy row (18).
constexpr int kCurrentHookEventCount = 18;

struct NotificationName {
    NotificationType type;
    const char16_t* text;
};

// Also in enum order, since rawValue(NotificationType) indexes it directly.
constexpr NotificationName kNotificationTypes[] = {
    {NotificationType::permissionPrompt, u"permission_prompt"},
    {NotificationType::idlePrompt, u"idle_prompt"},
    {NotificationType::taskComplete, u"task_complete"},
    {NotificationType::elicitationDialog, u"elicitation_dialog"},
    {NotificationType::authSuccess, u"auth_success"},
};

// The integer a JSON number holds, when it is integral and fits a signed 64-bit integer.
std::optional<qint64> integralValue(const QJsonValue& json)
{
    if (!json.isDouble())
        return std::nullopt;
    // When the CBOR form of the number is an integer it is returned as it is; otherwise the double
    // is checked by hand below.
    const QCborValue cbor = QCborValue::fromJsonValue(json);
    if (cbor.isInteger())
        return cbor.toInteger();
    // Worked cases: 3.0 gives 3; 2.5 fails the trunc test; infinity and NaN fail isfinite; 1e19 is
    // past the upper bound.
    const double number = json.toDouble();
    // 2^63 itself is out of range; every double below it in magnitude converts exactly.
    if (std::isfinite(number) && std::trunc(number) == number && number >= -9223372036854775808.0
        && number < 9223372036854775808.0)
        return static_cast<qint64>(number);
    return std::nullopt;
}

AnyCodableMap decodeMap(const QJsonObject& object)
{
    AnyCodableMap map;
    for (auto it = object.begin(); it != object.end(); ++it)
        map.insert(it.key(), AnyCodableValue::fromJson(it.value()));
    return map;
}

// Reads the listed keys of one body, remembering the first failure.
class Reader
{
public:
    // Holds a reference to the object, so the Reader must not outlive it; in decode both live in
    // the same scope.
    explicit Reader(const QJsonObject& object) : m_object(object) {}

    // A failure is recorded as a nonempty error text; there is no separate flag.
    bool failed() const { return !m_error.isEmpty(); }
    QString error() const { return m_error; }

    // The value of a key, or nothing when the key is missing or null.
    std::optional<QJsonValue> present(const char* key) const
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        return value;
    }

    // A missing or null key leaves the field absent; any present non-string fails the whole
    // decode.
    void text(const char* key, std::optional<QString>& field)
    {
        if (const auto value = present(key)) {
            if (!value->isString())
                return fail(key, "a string");
            field = value->toString();
        }
    }

    void boolean(const char* key, std::optional<bool>& field)
    {
        if (const auto value = present(key)) {
            if (!value->isBool())
                return fail(key, "a Boolean");
            field = value->toBool();
        }
    }

    void number(const char* key, std::optional<double>& field)
    {
        if (const auto value = present(key)) {
            if (!value->isDouble())
                return fail(key, "a number");
            field = value->toDouble();
        }
    }

    // Accepts integral numbers only: 42 and 42.0 give 42, while 42.5 or a number beyond 64 bits
    // fails.
    void integer(const char* key, std::optional<qint64>& field)
    {
        if (const auto value = present(key)) {
            const auto integral = integralValue(*value);
            if (!integral)
                return fail(key, "an integer that fits 64 bits");
            field = *integral;
        }
    }

    void object(const char* key, std::optional<AnyCodableMap>& field)
    {
        if (const auto value = present(key)) {
            if (!value->isObject())
                return fail(key, "an object");
            field = decodeMap(value->toObject());
        }
    }

    void objectList(const char* key, std::optional<QList<AnyCodableMap>>& field)
    {
        if (const auto value = present(key)) {
            if (!value->isArray())
                return fail(key, "an array of objects");
            QList<AnyCodableMap> list;
            for (const QJsonValue& element : value->toArray()) {
                if (!element.isObject())
                    return fail(key, "an array of objects");
                list.append(decodeMap(element.toObject()));
            }
            field = list;
        }
    }

    // Unlike the notification kind, an unknown event name fails the decode, and the error quotes
    // the value cut by loggedValue.
    void eventType(const char* key, std::optional<HookEventType>& field)
    {
        if (const auto value = present(key)) {
            if (!value->isString())
                return fail(key, "a string");
            field = hookEventTypeFromText(value->toString());
            // hookEventTypeFromText returned nothing, so the field stays absent as well as the
            // error being set.
            if (!field)
                fail(key, "a known hook event name", value->toString());
        }
    }

    // An unknown kind never fails: the field stays absent and the raw text goes to `other`
    // instead.
    void notificationType(const char* key, std::optional<NotificationType>& field, std::optional<QString>& other)
    {
        if (const auto value = present(key)) {
            if (!value->isString())
                return fail(key, "a string");
            // The agent adds kinds between versions ("agent_needs_input"): one Tov does not know leaves the
            // event a notification of no known kind, which still tells that the agent waits for the user.
            field = notificationTypeFromText(value->toString());
            if (!field)
                other = value->toString();
        }
    }

    // Only the first failure is kept and later calls return at once, so the error names the
    // earliest bad key in decode's read order. Fields read after a failure are still filled in,
    // but decode then returns no event.
    void fail(const char* key, const char* expected, const QString& found = {})
    {
        if (failed())
            return;
        // For example: typeMismatch: "pid" must be an integer that fits 64 bits.
        m_error = QStringLiteral("typeMismatch: \"%1\" must be %2").arg(QLatin1String(key), QLatin1String(expected));
        // The rejected value goes to the debug log: a short piece of it tells what came.
        if (!found.isNull())
            m_error += QStringLiteral(", found \"%1\"").arg(loggedValue(found));
    }

private:
    const QJsonObject& m_object;
    QString m_error;
};

// Read straight from the body rather than through Reader, so a wrong shape leaves the size absent
// instead of failing the decode. Zero and negative sizes are dropped: 200000 is kept, 0 gives
// nothing.
std::optional<qint64> contextWindowSizeOf(const QJsonObject& body)
{
    const QJsonValue window = body.value(QLatin1String("context_window"));
    if (!window.isObject())
        return std::nullopt;
    const auto size = integralValue(window.toObject().value(QLatin1String("context_window_size")));
    if (!size || *size <= 0)
        return std::nullopt;
    return size;
}

// A list whose every element is a map, or nothing.
std::optional<QList<QVariantMap>> listOfMaps(const QVariant& value)
{
    // One element that is not a map discards the whole list, rather than skipping that element.
    if (value.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QList<QVariantMap> maps;
    for (const QVariant& element : value.toList()) {
        if (element.typeId() != QMetaType::QVariantMap)
            return std::nullopt;
        maps.append(element.toMap());
    }
    return maps;
}

// Only an entry held as a QString counts; a number or list under the key yields nothing.
std::optional<QString> textEntry(const QVariantMap& map, const QString& key)
{
    const auto it = map.constFind(key);
    if (it == map.constEnd() || it->typeId() != QMetaType::QString)
        return std::nullopt;
    return it->toString();
}

// An empty map, or one without a string "question", yields no question. header and multiSelect are
// kept only when they have the right type. An option without a string label is skipped, but
// `options` is set, possibly empty, whenever "options" is a list of maps.
std::optional<HookEvent::Question> questionFromMap(const QVariantMap& map)
{
    if (map.isEmpty())
        return std::nullopt;
    const auto text = textEntry(map, QStringLiteral("question"));
    if (!text)
        return std::nullopt;

    HookEvent::Question question;
    question.question = *text;
    question.header = textEntry(map, QStringLiteral("header"));
    const QVariant multiSelect = map.value(QStringLiteral("multiSelect"));
    if (multiSelect.typeId() == QMetaType::Bool)
        question.multiSelect = multiSelect.toBool();
    if (const auto optionMaps = listOfMaps(map.value(QStringLiteral("options")))) {
        QList<HookEvent::QuestionOption> options;
        for (const QVariantMap& optionMap : *optionMaps) {
            const auto label = textEntry(optionMap, QStringLiteral("label"));
            if (optionMap.isEmpty() || !label)
                continue;
            options.append({*label, textEntry(optionMap, QStringLiteral("description"))});
        }
        question.options = options;
    }
    return question;
}

// Where each tool keeps the text a use of it is about.
QString toolTextKey(const std::optional<QString>& toolName)
{
    // Built once and shared. A tool name that is unknown or absent falls back to "description": a
    // tool named "Foo" reads input["description"].
    static const QMap<QString, QString> keys = {
        {QStringLiteral("Bash"), QStringLiteral("command")},
        {QStringLiteral("Write"), QStringLiteral("file_path")},
        {QStringLiteral("Edit"), QStringLiteral("file_path")},
        {QStringLiteral("MultiEdit"), QStringLiteral("file_path")},
        {QStringLiteral("Read"), QStringLiteral("file_path")},
        {QStringLiteral("NotebookEdit"), QStringLiteral("notebook_path")},
        {QStringLiteral("Glob"), QStringLiteral("pattern")},
        {QStringLiteral("Grep"), QStringLiteral("pattern")},
        {QStringLiteral("WebFetch"), QStringLiteral("url")},
        {QStringLiteral("WebSearch"), QStringLiteral("query")},
        {QStringLiteral("Task"), QStringLiteral("description")},
        {QStringLiteral("Agent"), QStringLiteral("description")},
    };
    return keys.value(toolName.value_or(QString()), QStringLiteral("description"));
}

std::optional<QString> toolTextOf(const std::optional<QString>& toolName, const std::optional<AnyCodableMap>& input)
{
    if (!input)
        return std::nullopt;
    // Only a string value counts; a number under the key is not taken as the tool's text.
    auto text = [&input](const QString& key) -> std::optional<QString> {
        const auto it = input->constFind(key);
        if (it == input->constEnd() || !it->isString())
            return std::nullopt;
        return it->value.toString();
    };
    const QString key = toolTextKey(toolName);
    // The fallback only swaps the two path keys: a Read input that holds only "notebook_path"
    // still yields that path.
    auto found = text(key);
    // A notebook tool names its file either way.
    if (!found && key == QLatin1String("notebook_path"))
        found = text(QStringLiteral("file_path"));
    else if (!found && key == QLatin1String("file_path"))
        found = text(QStringLiteral("notebook_path"));
    return found;
}

} // namespace

// Direct index by the enum value with no search, which is why the table must stay in enum order.
QString rawValue(HookEventType type)
{
    return QString::fromUtf16(kHookEventTypes[static_cast<int>(type)].text);
}

// Exact, case-sensitive match over every row, so both "Stop" and "stop" are accepted, as stop and
// legacyStop; "STOP" gives nothing.
std::optional<HookEventType> hookEventTypeFromText(QStringView text)
{
    for (const TypeName& entry : kHookEventTypes) {
        if (text == QStringView(entry.text))
            return entry.type;
    }
    return std::nullopt;
}

// Same index as rawValue: a legacy case gives its current case, and a current case gives itself.
HookEventType effectiveCase(HookEventType type)
{
    return kHookEventTypes[static_cast<int>(type)].effective;
}

const QList<HookEventType>& allHookEventTypes()
{
    // Built once on the first call: all 25 cases, current then legacy, in table order.
    static const QList<HookEventType> all = [] {
        QList<HookEventType> list;
        for (const TypeName& entry : kHookEventTypes)
            list.append(entry.type);
        return list;
    }();
    return all;
}

// Reads only the first kCurrentHookEventCount rows, so legacy names are never listed.
QStringList currentHookEventNames()
{
    QStringList names;
    for (int i = 0; i < kCurrentHookEventCount; ++i)
        names.append(QString::fromUtf16(kHookEventTypes[i].text));
    return names;
}

QString rawValue(NotificationType type)
{
    return QString::fromUtf16(kNotificationTypes[static_cast<int>(type)].text);
}

// Text that matches no row gives nothing; Reader then keeps it as otherNotificationType.
std::optional<NotificationType> notificationTypeFromText(QStringView text)
{
    for (const NotificationName& entry : kNotificationTypes) {
        if (text == QStringView(entry.text))
            return entry.type;
    }
    return std::nullopt;
}

// Converts recursively, so nested lists and maps hold plain QVariants rather than
// AnyCodableValues.
QVariant AnyCodableValue::plainFromJson(const QJsonValue& json)
{
    switch (json.type()) {
    case QJsonValue::Bool:
        return json.toBool();
    case QJsonValue::Double:
        // A number becomes qint64 only when integralValue accepts it and its CBOR form is an
        // integer; any other number, such as 2.5, stays a double.
        if (const auto integral = integralValue(json); integral && QCborValue::fromJsonValue(json).isInteger())
            return QVariant::fromValue<qint64>(*integral);
        return json.toDouble();
    case QJsonValue::String:
        return json.toString();
    case QJsonValue::Array: {
        QVariantList list;
        for (const QJsonValue& element : json.toArray())
            list.append(plainFromJson(element));
        return list;
    }
    case QJsonValue::Object: {
        QVariantMap map;
        const QJsonObject object = json.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            map.insert(it.key(), plainFromJson(it.value()));
        return map;
    }
    default:
        // JSON null, and undefined, become a QVariant holding nullptr, which isNull recognizes.
        return QVariant::fromValue(nullptr);
    }
}

AnyCodableValue AnyCodableValue::fromJson(const QJsonValue& json)
{
    return AnyCodableValue{plainFromJson(json)};
}

// Also true for an invalid QVariant, such as one in a default-constructed value, so both of these
// count as null.
bool AnyCodableValue::isNull() const
{
    return value.typeId() == QMetaType::Nullptr || !value.isValid();
}

// Both null forms are written as JSON null explicitly instead of going through fromVariant.
QJsonValue AnyCodableValue::toJson() const
{
    if (isNull())
        return QJsonValue(QJsonValue::Null);
    return QJsonValue::fromVariant(value);
}

// Works key by key, the reverse of decodeMap's value conversion.
QJsonObject toJsonObject(const AnyCodableMap& map)
{
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it)
        object.insert(it.key(), it.value().toJson());
    return object;
}

// Steps run in this order: parse, check for an object, check session_id, read the remaining keys,
// and only after a clean read compute the derived fields.
std::optional<HookEvent> HookEvent::decode(const QByteArray& body, QString* error)
{
    auto failWith = [error](const QString& description) -> std::optional<HookEvent> {
        if (error)
            *error = description;
        return std::nullopt;
    };

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    // The description carries Qt's parser message and the byte offset where parsing stopped.
    if (parseError.error != QJsonParseError::NoError)
        return failWith(QStringLiteral("dataCorrupted: %1 at offset %2")
                            .arg(parseError.errorString())
                            .arg(parseError.offset));
    if (!document.isObject())
        return failWith(QStringLiteral("typeMismatch: the body must be a JSON object"));

    const QJsonObject object = document.object();
    const QJsonValue sessionID = object.value(QLatin1String("session_id"));
    // session_id is the only required key: a missing one is keyNotFound, while null or any
    // non-string value is typeMismatch.
    if (sessionID.isUndefined())
        return failWith(QStringLiteral("keyNotFound: \"session_id\""));
    if (!sessionID.isString())
        return failWith(QStringLiteral("typeMismatch: \"session_id\" must be a string"));

    HookEvent event;
    event.sessionID = sessionID.toString();

    // Keys are read in this order, so when several are wrong, the error names the first one listed
    // here.
    Reader read(object);
    read.text("cwd", event.cwd);
    read.text("transcript_path", event.transcriptPath);
    read.text("permission_mode", event.permissionMode);
    read.eventType("hook_event_name", event.hookEventName);
    read.eventType("type", event.legacyType);
    read.text("tool_name", event.toolName);
    read.object("tool_input", event.toolInput);
    read.object("tool_response", event.toolResponse);
    read.text("tool_use_id", event.toolUseId);
    read.objectList("permission_suggestions", event.permissionSuggestions);
    read.notificationType("notification_type", event.notificationType, event.otherNotificationType);
    read.text("message", event.message);
    read.text("source", event.source);
    read.text("model", event.model);
    read.text("agent_type", event.agentType);
    read.text("agent_id", event.agentId);
    read.text("error", event.error);
    read.boolean("is_interrupt", event.isInterrupt);
    read.boolean("stop_hook_active", event.stopHookActive);
    read.text("last_assistant_message", event.lastAssistantMessage);
    read.text("prompt", event.prompt);
    read.text("terminal_type", event.terminalType);
    read.text("terminal_session_id", event.terminalSessionID);
    read.number("timestamp", event.timestamp);
    read.integer("pid", event.pid);
    read.integer("shell_pid", event.shellPid);
    read.text("project_dir", event.projectDir);
    read.text("tool_detail", event.toolDetail);
    // Read into a local because the member is a plain bool: absent or null counts as false.
    std::optional<bool> toolInputCut;
    read.boolean("tool_input_cut", toolInputCut);
    if (read.failed())
        return failWith(read.error());

    event.toolInputCut = toolInputCut.value_or(false);
    // Derived only from fields that have already been decoded, so this cannot fail the decode.
    event.toolText = toolTextOf(event.toolName, event.toolInput);
    event.requestText = WholeRequest::of(event.toolName, event.toolInput);

    // Read from the raw body after the Reader pass; a malformed window leaves the size absent and
    // the event is still returned.
    event.contextWindowSize = contextWindowSizeOf(object);
    return event;
}

// hook_event_name wins over type: a body with only "type":"pre_tool_use" gives preToolUse, and one
// with neither gives notification.
HookEventType HookEvent::effectiveType() const
{
    if (hookEventName)
        return effectiveCase(*hookEventName);
    if (legacyType)
        return effectiveCase(*legacyType);
    return HookEventType::notification;
}

// Absent when the input is missing or empty, when "questions" is missing, or when it is not a list
// of maps. Entries that fail questionFromMap are skipped, so a present list can come back empty.
std::optional<QList<HookEvent::Question>> HookEvent::questions() const
{
    if (!toolInput || toolInput->isEmpty())
        return std::nullopt;
    const auto entry = toolInput->constFind(QStringLiteral("questions"));
    if (entry == toolInput->constEnd())
        return std::nullopt;
    const auto maps = listOfMaps(entry->value);
    if (!maps)
        return std::nullopt;
    QList<Question> questions;
    for (const QVariantMap& map : *maps) {
        if (auto question = questionFromMap(map))
            questions.append(*question);
    }
    return questions;
}
