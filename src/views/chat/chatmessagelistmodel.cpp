/*
 * Holds the chat page's rows and turns each message into the values its QML delegate reads by
 * role. setMessages compares the new list with the held one by id: when both lists hold each id
 * once and the ids they share keep their relative order, it removes the rows that went in runs and
 * then walks the new list, updating kept rows and inserting runs of new ones. Otherwise it removes
 * every row and inserts the new list whole. m_rendered always has one cache per row of m_messages,
 * in the same order; data() fills it lazily through body, halves, rendered and spoken, while
 * updateRow, expand and styleChanged empty it. m_expanded is trimmed to the ids of each new list.
 */
#include "views/chat/chatmessagelistmodel.h"

#include "core/textcut.h"
#include "platform/urlopener.h"
#include "views/chat/linkdetector.h"
#include "views/chat/spokentext.h"
#include "views/chat/tooluserow.h"

#include <QGuiApplication>
#include <QPalette>
#include <QHash>
#include <QUrl>

namespace {

using MessageRole = TranscriptMessage::Role;

// An absent value gives an invalid QVariant, which QML reads as undefined.
QVariant optionalValue(const std::optional<QString>& value)
{
    return value ? QVariant(*value) : QVariant();
}

// The return after the switch serves toolUse and also any value outside the three enumerators.
QString kindText(MessageRole role)
{
    switch (role) {
    case MessageRole::user:
        return QStringLiteral("user");
    case MessageRole::assistant:
        return QStringLiteral("assistant");
    case MessageRole::toolUse:
        break;
    }
    return QStringLiteral("toolUse");
}

// The ids of the list, or nothing when an id stands twice.
std::optional<QHash<QString, int>> positionsById(const QList<TranscriptMessage>& messages)
{
    // Maps each id to its index. Ids a, b, a stop at index 2 and give nullopt, while an empty list
    // gives an empty hash rather than nullopt.
    QHash<QString, int> positions;
    positions.reserve(messages.size());
    for (int i = 0; i < messages.size(); ++i) {
        if (positions.contains(messages[i].id))
            return std::nullopt;
        positions.insert(messages[i].id, i);
    }
    return positions;
}

} // namespace

// The palette is read only when the application is a QGuiApplication. Under a plain
// QCoreApplication the header's defaults of black and blue stay.
ChatMessageListModel::ChatMessageListModel(QObject* parent) : QAbstractListModel(parent)
{
    // The theme's colours come from the desktop palette, as Theme.qml's do; QML binds them to the theme
    // so that a change of theme while the page is shown reaches the text.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        const QPalette palette = QGuiApplication::palette();
        m_primary = palette.color(QPalette::Active, QPalette::WindowText);
        m_accent = palette.color(QPalette::Active, QPalette::Highlight);
    }
}

void ChatMessageListModel::setMessages(const QList<TranscriptMessage>& messages)
{
    // Kept so that countChanged is emitted only when the row count really differs.
    const int countBefore = count();
    const std::optional<QHash<QString, int>> newPositions = positionsById(messages);
    const std::optional<QHash<QString, int>> oldPositions = positionsById(m_messages);

    // The rows that stay must keep their order; otherwise the list is replaced row by row.
    bool keptInOrder = newPositions && oldPositions;
    // Walks the old list in its order and looks up each id's place in the new list, skipping ids
    // that are gone (-1). With old a, b, c and new c, a, the positions are a=1, b skipped, c=0;
    // since 0 < 1 the order changed and the list is replaced.
    if (keptInOrder) {
        int previous = -1;
        for (const TranscriptMessage& message : std::as_const(m_messages)) {
            const int position = newPositions->value(message.id, -1);
            if (position < 0)
                continue;
            if (position < previous) {
                keptInOrder = false;
                break;
            }
            previous = position;
        }
    }
    if (!keptInOrder) {
        replaceAll(messages);
    } else {
        // Remove the rows whose id is gone, a contiguous run at a time, from the bottom up.
        for (int row = int(m_messages.size()) - 1; row >= 0;) {
            if (newPositions->contains(m_messages[row].id)) {
                --row;
                continue;
            }
            int first = row;
            while (first > 0 && !newPositions->contains(m_messages[first - 1].id))
                --first;
            beginRemoveRows(QModelIndex(), first, row);
            m_messages.remove(first, row - first + 1);
            m_rendered.remove(first, row - first + 1);
            endRemoveRows();
            row = first - 1;
        }
        // Walk the new list: update the rows that stay, insert the new ones where they stand.
        int row = 0;
        // After the removals m_messages holds only kept ids, in the new list's order, so row walks
        // m_messages and i walks the new list. Held a, d and new a, x, y, d: a matches; x and y
        // form one run that stops before d and is inserted at row 1; d then matches row 3. Once
        // row passes the end, the run reaches to the end of the new list.
        for (int i = 0; i < messages.size();) {
            if (row < m_messages.size() && m_messages[row].id == messages[i].id) {
                updateRow(row, messages[i]);
                ++row;
                ++i;
                continue;
            }
            int last = i;
            while (last + 1 < messages.size()
                   && !(row < m_messages.size() && m_messages[row].id == messages[last + 1].id))
                ++last;
            const int inserted = last - i + 1;
            beginInsertRows(QModelIndex(), row, row + inserted - 1);
            m_messages.insert(row, inserted, TranscriptMessage());
            // New rows get an empty cache, so their texts are made only when a delegate first asks
            // for them.
            m_rendered.insert(row, inserted, Rendered());
            for (int k = 0; k < inserted; ++k)
                m_messages[row + k] = messages[i + k];
            endInsertRows();
            row += inserted;
            i = last + 1;
        }
    }

    // An expanded bubble stays so only while its message is in the list.
    QSet<QString> ids;
    for (const TranscriptMessage& message : messages)
        ids.insert(message.id);
    // Drops the expanded state of ids that left the list, so an id that comes back later starts
    // collapsed.
    m_expanded.intersect(ids);

    if (count() != countBefore)
        Q_EMIT countChanged();
}

// Uses a removal and an insertion rather than a model reset. Each step is skipped when its list is
// empty, because a first-to-last range of 0 to -1 would be an invalid range.
void ChatMessageListModel::replaceAll(const QList<TranscriptMessage>& messages)
{
    if (!m_messages.isEmpty()) {
        beginRemoveRows(QModelIndex(), 0, int(m_messages.size()) - 1);
        m_messages.clear();
        m_rendered.clear();
        endRemoveRows();
    }
    if (!messages.isEmpty()) {
        beginInsertRows(QModelIndex(), 0, int(messages.size()) - 1);
        m_messages = messages;
        m_rendered = QList<Rendered>(messages.size());
        endInsertRows();
    }
}

void ChatMessageListModel::updateRow(int row, const TranscriptMessage& message)
{
    // An identical message emits nothing.
    if (m_messages[row] == message)
        return;
    // The body, the halves and the segments all derive from the text and the role (the role picks
    // the style), so a change to either drops the whole cache. dataChanged without a role list
    // tells views that every role may have changed.
    if (m_messages[row].text != message.text || m_messages[row].role != message.role)
        m_rendered[row] = Rendered();
    else
        m_rendered[row].spoken.reset();   // a tool's is its name and summary
    m_messages[row] = message;
    const QModelIndex changed = index(row);
    Q_EMIT dataChanged(changed, changed);
}

void ChatMessageListModel::expand(const QString& messageId)
{
    // An id that is already expanded, or one not in the list, changes nothing; an unknown id is
    // not recorded for later.
    if (m_expanded.contains(messageId))
        return;
    for (int row = 0; row < m_messages.size(); ++row) {
        if (m_messages[row].id != messageId)
            continue;
        m_expanded.insert(messageId);
        // The whole cache goes because whether the body is collapsed depends on the expanded set.
        // Only the roles that follow from it are named in the signal.
        m_rendered[row] = Rendered();
        const QModelIndex changed = index(row);
        Q_EMIT dataChanged(changed, changed,
                           {IsExpandedRole, IsCollapsedRole, HiddenLineCountRole, ExpandLabelRole, SegmentsRole,
                            HeadSegmentsRole, TailSegmentsRole, CodeAtCutRole});
        return;
    }
}

QString ChatMessageListModel::openLink(const QString& link) const
{
    // StrictMode rejects a malformed link outright instead of repairing it, and isOpenable then
    // decides by the address.
    const QUrl url(link, QUrl::StrictMode);
    if (!LinkDetector::isOpenable(url))
        return {};
    // An empty result from the opener means the link opened, so the model returns no sentence.
    const QString why = UrlOpener::open(url);
    if (why.isEmpty())
        return {};
    // The link is the transcript's: a long one is cut, so that the sentence stays one a reader can take in.
    const QString shown = cutAtCharacterBoundary(link, 200);
    // The ellipsis is added only when the cut made the link shorter.
    return QStringLiteral("Tov could not open ") + shown + (shown.size() < link.size() ? QStringLiteral("…") : QString())
         + QStringLiteral(": ") + why + u'.';
}

void ChatMessageListModel::setPrimaryColor(const QColor& color)
{
    // Each setter returns early on an equal value, so a rebinding to the same theme value does not
    // rebuild any row.
    if (color == m_primary)
        return;
    m_primary = color;
    styleChanged();
}

void ChatMessageListModel::setAccentColor(const QColor& color)
{
    if (color == m_accent)
        return;
    m_accent = color;
    styleChanged();
}

void ChatMessageListModel::setMonospaceFamily(const QString& family)
{
    if (family == m_monospaceFamily)
        return;
    m_monospaceFamily = family;
    styleChanged();
}

void ChatMessageListModel::styleChanged()
{
    // Every cache is dropped, bodies and spoken texts included, not only the styled segments. One
    // colorsChanged covers all three properties, and dataChanged names only the segment roles,
    // across all rows.
    m_rendered = QList<Rendered>(m_messages.size());
    Q_EMIT colorsChanged();
    if (!m_messages.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_messages.size()) - 1),
                           {SegmentsRole, HeadSegmentsRole, TailSegmentsRole});
}

int ChatMessageListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: a valid parent has no children.
    return parent.isValid() ? 0 : int(m_messages.size());
}

const ChatBubbleBody& ChatMessageListModel::body(int row) const
{
    // The cache is mutable so that this const getter can fill it. It keys on the message text and
    // the expanded set.
    std::optional<ChatBubbleBody>& cached = m_rendered[row].body;
    if (!cached)
        cached = ChatBubbleBody::of(m_messages[row].text, m_expanded.contains(m_messages[row].id));
    return *cached;
}

QVariantList ChatMessageListModel::rendered(int row, int role) const
{
    const TranscriptMessage& message = m_messages[row];
    const bool isUser = message.role == MessageRole::user;
    // The style is rebuilt on each call from whether the row is the user's and from the model's
    // colours and font. Only the segment lists it produces are cached.
    const StyledText::Style style = StyledText::forBubble(isUser, m_primary, m_accent, m_monospaceFamily);
    Rendered& cached = m_rendered[row];
    const ChatBubbleBody& collapsed = body(row);
    if (role == SegmentsRole) {
        // A collapsed body gives an empty whole list, and a body drawn whole gives empty halves,
        // so a long collapsed message is never styled whole.
        if (collapsed.collapsed)
            return {};
        if (!cached.whole)
            cached.whole = StyledText::segmentsForView(message.text, style);
        return *cached.whole;
    }
    if (!collapsed.collapsed)
        return {};
    std::optional<QVariantList>& half = role == HeadSegmentsRole ? cached.head : cached.tail;
    if (!half)
        half = StyledText::segmentsForView(role == HeadSegmentsRole ? halves(row).head : halves(row).tail, style);
    return *half;
}

const ChatBubbleBody::Halves& ChatMessageListModel::halves(int row) const
{
    std::optional<ChatBubbleBody::Halves>& cached = m_rendered[row].halves;
    // A body drawn whole gives empty halves with no code at the cut.
    if (!cached)
        cached = body(row).halves();
    return *cached;
}

const QString& ChatMessageListModel::spoken(int row) const
{
    std::optional<QString>& cached = m_rendered[row].spoken;
    if (!cached) {
        const TranscriptMessage& message = m_messages[row];
        // Tool rows speak their name and summary; all other rows speak their text.
        cached = message.role == MessageRole::toolUse ? ToolUseRow::spokenText(message.toolName, message.toolSummary)
                                                      : spokenText(message.text);
    }
    return *cached;
}

QVariant ChatMessageListModel::data(const QModelIndex& index, int role) const
{
    // Rejects invalid indexes, indexes from another model and any index with a parent.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const TranscriptMessage& message = m_messages[index.row()];
    switch (role) {
    case MessageIdRole:
        return message.id;
    case KindRole:
        return kindText(message.role);
    case IsUserRole:
        return message.role == MessageRole::user;
    case Qt::DisplayRole:
    // Qt::DisplayRole gives the same text as TextRole.
    case TextRole:
        return message.text;
    case ToolNameRole:
        return optionalValue(message.toolName);
    case ToolSummaryRole:
        return optionalValue(message.toolSummary);
    case ToolLabelRole:
        return ToolUseRow::nameText(message.toolName);
    case ToolIconRole:
        return ToolUseRow::iconName(message.toolName);
    case IsCommandRole:
        return ToolUseRow::isCommand(message.toolName);
    case ShowsToolSummaryRole:
        return ToolUseRow::showsSummary(message.toolSummary);
    case IsExpandedRole:
        return m_expanded.contains(message.id);
    case IsCollapsedRole:
        return body(index.row()).collapsed;
    case HiddenLineCountRole:
        return body(index.row()).hiddenLines;
    case ExpandLabelRole:
        // A body drawn whole gets an empty label rather than "Show 0 more lines".
        return body(index.row()).collapsed ? ChatBubbleBody::expandLabel(body(index.row()).hiddenLines) : QString();
    case SegmentsRole:
    case HeadSegmentsRole:
    case TailSegmentsRole:
        return rendered(index.row(), role);
    case SpokenTextRole:
        return spoken(index.row());
    case CodeAtCutRole: {
        const std::optional<ChatBubbleBody::CodeAtCut>& code = halves(index.row()).codeAtCut;
        // Rows drawn whole reach this path too, since their halves hold no code at the cut.
        if (!code)
            return QVariantMap();
        return QVariantMap{{QStringLiteral("lang"), code->lang},
                           {QStringLiteral("head"), code->head},
                           {QStringLiteral("tail"), code->tail}};
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> ChatMessageListModel::roleNames() const
{
    // These are the property names a QML delegate reads. DisplayRole has no name here, so QML
    // reads the text as "text".
    return {
        {MessageIdRole, "messageId"},
        {KindRole, "kind"},
        {IsUserRole, "isUser"},
        {TextRole, "text"},
        {ToolNameRole, "toolName"},
        {ToolSummaryRole, "toolSummary"},
        {ToolLabelRole, "toolLabel"},
        {ToolIconRole, "toolIcon"},
        {IsCommandRole, "isCommand"},
        {ShowsToolSummaryRole, "showsToolSummary"},
        {IsExpandedRole, "isExpanded"},
        {IsCollapsedRole, "isCollapsed"},
        {HiddenLineCountRole, "hiddenLineCount"},
        {ExpandLabelRole, "expandLabel"},
        {SegmentsRole, "segments"},
        {HeadSegmentsRole, "headSegments"},
        {TailSegmentsRole, "tailSegments"},
        {SpokenTextRole, "spokenText"},
        {CodeAtCutRole, "codeAtCut"},
    };
}
