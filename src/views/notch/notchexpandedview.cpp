/*
 * Builds the expanded notch's popover and wires its callbacks to the view model through relay(). A
 * relayed callback holds a guarded pointer and a pointer to the member, and reads the member only
 * when the popover calls it, so a callback that is set or replaced later still takes effect, and a
 * deleted view model turns calls into nothing.
 */
#include "views/notch/notchexpandedview.h"

#include "attention/notchviewmodel.h"
#include "views/popover/menubarview.h"

#include <QPointer>

namespace {

// A callback of the popover that calls the view model's member of the same name, read at call time.
template<typename... Arguments>
std::function<void(Arguments...)> relay(const QPointer<NotchViewModel>& viewModel,
                                        std::function<void(Arguments...)> NotchViewModel::*callback)
{
    return [viewModel, callback](Arguments... arguments) {
        // Skips the call when the view model is gone or its callback is empty.
        if (viewModel && (*viewModel).*callback)
            ((*viewModel).*callback)(arguments...);
    };
}

} // namespace

std::unique_ptr<MenuBarView> makeNotchPopover(NotchViewModel& viewModel)
{
    auto popover = std::make_unique<MenuBarView>(viewModel.sessionManager(), &viewModel.dictation(), 420, 390);
    const QPointer<NotchViewModel> model(&viewModel);
    popover->onFocusSession = relay(model, &NotchViewModel::onFocusSession);
    popover->onAllowSession = relay(model, &NotchViewModel::onAllowSession);
    popover->onDenySession = relay(model, &NotchViewModel::onDenySession);
    popover->onAlwaysAllowSession = relay(model, &NotchViewModel::onAlwaysAllowSession);
    // This returns a value, so it is written out rather than relayed: it answers false while the
    // view model or its function is missing.
    popover->hasAlwaysAllowSuggestions = [model](TovSession* session) {
        return model && model->hasAlwaysAllowSuggestions && model->hasAlwaysAllowSuggestions(session);
    };
    popover->onSendText = relay(model, &NotchViewModel::onSendText);
    popover->onAnswerQuestion = relay(model, &NotchViewModel::onAnswerQuestion);
    popover->onKillSession = relay(model, &NotchViewModel::onKillSession);
    popover->onLaunchClaude = relay(model, &NotchViewModel::onLaunchClaude);
    // Copied now: a later change to the view model's openSettingsWindow does not reach this
    // popover.
    popover->openSettingsWindow = viewModel.openSettingsWindow;
    return popover;
}
