/*
 * A GoogleMock class for qor::cloud_fs_api, with which a test sets expectations on cloud calls and
 * supplies their effects. Results that come back through reference arguments have to be filled in
 * by the test's action; a void call without one leaves them as they were passed.
 */
#ifndef TESTING_MOCK_CLOUD_FS_API_H_
#define TESTING_MOCK_CLOUD_FS_API_H_

#include <gmock/gmock.h>

#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "cloud/cloud_fs_api.h"

namespace testing_support {

// The cloud's file calls, for tests that play the cloud themselves.
class mock_cloud_fs_api : public qor::cloud_fs_api {
 public:
  MOCK_METHOD(void, rm, (qor::cloud_file_map&), (override));
  // Both overloads take one argument, so a bare _ in EXPECT_CALL is ambiguous; a typed matcher
  // such as An<std::vector<std::string>&>() picks one.
  MOCK_METHOD(void, move_to_trash, (qor::cloud_file_map&), (override));
  MOCK_METHOD(void, move_to_trash, (std::vector<std::string>&), (override));
  MOCK_METHOD(void, mkdir, (std::vector<std::string>&), (override));
  MOCK_METHOD(void, mkdir, (std::unordered_set<std::string>&), (override));
  MOCK_METHOD(void, mv, (const std::string&, const std::string&), (override));
  MOCK_METHOD(void, cp, (const std::string&, const std::string&), (override));
  MOCK_METHOD(void, browse, (const std::string&, qor::cloud_files&, int64_t), (override));
  MOCK_METHOD(void, browse, (qor::cloud_files&, int64_t), (override));
  MOCK_METHOD(void, browse, (const std::string&, qor::on_file&&, int64_t), (override));
  MOCK_METHOD(void, browse, (qor::on_file&&, int64_t), (override));
  // The one browse overload that returns a value. Its four arguments set it apart from the others,
  // so untyped matchers are enough.
  MOCK_METHOD(qor::listing_page, browse, (qor::on_file&&, int64_t, uint64_t, uint64_t), (override));
  MOCK_METHOD(void, browse_backup, (qor::cloud_files&, const std::string&, const std::string&),
              (override));
  MOCK_METHOD(void, browse_backup, (qor::on_file&&, const std::string&, const std::string&),
              (override));
  MOCK_METHOD(void, browse_backup,
              (qor::on_file&&, const std::string&, const std::string&, uint64_t, uint64_t),
              (override));
  // The first four arguments share one type, so only their order tells an action which list it
  // fills.
  MOCK_METHOD(void, browse_backup,
              (qor::cloud_files&, qor::cloud_files&, qor::cloud_files&, qor::cloud_files&,
               const std::string&, const std::string&),
              (override));
  MOCK_METHOD(void, no_browse, (), (override));
  MOCK_METHOD(void, log, (int64_t, int64_t, bool&, qor::log_records&), (override));
  MOCK_METHOD(void, log, (int64_t, int64_t, qor::dated_log_records&), (override));
  MOCK_METHOD(void, list_devices, (std::vector<qor::device>&, const std::string&), (override));
  // The extra parentheses keep the comma inside std::pair from splitting the macro argument in
  // two.
  MOCK_METHOD(void, hard_link, ((std::vector<std::pair<std::string, std::string>>&)), (override));
};

}  // namespace testing_support

#endif  // TESTING_MOCK_CLOUD_FS_API_H_
