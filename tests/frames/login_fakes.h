#ifndef TESTS_FRAMES_LOGIN_FAKES_H_
#define TESTS_FRAMES_LOGIN_FAKES_H_

#include <exception>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cloud/session_manager.h"
#include "core/settings/settings_io.h"

namespace frames_testing {

// Keeps what each login was given, and answers the latest one's error callback from a thread
// of its own, as the session manager's worker does.
class FakeSessionManager : public qor::session_manager {
 public:
  struct Call {
    std::string user;
    std::string password;
    std::function<void(std::exception_ptr)> on_error;
    std::function<void()> on_done;
  };

  void login(const std::string& user, const std::string& password,
             const std::function<void(std::exception_ptr)>& on_error,
             const std::function<void()>& on_done) override {
    calls.push_back({user, password, on_error, on_done});
  }
  void logout() override { ++logouts; }
  void silent_logout() override {}
  void terminate_requests() override {}
  rx::subjects::subject<qor::session_state>& on_state_change() override { return states; }

  void FailOnWorker(std::exception_ptr error) {
    std::thread([this, error] { calls.back().on_error(error); }).join();
  }

  std::vector<Call> calls;
  int logouts = 0;
  rx::subjects::subject<qor::session_state> states;
};

// Writes nothing; records the language of every settings write.
class RecordingSettingsIO : public SettingsIO {
 public:
  bool Load(qor::fs&, Settings&) override { return false; }
  bool Write(qor::fs&, Settings& settings) override {
    written_languages.push_back(settings.GetSelectedLanguage());
    return true;
  }
  std::vector<std::string> written_languages;
};

}  // namespace frames_testing

#endif  // TESTS_FRAMES_LOGIN_FAKES_H_
