#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bytes.h"
#include "ccmcrypt_handler_impl.h"
#include "cloud/api_paths.h"
#include "cloud/chunked_uploader.h"
#include "cloud/cloud_file.h"
#include "cloud/crypto_attributes.h"
#include "cloud/encrypted_downloader.h"
#include "cloud/session.h"
#include "cloud/session_api_impl.h"
#include "cloud/transfer_progress.h"
#include "cloud/unencrypted_downloader.h"
#include "crypt.h"
#include "crypto_error.h"
#include "curl_http.h"
#include "file_error.h"
#include "file_impl.h"
#include "fs_impl.h"
#include "http_error.h"
#include "platform_paths.h"
#include "testing/filling_file.h"
#include "testing/standin.h"
#include "testing/temp_dir.h"

namespace {

using testing_support::read_file;
using testing_support::write_file;

// 16 bytes less than 20 MiB (20971520 - 16) and itself a multiple of 16. The literal ranges and
// lengths in the tests below follow from it, so they have to change together.
constexpr uint64_t kPiece = 20971504;  // plaintext of one full chunk
constexpr uint64_t kMiB = 1024 * 1024;
constexpr int kApiVersion = 7;
constexpr int kCancelled = 42;

// The generator's sequence is fixed by the C++ standard, so a given size and seed give the same
// content on each run and a failure can be repeated. The cast keeps the low 8 bits of each 32-bit
// number.
std::string random_bytes(uint64_t size, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string out(size, '\0');
  for (auto& c : out) c = static_cast<char>(gen());
  return out;
}

// Every byte but A-Z a-z 0-9 - . _ ~ as %XX.
std::string percent_encoded(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: a byte above 127 would be negative as a plain char, which isalnum()
  // does not accept and which would index outside the hex table. As an example, '+' is 0x2B, so c
  // >> 4 gives 2, c & 15 gives 11, and the result is "%2B".
  for (unsigned char c : text) {
    if (isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// A syntax error leaves the document null, so the one IsObject() test covers both malformed text
// and JSON of another kind. The exception carries the text, which shows in the failure what the
// service really answered.
rapidjson::Document parse(const std::string& text) {
  rapidjson::Document doc;
  doc.Parse(text.c_str());
  if (!doc.IsObject()) throw std::runtime_error("not a JSON object: " + text);
  return doc;
}

// Bare names, without descending into subfolders. directory_iterator throws when the folder does
// not exist, so a caller that cannot be sure of it has to check first.
std::vector<std::string> files_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// The real file system, except that private files created for writing whose name ends with
// `suffix` write to /dev/full, which fails every write with ENOSPC, or with `room` take that many
// bytes first.
class full_disk_fs : public qor::fs_impl {
 public:
  explicit full_disk_fs(std::string suffix, uint64_t room = 0)
      : suffix_(std::move(suffix)), room_(room) {}
  std::unique_ptr<qor::file> create_private_wb(const qor::path& p) override {
    const std::string& text = p.str();
    // The length test comes first because the subtraction is unsigned: for a name shorter than the
    // suffix it would wrap to a huge position and compare() would throw.
    if (text.size() >= suffix_.size() &&
        text.compare(text.size() - suffix_.size(), suffix_.size(), suffix_) == 0) {
      // With no room the file opened is the device itself, so creating it succeeds and the failure
      // comes with the writes. That way the error takes the path of a disk that fills up, not of a
      // file that could not be made.
      if (room_ > 0) return std::make_unique<testing_support::filling_file>(p, room_);
      return std::make_unique<qor::file_impl>(qor::path("/dev/full"), "wb");
    }
    return fs_impl::create_private_wb(p);
  }

 private:
  std::string suffix_;
  uint64_t room_;
};

// One stand-in for the suite; each test logs in its own account. The client's temporary folder
// is a private one, so tests can see that no download's temporary file is left in it.
class TransferStandinTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static testing_support::temp_dir* client_tmp = new testing_support::temp_dir();
    // TMPDIR has to be set before get_temp_path() is asked. The folder is then taken from that
    // function and not from client_tmp, so TearDown() looks exactly where the client resolves its
    // temporary folder to.
    setenv("TMPDIR", client_tmp->path().c_str(), 1);
    client_tmp_ = qor::get_temp_path().str();
    service_ = new testing_support::standin_service();
  }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }

  // The order matters: the account must exist before the login, and the session id is read for the
  // header after it. The request log is emptied last, so a test that counts requests starts from
  // zero whatever ran before it in the suite.
  void SetUp() override {
    user_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : user_) {
      // The user name is the first segment of the cloud paths, so a slash in it, as parameterised
      // test names have, would split it into two folders.
      if (c == '/') c = '_';
    }
    service_->add_account(user_, "pw");
    api_.login(user_, "pw", kApiVersion, false);
    http_.set_injected_headers({{"X-SESSION-ID", session_.get_id()}});
    service_->control("transfers/requests", {{"clear", "1"}});
  }

  void TearDown() override {
    // The service outlives the test. A fault that was queued for more requests than the transfer
    // made would otherwise strike the next test's transfer.
    for (const char* name : {"upload", "download"}) {
      service_->control("transfers/switch", {{"name", name}, {"value", "normal"}});
    }
    for (const std::string& name : files_in(client_tmp_)) {
      // rfind() with position 0 can match only at the start, so it returns 0 just for names that
      // begin with "enc_". Other entries in the folder are not objected to.
      EXPECT_NE(name.rfind("enc_", 0), 0u) << "temporary file left behind: " << name;
    }
  }

  static std::string base() {
    std::string url = service_->base_url();
    // Drops the last character, which has to be the slash that ends the service's URL, because
    // upload_url() and download_url() put in one of their own.
    url.pop_back();
    return url;
  }
  static std::string upload_url() { return base() + "/" + qor::API_UPLOAD; }
  static std::string download_url() { return base() + "/" + qor::API_DOWNLOAD; }

  // Replaces the modes of the next requests, or with `then` queues one after them.
  void switch_upload(const std::string& value, int times, bool then = false) {
    set_mode("upload", value, times, then);
  }
  void switch_download(const std::string& value, int times, bool then = false) {
    set_mode("download", value, times, then);
  }
  void set_mode(const char* name, const std::string& value, int times, bool then) {
    service_->control("transfers/switch", {{"name", name},
                                           {"value", value},
                                           {"times", std::to_string(times)},
                                           {"then", then ? "1" : "0"}});
  }

  std::string cloud_path(const std::string& name) const { return user_ + "/dev_host/x/" + name; }

  // A local file of `content`, ready to upload as `name`.
  qor::cloud_file local_file(const std::string& name, const std::string& content) {
    // attributes stay unset here; the upload fills them in. Code that reads file.attributes, such
    // as remote_file() and one_shot_encryption(), therefore needs an upload() before it.
    const std::string local = dir_.file(name);
    write_file(local, content);
    qor::cloud_file file;
    file.local_path = local;
    file.cloud_path = cloud_path(name);
    file.size = content.size();
    return file;
  }

  void upload(qor::cloud_file& file) {
    uploader_.upload(session_, http_, upload_url(), fs_, file, progress_);
  }

  // The file as the downloader sees it after a listing: attributes without a key.
  qor::cloud_file remote_file(const qor::cloud_file& uploaded, const std::string& target) {
    qor::cloud_file file;
    file.cloud_path = uploaded.cloud_path;
    file.local_path = target;
    // This is the plaintext size. A test that fetches the stored bytes with the plain downloader
    // has to add the 16 bytes that encryption appends.
    file.size = uploaded.size;
    file.attributes = std::make_unique<qor::crypto_attributes>(uploaded.attributes->get_iv(),
                                                               uploaded.attributes->get_adata());
    return file;
  }

  void download(qor::cloud_file& file) {
    encrypted_.download(session_, http_, download_url(), fs_, file, progress_);
  }

  // The stored entry of a cloud path, as the listing reports it.
  rapidjson::Document stored_entry(const std::string& path) {
    rapidjson::Document state = parse(service_->control("files/state", {{"username", user_}}));
    rapidjson::Document entry;
    for (const auto& row : state["files"].GetArray()) {
      // The copy goes into entry's own allocator because state, which owns the parsed values, is
      // destroyed on return. When no row has the path, entry stays null, and that is what the
      // tests check with IsNull() for a file that was not stored.
      if (row[0].GetString() == path) entry.CopyFrom(row[1], entry.GetAllocator());
    }
    return entry;
  }

  // The service answers with the path of the stored blob, not its content, and the test reads that
  // file itself. This works because both run on the same file system.
  std::string stored_bytes(const std::string& path) {
    rapidjson::Document blob =
        parse(service_->control("transfers/blob", {{"username", user_}, {"path", path}}));
    return read_file(blob["path"].GetString());
  }

  // What one uninterrupted encryption of the local file gives.
  std::string one_shot_encryption(const qor::cloud_file& file) {
    const std::string out_path = dir_.file("oneshot.enc");
    {
      // The key, IV and additional data are those of the upload, so the result can be compared
      // with the stored bytes one for one. Both files live in an inner scope so that the output is
      // closed before it is read back. The length comes from file.size, which must match the file
      // on disk.
      auto in = fs_.open_rb(file.local_path);
      auto out = fs_.open_wb(out_path);
      EXPECT_EQ(qor::encrypt(*in, *out, file.size, session_.get_user()->get_key(),
                             file.attributes->get_iv(), file.attributes->get_adata()),
                qor::crypt_ok);
    }
    std::string bytes = read_file(out_path);
    std::filesystem::remove(out_path);
    return bytes;
  }

  rapidjson::Document requests() { return parse(service_->control("transfers/requests")); }

  static testing_support::standin_service* service_;
  static std::string client_tmp_;
  std::string user_;
  testing_support::temp_dir dir_;
  qor::fs_impl fs_;
  // The members are built in the order they are declared, and later ones take references to
  // earlier ones: http_ uses fs_, api_ uses session_ and http_, encrypted_ uses handler_. http_
  // and api_ also ask service_ for its certificate file and URL, so the suite's set-up must have
  // run before a fixture is built.
  qor::curl_http http_{"tavrenholt-test", fs_, service_->ca_file()};
  qor::session session_;
  qor::session_api_impl api_{session_, http_, base()};
  qor::chunked_uploader uploader_{1};
  qor::ccmcrypt_handler_impl handler_;
  qor::encrypted_downloader encrypted_{handler_};
  qor::unencrypted_downloader plain_;
  qor::transfer_progress progress_;
};

testing_support::standin_service* TransferStandinTest::service_ = nullptr;
std::string TransferStandinTest::client_tmp_;

// Permission bits without the file type. A file that cannot be examined gives 0, so a missing
// target fails the comparison with the expected mode.
mode_t file_mode(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

mode_t process_umask() {
  // The mask can be read only by setting a new one, so it is set to 0 and put back at once. With a
  // mask of 022, the tests expect 0666 & ~022, which is 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

TEST_F(TransferStandinTest, FilesOfEverySizeComeBackByteIdentical) {
  // The small sizes lie on and around a 16-byte boundary, and kPiece fills exactly one chunk. 20
  // MiB + 1 is kPiece + 17, just into a second chunk, and 45 MiB is two full pieces and 5242912
  // bytes more.
  const uint64_t sizes[] = {0, 1, 15, 16, 17, kPiece, 20 * kMiB + 1, 45 * kMiB};
  uint32_t seed = 1;
  for (uint64_t size : sizes) {
    SCOPED_TRACE("size " + std::to_string(size));
    const std::string name = "f" + std::to_string(size) + ".bin";
    const std::string content = random_bytes(size, seed++);
    qor::cloud_file file = local_file(name, content);
    ASSERT_NO_THROW(upload(file));
    ASSERT_TRUE(file.attributes);
    EXPECT_EQ(file.attributes->get_iv().size(), 12u);

    // The service decrypted it with the account's key and lists the plaintext.
    rapidjson::Document entry = stored_entry(file.cloud_path.str());
    ASSERT_TRUE(entry.IsObject());
    EXPECT_EQ(entry["size"].GetUint64(), size);
    // Encryption keeps the length and adds 16 bytes, so even the empty file is stored as 16 bytes.
    EXPECT_EQ(entry["stored_size"].GetUint64(), size + 16);
    EXPECT_EQ(stored_bytes(file.cloud_path.str()), one_shot_encryption(file));

    const std::string target = dir_.file("restored/" + name);
    qor::cloud_file remote = remote_file(file, target);
    ASSERT_NO_THROW(download(remote));
    EXPECT_TRUE(read_file(target) == content);
  }
}

TEST_F(TransferStandinTest, ChunksCarryRangesQueryAndOneSessionId) {
  qor::cloud_file file = local_file("two chunks+.bin", random_bytes(kPiece + 1, 7));
  std::vector<std::pair<int64_t, int64_t>> seen;
  auto sub = progress_.get_observable().subscribe(
      [&seen](const std::pair<int64_t, int64_t>& p) { seen.push_back(p); });
  upload(file);
  sub.unsubscribe();

  rapidjson::Document log = requests();
  const auto& uploads = log["uploads"];
  ASSERT_EQ(uploads.Size(), 2u);
  // The plaintext is 20971505 bytes and 20971521 are stored. The first chunk carries 20971504 of
  // them, offsets 0 to 20971503. The second starts at 20971504 and holds the last plaintext byte
  // and the 16 appended ones, 17 in all.
  EXPECT_STREQ(uploads[0]["content_range"].GetString(), "bytes 0-20971503/20971521");
  EXPECT_STREQ(uploads[1]["content_range"].GetString(), "bytes 20971504-20971520/20971521");
  EXPECT_EQ(uploads[0]["length"].GetUint64(), kPiece);
  EXPECT_EQ(uploads[1]["length"].GetUint64(), 17u);
  EXPECT_STREQ(uploads[0]["session_id"].GetString(), uploads[1]["session_id"].GetString());
  EXPECT_EQ(std::string(uploads[0]["session_id"].GetString()).size(), 36u);
  EXPECT_NE(uploads[0]["session_id"].GetString(), session_.get_id());

  const std::string query = uploads[0]["query"].GetString();
  // The whole string is compared, so the order of the parameters counts too. The IV is base64 and
  // can contain '+', '/' and '=', hence the encoding. The additional data is expected as it
  // stands, which means it must not contain characters that need escaping.
  EXPECT_EQ(query, "iv=" + percent_encoded(file.attributes->get_iv().base_64()) + "&adata=" +
                       file.attributes->get_adata() + "&filename=two%20chunks%2B.bin&dir=" + user_ +
                       "%2Fdev_host%2Fx&flags=0&overwrite=1");
  EXPECT_EQ(uploads[1]["query"].GetString(), query);

  // An empty Expect removes the header, so no chunk waits for "100 Continue".
  for (const auto& name : uploads[0]["headers"].GetArray()) {
    EXPECT_STRCASENE(name.GetString(), "Expect");
  }
  ASSERT_FALSE(seen.empty());
  // The total in an upload's progress is the plaintext size, while the count of bytes sent may run
  // past it because the appended 16 bytes travel as well. That is why the next check asks for at
  // least the size and not for equality.
  EXPECT_EQ(seen.back().second, static_cast<int64_t>(kPiece + 1));
  EXPECT_GE(seen.back().first, static_cast<int64_t>(kPiece + 1));
}

// A service that lost part of the upload, or answers with a range it cannot hold: what is stored
// in the end must still be exactly one uninterrupted encryption of the file.
TEST_F(TransferStandinTest, ResumesAndRestartsStoreTheOneShotEncryption) {
  struct scenario {
    std::string mode;
    int times;
    uint64_t size;
  };
  // The first chunk ends after 20971504 bytes, so these two values, 20971503 and 20971505, are the
  // nearest wrong answers on either side of it.
  const std::string one_short = std::to_string(kPiece - 1);
  const std::string one_over = std::to_string(kPiece + 1);
  const scenario scenarios[] = {
      {"hold:1000", 1, kPiece + 5000},          // resume inside the first chunk
      {"hold:" + one_short, 1, kPiece + 5000},  // lost the last byte of the first chunk
      {"restart", 1, kPiece + 5000},            // the service dropped everything
      {"claim:99999999", 1, kPiece + 5000},     // claims bytes that were never sent
      {"claim:" + one_over, 1, kPiece + 5000},  // claims one byte more than was sent
      {"garbage", 1, kPiece + 5000},            // a range that does not parse
      {"nonjson", 1, kPiece + 5000},            // a non-JSON 200 before the end
      {"hold:1000", 3, 3000},                   // resumes of a one-chunk file
  };
  uint32_t seed = 100;
  for (const scenario& s : scenarios) {
    SCOPED_TRACE(s.mode + " x" + std::to_string(s.times));
    qor::cloud_file file =
        local_file(std::string("r") + std::to_string(seed) + ".bin", random_bytes(s.size, seed));
    ++seed;
    switch_upload(s.mode, s.times);
    ASSERT_NO_THROW(upload(file));
    EXPECT_EQ(stored_bytes(file.cloud_path.str()), one_shot_encryption(file));
  }

  // A resume that lands inside the second chunk, at an offset that is no multiple of 16.
  qor::cloud_file file = local_file("second.bin", random_bytes(2 * kPiece + 77, 9));
  // One "normal" answer is used up by the first chunk, so the queued "hold" meets the second. It
  // keeps 20983849 bytes, 12345 into that chunk, and 20983849 modulo 16 is 9: the resume has to
  // start within a 16-byte block.
  switch_upload("normal", 1);
  switch_upload("hold:" + std::to_string(kPiece + 12345), 1, true);
  ASSERT_NO_THROW(upload(file));
  EXPECT_EQ(stored_bytes(file.cloud_path.str()), one_shot_encryption(file));
}

TEST_F(TransferStandinTest, FailedUploadsThrowAndAreNotStored) {
  struct scenario {
    const char* mode;
    int times;
    const char* message;
  };
  // Two of these modes are survived in the test above. There "nonjson" came before the end of a
  // two-chunk file, here the file is a single chunk and the answer is the final one. One "restart"
  // is recovered from, ten in a row are not.
  const scenario scenarios[] = {
      {"code:500", 1, "Upload failed {\"code\": 500}"},
      {"nonjson", 1, "Upload failed"},
      {"restart", 10, "Upload failed"},
  };
  for (const scenario& s : scenarios) {
    SCOPED_TRACE(s.mode);
    qor::cloud_file file = local_file("fail.bin", random_bytes(100, 3));
    switch_upload(s.mode, s.times);
    try {
      upload(file);
      ADD_FAILURE() << "no exception";
    } catch (const std::logic_error& e) {
      EXPECT_NE(std::string(e.what()).find(s.message), std::string::npos) << e.what();
    }
    switch_upload("normal", 1);
    EXPECT_TRUE(stored_entry(file.cloud_path.str()).IsNull());
  }

  // Without an interceptor a 500 is a failed attempt; the third one gives up with code 7.
  qor::cloud_file file = local_file("status.bin", random_bytes(100, 4));
  // Three queued answers, one for each attempt. With fewer, a later attempt would meet a normal
  // service and the upload could succeed.
  switch_upload("status:500", 3);
  try {
    upload(file);
    ADD_FAILURE() << "no exception";
  } catch (const qor::http_error& e) {
    EXPECT_EQ(e.get_code(), 7);
  }
  EXPECT_TRUE(stored_entry(file.cloud_path.str()).IsNull());
}

// The session header was set in SetUp() and stays as it was, so the requests still belong to the
// logged-in account and just the encryption differs.
TEST_F(TransferStandinTest, UploadUnderAnotherKeyIsRejectedByTheService) {
  // The session holds a key that is not the account's: the service's tag check fails.
  session_.create_user(user_, user_, "pw", qor::bytes("AAAAAAAAAAAAAAAAAAAAAA=="));
  qor::cloud_file file = local_file("wrongkey.bin", random_bytes(5000, 6));
  EXPECT_THROW(upload(file), std::logic_error);
  EXPECT_TRUE(stored_entry(file.cloud_path.str()).IsNull());
}

TEST_F(TransferStandinTest, FileThatChangedSinceItWasQueuedIsSentAsItIsWhenOpened) {
  // The queued size no longer matches the file: it shrank or grew after it was queued.
  const std::pair<uint64_t, uint64_t> cases[] = {
      {kPiece + 100, kPiece + 50}, {kPiece + 100, kPiece + 200}, {100, 50}, {100, 101}};
  for (const auto& [declared, actual] : cases) {
    SCOPED_TRACE(std::to_string(declared) + " declared, " + std::to_string(actual) + " on disk");
    const std::string content = random_bytes(actual, 8);
    qor::cloud_file file = local_file("changed.bin", content);
    file.size = declared;
    upload(file);
    const rapidjson::Document entry = stored_entry(file.cloud_path.str());
    ASSERT_TRUE(entry.IsObject());
    EXPECT_EQ(entry["size"].GetUint64(), actual);
    // Only the length is compared, because one_shot_encryption() goes by file.size, which this
    // test sets to a wrong value. The cases share one cloud path, so each upload replaces the
    // entry of the one before.
    EXPECT_EQ(stored_bytes(file.cloud_path.str()).size(), actual + 16);
  }
}

TEST_F(TransferStandinTest, CutDownloadResumesWithRangeAndVerifies) {
  const std::string content = random_bytes(100, 11);
  qor::cloud_file file = local_file("cut.bin", content);
  upload(file);
  service_->control("transfers/requests", {{"clear", "1"}});

  const std::string target = dir_.file("out/cut.bin");
  qor::cloud_file remote = remote_file(file, target);
  std::vector<std::pair<int64_t, int64_t>> seen;
  auto sub = progress_.get_observable().subscribe(
      [&seen](const std::pair<int64_t, int64_t>& p) { seen.push_back(p); });
  switch_download("cut:60", 1);
  download(remote);
  sub.unsubscribe();
  EXPECT_TRUE(read_file(target) == content);
  // Private while partial, an ordinary file of the user's once restored.
  EXPECT_EQ(file_mode(target), 0666 & ~process_umask());

  rapidjson::Document log = requests();
  const auto& downloads = log["downloads"];
  // 116 bytes are stored for the 100 of content. The first answer stops after 60, so the second
  // request asks for offsets 60 to 115. The first request is a POST without a range and the resume
  // is a GET, unlike the plain downloader, which sends POST with a range each time.
  ASSERT_EQ(downloads.Size(), 2u);
  EXPECT_STREQ(downloads[0]["method"].GetString(), "POST");
  EXPECT_TRUE(downloads[0]["range"].IsNull());
  EXPECT_STREQ(downloads[1]["method"].GetString(), "GET");
  EXPECT_STREQ(downloads[1]["range"].GetString(), "60-115");
  EXPECT_EQ(downloads[1]["file"].GetString(), file.cloud_path.str());
  ASSERT_FALSE(seen.empty());
  // A download's progress counts stored bytes, so it ends at 116 although the file's size is given
  // as 100.
  EXPECT_EQ(seen.back(), std::make_pair(int64_t{116}, int64_t{116}));
}

TEST_F(TransferStandinTest, PlainDownloadSendsRangeAndResumes) {
  const std::string content = random_bytes(100, 12);
  const std::string path = cloud_path("plain.txt");
  service_->control(
      "files/put",
      {{"username", user_},
       {"path", path},
       {"content",
        qor::bytes(reinterpret_cast<const uint8_t*>(content.data()), content.size()).base_64()},
       {"flags", "1"}});
  // No content is given, which makes the stored file empty.
  service_->control("files/put",
                    {{"username", user_}, {"path", cloud_path("empty.txt")}, {"flags", "1"}});
  service_->control("transfers/requests", {{"clear", "1"}});

  qor::cloud_file file;
  file.cloud_path = path;
  file.local_path = dir_.file("plain/plain.txt");
  file.size = 100;
  file.flags = qor::cloud_file::kUnencrypted;
  switch_download("cut:60", 1);
  plain_.download(session_, http_, download_url(), fs_, file, progress_);
  EXPECT_TRUE(read_file(file.local_path.str()) == content);
  EXPECT_EQ(file_mode(file.local_path.str()), 0666 & ~process_umask());

  qor::cloud_file empty;
  empty.cloud_path = cloud_path("empty.txt");
  empty.local_path = dir_.file("plain/empty.txt");
  empty.flags = qor::cloud_file::kUnencrypted;
  plain_.download(session_, http_, download_url(), fs_, empty, progress_);
  EXPECT_EQ(read_file(empty.local_path.str()), "");

  rapidjson::Document log = requests();
  const auto& downloads = log["downloads"];
  ASSERT_EQ(downloads.Size(), 3u);
  for (const auto& d : downloads.GetArray()) EXPECT_STREQ(d["method"].GetString(), "POST");
  EXPECT_STREQ(downloads[0]["range"].GetString(), "0-99");
  EXPECT_STREQ(downloads[1]["range"].GetString(), "60-99");
  // The end of a range is the size minus one. For the empty file, 0 - 1 in unsigned 64-bit
  // arithmetic wraps to 2^64 - 1, which is the number expected here.
  EXPECT_STREQ(downloads[2]["range"].GetString(), "0-18446744073709551615");
  // Nothing but the two targets is left in their folder.
  EXPECT_EQ(files_in(dir_.file("plain")).size(), 2u);

  // Larger than the writing thread's ring, and cut inside its second slot.
  const std::string large = random_bytes(9 * kMiB + 3, 16);
  service_->control(
      "files/put",
      {{"username", user_},
       {"path", cloud_path("large.bin")},
       {"content",
        qor::bytes(reinterpret_cast<const uint8_t*>(large.data()), large.size()).base_64()},
       {"flags", "1"}});
  // The same cloud_file is used again and keeps its kUnencrypted flag; just the paths and the size
  // change.
  file.cloud_path = cloud_path("large.bin");
  file.local_path = dir_.file("plain/large.bin");
  file.size = large.size();
  switch_download("cut:" + std::to_string(6 * kMiB + 5), 1);
  plain_.download(session_, http_, download_url(), fs_, file, progress_);
  EXPECT_TRUE(read_file(file.local_path.str()) == large);
  EXPECT_EQ(files_in(dir_.file("plain")).size(), 3u);
}

TEST_F(TransferStandinTest, CorruptOrRefusedDownloadsWriteNoTarget) {
  qor::cloud_file file = local_file("bad.bin", random_bytes(5000, 13));
  upload(file);
  const std::string folder = dir_.file("bad");

  // A flipped stored byte fails the tag check.
  service_->control("transfers/corrupt",
                    {{"username", user_}, {"path", file.cloud_path.str()}, {"offset", "4000"}});
  qor::cloud_file remote = remote_file(file, folder + "/bad.bin");
  try {
    download(remote);
    ADD_FAILURE() << "no exception";
  } catch (const qor::crypto_error& e) {
    EXPECT_NE(std::string(e.what()).find("Verify tag failed (6)"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(std::filesystem::exists(folder + "/bad.bin"));

  // An error status is never taken for content: neither form writes a target.
  switch_download("status:500", 2);
  EXPECT_THROW(download(remote), qor::http_error);
  qor::cloud_file plain;
  plain.cloud_path = file.cloud_path;
  plain.local_path = folder + "/plain.bin";
  plain.size = 15;
  EXPECT_THROW(plain_.download(session_, http_, download_url(), fs_, plain, progress_),
               qor::http_error);
  EXPECT_FALSE(std::filesystem::exists(folder + "/plain.bin"));

  // A server that ignores Range on a resume would make the file grow wrong.
  switch_download("cut:10", 1);
  switch_download("full", 1, true);
  EXPECT_THROW(plain_.download(session_, http_, download_url(), fs_, plain, progress_),
               qor::http_error);
  EXPECT_FALSE(std::filesystem::exists(folder + "/plain.bin"));

  // A target outside the folder its path names is refused before anything is made.
  for (const char* bad : {"/../escape.bin", "/./x.bin", "//x.bin", "/sub/../../x.bin"}) {
    // The rule is about the path's segments, not just where it ends up: "/../escape.bin" and
    // "/sub/../../x.bin" lead out of the folder, but "/./x.bin" and "//x.bin" would stay inside
    // and are refused as well.
    qor::cloud_file outside = remote_file(file, folder + bad);
    EXPECT_THROW(download(outside), qor::file_error) << bad;
    outside.flags = qor::cloud_file::kUnencrypted;
    EXPECT_THROW(plain_.download(session_, http_, download_url(), fs_, outside, progress_),
                 qor::file_error)
        << bad;
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.file("escape.bin")));
  // The refused downloads may never have made the folder, and files_in() throws for one that is
  // missing.
  if (std::filesystem::exists(folder)) {
    EXPECT_TRUE(files_in(folder).empty());
  }
}

TEST_F(TransferStandinTest, FullDiskSurfacesAsDiskFullErrorAndWritesNoTarget) {
  qor::cloud_file file = local_file("full.bin", random_bytes(200000, 15));
  upload(file);
  const std::string target = dir_.file("full/full.bin");
  // The plaintext is written beside the target as it arrives: full from the first byte, and
  // full partway through.
  for (uint64_t room : {uint64_t{0}, uint64_t{100000}}) {
    SCOPED_TRACE(room);
    full_disk_fs full(".part", room);
    qor::cloud_file remote = remote_file(file, target);
    try {
      encrypted_.download(session_, http_, download_url(), full, remote, progress_);
      ADD_FAILURE() << "no exception";
    } catch (const qor::disk_full_error& e) {
      EXPECT_NE(std::string(e.what()).find("Failed because of no space"), std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(target));
  }
  // The stored bytes as they are; the large file is written from a thread of its own.
  qor::cloud_file large = local_file("full-large.bin", random_bytes(9 * kMiB, 17));
  upload(large);
  for (const qor::cloud_file* source : {&file, &large}) {
    // No room at all, then half the file: 100000 bytes for the small one and 4718592 for the large
    // one, so the disk also fills up after some writes have succeeded.
    for (uint64_t room : {uint64_t{0}, source->size / 2}) {
      SCOPED_TRACE(source->size);
      SCOPED_TRACE(room);
      full_disk_fs full(".part", room);
      qor::cloud_file plain = remote_file(*source, target);
      plain.size += 16;
      EXPECT_THROW(plain_.download(session_, http_, download_url(), full, plain, progress_),
                   qor::disk_full_error);
      EXPECT_FALSE(std::filesystem::exists(target));
    }
  }
  EXPECT_TRUE(files_in(dir_.file("full")).empty());
}

TEST_F(TransferStandinTest, CancelThrowsCodeFortyTwoAndLeavesNothingBehind) {
  qor::cloud_file file = local_file("cancel.bin", random_bytes(kPiece + 100, 14));
  std::atomic<bool> flag{false};
  // The flag has to be registered before the transfer starts and on the thread that runs it. The
  // observer below sets it from a progress report, and the transfer then ends with the cancel
  // code.
  http_.register_flag_for_current_thread(flag);
  // Cancelled from inside the transfer, once a few bytes have gone.
  auto sub = progress_.get_observable().subscribe([&flag](const std::pair<int64_t, int64_t>& p) {
    if (p.first > 1000) flag = true;
  });
  try {
    upload(file);
    ADD_FAILURE() << "no exception";
  } catch (const qor::http_error& e) {
    EXPECT_EQ(e.get_code(), kCancelled);
  }
  // The attributes are there although the upload was cancelled, so they are set before the
  // transfer is complete and do not show that a file was stored.
  ASSERT_TRUE(file.attributes);
  EXPECT_EQ(file.attributes->get_iv().size(), 12u);
  EXPECT_TRUE(stored_entry(file.cloud_path.str()).IsNull());

  // Both steps are needed before the upload is repeated: a flag still set would cancel it, and the
  // old observer would set it again after 1000 bytes.
  flag = false;
  sub.unsubscribe();
  upload(file);
  const std::string target = dir_.file("cancelled/cancel.bin");
  std::filesystem::create_directories(dir_.file("cancelled"));
  // Gives the target earlier content, so the loop below can tell a download that left it alone
  // from one that truncated or replaced it before it was complete.
  write_file(target, "keep");
  for (bool plain : {false, true}) {
    SCOPED_TRACE(plain ? "plain" : "encrypted");
    flag = false;
    auto cancel =
        progress_.get_observable().subscribe([&flag](const std::pair<int64_t, int64_t>& p) {
          if (p.first > 1000) flag = true;
        });
    qor::cloud_file remote = remote_file(file, target);
    try {
      if (plain) {
        remote.size += 16;  // the stored bytes, fetched as they are
        plain_.download(session_, http_, download_url(), fs_, remote, progress_);
      } else {
        download(remote);
      }
      ADD_FAILURE() << "no exception";
    } catch (const qor::http_error& e) {
      EXPECT_EQ(e.get_code(), kCancelled);
    }
    cancel.unsubscribe();
    // The existing target is untouched and no partial file is left beside it.
    EXPECT_EQ(read_file(target), "keep");
    EXPECT_EQ(files_in(dir_.file("cancelled")).size(), 1u);
  }
  // http_ is a member of the fixture and outlives the local flag, so it must let go of the flag
  // before this function returns.
  http_.unregister_flag(flag);
}

}  // namespace
