// The window's tests run in one application object, offscreen unless told otherwise.

#include <gtest/gtest.h>

#include <cstdlib>

#include "qt/application.h"

int main(int argc, char** argv) {
    // Also for the test listing at build time, which runs without the test's environment.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
#ifdef VK_UI_TESTS_IN_ENGLISH
    // These tests read Qt's own texts in English, whatever language the shell speaks; the
    // application object picks its translation once, below.
    ::setenv("LC_ALL", "C.UTF-8", 1);
    ::unsetenv("LANGUAGE");
#endif
    vk::qt::UpdaterApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
