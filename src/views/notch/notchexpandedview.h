#pragma once

#include <memory>

class MenuBarView;
class NotchViewModel;

// The popover the expanded notch shows: a session popover of its own (its own screens and navigation,
// the notch's own dictation), 420 x 390 points. Each of its session actions calls the view model's
// callback of the same name as that callback stands when the action is taken, and does nothing while it is
// empty; Always Allow is offered only while the view model can say whether a request has suggestions.
// Its settings action is the view model's as it stood when the popover was made.
std::unique_ptr<MenuBarView> makeNotchPopover(NotchViewModel& viewModel);
