#include "views/popover/searchresultlistmodel.h"

SearchResultListModel::SearchResultListModel(Clock clock, QObject* parent)
    : QAbstractListModel(parent)
    , m_clock(std::move(clock))
{
}

void SearchResultListModel::setResults(const QList<SessionSearchResult>& results)
{
    const bool countChanges = results.size() != m_results.size();
    beginResetModel();
    m_results = results;
    m_rows.clear();
    const QDateTime now = m_clock();
    for (const SessionSearchResult& result : m_results)
        m_rows.append(PastSessionSummary::of(result, now, PastSessionSummary::LineTrim::spacesAndTabs));
    endResetModel();
    if (countChanges)
        emit countChanged();
}

int SearchResultListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant SearchResultListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    const PastSessionSummary& summary = m_rows.at(index.row());
    switch (role) {
    case SessionIdRole: return summary.sessionID;
    case TitleRole: return summary.title;
    case AgentSymbolRole: return summary.agentSymbol;
    case AgeRole: return summary.age;
    case BranchRole: return summary.branch;
    case SnippetRole: return summary.prompt;
    default: return {};
    }
}

QHash<int, QByteArray> SearchResultListModel::roleNames() const
{
    return {{SessionIdRole, "sessionID"}, {TitleRole, "title"},   {AgentSymbolRole, "agentSymbol"},
            {AgeRole, "age"},           {BranchRole, "branch"}, {SnippetRole, "snippet"}};
}
