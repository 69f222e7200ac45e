// The authoring window tests' main: one QApplication and one Chromium for the whole program.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <cstdio>

#include "browser/webengine/webengine_browser.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication application(argc, argv);
  if (quor::Status started = quor::StartWebEngine(); !started) {
    std::fprintf(stderr, "Chromium does not start: %s\n", started.message().c_str());
    return 1;
  }
  return RUN_ALL_TESTS();
}
