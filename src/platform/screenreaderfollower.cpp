/*
 * Offers an accessible tree to the desktop's screen reader while the reader state says one runs,
 * and withdraws it when the state says none does. The state's runningChanged signal drives every
 * change after construction, so the tree follows the reader for as long as this object lives.
 */
#include "platform/screenreaderfollower.h"

#include "core/debuglog.h"
#include "platform/accessibletree_qtatspi.h"
#include "platform/screenreaderstate_atspi.h"

ScreenReaderFollower::ScreenReaderFollower(std::unique_ptr<ScreenReaderState> state,
                                           std::unique_ptr<AccessibleTree> tree, QObject* parent)
    : QObject(parent)
    , m_state(std::move(state))
    , m_tree(std::move(tree))
{
    connect(m_state.get(), &ScreenReaderState::runningChanged, this, &ScreenReaderFollower::follow);
    // runningChanged reports only transitions, so a reader already running when this object is
    // made is followed here directly.
    if (m_state->isRunning())
        follow(true);
}

// Defined here, where both owned types are complete, because std::unique_ptr must see the full
// type to destroy it.
ScreenReaderFollower::~ScreenReaderFollower() = default;

std::unique_ptr<ScreenReaderFollower> ScreenReaderFollower::forDesktop(QObject* parent)
{
    std::unique_ptr<AccessibleTree> tree = QtAtspiAccessibleTree::ofThisProcess();
    if (!tree)
        return nullptr;
    return std::make_unique<ScreenReaderFollower>(std::make_unique<AtspiScreenReaderState>(), std::move(tree), parent);
}

bool ScreenReaderFollower::isTreeOffered() const
{
    return m_tree->isOffered();
}

void ScreenReaderFollower::follow(bool readerRunning)
{
    debugLog(readerRunning ? QStringLiteral("ScreenReaderFollower: a screen reader runs: Tov's windows are offered to it")
                           : QStringLiteral("ScreenReaderFollower: no screen reader runs any more"));
    m_tree->offer(readerRunning);
}
