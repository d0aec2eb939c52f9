#pragma once

// What a screen reader hears from an application over AT-SPI: a listener process
// (tests/views/atspi_events.py, with python3-pyatspi, as Orca listens) that prints each event of the
// application named, read here as they come.
//
//     AccessibilityEvents events(QStringLiteral("Tov"));
//     QVERIFY(events.isListening());
//     ... press a key ...
//     QVERIFY(events.waitFor([](const HeardEvent& e) { return e.type == "object:state-changed:focused"; }));
//     events.clear();   // what comes next

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

#include <algorithm>
#include <functional>
#include <optional>

// One event as the listener heard it.
struct HeardEvent {
    QString type;         // "object:state-changed:focused", "object:announcement", ...
    int detail1 = 0;
    QString role;
    QString name;
    QString description;
    QStringList states;   // of "focused", "selected", "checked", "showing"
    QString text;         // what an announcement says
    QString value;        // the source's own text, where it offers one (a combo box's value)
    QString contextRole;  // the nearest alert, dialog or notification around the source (or the source)
    QString contextName;
    QString contextDescription;

    // A line for a failure's message.
    QString toString() const
    {
        return type + u' ' + QString::number(detail1) + u' ' + role + QStringLiteral(" \"") + name + u'"'
            + (description.isEmpty() ? QString() : QStringLiteral(" (") + description + u')')
            + (states.isEmpty() ? QString() : QStringLiteral(" [") + states.join(u' ') + u']')
            + (text.isEmpty() ? QString() : QStringLiteral(" text \"") + text + u'"')
            + (value.isEmpty() ? QString() : QStringLiteral(" value \"") + value + u'"')
            + (contextRole.isEmpty() ? QString() : QStringLiteral(" in ") + contextRole + QStringLiteral(" \"") + contextName + u'"');
    }
};

class AccessibilityEvents
{
public:
    explicit AccessibilityEvents(const QString& application)
    {
        m_listener.start(QStringLiteral("/usr/bin/python3"),
                         {QStringLiteral(TOV_SOURCE_DIR "/tests/views/atspi_events.py"), application});
        m_listening = QTest::qWaitFor([this] { return readLines() || m_listener.state() == QProcess::NotRunning; }, 60'000)
            && m_ready;
        if (!m_listening)
            qWarning().noquote() << "the listener did not start:" << m_listener.readAllStandardError();
    }

    ~AccessibilityEvents()
    {
        m_listener.kill();
        m_listener.waitForFinished();
    }

    bool isListening() const { return m_listening; }

    // Forgets what was heard so far.
    void clear()
    {
        readLines();
        m_heard.clear();
    }

    // The first event heard since the last clear() for which `found` holds, waiting for it up to `bound`
    // milliseconds; none, with what was heard, when it never comes.
    std::optional<HeardEvent> waitFor(const std::function<bool(const HeardEvent&)>& found, int bound = 20'000)
    {
        std::optional<HeardEvent> match;
        const bool came = QTest::qWaitFor([&] {
            readLines();
            const auto at = std::find_if(m_heard.cbegin(), m_heard.cend(), found);
            if (at != m_heard.cend())
                match = *at;
            return match.has_value();
        }, bound);
        if (!came)
            qWarning().noquote() << "heard only:\n" + heard();
        return match;
    }

    // Everything heard, a line an event.
    QString heard() const
    {
        QStringList lines;
        for (const HeardEvent& event : m_heard)
            lines.append(event.toString());
        return lines.join(u'\n');
    }

private:
    // Reads the lines printed so far; true when it read any.
    bool readLines()
    {
        bool read = false;
        while (m_listener.canReadLine()) {
            read = true;
            const QByteArray line = m_listener.readLine().trimmed();
            if (line == "ready") {
                m_ready = true;
                continue;
            }
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            if (object.isEmpty())
                continue;
            HeardEvent event;
            event.type = object.value("type").toString();
            event.detail1 = object.value("detail1").toInt();
            event.role = object.value("role").toString();
            event.name = object.value("name").toString();
            event.description = object.value("description").toString();
            for (const QJsonValue& state : object.value("states").toArray())
                event.states.append(state.toString());
            event.text = object.value("text").toString();
            event.value = object.value("value").toString();
            const QJsonObject context = object.value("context").toObject();
            event.contextRole = context.value("role").toString();
            event.contextName = context.value("name").toString();
            event.contextDescription = context.value("description").toString();
            m_heard.append(event);
        }
        return read;
    }

    QProcess m_listener;
    bool m_ready = false;
    bool m_listening = false;
    QList<HeardEvent> m_heard;
};
