// The About box: program name and version, the maker's notice and links,
// and for languages other than English the translator.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

// The maker's addresses, also used by the Help > E-mail command.
inline const QString kMakerNotice = QStringLiteral("Made by the Orva-Outlook Sync developers.");
inline const QString kMakerWebSite = QStringLiteral("https://orva-sync.example.org/");
inline const QString kSupportMailbox = QStringLiteral("support@orva-sync.example.org");

class TAboutForm : public QDialog {
public:
    explicit TAboutForm(QWidget* parent = nullptr);

    QLabel* Image1;
    QLabel* NameLab;
    QLabel* NoticeLab;
    QLabel* WebLab;
    QLabel* MailLab;
    QLabel* Label1;  // "Translation:"
    QLabel* TranslatorLab;
    QPushButton* OKBtn;
};

void ShowAbout(QWidget* parent = nullptr);
