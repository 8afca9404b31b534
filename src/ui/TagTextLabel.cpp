/*
 * Shows tagged text in a rich-text QLabel by rewriting it as the HTML subset QLabel renders:
 * TaggedTextToHtml keeps only the listed tags, escapes the rest of the text and turns line breaks
 * into <br>, and the label routes link clicks to OnURLClick or the desktop.
 */
#include "TagTextLabel.h"

#include <QDesktopServices>
#include <QSet>
#include <QUrl>

namespace {
const QSet<QString>& KeptTags() {
    static const QSet<QString> tags = {"b", "i", "u", "s", "a", "font", "ul", "ol", "li"};
    return tags;
}
}  // namespace

QString TaggedTextToHtml(const QString& markup) {
    QString html;
    html.reserve(markup.size() + 16);
    int i = 0;
    while (i < markup.size()) {
        const QChar c = markup[i];
        if (c == '<') {
            // A '<' with no closing '>' is shown as a literal &lt;.
            const int end = markup.indexOf('>', i + 1);
            if (end < 0) {
                html += QStringLiteral("&lt;");
                ++i;
                continue;
            }
            const QString tag = markup.mid(i, end - i + 1);
            // Name after '<' or '</' up to the first non-letter: "<font color=red>" gives "font"
            // and is kept whole; "<p>" is dropped with its brackets.
            int nameStart = 1;
            if (nameStart < tag.size() && tag[nameStart] == '/') ++nameStart;
            int nameEnd = nameStart;
            while (nameEnd < tag.size() && tag[nameEnd].isLetter()) ++nameEnd;
            if (KeptTags().contains(tag.mid(nameStart, nameEnd - nameStart).toLower())) html += tag;
            i = end + 1;
        } else if (c == '&') {
            const QStringView rest = QStringView(markup).mid(i);
            // Existing &lt; and &gt; pass through; any other '&' becomes &amp;.
            if (rest.startsWith(QStringLiteral("&lt;")) || rest.startsWith(QStringLiteral("&gt;"))) {
                html += rest.left(4);
                i += 4;
            } else {
                html += QStringLiteral("&amp;");
                ++i;
            }
        } else if (c == '\r') {
            // CRLF yields one <br>, not two.
            if (i + 1 < markup.size() && markup[i + 1] == '\n') ++i;
            html += QStringLiteral("<br>");
            ++i;
        } else if (c == '\n') {
            html += QStringLiteral("<br>");
            ++i;
        } else if (c == '"') {
            html += QStringLiteral("&quot;");
            ++i;
        } else {
            html += c;
            ++i;
        }
    }
    return html;
}

TTagTextLabel::TTagTextLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::RichText);
    setWordWrap(true);
    // Off so linkActivated reaches the handler below instead of Qt opening links itself.
    setOpenExternalLinks(false);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(this, &QLabel::linkActivated, this, [this](const QString& url) {
        if (OnURLClick)
            OnURLClick(url);
        else
            QDesktopServices::openUrl(QUrl::fromUserInput(url));
    });
}

void TTagTextLabel::SetTagText(const QString& markup) {
    FTagText = markup;
    setText(TaggedTextToHtml(markup));
}
