#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "cloud/session.h"
#include "cloud/session_api_impl.h"
#include "cloud/update_package.h"
#include "cloud/updater_linux.h"
#include "curl_http.h"
#include "file_error.h"
#include "fs_impl.h"
#include "http_error.h"
#include "testing/standin.h"
#include "testing/temp_dir.h"

namespace {

// The tests compare this count with zero to show that an attempt has left nothing behind.
size_t entries_in(const std::string& folder) {
  qor::fs_impl fs;
  return fs.ls(folder).size();
}

// The service pointer is set before the first test object is built, because http_ reads the
// service's CA file in its member initializer. gtest guarantees this by running SetUpTestSuite
// first.
class UpdatePackageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service_ = new testing_support::standin_service(); }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }

  // Has the stand-in make a package; returns its URL and digest.
  static std::pair<std::string, std::string> make_package(
      const std::vector<std::pair<std::string, std::string>>& fields = {}) {
    rapidjson::Document reply;
    reply.Parse(service_->control("update_package", fields).c_str());
    // Both strings are copied into the pair before the document is destroyed, so no pointer into
    // its memory gets out.
    return {reply["url"].GetString(), reply["sha512"].GetString()};
  }

  // Logs `session` in to an account whose login reply announces a new package; the
  // stand-in's reply about that package.
  rapidjson::Document log_in_announcing(
      qor::session& session, const std::vector<std::pair<std::string, std::string>>& fields) {
    rapidjson::Document reply;
    reply.Parse(service_->control("update_package", fields).c_str());
    rapidjson::StringBuffer extra;
    rapidjson::Writer<rapidjson::StringBuffer> writer(extra);
    // The login_fields object is written back to JSON text and given to the account as its extra
    // field. That is how the later login reply comes to announce this very package.
    reply["login_fields"].Accept(writer);
    service_->control("account",
                      {{"username", "updating"}, {"password", "pw"}, {"extra", extra.GetString()}});
    std::string base = service_->base_url();
    base.pop_back();
    qor::session_api_impl api(session, http_, base);
    api.login("updating", "pw", 7, false);
    // A rapidjson document cannot be copied, so it leaves by move and its strings stay readable
    // for the caller.
    return reply;
  }

  static testing_support::standin_service* service_;
  // Declaration order matters here: http_ is built from fs_, and work_root_ from dir_. Destruction
  // runs the other way, so the temporary folder goes after everything that uses it.
  testing_support::temp_dir dir_;
  qor::fs_impl fs_;
  qor::curl_http http_{"tavrenholt-test", fs_, service_->ca_file()};
  const std::string work_root_ = dir_.file("work");
};

testing_support::standin_service* UpdatePackageTest::service_ = nullptr;

TEST_F(UpdatePackageTest, PackageAnnouncedAtLoginIsFetchedIntoAPrivateFolderAndVerified) {
  qor::session session;
  const rapidjson::Document reply = log_in_announcing(session, {});
  const std::string url = session.get_version_from();
  ASSERT_EQ(url, reply["url"].GetString());
  EXPECT_FALSE(session.is_version_ok());
  EXPECT_FALSE(session.is_force_update());

  // Declared outside the block because the package object, and with it the attempt, ends at the
  // closing brace.
  std::string folder;
  {
    qor::update_package package(fs_, work_root_, qor::update_package::file_name_for(url));
    ASSERT_TRUE(package.is_open());
    folder = package.folder().str();
    // Progress may be reported many times; the total from the last call is kept and must equal the
    // size of the file on disk.
    int64_t last_total = 0;
    package.download(http_, url,
                     [&](int64_t total, int64_t, int64_t, int64_t) { last_total = total; });

    EXPECT_EQ(package.file().str(), folder + "/update.zip");
    EXPECT_EQ(package.unpack_folder().str(), folder + "/update_pkg");
    // The eight extra characters are "/update-", so just the fixed start of the folder name is
    // compared and the varying rest is left out.
    EXPECT_EQ(folder.substr(0, work_root_.size() + 8), work_root_ + "/update-");
    struct stat st;
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    // The mask drops the file type bits; what remains must give the owner full access and everyone
    // else none.
    EXPECT_EQ(st.st_mode & 0777, 0700);
    EXPECT_EQ(static_cast<uint64_t>(last_total), fs_.get_file_size(package.file()));
    // The expected digest may come in lower case.
    std::string lower = session.get_updater_sha512();
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_TRUE(qor::update_package::digest_matches(package.digest(), lower));
  }
  // Nothing was kept, so nothing stays.
  EXPECT_EQ(entries_in(work_root_), 0u);
}

// Both kinds of update make the version not OK; the force flag alone separates them. A new session
// in each pass keeps the first reply from colouring the second.
TEST_F(UpdatePackageTest, LoginReplyTellsAMandatoryUpdateFromAnOptionalOne) {
  for (const bool force : {false, true}) {
    qor::session session;
    const rapidjson::Document reply = log_in_announcing(session, {{"force", force ? "1" : "0"}});
    EXPECT_FALSE(session.is_version_ok());
    EXPECT_EQ(session.is_force_update(), force);
    EXPECT_EQ(session.get_version_from(), reply["url"].GetString());
  }
}

TEST_F(UpdatePackageTest, KeptFolderStaysAndEveryAttemptHasItsOwn) {
  const auto [url, digest] = make_package();
  std::string kept;
  {
    qor::update_package first(fs_, work_root_, "update.zip");
    // Same root and same file name as the first attempt, and both are open at once, so the folder
    // names themselves have to differ.
    qor::update_package second(fs_, work_root_, "update.zip");
    ASSERT_TRUE(first.is_open() && second.is_open());
    EXPECT_NE(first.folder().str(), second.folder().str());
    first.download(http_, url, {});
    second.download(http_, url, {});
    EXPECT_TRUE(qor::update_package::digest_matches(first.digest(), digest));
    // Just the first attempt is kept. At the end of the block both objects are destroyed, and one
    // folder must remain.
    first.keep();
    kept = first.folder().str();
  }
  const auto left = qor::fs_impl().ls(work_root_);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].first.str(), kept);
}

TEST_F(UpdatePackageTest, FailedTransferPassesToTheCallerAndTheFolderGoes) {
  {
    qor::update_package package(fs_, work_root_, "update.zip");
    // The transfer error has to reach the caller as http_error, not turned into a file error or
    // swallowed.
    EXPECT_THROW(package.download(http_, service_->url("cut?bytes=5000&sent=100"), {}),
                 qor::http_error);
    // The package is created once: a second download into the same attempt is refused.
    EXPECT_THROW(package.download(http_, make_package().first, {}), qor::file_error);
  }
  EXPECT_EQ(entries_in(work_root_), 0u);
}

TEST_F(UpdatePackageTest, UnusableWorkRootLeavesTheAttemptClosed) {
  // A regular file stands where the work root should be, so no folder can be made below it. The
  // constructor does not throw; the failure shows in is_open and then in download.
  testing_support::write_file(dir_.file("plain file"), "x");
  qor::update_package package(fs_, dir_.file("plain file"), "update.zip");
  EXPECT_FALSE(package.is_open());
  EXPECT_THROW(package.download(http_, make_package().first, {}), qor::file_error);
}

TEST(UpdatePackageNames, TheFileNameIsThePlainLastComponentOfTheUrl) {
  const struct {
    const char* url;
    const char* name;
  } cases[] = {
      {"https://h/updates/3/update.zip", "update.zip"},
      {"https://h/u/pkg.zip?token=a/b#part", "pkg.zip"},
      {"https://h/u/pkg.exe#x?y", "pkg.exe"},
      {"https://h/u/x.ZIP", "x.ZIP"},
      {"no-slash.zip", "no-slash.zip"},
      {"https://h/u/", ""},
      {"https://h/u/.", ""},
      {"https://h/u/..", ""},
      {"https://h/u/..?x=1", ""},
      {"https://h/u/a\\..\\b.zip", ""},
      {"", ""},
  };
  // Query and fragment are cut off before the last slash is looked for: in
  // "pkg.zip?token=a/b#part" the slash inside the query would otherwise give "b". Names that are
  // empty, dots or contain a backslash come back as an empty string.
  for (const auto& c : cases) {
    EXPECT_EQ(qor::update_package::file_name_for(c.url), c.name) << c.url;
  }
}

TEST(UpdatePackageNames, OnlyHttpsUrlsAndNonEmptyDigestsPass) {
  EXPECT_TRUE(qor::update_package::is_allowed_url("https://h/p.zip"));
  EXPECT_TRUE(qor::update_package::is_allowed_url("HTTPS://h/p.zip"));
  EXPECT_FALSE(qor::update_package::is_allowed_url("http://h/p.zip"));
  EXPECT_FALSE(qor::update_package::is_allowed_url("https://"));
  EXPECT_FALSE(qor::update_package::is_allowed_url("file:///tmp/p.zip"));
  EXPECT_TRUE(qor::update_package::digest_matches("AB01", "ab01"));
  EXPECT_FALSE(qor::update_package::digest_matches("AB01", "AB02"));
  // Two empty digests are equal as text but still must not match, or a reply without a digest
  // would pass the check.
  EXPECT_FALSE(qor::update_package::digest_matches("", ""));
  EXPECT_FALSE(qor::update_package::digest_matches("AB01", ""));
}

TEST(UpdaterLinux, UnwritableUnpackedFolderStartsNothing) {
  testing_support::temp_dir dir;
  const std::string install = dir.file("install");
  ASSERT_EQ(::mkdir(install.c_str(), 0755), 0);
  qor::fs_impl fs;
  // The updater gets the process id of the test itself, which is still running during the call.
  qor::updater_linux updater(::getpid());
  // No package script, and the generated one cannot be written: the folder does not exist.
  EXPECT_FALSE(updater.update_with_zip(fs, dir.file("missing"), install + "/app"));
  EXPECT_EQ(entries_in(install), 0u);
}

TEST(UpdaterLinux, MissingInstallFolderStartsNothing) {
  testing_support::temp_dir dir;
  const std::string unpacked = dir.file("unpacked");
  ASSERT_EQ(::mkdir(unpacked.c_str(), 0755), 0);
  qor::fs_impl fs;
  qor::updater_linux updater(::getpid());
  // Not even the administrator could copy into it: no prompt, no script.
  EXPECT_FALSE(updater.update_with_zip(fs, unpacked, dir.file("gone") + "/app"));
  // The unpacked folder exists and could take a script, so its staying empty shows that the
  // install folder was checked first.
  EXPECT_EQ(entries_in(unpacked), 0u);
}

}  // namespace
