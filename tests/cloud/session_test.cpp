/*
 * Checks the session as the shared holder of the current user, from guest through login to logout
 * and under concurrent access. Further tests cover the quota arithmetic of a user, the cloud paths
 * built from user name, device and label, and the initial values of crypto attributes.
 */
#include "cloud/session.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "cloud/cloud_file.h"
#include "cloud/crypto_attributes.h"
#include "cloud/user.h"

namespace {

// Returns an equal 16-byte key on each call, so a stored key can be compared with a fresh one.
qor::bytes key16() { return qor::bytes("AAECAwQFBgcICQoLDA0ODw=="); }

TEST(Session, FreshSessionIsGuestOnlineWithNoUpdate) {
  qor::session s;
  EXPECT_FALSE(s.is_logged_in());
  EXPECT_FALSE(s.is_offline());
  EXPECT_TRUE(s.is_version_ok());
  EXPECT_FALSE(s.is_force_update());
  // The guest is a real user object with its own key, so get_user() can be used without a login.
  ASSERT_NE(s.get_user(), nullptr);
  EXPECT_EQ(s.get_user()->get_username(), "guest");
  EXPECT_EQ(s.get_user()->get_key().size(), 16u);
}

TEST(Session, CreateUserReplacesAndDestroyReturnsToGuest) {
  qor::session s;
  // A weak pointer does not keep the user alive, so its expiry shows that the session let go of
  // the replaced user.
  std::weak_ptr<qor::user> first = s.create_user("u1", "U1", "pw", key16());
  s.create_user("u2", "U2", "pw", key16());
  EXPECT_TRUE(first.expired());
  EXPECT_TRUE(s.is_logged_in());
  EXPECT_EQ(s.get_user()->get_username(), "u2");
  s.destroy_user();
  EXPECT_FALSE(s.is_logged_in());
  EXPECT_EQ(s.get_user()->get_username(), "guest");
  s.destroy_user();  // nothing to drop
  EXPECT_EQ(s.get_user()->get_username(), "guest");
}

TEST(Session, UserHeldByATransferOutlivesLogout) {
  qor::session s;
  s.create_user("u", "U", "pw", key16());
  std::shared_ptr<qor::user> held = s.get_user();
  s.destroy_user();
  // A new login must not write into the user object that is still held.
  s.create_user("v", "V", "pw", key16());
  EXPECT_EQ(held->get_username(), "u");
  EXPECT_EQ(held->get_key(), key16());
}

TEST(Session, ConcurrentReloginAndReadsAreSafe) {
  qor::session s;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&s, t] {
      for (int i = 0; i < 2000; ++i) {
        // Thread 0 logs in, thread 1 logs out on every third round and reads otherwise, and the
        // other two only read. Whichever user a read meets, guest or not, its key has 16 bytes.
        if (t == 0) {
          s.create_user("u" + std::to_string(i), "U", "pw", key16());
        } else if (t == 1 && i % 3 == 0) {
          s.destroy_user();
        } else {
          EXPECT_EQ(s.get_user()->get_key().size(), 16u);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
}

TEST(User, QuotaArithmeticIsClamped) {
  qor::user u("u", "U", "", key16());
  u.set_quota(100, 90);
  u.add_used_space(50);
  EXPECT_EQ(u.get_used_space(), 100u);
  // Unchecked, 100 + UINT64_MAX would wrap round to 99.
  u.add_used_space(UINT64_MAX);
  EXPECT_EQ(u.get_used_space(), 100u);
  u.remove_used_space(150);
  EXPECT_EQ(u.get_used_space(), 0u);
  u.set_reserved_space(500);
  EXPECT_EQ(u.get_reserved_space(), 100u);
  // The reserve stays at 100 although the total is now 50, so both differences stop at 0.
  u.set_quota(50, 10);
  EXPECT_EQ(u.get_user_total_space(), 0u);
  EXPECT_EQ(u.get_user_used_space(), 0u);
  // 200 - 100 leaves 100 in total, and 150 - 100 leaves 50 used.
  u.set_quota(200, 150);
  EXPECT_EQ(u.get_user_total_space(), 100u);
  EXPECT_EQ(u.get_user_used_space(), 50u);
  EXPECT_EQ(u.get_quota_info(), "150 used space, 200 total space, 100 reserved space");
}

TEST(Session, CloudPathsAndLabels) {
  qor::session s;
  s.create_user("u", "U", "pw", key16());
  EXPECT_EQ(s.make_cloud_path("dev", qor::path("/home/a/b.txt")).str(), "u/dev/home/a/b.txt");
  EXPECT_EQ(s.make_cloud_path("dev", "lbl", qor::path("/a")).str(), "u/dev/lbl/a");
  EXPECT_EQ(s.make_backup_cloud_path("dev", "lbl", qor::path("\\a\\b")).str(),
            "u/._backups_/dev/lbl/a/b");
  // The label is the third part of a normal path, but the fourth of a backup path.
  EXPECT_EQ(qor::session::replace_cloud_path_label(qor::path("u/dev/old/x/y.txt"), "new").str(),
            "u/dev/new/x/y.txt");
  EXPECT_EQ(
      qor::session::replace_backup_cloud_path_label(qor::path("u/._backups_/dev/old/x"), "new")
          .str(),
      "u/._backups_/dev/new/x");

  qor::session guest;
  EXPECT_EQ(guest.make_cloud_path("dev", qor::path("/a")).str(), "guest/dev/a");

  qor::cloud_file file;
  file.local_path = qor::path("/p/q");
  file.make_cloud_path(s, "dev");
  EXPECT_EQ(file.cloud_path.str(), "u/dev/p/q");
}

TEST(CryptoAttributes, FreshAttributesHaveDistinctRandomIvsAndTimeAdata) {
  qor::crypto_attributes a;
  qor::crypto_attributes b;
  EXPECT_EQ(a.get_iv().size(), 12u);
  EXPECT_EQ(b.get_iv().size(), 12u);
  // Two random 12-byte values are equal with a chance of 1 in 2^96.
  EXPECT_FALSE(a.get_iv() == b.get_iv());
  EXPECT_TRUE(a.get_key().is_empty());
  // The text is the creation time in seconds; five seconds of difference are allowed.
  const long long adata = std::stoll(a.get_adata());
  EXPECT_NEAR(static_cast<double>(adata), static_cast<double>(time(nullptr)), 5.0);
}

}  // namespace
