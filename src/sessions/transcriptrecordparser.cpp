#include "sessions/transcriptrecordparser.h"

#include <QJsonDocument>

#include <simdjson.h>

#include <cmath>
#include <cstring>
#include <optional>

namespace od = simdjson::ondemand;
using simdjson::SUCCESS;

static_assert(TranscriptRecordParser::kPadding >= simdjson::SIMDJSON_PADDING);

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A number in the plain form (no exponent) and short enough that its value can neither overflow nor
// vanish: QJsonDocument and simdjson read it alike. QJsonDocument refuses some numbers simdjson reads
// ("1e-400") and reads some it refuses ("1.", ".5"), so a line holding any other number is left to it.
bool isPlainNumber(std::string_view token)
{
    while (!token.empty() && (token.back() == ' ' || token.back() == '\t' || token.back() == '\n' || token.back() == '\r'))
        token.remove_suffix(1);
    if (token.empty() || token.size() > 20)
        return false;
    size_t i = token[0] == '-' ? 1 : 0;
    if (i < token.size() && token[i] == '0') {
        ++i;
    } else if (i < token.size() && isDigit(token[i])) {
        while (i < token.size() && isDigit(token[i]))
            ++i;
    } else {
        return false;
    }
    if (i < token.size() && token[i] == '.') {
        const size_t fraction = ++i;
        while (i < token.size() && isDigit(token[i]))
            ++i;
        if (i == fraction)
            return false;
    }
    return i == token.size();
}

// How deep the walk checks values it does not read. QJsonDocument refuses values nested more than 1024
// deep and simdjson does not; a line nested deeper than this is left to QJsonDocument, which also keeps
// the walk's recursion short.
constexpr int kMaxCheckedDepth = 64;

template<typename Owner, typename Member>
using KeyTable = std::pair<std::string_view, Member Owner::*>;

// The keys read as plain values, with the members they go to.
constexpr KeyTable<TranscriptRecord, std::optional<RecordText>> kRecordTexts[] = {
    {"type", &TranscriptRecord::type}, {"uuid", &TranscriptRecord::uuid}, {"timestamp", &TranscriptRecord::timestamp},
    {"cwd", &TranscriptRecord::cwd},   {"gitBranch", &TranscriptRecord::gitBranch},
};
constexpr KeyTable<ContentBlock, std::optional<RecordText>> kBlockTexts[] = {
    {"type", &ContentBlock::type}, {"text", &ContentBlock::text}, {"name", &ContentBlock::name}, {"id", &ContentBlock::id},
};
constexpr KeyTable<TokenUsage, TokenCount> kTokenCounts[] = {
    {"input_tokens", &TokenUsage::inputTokens},
    {"cache_creation_input_tokens", &TokenUsage::cacheCreationInputTokens},
    {"cache_read_input_tokens", &TokenUsage::cacheReadInputTokens},
};

// The member of `owner` that `table` lists for `key`, or null.
template<typename Owner, typename Member, size_t size>
Member* listed(const KeyTable<Owner, Member> (&table)[size], std::string_view key, Owner& owner)
{
    for (const auto& [name, member] : table) {
        if (name == key)
            return &(owner.*member);
    }
    return nullptr;
}

} // namespace

struct TranscriptRecordParser::Simdjson {
    od::parser parser;
};

// One pass over a line's root object. Every value is consumed: the keys the readers name are read into
// the record, where a key given twice overwrites the first; everything else is only checked, and only
// when `checkEverything` is set (for a line as it was written; the compact form QJsonDocument writes of a
// line it read needs no checks).
struct TranscriptRecordParser::Walk {
    bool checkEverything;
    int depth = 0;

    template<typename OnField>
    bool fields(od::object object, OnField&& onField)
    {
        for (auto result : object) {
            od::field field;
            std::optional<std::string_view> key;
            if (std::move(result).get(field) != SUCCESS || !(key = this->key(field)))
                return false;
            if (!onField(*key, field.value()))
                return false;
        }
        return true;
    }

    // A key as it stands in the line when it holds no escape, which keys nearly never do; else unescaped.
    std::optional<std::string_view> key(od::field& field)
    {
        const char* const start = field.key().raw();
        const char* end = start;
        while (*end != '"' && *end != '\\')
            ++end;
        if (*end == '"')
            return std::string_view(start, size_t(end - start));
        std::string_view key;
        if (field.unescaped_key().get(key) == SUCCESS)
            return key;
        if (checkEverything)
            return std::nullopt;
        return std::string_view();   // a key holding a lone surrogate names nothing a reader reads
    }

    bool typeOf(od::value& value, od::json_type& type) { return value.type().get(type) == SUCCESS; }

    bool skip(od::value& value)
    {
        if (!checkEverything)
            return true;   // the walk steps over it
        od::json_type type;
        if (!typeOf(value, type))
            return false;
        switch (type) {
        case od::json_type::object: {
            od::object object;
            if (depth == kMaxCheckedDepth || value.get_object().get(object) != SUCCESS)
                return false;
            ++depth;
            const bool checked = fields(object, [this](std::string_view, od::value& member) { return skip(member); });
            --depth;
            return checked;
        }
        case od::json_type::array: {
            od::array array;
            if (depth == kMaxCheckedDepth || value.get_array().get(array) != SUCCESS)
                return false;
            ++depth;
            for (auto result : array) {
                od::value element;
                if (std::move(result).get(element) != SUCCESS || !skip(element))
                    return false;
            }
            --depth;
            return true;
        }
        case od::json_type::string: {
            // Only an escape can make a string unreadable; one without is passed over uncopied. Every value
            // is consumed: simdjson steps over a value left unread without checking what follows it.
            const std::string_view token = value.raw_json_token();
            if (std::memchr(token.data(), '\\', token.size()) == nullptr) {
                od::raw_json_string raw;
                return value.get_raw_json_string().get(raw) == SUCCESS;
            }
            std::string_view bytes;
            return value.get_string().get(bytes) == SUCCESS;
        }
        case od::json_type::number: {
            od::number number;
            return this->number(value, number);
        }
        case od::json_type::boolean: {
            bool flag = false;
            return value.get_bool().get(flag) == SUCCESS;
        }
        case od::json_type::null: {
            bool isNull = false;
            return value.is_null().get(isNull) == SUCCESS && isNull;
        }
        }
        return false;
    }

    bool text(od::value& value, std::optional<RecordText>& out)
    {
        out.reset();
        od::json_type type;
        if (!typeOf(value, type))
            return false;
        if (type != od::json_type::string)
            return skip(value);
        const std::string_view token = checkEverything ? std::string_view() : value.raw_json_token();
        std::string_view bytes;
        if (value.get_string().get(bytes) == SUCCESS) {
            out = RecordText::utf8(bytes);
            return true;
        }
        if (checkEverything)
            return false;
        out = RecordText::jsonToken(token);
        return true;
    }

    // A number, consumed; checked for its plain form when everything is checked.
    bool number(od::value& value, od::number& number)
    {
        if (checkEverything && !isPlainNumber(value.raw_json_token()))
            return false;
        return value.get_number().get(number) == SUCCESS;
    }

    bool count(od::value& value, TokenCount& out)
    {
        out.reset();
        od::json_type type;
        if (!typeOf(value, type))
            return false;
        if (type != od::json_type::number)
            return skip(value);
        od::number number;
        if (!this->number(value, number))
            return !checkEverything;   // QJsonDocument's compact form has no number simdjson cannot read
        switch (number.get_number_type()) {
        case od::number_type::signed_integer:
            out = number.get_int64();
            break;
        case od::number_type::unsigned_integer:
            break;   // beyond qint64: read as a double that no 64-bit integer holds
        case od::number_type::floating_point_number: {
            const double real = number.get_double();
            if (std::trunc(real) == real && real >= -0x1p63 && real < 0x1p63)
                out = qint64(real);
            break;
        }
        }
        return true;
    }

    template<typename OnObject>
    bool object(od::value& value, OnObject&& onObject)
    {
        od::json_type type;
        if (!typeOf(value, type))
            return false;
        if (type != od::json_type::object)
            return skip(value);
        od::object object;
        return value.get_object().get(object) == SUCCESS && onObject(object);
    }

    bool record(od::object object, TranscriptRecord& record)
    {
        return fields(object, [&](std::string_view key, od::value& value) {
            if (std::optional<RecordText>* member = listed(kRecordTexts, key, record))
                return text(value, *member);
            if (key == "message") {
                record.hasMessage = false;
                record.message.clear();
                return this->object(value, [&](od::object message) {
                    record.hasMessage = true;
                    return this->message(message, record.message);
                });
            }
            return skip(value);
        });
    }

    bool message(od::object object, RecordMessage& message)
    {
        return fields(object, [&](std::string_view key, od::value& value) {
            if (key == "content")
                return content(value, message);
            if (key == "stop_reason")
                return text(value, message.stopReason);
            if (key == "usage") {
                message.usage.reset();
                return this->object(value, [&](od::object usage) { return this->usage(usage, message.usage.emplace()); });
            }
            return skip(value);
        });
    }

    bool content(od::value& value, RecordMessage& message)
    {
        message.contentText.reset();
        message.contentIsBlocks = false;
        message.blocks.clear();
        od::json_type type;
        if (!typeOf(value, type))
            return false;
        if (type == od::json_type::string)
            return text(value, message.contentText);
        if (type != od::json_type::array)
            return skip(value);
        od::array array;
        if (value.get_array().get(array) != SUCCESS)
            return false;
        bool allObjects = true;
        for (auto result : array) {
            od::value element;
            od::json_type elementType;
            if (std::move(result).get(element) != SUCCESS || !typeOf(element, elementType))
                return false;
            if (elementType != od::json_type::object) {
                allObjects = false;
                if (!skip(element))
                    return false;
                continue;
            }
            od::object block;
            if (element.get_object().get(block) != SUCCESS || !this->block(block, message.blocks.emplace_back()))
                return false;
        }
        message.contentIsBlocks = allObjects;
        if (!allObjects)
            message.blocks.clear();
        return true;
    }

    bool block(od::object object, ContentBlock& block)
    {
        return fields(object, [&](std::string_view key, od::value& value) {
            if (std::optional<RecordText>* member = listed(kBlockTexts, key, block))
                return text(value, *member);
            if (key == "input") {
                block.input.reset();
                return this->object(value, [&](od::object input) { return toolInput(input, block.input.emplace()); });
            }
            return skip(value);
        });
    }

    bool toolInput(od::object object, ToolInput& input)
    {
        return fields(object, [&](std::string_view key, od::value& value) {
            for (int index = 0; index < ToolInput::keyCount; ++index) {
                if (key == ToolInput::names[index])
                    return text(value, input.texts[index]);
            }
            return skip(value);
        });
    }

    bool usage(od::object object, TokenUsage& usage)
    {
        return fields(object, [&](std::string_view key, od::value& value) {
            if (TokenCount* member = listed(kTokenCounts, key, usage))
                return count(value, *member);
            return skip(value);
        });
    }
};

TranscriptRecordParser::TranscriptRecordParser()
    : m_simdjson(std::make_unique<Simdjson>())
{
}

TranscriptRecordParser::~TranscriptRecordParser() = default;

bool TranscriptRecordParser::isValidUtf8(QByteArrayView bytes)
{
    return simdjson::validate_utf8(bytes.data(), size_t(bytes.size()));
}

const TranscriptRecord* TranscriptRecordParser::parse(QByteArrayView line, qsizetype readable)
{
    if (walk(line.data(), line.size(), readable, true))
        return &m_record;
    // What the walk refuses, or might read otherwise than QJsonDocument, QJsonDocument decides. Its compact
    // form of a line it reads holds each key once, and numbers and strings in their plain forms.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return nullptr;
    const QByteArray compact = document.toJson(QJsonDocument::Compact);
    if (walk(compact.constData(), compact.size(), 0, false))
        return &m_record;
    return nullptr;
}

bool TranscriptRecordParser::walk(const char* data, qsizetype size, qsizetype readable, bool checkEverything)
{
    m_record.clear();
    if (readable < size + kPadding) {
        m_copy.resize(size + kPadding);
        std::memcpy(m_copy.data(), data, size_t(size));
        std::memset(m_copy.data() + size, ' ', size_t(kPadding));
        data = m_copy.constData();
        readable = m_copy.size();
    }
    od::document document;
    if (m_simdjson->parser.iterate(data, size_t(size), size_t(readable)).get(document) != SUCCESS)
        return false;
    od::object root;
    if (document.get_object().get(root) != SUCCESS)
        return false;
    Walk walk{checkEverything};
    return walk.record(root, m_record) && document.current_location().error() == simdjson::OUT_OF_BOUNDS;
}
