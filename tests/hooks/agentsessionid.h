#pragma once

#include <QString>
#include <QUuid>

// A session id in the agent's form (a UUID, as the hook server takes it) that stands for a readable name
// in a test: the same name always gives the same id.
inline QString agentSessionID(const QString& name)
{
    return QUuid::createUuidV5(QUuid(), name).toString(QUuid::WithoutBraces);
}
