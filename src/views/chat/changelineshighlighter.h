#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickTextDocument>
#include <QSyntaxHighlighter>

// Colours the changes of an Edit in a plain text area that shows its whole request: each line that starts
// "- " (old text, removed) in `removedColor`, each that starts "+ " (new text, added) in `addedColor`.
// It only colours what the text area draws from its plain text; the text itself (what is selected, copied
// and read aloud) stays as it was, and nothing in it is taken for markup.
//
//     ChangeLinesHighlighter { document: area.textDocument; active: isEdit; removedColor: Theme.red; ... }
class ChangeLinesHighlighter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickTextDocument* document READ document WRITE setDocument NOTIFY changed)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY changed)
    Q_PROPERTY(QColor removedColor READ removedColor WRITE setRemovedColor NOTIFY changed)
    Q_PROPERTY(QColor addedColor READ addedColor WRITE setAddedColor NOTIFY changed)

public:
    explicit ChangeLinesHighlighter(QObject* parent = nullptr);
    ~ChangeLinesHighlighter() override;

    QQuickTextDocument* document() const { return m_document; }
    void setDocument(QQuickTextDocument* document);
    bool active() const { return m_active; }
    void setActive(bool active);
    QColor removedColor() const { return m_removed; }
    void setRemovedColor(const QColor& color);
    QColor addedColor() const { return m_added; }
    void setAddedColor(const QColor& color);

signals:
    void changed();

private:
    class Highlighter;
    void rehighlight();

    QPointer<QQuickTextDocument> m_document;
    // Owned by the document too: gone with it when it goes first.
    QPointer<Highlighter> m_highlighter;
    bool m_active = false;
    QColor m_removed;
    QColor m_added;
};
