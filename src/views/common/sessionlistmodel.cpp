/*
 * Keeps a list model of the registry's sessions, filtered and ordered by the owner's grouping rule
 * and updated in place. Registry and session signals only mark sessions changed and request a
 * coalesced update. regroup then recomputes the wanted list, lets follow insert, move, update or
 * remove rows, announces changed rows in runs and emits the count and group signals. Each row
 * holds an optional view model from the row factory, released when its session leaves.
 */
#include "views/common/sessionlistmodel.h"

#include "sessions/sessionmanager.h"
#include "sessions/tovsession.h"

#include <QJSEngine>
#include <QSet>
#include <algorithm>

SessionListModel::SessionListModel(SessionManager& sessions, Grouping grouping, QObject* parent)
    : InPlaceListModel(parent)
    , m_sessions(sessions)
    , m_grouping(std::move(grouping))
{
    connect(&m_sessions, &SessionManager::sessionsChanged, this, [this] { m_update.request(); });
    // A field change is remembered per session, so the next pass announces just those rows.
    connect(&m_sessions, &SessionManager::sessionChanged, this, &SessionListModel::sessionChanged);
    // 60 000 ms: once a minute, only TimeAgoRole is re-announced for all rows, without a pass.
    m_ageTick.setInterval(60'000);
    connect(&m_ageTick, &QTimer::timeout, this, [this] {
        if (!m_rows.isEmpty())
            emit dataChanged(index(0), index(int(m_rows.size()) - 1), {TimeAgoRole});
    });
    m_ageTick.start();
    // The first pass fills the rows during construction, so the model is complete before any view
    // reads it.
    regroup();
}

SessionListModel::~SessionListModel()
{
    // Only rows still listed hold view models here; those of removed rows were already passed to
    // release.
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
    // -1 when the session is not listed.
    return -1;
}

int SessionListModel::rowOfSession(QObject* session) const
{
    const TovSession* listed = qobject_cast<TovSession*>(session);
    return listed ? rowOf(listed) : -1;
}

void SessionListModel::watch(TovSession* session)
{
    // The fields the rule reads. The registry announces its own changes too; these also catch the ones
    // that reach a session between two of its announcements.
    for (auto signal : {&TovSession::stateChanged, &TovSession::isAliveChanged, &TovSession::lastAttentionDateChanged})
        connect(session, signal, this, [this] { m_update.request(); });
}

void SessionListModel::sessionChanged(TovSession* session)
{
    m_changed.insert(session);
    m_update.request();
}

void SessionListModel::announceChangedRows()
{
    if (m_changed.isEmpty())
        return;
    // Neighbouring changed rows are announced together.
    for (int row = 0; row < m_rows.size();) {
        // Each run of consecutive changed rows becomes one dataChanged. Changed rows 2, 3 and 5
        // give the ranges 2–3 and 5–5.
        if (!m_changed.contains(m_rows[row].session.data())) {
            ++row;
            continue;
        }
        const int first = row;
        while (row < m_rows.size() && m_changed.contains(m_rows[row].session.data()))
            ++row;
        emit dataChanged(index(first), index(row - 1));
    }
    // Marks of sessions that are not listed are cleared too, so they do not linger into a later
    // pass.
    m_changed.clear();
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
    // A pass run directly cancels the pending one, so the same news is not applied twice.
    m_update.cancel();
    struct Wanted {
        TovSession* session;
        int group;
    };
    QList<Wanted> wanted;
    for (TovSession* session : m_sessions.sessions()) {
        if (const std::optional<int> group = m_grouping(*session))
            wanted.append({session, *group});
    }
    // stable_sort orders by group rank and keeps the registry's order within a group.
    std::stable_sort(wanted.begin(), wanted.end(), [](const Wanted& a, const Wanted& b) { return a.group < b.group; });

    const int countBefore = count();
    bool newGroup = false;
    // follow matches rows by session. The make lambda watches a newly listed session and builds
    // its view model. The update lambda changes only the group and reports GroupRole. The removal
    // lambda disconnects the session and releases its view model.
    const bool moved = follow(
        m_rows, wanted, [](const Row& row, const Wanted& entry) { return row.session == entry.session; },
        [this](const Wanted& entry) {
            watch(entry.session);
            return Row{entry.session, entry.group, m_rowFactory ? m_rowFactory(entry.session, this) : nullptr};
        },
        [&newGroup](Row& row, const Wanted& entry) {
            if (row.group == entry.group)
                return QList<int>();
            row.group = entry.group;
            newGroup = true;
            return QList<int>{GroupRole};
        },
        [this](const Row& row) {
            if (row.session)
                disconnect(row.session, nullptr, this, nullptr);
            if (row.viewModel)
                release(row.viewModel);
        });
    // Announced after the moves, so the ranges use the rows' final indexes.
    announceChangedRows();
    // countChanged fires only when the number of rows differs, so a pass that only moves rows
    // leaves count bindings alone.
    if (count() != countBefore)
        emit countChanged();
    if (moved || newGroup)
        emit groupsChanged();
    // Emitted on every pass, even one that changed nothing.
    emit regrouped();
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
        // A clock set by setClock replaces the current UTC time as the reference for the age text.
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
