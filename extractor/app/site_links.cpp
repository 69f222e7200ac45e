/*
 * Builds the maker's site addresses by putting fixed paths after kHomePage, and a mailto link to
 * the support address whose subject and body are fixed text around the template's percent-encoded
 * file name.
 */
#include "extractor/app/site_links.h"

#include <QFileInfo>

namespace quor::app {

QUrl homePageUrl() { return QUrl(QString::fromUtf8(kHomePage) + "/"); }
QUrl onlineHelpUrl() { return QUrl(QString::fromUtf8(kHomePage) + "/help/index.html"); }
QUrl feedbackUrl() { return QUrl(QString::fromUtf8(kHomePage) + "/feedback.php"); }
QUrl templateSharingUrl() { return QUrl(QString::fromUtf8(kHomePage) + "/templates/"); }

QUrl obsoleteTemplateMail(const QString& templatePath) {
  const QString fileName = QFileInfo(templatePath).fileName();
  // Only the file name is encoded here, because the fixed text's %0A breaks are escapes already,
  // and TolerantMode below accepts its plain spaces.
  const QString encodedName = QString::fromLatin1(QUrl::toPercentEncoding(fileName));
  const QString text = QString::fromUtf8("mailto:") + QString::fromUtf8(kSupportAddress) +
                       "?subject=Your QVT doesn't work!&body=QVT template " + encodedName +
                       " doesn't seem to be working." +
                       " Will you please look into it?%0A%0AThat would be cool! ;-)%0A%0A"
                       "Don't forget to leave your full name...";
  return QUrl(text, QUrl::TolerantMode);
}

}  // namespace quor::app
