#include "views/common/sessionlistmodel.h"

#include "sessions/sessionmanager.h"
#include "sessions/tovsession.h"

#include <QJSEngine>
#include <QSet>
#include <algorithm>

SessionListModel::SessionListModel(SessionManager& sessions, Grouping grouping, QObject* parent)
    : QAbstractListModel(parent)
    , m_sessions(sessions)
    , m_grouping(std::move(grouping))
{
    connect(&m_sessions, &SessionManager::sessionsChanged, this, &SessionListModel::regroup);
    connect(&m_sessions, &SessionManager::sessionChanged, this, &SessionListModel::sessionChanged);
    m_ageTick.setInterval(60'000);
    connect(&m_ageTick, &QTimer::timeout, this, [this] {
        if (!m_rows.isEmpty())
            emit dataChanged(index(0), index(int(m_rows.size()) - 1), {TimeAgoRole});
    });
    m_ageTick.start();
    regroup();
}

SessionListModel::~SessionListModel()
{
    for (const Row& row : std::as_const(m_rows))
        delete row.viewModel;
}

void SessionListModel::setRowFactory(RowFactory factory)
{
    m_rowFactory = std::move(factory);
    // Rows listed before the factory came get their view models now.
    for (Row& row : m_rows) {
        if (!row.viewModel && row.session && m_rowFactory)
            row.viewModel = m_rowFactory(row.session, this);
    }
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), {RowRole});
}

void SessionListModel::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

int SessionListModel::countInGroup(int group) const
{
    return int(std::count_if(m_rows.cbegin(), m_rows.cend(), [group](const Row& row) { return row.group == group; }));
}

TovSession* SessionListModel::sessionAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows[row].session.data() : nullptr;
}

QObject* SessionListModel::rowObjectAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows[row].viewModel : nullptr;
}

int SessionListModel::rowOf(const TovSession* session) const
{
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].session == session)
            return i;
    }
    return -1;
}

void SessionListModel::watch(TovSession* session)
{
    // The fields the rule reads. The registry announces its own changes too; these also catch the ones
    // that reach a session between two of its announcements.
    connect(session, &TovSession::stateChanged, this, &SessionListModel::regroup, Qt::UniqueConnection);
    connect(session, &TovSession::isAliveChanged, this, &SessionListModel::regroup, Qt::UniqueConnection);
    connect(session, &TovSession::lastAttentionDateChanged, this, &SessionListModel::regroup, Qt::UniqueConnection);
}

void SessionListModel::sessionChanged(TovSession* session)
{
    regroup();
    if (const int row = rowOf(session); row >= 0)
        emit dataChanged(index(row), index(row));
}

void SessionListModel::release(QObject* viewModel)
{
    // A view drops the row's delegate only at its next layout, and the delegate's bindings read the view
    // model until then: deleted before, they would read null. A view model that QML has seen goes to
    // that engine's collector, which deletes it once no delegate holds it.
    if (qjsEngine(viewModel)) {
        viewModel->setParent(nullptr);
        QJSEngine::setObjectOwnership(viewModel, QJSEngine::JavaScriptOwnership);
    } else {
        viewModel->deleteLater();
    }
}

void SessionListModel::regroup()
{
    struct Wanted {
        TovSession* session;
        int group;
    };
    QList<Wanted> wanted;
    for (TovSession* session : m_sessions.sessions()) {
        if (const std::optional<int> group = m_grouping(*session))
            wanted.append({session, *group});
    }
    std::stable_sort(wanted.begin(), wanted.end(), [](const Wanted& a, const Wanted& b) { return a.group < b.group; });

    const int countBefore = count();
    bool changed = false;
    QSet<const TovSession*> kept;
    for (const Wanted& entry : std::as_const(wanted))
        kept.insert(entry.session);
    for (int row = int(m_rows.size()) - 1; row >= 0; --row) {
        if (m_rows[row].session && kept.contains(m_rows[row].session))
            continue;
        beginRemoveRows(QModelIndex(), row, row);
        const Row removed = m_rows.takeAt(row);
        endRemoveRows();
        if (removed.session)
            disconnect(removed.session, nullptr, this, nullptr);
        if (removed.viewModel)
            release(removed.viewModel);
        changed = true;
    }

    for (int position = 0; position < wanted.size(); ++position) {
        TovSession* session = wanted[position].session;
        const int group = wanted[position].group;
        int found = -1;
        for (int row = position; row < m_rows.size(); ++row) {
            if (m_rows[row].session == session) {
                found = row;
                break;
            }
        }
        if (found < 0) {
            beginInsertRows(QModelIndex(), position, position);
            m_rows.insert(position, Row{session, group, m_rowFactory ? m_rowFactory(session, this) : nullptr});
            endInsertRows();
            watch(session);
            changed = true;
            continue;
        }
        if (found != position) {
            beginMoveRows(QModelIndex(), found, found, QModelIndex(), position);
            m_rows.move(found, position);
            endMoveRows();
            changed = true;
        }
        if (m_rows[position].group != group) {
            m_rows[position].group = group;
            emit dataChanged(index(position), index(position), {GroupRole});
            changed = true;
        }
    }
    if (count() != countBefore)
        emit countChanged();
    if (changed)
        emit groupsChanged();
}

int SessionListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant SessionListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row& row = m_rows[index.row()];
    switch (role) {
    case SessionRole:
        return QVariant::fromValue<QObject*>(row.session.data());
    case SessionIdRole:
        return row.session ? row.session->id() : QString();
    case GroupRole:
        return row.group;
    case TimeAgoRole:
        return row.session ? TovSession::timeAgoText(row.session->lastUpdated(),
                                                     m_clock ? m_clock() : QDateTime::currentDateTimeUtc())
                           : QString();
    case RowRole:
        return QVariant::fromValue<QObject*>(row.viewModel);
    default:
        return {};
    }
}

QHash<int, QByteArray> SessionListModel::roleNames() const
{
    return {{SessionRole, "session"},
            {SessionIdRole, "sessionId"},
            {GroupRole, "group"},
            {TimeAgoRole, "timeAgo"},
            {RowRole, "row"}};
}
