/*
 * Tracks one process-wide flag of keyboard use. A single InputWatch filters the application's
 * events: it turns the flag on at a key press and off at a pointer press or touch begin, then
 * emits activeChanged on every KeyboardUse still alive. KeyboardUse objects only register
 * themselves and read or set that shared flag.
 */
#include "views/common/keyboarduse.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

namespace {

// The application's input, watched once for every KeyboardUse made.
class InputWatch : public QObject
{
public:
    static InputWatch& instance()
    {
        static InputWatch* watch = new InputWatch;
        return *watch;
    }

    bool active = false;
    QList<QPointer<KeyboardUse>> readers;

    void set(bool value)
    {
        // An unchanged value emits nothing, so repeated key presses cost no signal.
        if (value == active)
            return;
        active = value;
        for (const QPointer<KeyboardUse>& reader : std::as_const(readers)) {
            // A QPointer turns null once its reader is destroyed; such entries are skipped here
            // and pruned when the next reader is made.
            if (reader)
                Q_EMIT reader->activeChanged();
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
            set(true);
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
            set(false);
            break;
        default:
            break;
        }
        // The filter never consumes the event, so the press still reaches its target.
        return QObject::eventFilter(watched, event);
    }

private:
    // Lives as long as the process: the application's input is watched from the first reader on.
    InputWatch()
    {
        if (QCoreApplication* application = QCoreApplication::instance())
            application->installEventFilter(this);
    }
};

} // namespace

KeyboardUse::KeyboardUse(QObject* parent)
    : QObject(parent)
{
    InputWatch& watch = InputWatch::instance();
    watch.readers.removeAll(nullptr);
    watch.readers.append(this);
}

bool KeyboardUse::isActive()
{
    return InputWatch::instance().active;
}

void KeyboardUse::setIsActive(bool active)
{
    InputWatch::instance().set(active);
}
