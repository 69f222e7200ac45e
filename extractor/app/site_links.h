#pragma once

// The maker's web addresses that the Help and Feedback menus open, and the obsolete-template
// e-mail.

#include <QString>
#include <QUrl>

namespace quor::app {

// The project's home page; every other page of the maker is found under it.
inline constexpr char kHomePage[] = "https://quorpages.example.org";
inline constexpr char kSupportAddress[] = "support@quorpages.example.org";

QUrl homePageUrl();
QUrl onlineHelpUrl();       // <home>/help/index.html
QUrl feedbackUrl();         // <home>/feedback.php
QUrl templateSharingUrl();  // <home>/templates/

// The "mailto:" link that reports an obsolete template to the support address. The template's
// file name (without its folder) goes into the body percent-encoded, so that a name holding "&",
// "?", "#" or an escape such as "%0A" cannot add or change headers of the mail.
QUrl obsoleteTemplateMail(const QString& templatePath);

}  // namespace quor::app
