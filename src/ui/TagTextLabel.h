// A label that shows tagged text (the HTML-like markup of item texts) with
// clickable links. Until the tagged-text painter of the text layer is wired
// in, the markup is shown through Qt's rich-text label: bold, italic,
// underline, strike-out, colours, lists and links are kept, other markup is
// dropped. Replace TaggedTextToHtml's use here by the painter; the interface
// (SetTagText, OnURLClick) stays.
#pragma once

#include <QLabel>
#include <functional>

// Qt rich text for tagged text: the known formatting tags are kept, other
// tags dropped; "&lt;" and "&gt;" stay escaped, any other "&" is text; line
// breaks become "<br>".
QString TaggedTextToHtml(const QString& markup);

class TTagTextLabel : public QLabel {
public:
    explicit TTagTextLabel(QWidget* parent = nullptr);

    void SetTagText(const QString& markup);
    QString TagText() const { return FTagText; }

    // Called with the target of a clicked link; when not set, the link is
    // handed to the desktop's default handler.
    std::function<void(const QString& url)> OnURLClick;

private:
    QString FTagText;
};
