#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>
#include <optional>

// The agent's hook event names: 18 current names, then 7 older snake-case ones.
enum class HookEventType {
    sessionStart,
    sessionEnd,
    notification,
    stop,
    userPromptSubmit,
    preToolUse,
    postToolUse,
    postToolUseFailure,
    permissionRequest,
    subagentStart,
    subagentStop,
    preCompact,
    taskCompleted,
    teammateIdle,
    configChange,
    instructionsLoaded,
    worktreeCreate,
    worktreeRemove,
    legacySessionStart,
    legacySessionEnd,
    legacyNotification,
    legacyStop,
    legacyUserPromptSubmit,
    legacyPreToolUse,
    legacyPostToolUse,
};

QString rawValue(HookEventType type);
std::optional<HookEventType> hookEventTypeFromText(QStringView text);
// The current case a legacy case stands for; a current case is its own.
HookEventType effectiveCase(HookEventType type);
const QList<HookEventType>& allHookEventTypes();
// The 18 current names, in order (what the installer registers).
QStringList currentHookEventNames();

// Kinds of agent notification.
enum class NotificationType { permissionPrompt, idlePrompt, taskComplete, elicitationDialog, authSuccess };

QString rawValue(NotificationType type);
std::optional<NotificationType> notificationTypeFromText(QStringView text);

// One arbitrary JSON value. `value` holds exactly one of: null (std::nullptr_t), bool, qint64, double,
// QString, QVariantList or QVariantMap; lists and maps hold plain values of the same seven kinds.
struct AnyCodableValue {
    QVariant value;

    static AnyCodableValue fromJson(const QJsonValue& json);
    // The plain value, as nested lists and maps hold it.
    static QVariant plainFromJson(const QJsonValue& json);

    bool isNull() const;
    bool isBool() const { return value.typeId() == QMetaType::Bool; }
    bool isInteger() const { return value.typeId() == QMetaType::LongLong; }
    bool isDouble() const { return value.typeId() == QMetaType::Double; }
    bool isString() const { return value.typeId() == QMetaType::QString; }
    bool isList() const { return value.typeId() == QMetaType::QVariantList; }
    bool isMap() const { return value.typeId() == QMetaType::QVariantMap; }

    QJsonValue toJson() const;
    friend bool operator==(const AnyCodableValue&, const AnyCodableValue&) = default;
};

using AnyCodableMap = QMap<QString, AnyCodableValue>;

QJsonObject toJsonObject(const AnyCodableMap& map);

// One hook call reported by the agent, decoded from the hook request's JSON body.
struct HookEvent {
    struct QuestionOption {
        QString label;
        std::optional<QString> description;
        friend bool operator==(const QuestionOption&, const QuestionOption&) = default;
    };

    struct Question {
        QString question;
        std::optional<QString> header;
        std::optional<QList<QuestionOption>> options;
        std::optional<bool> multiSelect;
        friend bool operator==(const Question&, const Question&) = default;
    };

    QString sessionID;
    std::optional<QString> cwd;
    std::optional<QString> transcriptPath;
    std::optional<QString> permissionMode;
    std::optional<HookEventType> hookEventName;
    std::optional<HookEventType> legacyType;
    std::optional<QString> toolName;
    std::optional<AnyCodableMap> toolInput;
    std::optional<AnyCodableMap> toolResponse;
    std::optional<QString> toolUseId;
    std::optional<QList<AnyCodableMap>> permissionSuggestions;
    std::optional<NotificationType> notificationType;
    // The kind of a notification that is none of the five above, as the agent named it: a kind added since
    // ("agent_needs_input"), which tells that the agent waits for the user.
    std::optional<QString> otherNotificationType;
    std::optional<QString> message;
    std::optional<QString> source;
    std::optional<QString> model;
    std::optional<QString> agentType;
    std::optional<QString> agentId;
    std::optional<QString> error;
    std::optional<bool> isInterrupt;
    std::optional<bool> stopHookActive;
    std::optional<QString> lastAssistantMessage;
    std::optional<QString> prompt;
    std::optional<QString> terminalType;
    std::optional<QString> terminalSessionID;
    std::optional<double> timestamp;
    std::optional<qint64> pid;
    std::optional<qint64> shellPid;
    std::optional<QString> projectDir;
    std::optional<QString> toolDetail;
    // The whole text the tool use is about, read from the tool input: a Bash command, the path a file tool
    // works on, the URL WebFetch reads, the pattern or query of a search, else the input's description.
    // Absent when the input holds no such text.
    std::optional<QString> toolText;
    // The whole request the tool use makes, every field of its input that changes what it does, as every
    // place that offers to approve it must show it (WholeRequest::of). Absent without a tool input.
    std::optional<QString> requestText;
    // The hook script cut texts of the tool input to make the event fit ("tool_input_cut"): `toolText`
    // may not be whole.
    bool toolInputCut = false;
    // The agent's context window in tokens ("context_window"."context_window_size"), when an event said;
    // a missing or malformed value leaves it absent and never fails the decode.
    std::optional<qint64> contextWindowSize;

    // Decodes a hook request body, all or nothing. On failure returns no event and, when `error` is
    // given, the decoder's description of what failed.
    static std::optional<HookEvent> decode(const QByteArray& body, QString* error = nullptr);

    // The current event name, else the legacy one mapped onto its current case, else notification.
    HookEventType effectiveType() const;

    // The multiple-choice questions in the tool input's "questions" entry; absent when missing or malformed.
    std::optional<QList<Question>> questions() const;
};
