#pragma once

#include "attention/notchviewmodel.h"

#include <QtQml/qqmlregistration.h>

// The notch's view model, which lives below the views, as the notch's QML names it.
struct NotchViewModelForeign {
    Q_GADGET
    QML_FOREIGN(NotchViewModel)
    QML_NAMED_ELEMENT(NotchViewModel)
    QML_UNCREATABLE("made by the notch controller")
};
