#include "cloud/threaded_uploader.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bytes.h"
#include "ccm.h"
#include "ccmcrypt_handler_impl.h"
#include "cloud/api_paths.h"
#include "cloud/cloud_file.h"
#include "cloud/crypto_attributes.h"
#include "cloud/encrypted_data_channel.h"
#include "cloud/encrypted_downloader.h"
#include "cloud/session.h"
#include "cloud/session_api_impl.h"
#include "cloud/transfer_progress.h"
#include "crypt.h"
#include "curl_http.h"
#include "file_error.h"
#include "file_impl.h"
#include "fs_impl.h"
#include "http.h"
#include "http_error.h"
#include "platform_paths.h"
#include "testing/no_network_http.h"
#include "testing/standin.h"
#include "testing/temp_dir.h"

namespace {

using testing_support::read_file;
using testing_support::write_file;

// The ciphertext is as long as the plaintext, with a 16-byte tag after the last byte. A file of 2
// * kPiece + 100 bytes is therefore 41943008 + 100 + 16 = 41943124 bytes on the wire, the total
// that the ranges below carry.
constexpr uint64_t kPiece = 20971504;  // plaintext of one full chunk
constexpr uint64_t kMiB = 1024 * 1024;
// Handed to the uploader as a transport error code. Unlike codes 7 and 28 in the failure
// scenarios, it must end the upload without another attempt.
constexpr int kCancelled = 42;
// Only a bound for waits that a fault would otherwise turn into a hang.
constexpr auto kPatience = std::chrono::seconds(30);

std::string random_bytes(uint64_t size, uint32_t seed) {
  // The generator's sequence is fixed by the standard, so the same size and seed give the same
  // content in each run. Only the low 8 bits of each output are kept.
  std::mt19937 gen(seed);
  std::string out(size, '\0');
  for (auto& c : out) c = static_cast<char>(gen());
  return out;
}

std::string text_of(const qor::bytes& b) {
  // Uses data_size() because the buffer handed to pop is created for a full chunk, while the chunk
  // in it may be much shorter.
  return std::string(reinterpret_cast<const char*>(b.get()), b.data_size());
}

bool push_text(qor::encrypted_data_channel& channel, const std::string& text, uint64_t epoch) {
  return channel.push(reinterpret_cast<const uint8_t*>(text.data()), text.size(), epoch);
}

// A push that should not wait: a hang would only hide the fault, so the channel is closed after
// kPatience and the test fails.
bool push_without_waiting(qor::encrypted_data_channel& channel, const std::string& text,
                          uint64_t epoch) {
  // The push runs on its own thread so that this one can time it. The lambda holds references to
  // the arguments, which stay valid because get() below is reached on both paths.
  auto pushed = std::async(std::launch::async, [&] { return push_text(channel, text, epoch); });
  if (pushed.wait_for(kPatience) != std::future_status::ready) {
    ADD_FAILURE() << "push of \"" << text << "\" waited for a free slot";
    // Closing makes a waiting push return false. Without it, get() would block forever, and the
    // false result also fails the caller's own assertion.
    channel.close();
  }
  return pushed.get();
}

// Pops one chunk as text, or "<none>" when pop returns false.
std::string pop_text(qor::encrypted_data_channel& channel) {
  qor::bytes out(qor::CCM_CHUNK_SIZE);
  return channel.pop(out) ? text_of(out) : "<none>";
}

// ---------------------------------------------------------------------------------------------
// The channel on its own.

TEST(EncryptedDataChannelTest, ChunksLeaveInOrderAndAThirdPushWaitsForAPop) {
  // A push counts only after it has returned, so the counter shows how many chunks were accepted,
  // not how many were tried.
  qor::encrypted_data_channel channel;
  std::atomic<int> pushed{0};
  std::thread producer([&] {
    for (const char* text : {"one", "two", "three", "four"}) {
      ASSERT_TRUE(push_text(channel, text, 0));
      ++pushed;
    }
  });
  // Polls with a deadline so that a push which never returns fails the assertion after kPatience
  // instead of spinning forever.
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (pushed < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(pushed, 2);
  // Both slots are full: the third chunk must not overwrite one that was not popped.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Still 2 after the pause, so the third push is waiting. The pops that follow free the slots it
  // and the fourth need, and a pop that gets there first waits for its chunk.
  EXPECT_EQ(pushed, 2);
  EXPECT_EQ(pop_text(channel), "one");
  EXPECT_EQ(pop_text(channel), "two");
  EXPECT_EQ(pop_text(channel), "three");
  EXPECT_EQ(pop_text(channel), "four");
  producer.join();
}

// Closing refuses new chunks but keeps those already queued: pop hands them out first and returns
// false only when the slots are empty. Threads already waiting in pop or push are woken with
// false.
TEST(EncryptedDataChannelTest, CloseDrainsQueuedChunksAndWakesBothSides) {
  {
    qor::encrypted_data_channel channel;
    ASSERT_TRUE(push_text(channel, "queued", 0));
    channel.close();
    EXPECT_FALSE(push_text(channel, "late", 0));
    EXPECT_EQ(pop_text(channel), "queued");
    EXPECT_EQ(pop_text(channel), "<none>");
  }
  {
    // A pop waiting on an empty channel.
    qor::encrypted_data_channel channel;
    auto waiting = std::async(std::launch::async, [&] { return pop_text(channel); });
    // Gives the other thread time to block in pop. If it is slower than that, the test still
    // holds, because a pop on a closed, empty channel also returns false.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    channel.close();
    ASSERT_EQ(waiting.wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(waiting.get(), "<none>");
  }
  {
    // A push waiting on full slots.
    qor::encrypted_data_channel channel;
    ASSERT_TRUE(push_text(channel, "a", 0));
    ASSERT_TRUE(push_text(channel, "b", 0));
    auto waiting = std::async(std::launch::async, [&] { return push_text(channel, "c", 0); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    channel.close();
    ASSERT_EQ(waiting.wait_for(kPatience), std::future_status::ready);
    EXPECT_FALSE(waiting.get());
  }
}

// A channel starts at epoch 0 and a seek request moves it to the next one. Each chunk carries the
// epoch it was encrypted under, which is how chunks of the old position are told from those of the
// new.
TEST(EncryptedDataChannelTest, ASeekDropsEveryChunkOfTheOldEpoch) {
  qor::encrypted_data_channel channel;
  uint64_t offset = 0;
  uint64_t epoch = 0;
  EXPECT_FALSE(channel.take_seek(&offset, &epoch));
  ASSERT_TRUE(push_text(channel, "old 1", 0));
  ASSERT_TRUE(push_text(channel, "old 2", 0));
  // The encryption thread is blocked on the full slots with a third chunk of the old position.
  auto blocked = std::async(std::launch::async, [&] { return push_text(channel, "old 3", 0); });
  // If the push has not blocked yet when the seek arrives, the result is the same: its epoch is
  // then already old, and it is dropped with true.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));

  channel.request_seek(1000);
  ASSERT_EQ(blocked.wait_for(kPatience), std::future_status::ready);
  EXPECT_TRUE(blocked.get()) << "a stale chunk is dropped, not a reason to stop";
  // Pushed after the request but encrypted before the thread took it.
  EXPECT_TRUE(push_text(channel, "old 4", 0));

  ASSERT_TRUE(channel.take_seek(&offset, &epoch));
  EXPECT_EQ(offset, 1000u);
  EXPECT_EQ(epoch, 1u);
  // A request is handed out once. A second take without a new request returns false, so the
  // encryption thread does not rewind twice.
  EXPECT_FALSE(channel.take_seek(&offset, &epoch));
  // Two pushes that do not wait prove that both slots are free: "old 1" and "old 2" were removed
  // by the seek, and neither "old 3" nor "old 4" took a slot.
  ASSERT_TRUE(push_without_waiting(channel, "new 1", epoch));
  ASSERT_TRUE(push_without_waiting(channel, "new 2", epoch));
  EXPECT_EQ(pop_text(channel), "new 1");
  EXPECT_EQ(pop_text(channel), "new 2");
}

// finish() marks the end of the stream for an epoch and then waits, because the service may still
// ask for earlier bytes. It returns true when a seek asks for more work and false when the channel
// is closed.
TEST(EncryptedDataChannelTest, FinishedStreamEndsPopsUntilASeekReopensIt) {
  qor::encrypted_data_channel channel;
  ASSERT_TRUE(push_text(channel, "last", 0));
  // Runs on another thread because finish does not return until the seek below. The second pop
  // gets no chunk since the stream has ended, although the channel is still open.
  auto finished = std::async(std::launch::async, [&] { return channel.finish(0); });
  EXPECT_EQ(pop_text(channel), "last");
  EXPECT_EQ(pop_text(channel), "<none>");

  // The service lost the last chunk: the encryption thread is woken to send it again.
  channel.request_seek(7);
  ASSERT_EQ(finished.wait_for(kPatience), std::future_status::ready);
  EXPECT_TRUE(finished.get());
  uint64_t offset = 0;
  uint64_t epoch = 0;
  ASSERT_TRUE(channel.take_seek(&offset, &epoch));
  ASSERT_TRUE(push_text(channel, "again", epoch));
  EXPECT_EQ(pop_text(channel), "again");

  // Uses the epoch from take_seek, since the stream that ends here is the one that began after the
  // seek.
  auto closing = std::async(std::launch::async, [&] { return channel.finish(epoch); });
  EXPECT_EQ(pop_text(channel), "<none>");
  channel.close();
  ASSERT_EQ(closing.wait_for(kPatience), std::future_status::ready);
  EXPECT_FALSE(closing.get());
}

// Differs from close in that the queued chunk is discarded, so nothing more is sent after an
// error. The second fail must not replace the first, which is checked through the type that
// error() rethrows.
TEST(EncryptedDataChannelTest, FailureEndsPopsAtOnceAndKeepsTheFirstError) {
  qor::encrypted_data_channel channel;
  ASSERT_TRUE(push_text(channel, "queued", 0));
  channel.fail(std::make_exception_ptr(qor::file_error("x: File changed while uploading")));
  channel.fail(std::make_exception_ptr(std::runtime_error("second")));
  EXPECT_EQ(pop_text(channel), "<none>");
  EXPECT_FALSE(push_text(channel, "late", 0));
  ASSERT_TRUE(channel.error());
  EXPECT_THROW(std::rethrow_exception(channel.error()), qor::file_error);
}

// ---------------------------------------------------------------------------------------------
// The uploader against a scripted client.

// What the encryption thread's file has done: bytes read, and whether it is still open.
struct file_probe {
  // Guards `read` and `open`, which the encryption thread changes while the test waits on them.
  // `truncate_after` is read in fread without the lock, so set it only while no upload is running.
  std::mutex mutex;
  std::condition_variable changed;
  uint64_t read = 0;
  bool open = false;
  uint64_t truncate_after = UINT64_MAX;  // reads past this many bytes see the end of the file

  // Waits until `done` holds; false after kPatience.
  bool wait(const std::function<bool()>& done) {
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate is called with the mutex held, so it may read the fields directly but must not
    // lock the mutex itself.
    return changed.wait_for(lock, kPatience, done);
  }
};

class probed_file : public qor::file_impl {
 public:
  // The base class opens the file before this body runs. If that throws, neither this body nor the
  // destructor runs, and `open` keeps its earlier value.
  probed_file(const qor::path& p, file_probe& probe) : file_impl(p, "rb"), probe_(probe) {
    std::lock_guard<std::mutex> lock(probe_.mutex);
    probe_.open = true;
  }
  ~probed_file() override {
    std::lock_guard<std::mutex> lock(probe_.mutex);
    probe_.open = false;
    probe_.changed.notify_all();
  }
  using file_impl::fread;
  // Shortens a read that would pass `truncate_after`, then adds what was really read to the probe.
  // With a limit of kPiece + 10, a read at offset kPiece gets at most 10 bytes and the next one
  // gets 0, as if the file ended there. Its size on disk does not change. Bytes read again after a
  // seek are counted again.
  size_t fread(void* data, size_t size, size_t count) override {
    const int64_t at = ftell();
    size_t limit = count;
    if (at >= 0 && size == 1 && probe_.truncate_after != UINT64_MAX) {
      const uint64_t pos = static_cast<uint64_t>(at);
      limit = pos >= probe_.truncate_after
                  ? 0
                  : static_cast<size_t>(std::min<uint64_t>(count, probe_.truncate_after - pos));
    }
    const size_t n = file_impl::fread(data, size, limit);
    std::lock_guard<std::mutex> lock(probe_.mutex);
    probe_.read += n * size;
    probe_.changed.notify_all();
    return n;
  }

 private:
  file_probe& probe_;
};

class probed_fs : public qor::fs_impl {
 public:
  explicit probed_fs(file_probe& probe) : probe_(probe) {}
  // Ignores the first path and opens the second as it stands. Files opened by this call are the
  // ones that report to the probe.
  std::unique_ptr<qor::file> open_rb_below(const qor::path&, const qor::path& p) override {
    return std::make_unique<probed_file>(p, probe_);
  }

 private:
  file_probe& probe_;
};

// Answers chunk posts from a script. A step may first run `before` (on the sending thread) and
// may end in a transport error code instead of a reply.
class scripted_http : public testing_support::no_network_http {
 public:
  struct step {
    // With a non-zero `error` the step throws and `status` and `body` are not used.
    long status;
    std::string body;
    int error = 0;
    std::function<void()> before = nullptr;
  };
  struct chunk {
    qor::http_fields headers;
    std::string body;
  };

  std::deque<step> script;
  std::vector<chunk> chunks;

  std::unique_ptr<qor::http_response> post_data(const std::string&, qor::bytes& body,
                                                const qor::http_fields& headers,
                                                const qor::http_progress&,
                                                const qor::http_write_callback&, bool) override {
    // Recorded before the outcome is decided, so attempts that end in an error are in `chunks`
    // too, and its size is the number of posts made.
    chunks.push_back(
        {headers, std::string(reinterpret_cast<const char*>(body.get()), body.size())});
    if (script.empty()) return follow(headers);
    // Copied because pop_front destroys the element, and the step is still needed afterwards.
    const step next = script.front();
    script.pop_front();
    if (next.before) next.before();
    if (next.error != 0) throw qor::http_error("transport", next.error);
    auto reply = std::make_unique<qor::http_response>();
    reply->code = next.status;
    reply->body = next.body;
    return reply;
  }

  // Past the script, a service that holds every chunk it was sent.
  static std::unique_ptr<qor::http_response> follow(const qor::http_fields& headers) {
    uint64_t first = 0;
    uint64_t last = 0;
    uint64_t total = 0;
    const std::string range = header_of(headers, "Content-Range");
    // Content-Range holds the first and last byte, both inclusive, and the total. The chunk is the
    // final one when last + 1 equals the total: 41943123 of 41943124 gives 200 with JSON, while
    // 20971503 gives 201 and the range "0-20971503/41943124".
    if (std::sscanf(range.c_str(), "bytes %lu-%lu/%lu", &first, &last, &total) != 3) {
      throw std::runtime_error("bad Content-Range " + range);
    }
    auto reply = std::make_unique<qor::http_response>();
    reply->code = last + 1 == total ? 200 : 201;
    reply->body = reply->code == 200 ? "{\"code\":200}"
                                     : "0-" + std::to_string(last) + "/" + std::to_string(total);
    return reply;
  }

  static std::string header_of(const qor::http_fields& headers, const std::string& name) {
    for (const auto& [k, v] : headers) {
      if (k == name) return v;
    }
    // Not an empty string, so a test can tell a header that is absent from one that is present
    // with an empty value.
    return "<missing>";
  }

  // What a service that keeps each chunk at its Content-Range start would hold in the end.
  std::string assembled() const {
    std::string held;
    for (const chunk& c : chunks) {
      // Skips the six characters of "bytes "; stoull then stops at the dash.
      const uint64_t first = std::stoull(header_of(c.headers, "Content-Range").substr(6));
      if (first > held.size()) throw std::runtime_error("a chunk past the bytes held");
      // Cuts off whatever was held from the chunk's start onwards, so a resent part replaces the
      // earlier one. With 20971504 bytes held and a chunk starting at 1000, 1000 bytes stay and
      // the new body follows them. Since a gap has thrown above, this never pads with zeros.
      held.resize(first);
      held += c.body;
    }
    return held;
  }
};

std::string header(const qor::http_fields& headers, const std::string& name) {
  return scripted_http::header_of(headers, name);
}

const char* const kStored = "{\"code\":200}";

class ThreadedUploaderTest : public ::testing::Test {
 protected:
  ThreadedUploaderTest() {
    session_.create_user("u", "u", "pw", qor::bytes("AAECAwQFBgcICQoLDA0ODw=="));
  }

  qor::cloud_file file_of(uint64_t size, uint32_t seed = 1) {
    // The name depends on the size alone, so a second file of the same size overwrites the first.
    // Pass another seed when the content must differ as well.
    const std::string local = dir_.file("f" + std::to_string(size));
    write_file(local, random_bytes(size, seed));
    qor::cloud_file file;
    file.local_path = local;
    file.cloud_path = "u/dev/home/f.bin";
    file.size = size;
    return file;
  }

  void upload(qor::cloud_file& file) {
    uploader_.upload(session_, http_, "https://h/uploadsmobile", fs_, file, progress_);
  }

  std::string one_shot(const qor::cloud_file& file) {
    const std::string out = dir_.file("oneshot");
    {
      // The inner scope destroys both file objects before the output is read back. The key comes
      // from the session, and the attributes must have been set by an upload, since file_of leaves
      // them empty.
      qor::fs_impl plain;
      auto in = plain.open_rb(file.local_path);
      auto o = plain.open_wb(out);
      EXPECT_EQ(qor::encrypt(*in, *o, file.size, session_.get_user()->get_key(),
                             file.attributes->get_iv(), file.attributes->get_adata()),
                qor::crypt_ok);
    }
    return read_file(out);
  }

  // Waits until the encryption thread has read `n` bytes of the file.
  std::function<void()> after_reading(uint64_t n) {
    // A timeout reports a failure, but the assertion leaves only this lambda, so the scripted
    // reply is still given. The test is for at least `n` bytes because reads arrive in pieces.
    return [this, n] { ASSERT_TRUE(probe_.wait([&] { return probe_.read >= n; })); };
  }

  bool file_open() {
    std::lock_guard<std::mutex> lock(probe_.mutex);
    return probe_.open;
  }

  testing_support::temp_dir dir_;
  // Declared before fs_, which keeps a reference to it, so it is constructed first and destroyed
  // last.
  file_probe probe_;
  probed_fs fs_{probe_};
  qor::session session_;
  scripted_http http_;
  qor::transfer_progress progress_;
  qor::threaded_chunked_uploader uploader_{0};
};

TEST_F(ThreadedUploaderTest, ChunksOfASlowSenderKeepOrderAndRanges) {
  qor::cloud_file file = file_of(2 * kPiece + 100);
  // Each chunk leaves only once encryption is two chunks ahead (or done), so the slots are full.
  http_.script = {{201, "0-20971503/41943124", 0, after_reading(2 * kPiece + 100)},
                  {201, "0-41943007/41943124"},
                  {200, kStored}};
  upload(file);
  ASSERT_EQ(http_.chunks.size(), 3u);
  EXPECT_EQ(header(http_.chunks[0].headers, "Content-Range"), "bytes 0-20971503/41943124");
  EXPECT_EQ(header(http_.chunks[1].headers, "Content-Range"), "bytes 20971504-41943007/41943124");
  EXPECT_EQ(header(http_.chunks[2].headers, "Content-Range"), "bytes 41943008-41943123/41943124");
  // The last chunk is the remaining 100 bytes plus the 16-byte tag.
  EXPECT_EQ(header(http_.chunks[2].headers, "Content-Length"), "116");
  // The header has to be present with an empty value, which stops libcurl from adding its own
  // "Expect: 100-continue". If it were absent, header() would return "<missing>".
  EXPECT_EQ(header(http_.chunks[0].headers, "Expect"), "");
  EXPECT_EQ(header(http_.chunks[0].headers, "Session-ID"),
            header(http_.chunks[2].headers, "Session-ID"));
  EXPECT_EQ(http_.chunks[0].body + http_.chunks[1].body + http_.chunks[2].body, one_shot(file));
  EXPECT_FALSE(file_open());
}

// The service lost part of the upload while the later chunks were already encrypted and queued:
// none of those may be sent for the new position.
TEST_F(ThreadedUploaderTest, ResumeAndRestartNeverSendChunksEncryptedBeforeTheSeek) {
  struct scenario {
    const char* name;
    const char* reply;  // the answer to the first chunk
    uint64_t resend_from;
  };
  // The number after the dash in a reply is the last byte held, so sending goes on one after it:
  // "0-999" resumes at 1000. The first chunk ended at byte 20971503, so a claim of 20971504 is
  // already impossible, and that, like an unreadable reply, starts again from 0.
  const scenario scenarios[] = {
      {"resume inside the first chunk", "0-999/41943124", 1000},
      {"restart", "1-0/41943124", 0},
      {"holds all but the last byte sent", "0-20971502/41943124", 20971503},
      {"claims bytes never sent", "0-30000000/41943124", 0},
      {"claims one byte more than was sent", "0-20971504/41943124", 0},
      {"not a range", "garbage", 0},
  };
  uint32_t seed = 10;
  for (const scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    http_.chunks.clear();
    qor::cloud_file file = file_of(2 * kPiece + 100, seed++);
    // The count adds up over uploads. Left as it was, it would satisfy after_reading at once, and
    // the reply would no longer wait until the later chunks had been encrypted.
    probe_.read = 0;
    http_.script = {{201, s.reply, 0, after_reading(2 * kPiece + 100)}};
    upload(file);
    ASSERT_GE(http_.chunks.size(), 3u);
    // rfind with position 0 matches only at the start, so this checks the range's first byte and
    // leaves its end open.
    EXPECT_EQ(header(http_.chunks[1].headers, "Content-Range")
                  .rfind("bytes " + std::to_string(s.resend_from) + "-", 0),
              0u);
    EXPECT_TRUE(http_.assembled() == one_shot(file));
  }
}

TEST_F(ThreadedUploaderTest, ResumeOfTheLastChunkSendsItAgain) {
  // The encryption thread has already finished the stream when the service asks for more.
  qor::cloud_file file = file_of(3000);
  // 3000 bytes and the tag make 3016, all in one chunk. The two replies ask for the rest from 1000
  // and then from 2000; the third post finds the script empty and follow() answers it with 200.
  http_.script = {{201, "0-999/3016", 0, after_reading(3000)}, {201, "0-1999/3016"}};
  upload(file);
  ASSERT_EQ(http_.chunks.size(), 3u);
  EXPECT_EQ(header(http_.chunks[1].headers, "Content-Range"), "bytes 1000-3015/3016");
  EXPECT_EQ(header(http_.chunks[2].headers, "Content-Range"), "bytes 2000-3015/3016");
  EXPECT_TRUE(http_.assembled() == one_shot(file));
}

TEST_F(ThreadedUploaderTest, EmptyFileIsSentAsItsTag) {
  qor::cloud_file file = file_of(0);
  upload(file);
  ASSERT_EQ(http_.chunks.size(), 1u);
  EXPECT_EQ(header(http_.chunks[0].headers, "Content-Range"), "bytes 0-15/16");
  EXPECT_EQ(http_.chunks[0].body, one_shot(file));
}

// Every failure leaves upload only after the encryption thread has ended and let go of the file.
TEST_F(ThreadedUploaderTest, FailuresAreThrownAfterTheEncryptionThreadEnded) {
  struct scenario {
    const char* name;
    std::vector<scripted_http::step> script;
    const char* message;
    int http_code;  // 0: a std::logic_error
  };
  // `http_code` also says which exception type is expected, because each catch block checks it. In
  // the case of three failed attempts the caller sees code 7, the error of the first attempt, not
  // the 503 or the 28 that came later.
  const scenario scenarios[] = {
      {"code other than 200", {{200, "{\"code\":500}"}}, "Upload failed {\"code\":500}", 0},
      {"final reply not JSON",
       {{201, "0-20971503/41943124"}, {201, "0-41943007/41943124"}, {200, "stored"}},
       "final reply is not JSON",
       0},
      {"three failed attempts", {{0, "", 7}, {503, ""}, {0, "", 28}}, "", 7},
      {"restarts without end",
       {{201, "1-0/41943124"}, {201, "1-0/41943124"}, {201, "1-0/41943124"}, {201, "1-0/41943124"}},
       "lost the upload 4 times",
       0},
  };
  for (const scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    qor::cloud_file file = file_of(2 * kPiece + 100);
    http_.script.assign(s.script.begin(), s.script.end());
    try {
      upload(file);
      ADD_FAILURE() << "no exception";
    } catch (const qor::http_error& e) {
      EXPECT_EQ(e.get_code(), s.http_code);
      EXPECT_FALSE(file_open());
    } catch (const std::logic_error& e) {
      EXPECT_EQ(s.http_code, 0);
      EXPECT_NE(std::string(e.what()).find(s.message), std::string::npos) << e.what();
      EXPECT_FALSE(file_open());
    }
    // Shows that each scripted reply was asked for: the uploader did not give up before its third
    // attempt or before the fourth restart.
    EXPECT_TRUE(http_.script.empty());
  }
}

TEST_F(ThreadedUploaderTest, CancelWhileTheEncryptionThreadWaitsInPushEndsBothThreads) {
  // One chunk on the wire, two in the slots, the fourth read and waiting for a free slot.
  qor::cloud_file file = file_of(4 * kPiece + 10);
  // The wait for 4 * kPiece bytes means that the fourth chunk has been read in full while the
  // first is still being posted. With both slots taken, the encryption thread can go no further
  // until the cancel releases it.
  http_.script = {{0, "", kCancelled, after_reading(4 * kPiece)}};
  try {
    upload(file);
    ADD_FAILURE() << "no exception";
  } catch (const qor::http_error& e) {
    EXPECT_EQ(e.get_code(), kCancelled);
  }
  EXPECT_FALSE(file_open());
  ASSERT_EQ(http_.chunks.size(), 1u);
  // The attributes are stored in the file even though the upload failed.
  ASSERT_TRUE(file.attributes);
  EXPECT_EQ(file.attributes->get_iv().size(), 12u);
}

// The encryption thread's own failures reach the caller with their type.
TEST_F(ThreadedUploaderTest, FileErrorsOfTheEncryptionThreadSurface) {
  {
    SCOPED_TRACE("missing file");
    qor::cloud_file file = file_of(10);
    file.local_path = dir_.file("missing");
    try {
      upload(file);
      ADD_FAILURE() << "no exception";
    } catch (const qor::file_error& e) {
      EXPECT_NE(std::string(e.what()).find("Failed to open for reading"), std::string::npos);
    }
    EXPECT_TRUE(http_.chunks.empty());
  }
  struct scenario {
    const char* name;
    uint64_t declared;
    uint64_t actual;
    uint64_t truncate_after;
  };
  const scenario scenarios[] = {
      {"shrinks in the second chunk", 2 * kPiece, 2 * kPiece, kPiece + 10},
  };
  for (const scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    qor::cloud_file file = file_of(s.actual);
    file.size = s.declared;
    // Only reads are cut short, while the size on disk stays 2 * kPiece. The first chunk is read
    // whole, and the second ends after 10 bytes, which must be an error rather than a shorter
    // upload.
    probe_.truncate_after = s.truncate_after;
    EXPECT_THROW(upload(file), qor::file_error);
    EXPECT_FALSE(file_open());
    probe_.truncate_after = UINT64_MAX;
  }
}

// A size queued with a file is old by the time it is sent: the open file's size counts.
TEST_F(ThreadedUploaderTest, SizeIsTheOpenFilesNotTheQueuedOne) {
  // One file grew by a byte after it was queued and the other shrank by 50. upload must write the
  // real size back into `file`, because one_shot encrypts `file.size` bytes.
  for (const auto& [declared, actual] :
       {std::pair<uint64_t, uint64_t>{100, 101}, {kPiece + 100, kPiece + 50}}) {
    SCOPED_TRACE(std::to_string(declared) + " queued, " + std::to_string(actual) + " on disk");
    http_.chunks.clear();
    qor::cloud_file file = file_of(actual);
    file.size = declared;
    upload(file);
    EXPECT_EQ(file.size, actual);
    EXPECT_EQ(http_.assembled(), one_shot(file));
  }
}

// ---------------------------------------------------------------------------------------------
// Against the stand-in service, over HTTPS.

rapidjson::Document parse(const std::string& text) {
  rapidjson::Document doc;
  doc.Parse(text.c_str());
  // A parse error leaves the document null, so this one check rejects malformed text as well as
  // JSON of another kind.
  if (!doc.IsObject()) throw std::runtime_error("not a JSON object: " + text);
  return doc;
}

class ThreadedUploaderStandinTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static testing_support::temp_dir* client_tmp = new testing_support::temp_dir();
    // Changes the environment of the whole process, so it stays in force for suites that run after
    // this one.
    setenv("TMPDIR", client_tmp->path().c_str(), 1);
    service_ = new testing_support::standin_service();
  }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }

  void SetUp() override {
    // The service is shared by the suite, so each test uses its own name as the account, which
    // keeps stored files apart. The account has to exist before login, and the session id is put
    // into the header after login.
    user_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    service_->add_account(user_, "pw");
    api_.login(user_, "pw", 7, false);
    http_.set_injected_headers({{"X-SESSION-ID", session_.get_id()}});
  }
  void TearDown() override {
    // The service outlives the test, so a switch that was not used up would otherwise change the
    // uploads of the next one.
    service_->control("transfers/switch", {{"name", "upload"}, {"value", "normal"}});
  }

  static std::string base() {
    std::string url = service_->base_url();
    // Drops the last character, taken to be the slash that callers add again before the API path.
    url.pop_back();
    return url;
  }

  void switch_upload(const std::string& value, int times, bool then = false) {
    // `times` is the number of uploads' replies the mode applies to, and `then` places it after
    // the mode set before instead of replacing it.
    service_->control("transfers/switch", {{"name", "upload"},
                                           {"value", value},
                                           {"times", std::to_string(times)},
                                           {"then", then ? "1" : "0"}});
  }

  qor::cloud_file local_file(const std::string& name, const std::string& content) {
    const std::string local = dir_.file(name);
    write_file(local, content);
    qor::cloud_file file;
    file.local_path = local;
    file.cloud_path = user_ + "/dev_host/t/" + name;
    file.size = content.size();
    return file;
  }

  void upload(qor::cloud_file& file) {
    uploader_.upload(session_, http_, base() + "/" + qor::API_UPLOAD, fs_, file, progress_);
  }

  std::string download(const qor::cloud_file& uploaded) {
    qor::cloud_file file;
    file.cloud_path = uploaded.cloud_path;
    file.local_path = dir_.file("restored/" + uploaded.cloud_path.get_name_u8());
    file.size = uploaded.size;
    // Decryption needs the same iv and additional data as the encryption, so they are copied from
    // the uploaded file. The content goes to a separate path and cannot be confused with the
    // source.
    file.attributes = std::make_unique<qor::crypto_attributes>(uploaded.attributes->get_iv(),
                                                               uploaded.attributes->get_adata());
    downloader_.download(session_, http_, base() + "/" + qor::API_DOWNLOAD, fs_, file, progress_);
    return read_file(file.local_path.str());
  }

  std::string stored_bytes(const qor::cloud_file& file) {
    rapidjson::Document blob = parse(service_->control(
        "transfers/blob", {{"username", user_}, {"path", file.cloud_path.str()}}));
    // The service answers with a path on the local disk, so the ciphertext is compared as stored,
    // without passing through the downloader.
    return read_file(blob["path"].GetString());
  }

  std::string one_shot(const qor::cloud_file& file) {
    const std::string out = dir_.file("oneshot.enc");
    {
      auto in = fs_.open_rb(file.local_path);
      auto o = fs_.open_wb(out);
      EXPECT_EQ(qor::encrypt(*in, *o, file.size, session_.get_user()->get_key(),
                             file.attributes->get_iv(), file.attributes->get_adata()),
                qor::crypt_ok);
    }
    return read_file(out);
  }

  static testing_support::standin_service* service_;
  std::string user_;
  testing_support::temp_dir dir_;
  qor::fs_impl fs_;
  // Member order matters from here on: api_ is built from session_ and http_, and downloader_ from
  // handler_, so those must come first. service_ is set by then, because the suite's setup runs
  // before a fixture is constructed.
  qor::curl_http http_{"tavrenholt-test", fs_, service_->ca_file()};
  qor::session session_;
  qor::session_api_impl api_{session_, http_, base()};
  qor::threaded_chunked_uploader uploader_{1};
  qor::ccmcrypt_handler_impl handler_;
  qor::encrypted_downloader downloader_{handler_};
  qor::transfer_progress progress_;
};

testing_support::standin_service* ThreadedUploaderStandinTest::service_ = nullptr;

TEST_F(ThreadedUploaderStandinTest, FilesComeBackByteIdentical) {
  uint32_t seed = 1;
  // The largest size is 20971521 bytes, which is kPiece + 17: one full chunk and a second with 17
  // bytes and the tag. The small sizes fit in one chunk, and for 0 that is the tag alone.
  for (uint64_t size : {uint64_t{0}, uint64_t{1}, uint64_t{17}, 20 * kMiB + 1}) {
    SCOPED_TRACE("size " + std::to_string(size));
    const std::string content = random_bytes(size, seed++);
    qor::cloud_file file = local_file("f" + std::to_string(size) + ".bin", content);
    ASSERT_NO_THROW(upload(file));
    EXPECT_TRUE(stored_bytes(file) == one_shot(file));
    EXPECT_TRUE(download(file) == content);
  }
}

TEST_F(ThreadedUploaderStandinTest, ResumesAndRestartsStoreTheOneShotEncryption) {
  struct scenario {
    const char* mode;
    int times;
    uint64_t size;
  };
  // With kPiece + 5000 bytes the total is 20976520, so a claim of 99999999 is beyond the whole
  // file. In the last case the service gives the same answer three times without getting further,
  // and the upload must still succeed.
  const scenario scenarios[] = {
      {"hold:1000", 1, kPiece + 5000},       // resume inside the first chunk
      {"restart", 1, kPiece + 5000},         // the service dropped everything
      {"claim:99999999", 1, kPiece + 5000},  // claims bytes that were never sent
      {"hold:1000", 3, 3000},                // resumes of the last and only chunk
  };
  uint32_t seed = 100;
  for (const scenario& s : scenarios) {
    SCOPED_TRACE(std::string(s.mode) + " x" + std::to_string(s.times));
    const std::string content = random_bytes(s.size, seed);
    qor::cloud_file file = local_file("r" + std::to_string(seed++) + ".bin", content);
    switch_upload(s.mode, s.times);
    ASSERT_NO_THROW(upload(file));
    EXPECT_TRUE(stored_bytes(file) == one_shot(file));
  }

  // A resume inside the second chunk, at an offset that is no multiple of 16.
  const std::string content = random_bytes(2 * kPiece + 77, 9);
  qor::cloud_file file = local_file("second.bin", content);
  switch_upload("normal", 1);
  // The first chunk is accepted normally and the hold applies to the second. 12345 is 771 * 16 + 9
  // and kPiece is a multiple of 16, so sending resumes 9 bytes into a cipher block.
  switch_upload("hold:" + std::to_string(kPiece + 12345), 1, true);
  ASSERT_NO_THROW(upload(file));
  EXPECT_TRUE(stored_bytes(file) == one_shot(file));
  EXPECT_TRUE(download(file) == content);
}

}  // namespace
