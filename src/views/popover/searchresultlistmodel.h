#pragma once

#include "sessions/sessionstore.h"
#include "views/popover/pastsessionsummary.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QList>
#include <QtQml/qqmlregistration.h>
#include <functional>

// The session browser's results (the recent sessions or a search's) as rows: each result's title, agent
// symbol, age, branch and one-paragraph snippet. A new list of results replaces the rows as a whole; the
// ages are those of that moment.
// Main thread only.
class SearchResultListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the popover")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        SessionIdRole = Qt::UserRole + 1,
        TitleRole,
        AgentSymbolRole,
        AgeRole,
        BranchRole,       // empty: no branch line
        SnippetRole,      // empty: no snippet line
    };
    Q_ENUM(Role)

    using Clock = std::function<QDateTime()>;

    explicit SearchResultListModel(Clock clock, QObject* parent = nullptr);

    void setResults(const QList<SessionSearchResult>& results);
    const QList<SessionSearchResult>& results() const { return m_results; }
    int count() const { return int(m_results.size()); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    const Clock m_clock;
    QList<SessionSearchResult> m_results;
    QList<PastSessionSummary> m_rows;
};
