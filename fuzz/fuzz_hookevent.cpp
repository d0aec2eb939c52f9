// Decodes arbitrary bytes as a hook request body and reads everything a decoded event offers.
#include "core/hookevent.h"

#include <QJsonDocument>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    QString error;
    const std::optional<HookEvent> event = HookEvent::decode(body, &error);
    if (event.has_value() == !error.isEmpty())
        std::abort(); // a failure always says why, and a success never does

    if (!event)
        return 0;
    (void)rawValue(event->effectiveType());
    if (effectiveCase(event->effectiveType()) != event->effectiveType())
        std::abort(); // the effective type is always a current case
    if (const auto questions = event->questions())
        for (const HookEvent::Question& question : *questions)
            (void)question.question.size();
    if (event->permissionSuggestions)
        for (const AnyCodableMap& suggestion : *event->permissionSuggestions)
            (void)QJsonDocument(toJsonObject(suggestion)).toJson(QJsonDocument::Compact);
    if (event->toolInput)
        (void)QJsonDocument(toJsonObject(*event->toolInput)).toJson(QJsonDocument::Compact);
    return 0;
}
