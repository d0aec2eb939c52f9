#pragma once

#include "views/common/coalescedupdate.h"
#include "views/common/inplacelistmodel.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

class SessionManager;
class TovSession;

// The registry's sessions as the rows of a list view. The owner gives the rule: the group each session
// belongs to (a rank; none leaves it out), and rows are ordered by group, then by the registry's order.
// The model follows the registry's list and every listed session's own signals: a changed field is a
// dataChanged of its row, a session whose group changed moves, one that joins or leaves is inserted or
// removed. It never resets, so no row's delegate and view state (hover, a half-typed answer) is lost to
// another session's change. The news is applied at most once a frame: a burst of hook events costs one
// pass over the list, however many events and fields it changed. Once a minute the rows' ages are
// refreshed. Main thread only.
class SessionListModel : public InPlaceListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by a view model")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        SessionRole = Qt::UserRole + 1,  // the TovSession
        SessionIdRole,
        GroupRole,                       // the group's rank
        TimeAgoRole,                     // "just now", "5m ago", ...
        RowRole,                         // the row's own view model, when the owner makes one
    };
    Q_ENUM(Role)

    using Grouping = std::function<std::optional<int>(const TovSession& session)>;
    // Makes the view model of a row when its session is listed; the model owns it and deletes it when the
    // session leaves the list, or leaves that to QML once no view shows it (a session that only changes
    // group keeps its row object).
    using RowFactory = std::function<QObject*(TovSession* session, QObject* parent)>;
    using Clock = std::function<QDateTime()>;

    SessionListModel(SessionManager& sessions, Grouping grouping, QObject* parent = nullptr);
    ~SessionListModel() override;

    void setRowFactory(RowFactory factory);
    void setClock(Clock clock);

    int count() const { return int(m_rows.size()); }
    // The number of listed sessions in the group.
    Q_INVOKABLE int countInGroup(int group) const;
    TovSession* sessionAt(int row) const;
    QObject* rowObjectAt(int row) const;
    int rowOf(const TovSession* session) const;
    // The same for QML: the row of a TovSession, -1 when it is not listed.
    Q_INVOKABLE int rowOfSession(QObject* session) const;

    // Applies the news now: asks every session's group again, moves rows to match and announces the
    // changed rows. Runs by itself a frame after changes of the registry's list and of a session's fields;
    // the owner calls it when its rule depends on time, or when it needs the list as the registry has it.
    void regroup();
    // Whether news waits for the next frame.
    bool isPending() const { return m_update.isPending(); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();
    // Some row joined, left or changed group.
    void groupsChanged();
    // A pass ran, whether or not a row moved: what follows the sessions' groups over time looks again.
    void regrouped();

private:
    struct Row {
        QPointer<TovSession> session;
        int group = 0;
        QObject* viewModel = nullptr;
    };

    void watch(TovSession* session);
    // Lets go of the view model of a row that left the list.
    void release(QObject* viewModel);
    void sessionChanged(TovSession* session);
    void announceChangedRows();

    SessionManager& m_sessions;
    const Grouping m_grouping;
    RowFactory m_rowFactory;
    Clock m_clock;
    QList<Row> m_rows;
    // Sessions whose fields changed since the last pass; only compared, never followed.
    QSet<const TovSession*> m_changed;
    CoalescedUpdate m_update{[this] { regroup(); }};
    QTimer m_ageTick;
};
