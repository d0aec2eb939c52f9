/*
 * Turns each applied list of session search results into row summaries and reconciles them with
 * the rows already shown. It does this through the base model's follow, with four callbacks: a
 * matcher on session ID, a maker that takes the new summary as it is, an updater that overwrites a
 * kept row and returns the roles whose text changed, and a fourth that does nothing. data() reads
 * straight from the stored summaries and derives the spoken snippet on each read.
 */
#include "views/popover/searchresultlistmodel.h"

#include "views/chat/spokentext.h"

namespace {

// The roles whose text differs between what a row shows and what it should.
QList<int> changedRoles(const PastSessionSummary& shown, const PastSessionSummary& wanted)
{
    // Session ID is never compared: rows are paired on it, so a kept row's ID already equals the
    // wanted one.
    QList<int> roles;
    if (shown.title != wanted.title)
        roles.append(SearchResultListModel::TitleRole);
    if (shown.agentSymbol != wanted.agentSymbol)
        roles.append(SearchResultListModel::AgentSymbolRole);
    if (shown.age != wanted.age)
        roles.append(SearchResultListModel::AgeRole);
    if (shown.branch != wanted.branch)
        roles.append(SearchResultListModel::BranchRole);
    // The spoken snippet is derived from the prompt in data(), so a changed prompt changes both
    // roles.
    if (shown.prompt != wanted.prompt)
        roles += {SearchResultListModel::SnippetRole, SearchResultListModel::SpokenSnippetRole};
    return roles;
}

} // namespace

SearchResultListModel::SearchResultListModel(Clock clock, QObject* parent)
    : InPlaceListModel(parent)
    , m_clock(std::move(clock))
{
}

void SearchResultListModel::setResults(const QList<SessionSearchResult>& results)
{
    const int countBefore = count();
    // Read once per call so every row's age is measured from the same instant; ages stay as they
    // are until the next call.
    const QDateTime now = m_clock();
    QList<PastSessionSummary> wanted;
    wanted.reserve(results.size());
    for (const SessionSearchResult& result : results)
        wanted.append(PastSessionSummary::of(result, now, PastSessionSummary::LineTrim::spacesAndTabs));
    // Kept as given, so results() returns the raw list the rows were built from.
    m_results = results;
    follow(
        m_rows, wanted,
        [](const PastSessionSummary& row, const PastSessionSummary& entry) { return row.sessionID == entry.sessionID; },
        [](const PastSessionSummary& entry) { return entry; },
        [](PastSessionSummary& row, const PastSessionSummary& entry) {
            const QList<int> roles = changedRoles(row, entry);
            row = entry;
            return roles;
        },
        [](const PastSessionSummary&) {});
    // Compared with the count taken before follow, so a call that only moves or rewrites rows
    // emits no countChanged.
    if (count() != countBefore)
        emit countChanged();
    emit resultsApplied();
}

int SearchResultListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant SearchResultListModel::data(const QModelIndex& index, int role) const
{
    // A row past the end, or an invalid index, yields an empty QVariant rather than reading m_rows
    // out of range.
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
    // Worked out at each read, not stored in the summary.
    case SpokenSnippetRole: return spokenText(summary.prompt);
    default: return {};
    }
}

QHash<int, QByteArray> SearchResultListModel::roleNames() const
{
    return {{SessionIdRole, "sessionID"}, {TitleRole, "title"},   {AgentSymbolRole, "agentSymbol"},
            {AgeRole, "age"},           {BranchRole, "branch"}, {SnippetRole, "snippet"},
            {SpokenSnippetRole, "spokenSnippet"}};
}
