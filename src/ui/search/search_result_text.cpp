/*
 * Makes rich text of hit names and note lines with the search term underlined. A name is parsed as
 * Markdown into a text document, its matches are marked there with a character property, and each
 * block's fragments are written back as inline HTML. A note stays plain text and gets its line and
 * mark positions from noteMatchingLine(). In both, text is escaped before tags go around it.
 */
#include "search_result_text.h"

#include "core/search/note_hits.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>

namespace tc::ui {

namespace {

// Set on the characters of a term occurrence.
constexpr int kMatchProperty = QTextFormat::UserProperty + 1;

// One run of text with its inline formatting, as rich text.
QString inlineRun(const QTextCharFormat& format, const QString& text, const QColor& linkColor) {
    // Escaped first, so that the tags added below stay tags; the link comes last and encloses the
    // others.
    QString html = text.toHtmlEscaped();
    if (format.fontFixedPitch())
        html = QStringLiteral("<code>") + html + QStringLiteral("</code>");
    if (format.fontStrikeOut())
        html = QStringLiteral("<s>") + html + QStringLiteral("</s>");
    if (format.fontItalic())
        html = QStringLiteral("<i>") + html + QStringLiteral("</i>");
    if (format.boolProperty(kMatchProperty) || format.fontWeight() > QFont::Normal)
        html = QStringLiteral("<u>") + html + QStringLiteral("</u>");
    if (format.isAnchor() && !format.anchorHref().isEmpty()) {
        const QString style = linkColor.isValid()
                                  ? QStringLiteral(" style=\"color:%1\"").arg(linkColor.name())
                                  : QString();
        html = QStringLiteral("<a href=\"") + format.anchorHref().toHtmlEscaped() +
               QStringLiteral("\"") + style + QStringLiteral(">") + html + QStringLiteral("</a>");
    }
    return html;
}

QString fragmentHtml(const QTextFragment& fragment, const QColor& linkColor) {
    const QTextCharFormat format = fragment.charFormat();
    QString text = format.isImageFormat()
                       ? format.toImageFormat().property(QTextFormat::ImageAltText).toString()
                       : fragment.text();
    // The document keeps hard line breaks as U+2028 and objects as U+FFFC.
    text.remove(QChar::ObjectReplacementCharacter);
    QString html = inlineRun(format, text, linkColor);
    // Done after the escaping, which would turn the break tag into visible text.
    html.replace(QChar::LineSeparator, QStringLiteral("<br>"));
    return html;
}

// Marks every occurrence of `term` in the document's text, without its
// leading and trailing white space.
void markOccurrences(QTextDocument& document, const QString& term) {
    QTextCharFormat match;
    match.setProperty(kMatchProperty, true);
    QTextCursor at = document.find(term);
    while (!at.isNull()) {
        const QString found = at.selectedText();
        qsizetype start = 0;
        qsizetype end = found.size();
        while (start < end && found.at(start).isSpace())
            ++start;
        while (end > start && found.at(end - 1).isSpace())
            --end;
        // For " mix " found at 10, start is 1 and end is 4, so 11 to 14 is marked; a match of
        // white space alone marks nothing.
        if (start < end) {
            QTextCursor marked(&document);
            marked.setPosition(at.selectionStart() + static_cast<int>(start));
            marked.setPosition(at.selectionStart() + static_cast<int>(end),
                               QTextCursor::KeepAnchor);
            // Merging keeps bold, links and the like, and splits runs at the match's edges, so a
            // fragment is either marked or unmarked as a whole.
            marked.mergeCharFormat(match);
        }
        // Goes on behind the last match, so matches do not overlap: "aa" is marked once in "aaa".
        at = document.find(term, at);
    }
}

} // namespace

QString searchResultRichText(const QString& name, const QString& term, const QColor& linkColor) {
    QString markdown = name;
    // Two spaces before a newline make a Markdown hard break; a bare newline would not keep the
    // lines apart.
    markdown.replace(QLatin1Char('\n'), QStringLiteral("  \n"));
    QTextDocument document;
    document.setMarkdown(markdown,
                         QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub |
                                                         QTextDocument::MarkdownNoHTML));
    // Marked after parsing, so the term is matched against the text without its Markdown signs.
    if (!term.isEmpty())
        markOccurrences(document, term);
    QStringList blocks;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QString html;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().isValid())
                html += fragmentHtml(it.fragment(), linkColor);
        }
        blocks << html;
    }
    return blocks.join(QStringLiteral("<br>"));
}

QString noteLineRichText(const QString& note, const QString& term) {
    const NoteLine line = noteMatchingLine(note, term);
    QString out = QStringLiteral("<span style=\"white-space: pre-wrap\">");
    qsizetype at = 0;
    for (const auto& [from, to] : line.marks) {
        // Marks have to be in order and apart, as the position only moves forward: for "a mix b"
        // with a mark from 2 to 5 this writes "a ", the underlined "mix" and, after the loop, "
        // b".
        out += line.text.mid(at, from - at).toHtmlEscaped();
        out += QStringLiteral("<u>") + line.text.mid(from, to - from).toHtmlEscaped() +
               QStringLiteral("</u>");
        at = to;
    }
    out += line.text.mid(at).toHtmlEscaped() + QStringLiteral("</span>");
    return out;
}

} // namespace tc::ui
