#pragma once

#include "control/dictationservice.h"
#include "core/sessionstate.h"
#include "sessions/tovsession.h"

#include <QObject>
#include <QtQml/qqml.h>

// Types of the lower layers that QML names: a session and its state, the dictation service.

struct TovSessionForeign {
    Q_GADGET
    QML_FOREIGN(TovSession)
    QML_NAMED_ELEMENT(TovSession)
    QML_UNCREATABLE("sessions come from the registry")
};

struct DictationServiceForeign {
    Q_GADGET
    QML_FOREIGN(DictationService)
    QML_NAMED_ELEMENT(DictationService)
    QML_UNCREATABLE("made by the application entry")
};

namespace SessionStateForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(SessionStates)
QML_NAMED_ELEMENT(SessionState)
} // namespace SessionStateForeign
