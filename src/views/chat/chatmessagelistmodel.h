#pragma once

#include "sessions/transcriptmessage.h"
#include "views/chat/chatbubblebody.h"
#include "views/chat/styledtext.h"

#include <QAbstractListModel>
#include <QColor>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>

// The messages of a chat page, one row a transcript message, for the page's list view to draw as chat
// bubbles (ChatBubble.qml) and tool rows (ToolUseRow.qml). A row is known by its message id: handing the
// model a new list keeps the rows whose ids it still holds (removing, inserting and updating only what
// changed, never resetting), so a refresh never rebuilds what the user sees, and a bubble the user
// expanded stays expanded while its message stays in the list. The markdown of a message is read once per
// id and text, when a row is first drawn. Main thread only.
class ChatMessageListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The chat page makes its message list")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // The theme's colours and fixed-pitch font that message text is drawn with: the desktop palette's at
    // first; the page binds them to Theme's.
    Q_PROPERTY(QColor primaryColor READ primaryColor WRITE setPrimaryColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor accentColor READ accentColor WRITE setAccentColor NOTIFY colorsChanged)
    Q_PROPERTY(QString monospaceFamily READ monospaceFamily WRITE setMonospaceFamily NOTIFY colorsChanged)

public:
    enum Role {
        MessageIdRole = Qt::UserRole + 1,
        KindRole,             // "user", "assistant" or "toolUse"
        IsUserRole,           // the user's own bubble (role user)
        TextRole,
        ToolNameRole,         // the tool's name, undefined when absent
        ToolSummaryRole,      // undefined when absent
        ToolLabelRole,        // the name a tool row shows ("Tool" when absent)
        ToolIconRole,         // the tool row's symbol name
        IsCommandRole,        // a command the user ran: the row sits on the user's side
        ShowsToolSummaryRole,
        IsExpandedRole,
        IsCollapsedRole,      // drawn as its first and last lines with the expand button between
        HiddenLineCountRole,
        ExpandLabelRole,      // "Show N more lines"
        // The text for MarkdownText.qml (StyledText::segmentsForView): the whole text while it is drawn
        // whole, else the first and the last lines; the others are empty, so a collapsed long message
        // is never read whole.
        SegmentsRole,
        HeadSegmentsRole,
        TailSegmentsRole,
        // What a screen reader says of the row: a message's text as drawn, its markdown left out; a tool
        // row's tool and summary in words.
        SpokenTextRole,
        // The code block a collapsed message's cut runs through, drawn as one block around the button:
        // {"lang", "head", "tail"}; an empty map when the cut falls in prose.
        CodeAtCutRole,
    };
    Q_ENUM(Role)

    explicit ChatMessageListModel(QObject* parent = nullptr);

    // Replaces the list. Rows whose id stays are kept in place and updated when their message changed;
    // rows whose id is gone are removed; new ids are inserted where the list has them. Only a list whose
    // kept ids changed their order (or that repeats an id) is replaced row by row, still without a reset.
    void setMessages(const QList<TranscriptMessage>& messages);
    const QList<TranscriptMessage>& messages() const { return m_messages; }

    // Draws the message's bubble whole from now on, for as long as its id stays in the list.
    Q_INVOKABLE void expand(const QString& messageId);
    bool isExpanded(const QString& messageId) const { return m_expanded.contains(messageId); }

    // Opens a link of a message with the desktop's handler: only http, https and mailto addresses open;
    // anything else is left alone. Why the desktop could not open it, in a sentence; empty otherwise.
    Q_INVOKABLE QString openLink(const QString& link) const;

    int count() const { return int(m_messages.size()); }
    QColor primaryColor() const { return m_primary; }
    QColor accentColor() const { return m_accent; }
    QString monospaceFamily() const { return m_monospaceFamily; }
    void setPrimaryColor(const QColor& color);
    void setAccentColor(const QColor& color);
    void setMonospaceFamily(const QString& family);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();
    void colorsChanged();

private:
    // A message's drawn texts, made when first asked for and kept while its id and text stay.
    struct Rendered {
        std::optional<ChatBubbleBody> body;
        std::optional<QVariantList> whole;
        std::optional<ChatBubbleBody::Halves> halves;
        std::optional<QVariantList> head;
        std::optional<QVariantList> tail;
        std::optional<QString> spoken;
    };

    const ChatBubbleBody& body(int row) const;
    QVariantList rendered(int row, int role) const;
    const ChatBubbleBody::Halves& halves(int row) const;
    const QString& spoken(int row) const;
    void styleChanged();
    void replaceAll(const QList<TranscriptMessage>& messages);
    void updateRow(int row, const TranscriptMessage& message);

    QList<TranscriptMessage> m_messages;
    mutable QList<Rendered> m_rendered;
    QSet<QString> m_expanded;
    QColor m_primary = Qt::black;
    QColor m_accent = Qt::blue;
    QString m_monospaceFamily = QStringLiteral("monospace");
};
