#pragma once

#include "sessions/sessionstore.h"
#include "views/common/inplacelistmodel.h"
#include "views/popover/pastsessionsummary.h"

#include <QDateTime>
#include <QList>
#include <QtQml/qqmlregistration.h>
#include <functional>

// The session browser's results (the recent sessions or a search's) as rows: each result's title, agent
// symbol, age, branch and one-paragraph snippet (and that snippet as it is said). A new list of results is applied row by row: a session
// shown before keeps its row (moved, its changed texts announced), the others are removed and inserted,
// so a keystroke that changes a few results rebuilds only their rows. The ages are those of that moment.
// Main thread only.
class SearchResultListModel : public InPlaceListModel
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
        SpokenSnippetRole,  // the snippet as a screen reader says it, without markdown
    };
    Q_ENUM(Role)

    using Clock = std::function<QDateTime()>;

    explicit SearchResultListModel(Clock clock, QObject* parent = nullptr);

    void setResults(const QList<SessionSearchResult>& results);
    const QList<SessionSearchResult>& results() const { return m_results; }
    int count() const { return int(m_rows.size()); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();
    // A new list of results was applied, also one that changed no row.
    void resultsApplied();

private:
    const Clock m_clock;
    QList<SessionSearchResult> m_results;
    QList<PastSessionSummary> m_rows;
};
