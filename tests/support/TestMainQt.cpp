// Test main for tests that need the toolkit: one QApplication for the whole run.
#include <QApplication>
#include <gtest/gtest.h>

#ifdef HALVORA_TEST_MAIN_WINDOW
#include "app/LxMainForm.h"
#endif

#ifndef HALVORA_TEST_PLATFORM
#define HALVORA_TEST_PLATFORM "offscreen"
#endif

int main(int argc, char** argv)
{
  // Widget tests run offscreen, end-to-end tests on the X server of xvfb-run; a platform named
  // in the environment wins, so a person can watch a test on a real display.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", HALVORA_TEST_PLATFORM);
  QApplication app(argc, argv);
#ifdef HALVORA_TEST_MAIN_WINDOW
  // Editors a test builds without the program's creation sequence make the same main window.
  LxSetShellFactory(&TMainForm::CreateShell);
#endif
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
