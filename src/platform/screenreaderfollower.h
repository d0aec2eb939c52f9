#pragma once

#include <QObject>

#include <memory>

class AccessibleTree;
class ScreenReaderState;

// Keeps this process's accessible tree in step with the desktop's screen reader while Tov runs: a reader
// the user starts after Tov finds its windows within moments, without a restart (nothing else in Tov
// changes: held requests stay held), and the tree is taken back once the desktop says that no reader or
// other assistive technology runs any more. An offered tree costs next to nothing while nothing happens
// (bench/bench_readertree), so taking it back saves little; it is done so that Tov does what the desktop's
// setting says, as it does at start. Made and used on the main thread.
class ScreenReaderFollower : public QObject
{
    Q_OBJECT

public:
    ScreenReaderFollower(std::unique_ptr<ScreenReaderState> state, std::unique_ptr<AccessibleTree> tree,
                         QObject* parent = nullptr);
    ~ScreenReaderFollower() override;

    // The desktop's reader state and this process's tree; none where the platform offers no tree.
    static std::unique_ptr<ScreenReaderFollower> forDesktop(QObject* parent = nullptr);

    bool isTreeOffered() const;

private:
    void follow(bool readerRunning);

    std::unique_ptr<ScreenReaderState> m_state;
    std::unique_ptr<AccessibleTree> m_tree;
};
