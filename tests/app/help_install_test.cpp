// The installed layout of the extractor window: `cmake --install` of this build into a temporary
// prefix puts the programs, the help page, the icon and the desktop entry in place, and the window
// opens the help page it finds beside the program.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>
#include <QXmlStreamReader>
#include <memory>
#include <vector>

#include "tests/app/window_fixture.h"

namespace quor::app::testing {
namespace {

QByteArray readAll(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

QString helpSource() { return QString(QUOR_SOURCE_DIR) + "/extractor/app/quorpages-help.html"; }

// One installation for every test here: installing copies the whole build's programs.
class InstallTest : public WindowTest {
 protected:
  static void SetUpTestSuite() {
    s_prefix = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(s_prefix->isValid());
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QUOR_CMAKE_COMMAND, {"--install", QUOR_BINARY_DIR, "--prefix", s_prefix->path()});
    ASSERT_TRUE(install.waitForFinished(60000)) << "cmake --install did not finish";
    s_installLog = QString::fromLocal8Bit(install.readAll());
    s_installed = install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0;
  }
  static void TearDownTestSuite() { s_prefix.reset(); }

  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_TRUE(s_installed) << s_installLog.toStdString();
  }

  static QString installed(const QString& relative) { return s_prefix->filePath(relative); }

  static inline std::unique_ptr<QTemporaryDir> s_prefix;
  static inline QString s_installLog;
  static inline bool s_installed = false;
};

struct InstalledFile {
  const char* path;
  bool executable;
};

TEST_F(InstallTest, PutsEveryFileInPlace) {
  const std::vector<InstalledFile> files = {
      {"bin/quorpages", true},
      {"bin/quor", true},
      // quor --browser webengine runs the quor-webengine in its own folder.
      {"bin/quor-webengine", true},
      {"bin/quorpages-help.html", false},
      {"share/icons/hicolor/scalable/apps/quorpages.svg", false},
      {"share/applications/quorpages.desktop", false},
      {"share/mime/packages/quorpages-qvt.xml", false},
  };
  for (const InstalledFile& f : files) {
    SCOPED_TRACE(f.path);
    const QFileInfo info(installed(f.path));
    ASSERT_TRUE(info.isFile());
    EXPECT_GT(info.size(), 0);
    EXPECT_EQ(info.isExecutable(), f.executable);
  }
  EXPECT_EQ(readAll(installed("bin/quorpages-help.html")), readAll(helpSource()));
  EXPECT_TRUE(readAll(installed("share/icons/hicolor/scalable/apps/quorpages.svg"))
                  .contains("<svg xmlns=\"http://www.w3.org/2000/svg\""));
}

TEST_F(InstallTest, DesktopEntryStartsTheInstalledProgramWithItsIcon) {
  const QString path = installed("share/applications/quorpages.desktop");
  ASSERT_TRUE(readAll(path).startsWith("[Desktop Entry]\n"));
  QSettings entry(path, QSettings::IniFormat);
  entry.beginGroup("Desktop Entry");
  EXPECT_EQ(entry.value("Type").toString(), "Application");
  EXPECT_EQ(entry.value("Name").toString(), "QuorPages");
  const QString exec = entry.value("Exec").toString();
  EXPECT_EQ(exec, "quorpages %f");
  // The program the entry runs and the icon it names are the installed ones.
  EXPECT_TRUE(QFileInfo(installed("bin/" + exec.section(' ', 0, 0))).isExecutable());
  const QString icon = entry.value("Icon").toString();
  EXPECT_EQ(icon, "quorpages");
  EXPECT_TRUE(QFileInfo::exists(installed("share/icons/hicolor/scalable/apps/" + icon + ".svg")));
}

// The installed type of .qvt files: declared with its pattern, named by the desktop entry, and in
// the prefix's type database where the system has the tool that builds one.
TEST_F(InstallTest, QvtFilesHaveATypeThatTheDesktopEntryOpens) {
  const QByteArray declaration = readAll(installed("share/mime/packages/quorpages-qvt.xml"));
  QXmlStreamReader xml(declaration);
  QString type;
  QStringList globs;
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    if (xml.name() == u"mime-type") type = xml.attributes().value("type").toString();
    if (xml.name() == u"glob") globs << xml.attributes().value("pattern").toString();
  }
  ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  EXPECT_EQ(type, "application/x-quorpages-qvt");
  EXPECT_EQ(globs, QStringList{"*.qvt"});

  const QList<QByteArray> entry =
      readAll(installed("share/applications/quorpages.desktop")).split('\n');
  EXPECT_TRUE(entry.contains("MimeType=application/x-quorpages-qvt;"));

  if (QStandardPaths::findExecutable("update-mime-database").isEmpty()) {
    GTEST_SKIP() << "no update-mime-database: the type database is not built here";
  }
  EXPECT_TRUE(
      readAll(installed("share/mime/globs2")).contains("application/x-quorpages-qvt:*.qvt"));
}

// The help page is copied beside the built program too, so the build tree's window finds it.
TEST_F(InstallTest, HelpPageSitsBesideTheBuiltProgram) {
  EXPECT_EQ(readAll(QString(QUOR_BINARY_DIR) + "/extractor/app/quorpages-help.html"),
            readAll(helpSource()));
}

struct HelpFolderCase {
  const char* label;
  QString folder;
};

TEST_F(InstallTest, OpenHelpFileOpensThePageBesideTheProgram) {
  const std::vector<HelpFolderCase> cases = {
      {"installed", installed("bin")},
      {"installed, folder with trailing slash", installed("bin") + "/"},
      {"build tree", QString(QUOR_BINARY_DIR) + "/extractor/app"},
  };
  for (const HelpFolderCase& c : cases) {
    SCOPED_TRACE(c.label);
    m_dialogs.messages.clear();
    openWindow(c.folder);
    std::vector<QUrl> opened;
    m_window->setExternalOpener([&opened](const QUrl& url) {
      opened.push_back(url);
      return true;
    });
    m_window->OpenHelpFile1Click();
    EXPECT_TRUE(m_dialogs.messages.empty());
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(opened[0].isLocalFile());
    EXPECT_EQ(QFileInfo(opened[0].toLocalFile()).canonicalFilePath(),
              QFileInfo(QDir(c.folder).filePath("quorpages-help.html")).canonicalFilePath());
    m_window.reset();
  }
}

// The page is there but the desktop has no browser to show it: the same message as a missing page.
TEST_F(InstallTest, HelpPageThatCannotBeOpenedIsReported) {
  openWindow(installed("bin"));
  m_window->setExternalOpener([](const QUrl&) { return false; });
  m_window->OpenHelpFile1Click();
  ASSERT_EQ(m_dialogs.messages.size(), 1u);
  EXPECT_EQ(m_dialogs.messages[0].text, "Couldn't find the help file!");
  EXPECT_EQ(m_dialogs.messages[0].title, "QuorPages Error");
}

// The help page describes the template format as the template reader reads it: every section.
TEST(HelpPageTest, NamesEverySectionOfTheTemplateFormat) {
  const QByteArray page = readAll(helpSource());
  ASSERT_FALSE(page.isEmpty());
  const char* sections[] = {"Fields",   "WebSource",   "Formulas",    "Author",
                            "NextPage", "Multiple",    "Emails",      "HTTPs",
                            "Phones",   "Capitalized", "PhoneToggles"};
  for (const char* section : sections) {
    EXPECT_TRUE(page.contains(QByteArray("[") + section + "]")) << section;
  }
  for (const char* key : {"FieldCount", "URL", "Name", "Pattern", "Type", "Delay", "LinkType"}) {
    EXPECT_TRUE(page.contains(QByteArray("<code>") + key + "</code>")) << key;
  }
}

}  // namespace
}  // namespace quor::app::testing
