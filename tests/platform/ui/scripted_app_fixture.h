// A test fixture around one application of type App: the framework's
// commands as the tests expect them, the application built and initialised,
// its input taken from the test's key script.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/ui/application.h"
#include "tests/platform/ui/ui_test_support.h"

namespace uitest {

template <class App = ui::Application>
class ScriptedApp : public ::testing::Test {
  protected:
    void SetUp() override {
        resetCommands();
        app = std::make_unique<App>();
        app->init();
        app->setInputSource(script.source());
    }
    Script script;
    std::unique_ptr<App> app;
};

}  // namespace uitest
