#pragma once

#include "sessions/recentprojects.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QList>
#include <QtQml/qqmlregistration.h>
#include <functional>

// The new-session picker's projects as rows: name, path with the home folder written "~", and the age
// of its last use. A new list replaces the rows as a whole; the ages are those of that moment. Main
// thread only.
class ProjectListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the popover")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        ProjectIdRole = Qt::UserRole + 1,
        NameRole,
        DisplayPathRole,
        AgeRole,
    };
    Q_ENUM(Role)

    using Clock = std::function<QDateTime()>;

    explicit ProjectListModel(Clock clock, QObject* parent = nullptr);

    void setProjects(const QList<RecentProject>& projects);
    const QList<RecentProject>& projects() const { return m_projects; }
    int count() const { return int(m_projects.size()); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    const Clock m_clock;
    QList<RecentProject> m_projects;
    QStringList m_displayPaths;
    QStringList m_ages;
};
