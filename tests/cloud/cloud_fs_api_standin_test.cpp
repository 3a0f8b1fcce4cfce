#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

#include "cloud/cloud_fs_api_impl.h"
#include "cloud/session.h"
#include "cloud/session_api_impl.h"
#include "curl_http.h"
#include "fs_impl.h"
#include "testing/standin.h"

namespace {

using ::testing::ElementsAre;

// One stand-in for the suite; every test logs in as its own account.
class CloudFsApiStandinTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service_ = new testing_support::standin_service(); }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }

  void SetUp() override {
    user_ = std::string("fs-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    service_->add_account(user_, "pw");
    session_api_.login(user_, "pw", 7, false);
    // Must follow the login, which gives the session its id.
    http_.set_injected_headers({{"X-SESSION-ID", session_.get_id()}});
    service_->control("files/switch", {{"name", "trash_rows"}, {"value", "1"}});
    // Cleared last, so the record holds only what the test itself requests and not the login.
    service_->control("files/requests", {{"clear", "1"}});
  }

  void TearDown() override {
    service_->control("files/switch", {{"name", "trash_rows"}, {"value", "0"}});
    // The switches belong to the shared service and outlive a test. They are reset here because
    // TearDown runs even when an assertion ended the test early.
    for (const char* op : {"browse", "no_browse", "move_to_trash", "log"}) {
      service_->control("files/switch", {{"name", op}, {"value", "normal"}});
    }
  }

  static std::string base() {
    // Needs a running service, and the member initializers below call it. That works because
    // SetUpTestSuite runs before a test object is built.
    std::string url = service_->base_url();
    url.pop_back();
    return url;
  }

  void put(const std::string& path, const std::string& extra_name = "",
           const std::string& extra_value = "") {
    std::vector<std::pair<std::string, std::string>> fields = {
        {"username", user_}, {"path", path}, {"content", "AAEC"}};
    if (!extra_name.empty()) fields.emplace_back(extra_name, extra_value);
    service_->control("files/put", fields);
  }

  static testing_support::standin_service* service_;
  std::string user_;
  qor::fs_impl fs_;
  qor::curl_http http_{"tavrenholt-test", fs_, service_->ca_file()};
  qor::session session_;
  // Both API objects refer to session_ and http_, so those two must be declared before them.
  qor::session_api_impl session_api_{session_, http_, base()};
  qor::cloud_fs_api_impl api_{session_, http_, base()};
};

testing_support::standin_service* CloudFsApiStandinTest::service_ = nullptr;

// Offsets 0, 2 and 4 give 2, 2 and 0 raw rows. The first page delivers no file at all, so a loop
// that ended when nothing was delivered would miss b and c; the raw row count is what ends it.
TEST_F(CloudFsApiStandinTest, PagingGoesPastAPageWhoseRowsAreAllTrashed) {
  // Sorted by path: two trashed files fill the first page of two.
  put(user_ + "/dev/a1.txt", "trash", "1700000000");
  put(user_ + "/dev/a2.txt", "trash", "1700000000");
  put(user_ + "/dev/b.jpg");
  put(user_ + "/dev/c.mp3");
  std::vector<std::string> live;
  std::vector<uint64_t> raw_counts;
  for (uint64_t offset = 0;; offset += 2) {
    const uint64_t raw =
        api_.browse([&live](std::unique_ptr<qor::cloud_file>&& f,
                            qor::c_FileType) { live.push_back(f->cloud_path.str()); },
                    0, 2, offset)
            .rows;
    raw_counts.push_back(raw);
    if (raw == 0) break;
  }
  EXPECT_THAT(raw_counts, ElementsAre(2u, 2u, 0u));
  // c comes before b, so a page's files are not handed over in path order.
  EXPECT_THAT(live, ElementsAre(user_ + "/dev/c.mp3", user_ + "/dev/b.jpg"));
  // The stand-in reports 4 stored files of 3 bytes each.
  EXPECT_EQ(session_.get_user()->get_used_space(), 12u);
}

TEST_F(CloudFsApiStandinTest, TrashBatchGoesAsRepeatedFieldsAndComesBackInTheLog) {
  // These names change if they are sent unescaped: "&" would end the field, "+" would turn into a
  // space and "%41" into "A".
  const std::vector<std::string> names = {user_ + "/dev/z & y.txt", user_ + "/dev/b+c=d.txt",
                                          user_ + "/dev/%41.txt"};
  for (const auto& n : names) put(n);
  // Five seconds of margin on either side keep the entries inside the window despite rounding to
  // whole seconds.
  const int64_t start = std::time(nullptr) - 5;
  std::vector<std::string> batch = names;
  api_.move_to_trash(batch);

  rapidjson::Document record;
  record.Parse(service_->control("files/requests").c_str());
  ASSERT_TRUE(record.IsObject());
  const auto& requests = record["requests"].GetArray();
  // One request carries all three paths, each in its own "file" field and in batch order.
  ASSERT_EQ(requests.Size(), 1u);
  const auto& fields = requests[0]["fields"].GetArray();
  ASSERT_EQ(fields.Size(), 3u);
  for (rapidjson::SizeType i = 0; i < fields.Size(); ++i) {
    EXPECT_STREQ(fields[i][0].GetString(), "file");
    EXPECT_EQ(std::string(fields[i][1].GetString()), names[i]);
  }

  bool browse_required = false;
  qor::log_records records;
  api_.log(start, std::time(nullptr) + 5, browse_required, records);
  // New files were logged before the trashing; removals are replayed in service order.
  EXPECT_TRUE(browse_required);
  std::vector<std::string> removed;
  for (const auto& [action, item, destination] : records) {
    EXPECT_EQ(action, qor::log_remove);
    removed.push_back(item);
  }
  // The names are not in alphabetical order, so equality shows that the order of the log is kept.
  EXPECT_EQ(removed, names);
}

// One stored file gives two devices: the caller's own bb_me is listed even without files, and it
// comes first although aa_host sorts before it. The friendly name is what follows the underscore.
TEST_F(CloudFsApiStandinTest, DevicesAndServiceErrors) {
  put(user_ + "/aa_host/x.txt");
  std::vector<qor::device> devices;
  api_.list_devices(devices, "bb_me");
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].device, "bb_me");
  EXPECT_EQ(devices[0].type, 2);
  EXPECT_EQ(devices[1].device, "aa_host");
  EXPECT_EQ(devices[1].friendly_name, "host");

  service_->control("files/switch", {{"name", "no_browse"}, {"value", "code:-503"}});
  try {
    api_.no_browse();
    ADD_FAILURE() << "no exception";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "browse failed with code: -503");
  }
  service_->control("files/switch", {{"name", "no_browse"}, {"value", "normal"}});
  // The same API object works again once the switch is back, so a service error leaves no lasting
  // state in it.
  EXPECT_NO_THROW(api_.no_browse());
}

}  // namespace
