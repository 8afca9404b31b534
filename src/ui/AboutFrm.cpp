/*
 * Builds the About dialog. It shows an icon, the program name and version in bold, the maker's
 * notice, web and mail links, an optional translator line and a centred OK button, all in a layout
 * fixed to its size hint. ApplyTexts runs only after every widget is created and tagged. The
 * translator line appears only when a language is current and its ID is not English. It shows a
 * plain name, or a link when a translator URL is known. ShowAbout builds the dialog on the stack,
 * centres it over its parent and runs it through ExecDialog.
 */
#include "AboutFrm.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "LangUi.h"
#include "LngConst.h"
#include "Params.h"
#include "SyncForms.h"

namespace {
constexpr int kEnglish = 9;  // Windows language identifier

// Both the URL and the text are HTML-escaped before going into the anchor, so quotes or angle
// brackets in them cannot break the markup.
QString Link(const QString& url, const QString& text) {
    return QStringLiteral("<a href=\"%1\">%2</a>").arg(url.toHtmlEscaped(), text.toHtmlEscaped());
}

QLabel* LinkLabel(const QString& url, const QString& text, QWidget* parent) {
    auto* label = new QLabel(Link(url, text), parent);
    label->setTextFormat(Qt::RichText);
    label->setOpenExternalLinks(true);  // through the desktop's default handler
    label->setCursor(Qt::PointingHandCursor);
    return label;
}
}  // namespace

TAboutForm::TAboutForm(QWidget* parent)
    : QDialog(parent ? parent : MainForm(), Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint) {
    SetTag(this, -5011);
    Image1 = new QLabel(this);
    QIcon icon = QApplication::windowIcon();
    // Falls back to a standard style icon when the application has no window icon.
    if (icon.isNull()) icon = style()->standardIcon(QStyle::SP_ComputerIcon);
    Image1->setPixmap(icon.pixmap(ScaledImageExtent(48, this)));

    NameLab = new QLabel(kAppName + ' ' + kProgramVersion, this);
    QFont bold = NameLab->font();
    bold.setBold(true);
    NameLab->setFont(bold);
    NoticeLab = new QLabel(kMakerNotice, this);
    WebLab = LinkLabel(kMakerWebSite, kMakerWebSite, this);
    MailLab = LinkLabel("mailto:" + kSupportMailbox, kSupportMailbox, this);

    Label1 = new QLabel(this);
    SetTag(Label1, -1);
    TranslatorLab = new QLabel(this);
    OKBtn = new QPushButton(this);
    SetTag(OKBtn, -10);
    OKBtn->setDefault(true);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);

    auto* translator = new QHBoxLayout;
    translator->setSpacing(6);
    translator->addWidget(Label1);
    translator->addWidget(TranslatorLab);
    translator->addStretch();
    auto* texts = new QVBoxLayout;
    texts->addWidget(NameLab);
    texts->addWidget(NoticeLab);
    texts->addWidget(WebLab);
    texts->addWidget(MailLab);
    texts->addLayout(translator);
    auto* top = new QHBoxLayout;
    top->addWidget(Image1, 0, Qt::AlignTop);
    top->addLayout(texts, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);
    // The dialog takes the layout's size hint and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    ApplyTexts(this);

    const int current = CurrentLanguage();
    // A negative current index means no language, and nothing is shown for the translator.
    const TLanguage* language = current >= 0 ? &Languages()[current] : nullptr;
    const bool showTranslator = language && language->ID != kEnglish;
    Label1->setVisible(showTranslator);
    TranslatorLab->setVisible(showTranslator);
    if (showTranslator) {
        if (language->TranslatorURL.isEmpty()) {
            // Plain text format keeps a name containing markup characters from being read as HTML.
            TranslatorLab->setTextFormat(Qt::PlainText);
            TranslatorLab->setText(language->TranslatorName);
        } else {
            TranslatorLab->setTextFormat(Qt::RichText);
            TranslatorLab->setText(Link(language->TranslatorURL, language->TranslatorName));
            TranslatorLab->setOpenExternalLinks(true);
            TranslatorLab->setCursor(Qt::PointingHandCursor);
        }
    }
}

void ShowAbout(QWidget* parent) {
    TAboutForm form(parent);
    CenterOver(&form, form.parentWidget());
    ExecDialog(&form);
}
