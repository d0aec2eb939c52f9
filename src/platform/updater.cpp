/*
 * Records only that start() ran, and builds the texts saying updates come through packages or
 * source builds.
 */
#include "platform/updater.h"

void Updater::start()
{
    m_started = true;
}

QString Updater::doesNotUpdateItself()
{
    return QStringLiteral("Tovarine does not update itself on Linux");
}

QString Updater::howUpdatesArrive()
{
    return doesNotUpdateItself()
        + QStringLiteral(". New versions arrive through your distribution's packages, or by building a newer "
                         "release from source.");
}
