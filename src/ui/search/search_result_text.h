#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace tc::ui {

// A search hit's name as the popup shows it, as the small subset of rich
// text that a QML Text shows:
// - the name is read as GitHub-flavoured markdown, with every newline a hard
//   line break (as plainToBoldMarkdown does);
// - every occurrence of `term` in the text that reads (left to right, not
//   overlapping, letter case ignored, its leading and trailing white space
//   left out) is underlined, at the normal weight; the name's own strong
//   parts look the same. The occurrences are found in the rendered text, not
//   in the markdown, so a term such as "*", "_" or "[" marks exactly what it
//   matches and a term never lands inside a link's address;
// - other emphasis, strike-through and code spans are kept; links become
//   <a href> (opening one is the view's business, through the address
//   allow-list), drawn in `linkColor` when it is valid (rich text takes its
//   links' colour from the text itself, not from the label's linkColor);
// - raw HTML in the name is not interpreted: it shows as the text it is;
// - images are never loaded: an image shows as its alternative text;
// - headings, lists, quotes and tables lose their block styling, so every
//   block is one line of the same size; blocks are separated by line breaks.
// Every text and address is escaped, so no name can inject markup.
QString
searchResultRichText(const QString& name, const QString& term, const QColor& linkColor = QColor());

// A note hit's line as the popup shows it: the line of the note that
// noteMatchingLine chooses, as plain text (markdown shows as typed, never
// rendered: a note is text another user wrote), every match of the term's
// words underlined, in rich text in which every character of the note is
// escaped. Blanks are kept as typed.
QString noteLineRichText(const QString& note, const QString& term);

// searchResultRichText for QML
// (`SearchResultText.richText(name, term, linkColor)`).
class SearchResultText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE static QString
    richText(const QString& name, const QString& term, const QColor& linkColor = QColor()) {
        return searchResultRichText(name, term, linkColor);
    }
    Q_INVOKABLE static QString noteLine(const QString& note, const QString& term) {
        return noteLineRichText(note, term);
    }
};

} // namespace tc::ui
