#include "platform/updater.h"

void Updater::start()
{
    m_started = true;
}

void Updater::checkForUpdates()
{
    Q_EMIT updateInformation(howUpdatesArrive());
}

QString Updater::howUpdatesArrive()
{
    return QStringLiteral("Tovarine does not update itself on Linux. New versions arrive through your "
                          "distribution's packages, or by building a newer release from source.");
}
