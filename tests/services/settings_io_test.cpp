/*
 * Exercises SettingsIOImpl against a real file system: settings are serialised to JSON, encrypted,
 * written to disk, loaded back and compared. The fixture gives each test a temporary folder, and
 * Strays reports whatever a write or load left there besides the settings file and its first
 * ".bad" copy. Other tests feed Load damaged files, kill or starve a writer in a forked child, or
 * run writers and a reader in parallel. Throughout, Load must either deliver a whole state or
 * leave its target alone, and a file it cannot use is renamed, not deleted.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "bytes.h"
#include "core/config.h"
#include "core/session/app_session.h"
#include "core/settings/settings_io_impl.h"
#include "crypt.h"
#include "fs_impl.h"
#include "log.h"
#include "platform_paths.h"
#include "settings_environment.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"

namespace {

// Registered during static initialisation, before the tests run, because the home folder has to be
// in place before anything looks up the per-user folders. GoogleTest owns the object.
const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new settings_testing::Environment);

using settings_testing::MakeUser;
using settings_testing::Populate;
namespace stdfs = std::filesystem;

// Builds file contents the way the store lays them out: the ciphertext, as long as the text,
// followed by a 14-byte tag. It lets a test put chosen text behind a valid tag, so that Load gets
// past decryption and fails, or succeeds, in the parser.
std::string Encrypt(const std::string& text) {
  qor::bytes in(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  qor::bytes out(text.size() + 14);
  EXPECT_EQ(qor::encrypt(in, out, qor::bytes(config::SETTINGS_KEY),
                         qor::bytes(config::SETTINGS_NONCE), config::SETTINGS_AAD, 14),
            qor::crypt_ok);
  return std::string(reinterpret_cast<const char*>(out.get()), out.size());
}

class SettingsIOTest : public ::testing::Test {
 protected:
  SettingsIOTest() : file_(dir_.file("tavrenholt.data")), bad_(file_.str() + ".bad") {}

  // Names in the folder other than the settings file and its kept-aside copy.
  std::vector<std::string> Strays() const {
    // Second and third ".bad" copies have other names and do count as strays.
    std::vector<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(dir_.path())) {
      const std::string name = entry.path().filename().string();
      if (name != "tavrenholt.data" && name != "tavrenholt.data.bad") names.push_back(name);
    }
    return names;
  }

  // The order of declaration matters: `file_` is built from `dir_`, and `bad_` from `file_`.
  testing_support::temp_dir dir_;
  qor::fs_impl fs_;
  SettingsIOImpl io_;
  const qor::path file_;
  const std::string bad_;
};

TEST_F(SettingsIOTest, WriteThenLoadRestoresEverythingAndLogsNoSecret) {
  testing_support::log_capture log;
  Session written;
  Populate(written.GetSettings());
  ASSERT_TRUE(io_.Write(fs_, written.GetSettings(), file_));

  const std::string json = written.GetSettings().ToJson();
  // Only the 14-byte tag is added to the text, so the file has no header and does not carry the
  // nonce.
  EXPECT_EQ(stdfs::file_size(file_.str()), json.size() + 14);
  EXPECT_EQ(stdfs::status(file_.str()).permissions(),
            stdfs::perms::owner_read | stdfs::perms::owner_write);
  EXPECT_TRUE(Strays().empty());
  // The stored bytes are not the text in the clear.
  EXPECT_EQ(testing_support::read_file(file_.str()).find("anna@example.com"), std::string::npos);

  Session read;
  ASSERT_TRUE(io_.Load(fs_, read.GetSettings(), file_));
  EXPECT_TRUE(read.GetSettings() == written.GetSettings());
  // Equality of settings ignores this time, so it needs a check of its own.
  EXPECT_EQ(read.GetSettings().GetSettingsForUser("anna@example.com").GetLastCacheUpdate(),
            1700000000);

  // Without any log lines the search for secrets below would pass without proving anything.
  EXPECT_FALSE(log.lines().empty());
  for (const char* secret : {"wörd", "anna@example.com", "Kuvat", config::SETTINGS_KEY,
                             config::SETTINGS_NONCE, config::SETTINGS_AAD}) {
    EXPECT_FALSE(log.contains(secret)) << secret;
  }
}

TEST_F(SettingsIOTest, DefaultPathIsCreatedUnderTheSettingsFolder) {
  Settings written;
  Populate(written);
  // With no path given, Write creates the missing folder itself. With an explicit path it does
  // not, as WriteIntoAMissingFolderFails shows. This file lands in the program's shared home
  // folder, not in `dir_`.
  ASSERT_TRUE(io_.Write(fs_, written));
  const std::string expected =
      qor::get_settings_path().str() + "/Tovik Tavrenholt Vane/tavrenholt.data";
  EXPECT_EQ(SettingsIOImpl::GetSettingsFilePath().str(), expected);
  EXPECT_TRUE(stdfs::is_regular_file(expected));
  Settings read;
  ASSERT_TRUE(io_.Load(fs_, read));
  EXPECT_TRUE(read == written);
}

TEST_F(SettingsIOTest, MissingFileIsNotAnError) {
  testing_support::log_capture log;
  Settings settings;
  EXPECT_FALSE(io_.Load(fs_, settings, file_));
  EXPECT_TRUE(log.contains("Settings filehandle is not valid (not exists)"));
  // A first start without a file is normal, so nothing may be set aside.
  EXPECT_FALSE(stdfs::exists(bad_));
}

TEST_F(SettingsIOTest, WriteIntoAMissingFolderFails) {
  testing_support::log_capture log;
  Settings settings;
  EXPECT_FALSE(io_.Write(fs_, settings, qor::path(dir_.file("missing/tavrenholt.data"))));
  EXPECT_TRUE(log.contains("Failed to open settings file for writing."));
}

// Files that exist but cannot be used: Load fails, leaves the settings as they were, and keeps
// the file aside, so the defaults written next do not destroy what it held.
struct UnusableCase {
  const char* name;
  std::string content;
  // Whether Load gets as far as decrypting and fails there. It is false for content too short to
  // hold a tag, and for content that decrypts but is not a JSON object.
  bool decrypt_error;
};

void PrintTo(const UnusableCase& c, std::ostream* os) { *os << c.name; }

class SettingsIOUnusable : public SettingsIOTest,
                           public ::testing::WithParamInterface<UnusableCase> {};

TEST_P(SettingsIOUnusable, IsKeptAsideAndLeavesTheSettingsUnchanged) {
  testing_support::write_file(file_.str(), GetParam().content);
  testing_support::log_capture log;
  Settings settings;
  Populate(settings);
  EXPECT_FALSE(io_.Load(fs_, settings, file_));
  // A second object filled the same way stands for the state before Load, since `settings` itself
  // may have been touched.
  Settings twin;
  Populate(twin);
  EXPECT_TRUE(settings == twin);
  EXPECT_EQ(log.contains("Failed to decrypt settings file (error 6)"), GetParam().decrypt_error);

  EXPECT_FALSE(stdfs::exists(file_.str()));
  EXPECT_EQ(testing_support::read_file(bad_), GetParam().content);
  // The path is free again, so a normal write must succeed, and neither it nor the next load may
  // disturb the copy set aside.
  ASSERT_TRUE(io_.Write(fs_, settings, file_));
  Settings reread;
  EXPECT_TRUE(io_.Load(fs_, reread, file_));
  EXPECT_EQ(testing_support::read_file(bad_), GetParam().content);
}

// Takes the text by value, so `kValid` stays intact for the other cases. Flipping one bit is the
// smallest damage the tag has to detect.
std::string Flipped(std::string text, size_t at) {
  text[at] = static_cast<char>(text[at] ^ 0x01);
  return text;
}

// The text has 24 bytes, so the file has 38: ciphertext at 0 to 23 and the tag at 24 to 37. The
// cases below flip bytes 0, 23 (38 - 15), 24 (38 - 14) and 37, the edges of both parts.
const std::string kValid = Encrypt("{\"lang\":\"en\",\"users\":[]}");

// The length limit lies between 13 and 14 bytes. Thirteen cannot hold a tag and are refused before
// decryption; fourteen are a tag over empty ciphertext, which does not match. "Plaintext" has 24
// bytes, so its last 14 are taken for a tag and decryption fails too.
INSTANTIATE_TEST_SUITE_P(
    Files, SettingsIOUnusable,
    ::testing::Values(UnusableCase{"Empty", "", false}, UnusableCase{"OneByte", "x", false},
                      UnusableCase{"ThirteenBytes", std::string(13, 'x'), false},
                      UnusableCase{"FourteenBytes", std::string(14, 'x'), true},
                      UnusableCase{"FirstCiphertextByte", Flipped(kValid, 0), true},
                      UnusableCase{"LastCiphertextByte", Flipped(kValid, kValid.size() - 15), true},
                      UnusableCase{"FirstTagByte", Flipped(kValid, kValid.size() - 14), true},
                      UnusableCase{"LastTagByte", Flipped(kValid, kValid.size() - 1), true},
                      UnusableCase{"Truncated", kValid.substr(0, kValid.size() - 1), true},
                      UnusableCase{"Plaintext", "{\"lang\":\"en\",\"users\":[]}", true},
                      UnusableCase{"NotJson", Encrypt("not json"), false},
                      UnusableCase{"RootArray", Encrypt("[{\"lang\":\"en\"}]"), false}),
    [](const ::testing::TestParamInfo<UnusableCase>& info) { return info.param.name; });

TEST_F(SettingsIOTest, AFileThatCannotBeReadIsKeptAside) {
  // Opening a folder for reading succeeds; reading it does not.
  stdfs::create_directory(file_.str());
  Settings settings;
  EXPECT_FALSE(io_.Load(fs_, settings, file_));
  // The path is moved as it is, without being read, so this works for a folder too and frees the
  // name for the next Write.
  EXPECT_TRUE(stdfs::is_directory(bad_));
  EXPECT_TRUE(io_.Write(fs_, settings, file_));
  EXPECT_TRUE(io_.Load(fs_, settings, file_));
}

TEST_F(SettingsIOTest, TextAfterAZeroByteIsIgnored) {
  // The explicit length keeps the zero byte and what follows: 13 bytes of JSON, the zero and 7 of
  // "garbage" make 21. A string built from the bare literal would end at the zero and test
  // nothing.
  testing_support::write_file(file_.str(), Encrypt(std::string("{\"lang\":\"en\"}\0garbage", 21)));
  Settings settings;
  EXPECT_TRUE(io_.Load(fs_, settings, file_));
  EXPECT_EQ(settings.GetSelectedLanguage(), "en");
}

// A writer killed at any moment, even between writing the new file and renaming it into
// place, leaves a settings file that loads.
TEST_F(SettingsIOTest, AWriterKilledMidWayLeavesALoadableFile) {
  Settings settings;
  Populate(settings);
  ASSERT_TRUE(io_.Write(fs_, settings, file_));
  for (int round = 0; round < 10; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child never leaves this loop; only SIGKILL ends it. It changes its own copy of
    // `settings`, so the parent still holds the limit set by Populate.
    if (child == 0) {
      for (uint64_t i = 1;; ++i) {
        settings.SetUploadLimit(i);
        io_.Write(fs_, settings, file_);
      }
    }
    // The delay grows from 5 to 68 ms over the ten rounds, so the kills land at different points
    // of a write.
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + 7 * round));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);

    Settings read;
    ASSERT_TRUE(io_.Load(fs_, read, file_)) << "round " << round;
    // Which limit the child stored last depends on timing, so that field is levelled before the
    // rest is compared.
    read.SetUploadLimit(settings.GetUploadLimit());
    EXPECT_TRUE(read == settings);
    EXPECT_FALSE(stdfs::exists(bad_));
  }
  // What the killed writers left behind is in the way of nothing, and the next load removes it.
  settings.SetUploadLimit(77);
  // This leaves a known state behind. The load that follows has to return 77 and also clear the
  // folder of temporary files from the killed children.
  ASSERT_TRUE(io_.Write(fs_, settings, file_));
  Settings read;
  ASSERT_TRUE(io_.Load(fs_, read, file_));
  EXPECT_EQ(read.GetUploadLimit(), 77u);
  EXPECT_TRUE(Strays().empty());
}

// Only names the store itself makes go: "{file}.tmp." and mkostemp's six characters.
TEST_F(SettingsIOTest, LoadRemovesTheTemporaryFilesOfInterruptedWrites) {
  Settings settings;
  Populate(settings);
  ASSERT_TRUE(io_.Write(fs_, settings, file_));
  testing_support::write_file(file_.str() + ".tmp.Ab3dE9", "half written");
  testing_support::write_file(file_.str() + ".tmp.x0x0x0", "");
  // Near misses that must survive: seven characters after ".tmp.", none at all, the right suffix
  // on another file's name, and an unrelated file.
  const std::vector<std::string> kept = {"tavrenholt.data.tmp.long123", "tavrenholt.data.tmp.",
                                         "other.data.tmp.Ab3dE9", "notes.txt"};
  for (const std::string& name : kept) testing_support::write_file(dir_.file(name), "mine");

  Settings read;
  ASSERT_TRUE(io_.Load(fs_, read, file_));
  std::vector<std::string> strays = Strays();
  // Directory iteration has no defined order, so both lists are sorted before they are compared.
  std::sort(strays.begin(), strays.end());
  std::vector<std::string> expected = kept;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(strays, expected);
}

// A writer at work, in this process or another, holds the folder: its temporary file stays.
TEST_F(SettingsIOTest, LoadLeavesTheTemporaryFileOfAWriterAtWork) {
  Settings settings;
  Populate(settings);
  ASSERT_TRUE(io_.Write(fs_, settings, file_));
  const std::string temp = file_.str() + ".tmp.Wr1t3r";
  testing_support::write_file(temp, "being written");
  const int folder = ::open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  // Plays the writer at work. A flock lock belongs to the open file description, so this one
  // counts as a separate holder even though Load runs in the same process. It is a shared lock,
  // which is why the Write below can still go ahead.
  ASSERT_EQ(::flock(folder, LOCK_SH), 0);
  Settings read;
  EXPECT_TRUE(io_.Load(fs_, read, file_));
  EXPECT_TRUE(stdfs::exists(temp));
  // Other writers share the folder meanwhile.
  EXPECT_TRUE(io_.Write(fs_, settings, file_));
  ::close(folder);
  // Closing the descriptor released the lock, so the same load now treats the temporary file as
  // abandoned and removes it.
  EXPECT_TRUE(io_.Load(fs_, read, file_));
  EXPECT_FALSE(stdfs::exists(temp));
}

// Each unusable file is kept: the first ones, which hold what the user had before anything went
// wrong, are never replaced; once three are kept the latest takes the last place.
TEST_F(SettingsIOTest, UnusableFilesAreKeptAsideWithoutReplacingEarlierOnes) {
  // Each text is shorter than a tag and so unusable. "first", "second" and "third" fill places 0,
  // 1 and 2; "fourth" finds them taken and replaces "third" in place 2.
  const std::string contents[] = {"first", "second", "third", "fourth"};
  for (const std::string& content : contents) {
    testing_support::write_file(file_.str(), content);
    Settings settings;
    EXPECT_FALSE(io_.Load(fs_, settings, file_));
    EXPECT_FALSE(stdfs::exists(file_.str()));
  }
  EXPECT_EQ(SettingsIOImpl::GetBadFilePath(file_, 0).str(), bad_);
  EXPECT_EQ(testing_support::read_file(bad_), "first");
  EXPECT_EQ(testing_support::read_file(SettingsIOImpl::GetBadFilePath(file_, 1).str()), "second");
  EXPECT_EQ(testing_support::read_file(SettingsIOImpl::GetBadFilePath(file_, 2).str()), "fourth");
  // Place 0 is the plain ".bad" name that Strays leaves out, so two of the three copies are
  // counted.
  EXPECT_EQ(Strays().size(), 2u);
}

// A full disk (here: a file-size limit) fails the write and leaves the old file as it was.
TEST_F(SettingsIOTest, AFailedWriteKeepsTheOldFile) {
  Settings settings;
  Populate(settings);
  ASSERT_TRUE(io_.Write(fs_, settings, file_));
  const std::string before = testing_support::read_file(file_.str());

  // The size limit applies to a whole process and is hard to undo, so it is set in a child and the
  // parent can go on writing files.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // Soft and hard limit are both 64 bytes, less than the populated settings need. With SIGXFSZ
    // ignored, going past it makes the write return an error where the signal would otherwise kill
    // the child.
    rlimit limit{64, 64};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    settings.SetUploadLimit(5);
    // _Exit skips destructors and exit handlers, so the child does not remove the temporary folder
    // the parent still needs. Status 0 means that Write failed, as it should.
    std::_Exit(io_.Write(fs_, settings, file_) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the write reported success";

  EXPECT_EQ(testing_support::read_file(file_.str()), before);
  EXPECT_TRUE(Strays().empty());
  Settings read;
  ASSERT_TRUE(io_.Load(fs_, read, file_));
  EXPECT_TRUE(read == settings);
  // The 1000 comes from Populate; the child's 5 never reached the file.
  EXPECT_EQ(read.GetUploadLimit(), 1000u);
}

// Two threads change and write the same settings while a third reads the file: every read
// finds a whole file, and the file ends with the last state, not an older snapshot.
TEST_F(SettingsIOTest, ConcurrentWritesNeverExposeADamagedFile) {
  Session session;
  Populate(session.GetSettings());
  session.create_user("anna@example.com", "Anna", "pw", qor::bytes());
  ASSERT_TRUE(io_.Write(fs_, session.GetSettings(), file_));

  constexpr int kWrites = 60;
  std::atomic<bool> done{false};
  std::atomic<int> failed_writes{0};
  std::atomic<int> failed_loads{0};
  std::thread limits([&] {
    for (int i = 0; i < kWrites; ++i) {
      session.GetSettings().SetUploadLimit(i);
      if (!io_.Write(fs_, session.GetSettings(), file_)) ++failed_writes;
    }
  });
  std::thread folders([&] {
    for (int i = 0; i < kWrites; ++i) {
      {
        // The folder set is changed in place through a reference while the other thread may be
        // serialising it, so the guard must cover both edits. The inner block ends it before Write
        // is called.
        Settings::Guard lock = session.GetSettings().Lock();
        session.GetUserSettings().GetFoldersToBackup().insert("/folder/" + std::to_string(i));
        session.GetUserSettings().SetLastCacheUpdate(i);
      }
      if (!io_.Write(fs_, session.GetSettings(), file_)) ++failed_writes;
    }
  });
  std::thread reader([&] {
    // The reader has its own SettingsIOImpl, so it cannot lean on state inside `io_`; what it sees
    // must be whole on disk.
    SettingsIOImpl other;
    while (!done) {
      Settings read;
      if (!other.Load(fs_, read, file_)) ++failed_loads;
    }
  });
  limits.join();
  folders.join();
  // Set only after both writers are joined, so the reader keeps loading for as long as anything is
  // written.
  done = true;
  reader.join();

  EXPECT_EQ(failed_writes, 0);
  EXPECT_EQ(failed_loads, 0);
  Settings read;
  ASSERT_TRUE(io_.Load(fs_, read, file_));
  // Each writer stores after its own last change, so whichever write comes last must hold both
  // final states. A snapshot taken early but renamed into place late would lose one of them.
  EXPECT_TRUE(read == session.GetSettings());
  EXPECT_EQ(read.GetUploadLimit(), static_cast<uint64_t>(kWrites - 1));
  // Three folders from Populate plus 60 distinct inserted names make 63.
  EXPECT_EQ(read.GetSettingsForUser("anna@example.com").GetFoldersToBackup().size(),
            static_cast<size_t>(kWrites + 3));
}

}  // namespace
