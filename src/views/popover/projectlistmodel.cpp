/*
 * Holds the picker's projects, working out each one's home-abbreviated path and age once in
 * setProjects, so data() only reads stored values by row and role.
 */
#include "views/popover/projectlistmodel.h"

#include "core/pathtext.h"
#include "sessions/tovsession.h"

#include <QDir>

ProjectListModel::ProjectListModel(Clock clock, QObject* parent)
    : QAbstractListModel(parent)
    , m_clock(std::move(clock))
{
}

void ProjectListModel::setProjects(const QList<RecentProject>& projects)
{
    // The size is compared before the reset, so countChanged fires only when the size moves; a
    // list of the same size still resets every row.
    const bool countChanges = projects.size() != m_projects.size();
    beginResetModel();
    m_projects = projects;
    m_displayPaths.clear();
    m_ages.clear();
    const QString home = QDir::homePath();
    // One clock reading serves the whole list, so all ages share one moment and stay fixed until
    // the next setProjects.
    const QDateTime now = m_clock();
    for (const RecentProject& project : m_projects) {
        m_displayPaths.append(abbreviatingHome(project.path, home));
        m_ages.append(TovSession::timeAgoText(project.lastUsed, now));
    }
    endResetModel();
    if (countChanges)
        emit countChanged();
}

int ProjectListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant ProjectListModel::data(const QModelIndex& index, int role) const
{
    // A row at or past count() gets an empty value, as does an unknown role.
    if (!index.isValid() || index.row() >= count())
        return {};
    switch (role) {
    case ProjectIdRole: return m_projects.at(index.row()).id;
    case NameRole: return m_projects.at(index.row()).name;
    case DisplayPathRole: return m_displayPaths.at(index.row());
    case AgeRole: return m_ages.at(index.row());
    default: return {};
    }
}

QHash<int, QByteArray> ProjectListModel::roleNames() const
{
    return {{ProjectIdRole, "projectID"}, {NameRole, "name"}, {DisplayPathRole, "displayPath"}, {AgeRole, "age"}};
}
