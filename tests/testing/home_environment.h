#ifndef TESTING_HOME_ENVIRONMENT_H_
#define TESTING_HOME_ENVIRONMENT_H_

#include <gtest/gtest.h>
#include <stdlib.h>
#include <wx/init.h>

#include <memory>

#include "testing/temp_dir.h"

namespace testing_support {

// A home folder of its own for the whole test program, so that settings and log files stay in
// a temporary folder, and the toolkit's base layer (no display). The home is set before the
// first look-up of the per-user folders, which are kept for the life of the process.
class home_environment : public ::testing::Environment {
 public:
  void SetUp() override {
    home_ = std::make_unique<temp_dir>();
    prepare(*home_);
    ::setenv("HOME", home_->path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", home_->file(".config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", home_->file(".local/share").c_str(), 1);
    wx_ = std::make_unique<wxInitializer>();
  }
  void TearDown() override {
    wx_.reset();
    home_.reset();
  }

 protected:
  // Fills the home before the process is pointed at it.
  virtual void prepare(const temp_dir&) {}

 private:
  std::unique_ptr<temp_dir> home_;
  std::unique_ptr<wxInitializer> wx_;
};

}  // namespace testing_support

#endif  // TESTING_HOME_ENVIRONMENT_H_
