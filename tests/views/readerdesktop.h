#pragma once

// A test program's main() on a desktop of its own: an X display (PrivateXDisplay) and, with the test
// services, an accessibility bus that tells every application whether a screen reader was started. The test
// class is made with the display (null without the X tests) and whether the bus runs.
//
//     int main(int argc, char** argv) { return runOnDesktopWithReaderBus<TestSomething>(argc, argv, true); }

#include "platform/privatexdisplay.h"
#include "views/screenreader.h"

#include <QCoreApplication>
#include <QTest>

#include <memory>

template<typename Test, typename Application = QCoreApplication>
int runOnDesktopWithReaderBus(int argc, char** argv, bool screenReaderStarted)
{
    const bool services = !qEnvironmentVariableIsEmpty("TOV_TEST_SERVICES");
    const std::unique_ptr<PrivateXDisplay> x = PrivateXDisplay::startForTest({});
    const std::unique_ptr<AccessibilityBus> bus = x && services ? AccessibilityBus::start(screenReaderStarted) : nullptr;
    Application app(argc, argv);
    Test test(x.get(), bool(bus));
    return QTest::qExec(&test, argc, argv);
}
