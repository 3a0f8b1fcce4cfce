#include "testing/standin.h"

#include <curl/curl.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <string>

namespace {

// libcurl treats a return value other than the byte count it passed as a write error, so the full
// size * count goes back. Data is appended, so a caller that reuses one string clears it between
// fetches.
size_t append_to_string(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// A plain libcurl GET with peer and host verification against `ca_file`.
CURLcode fetch(const std::string& url, const std::string& ca_file, long* code, std::string* body) {
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file.c_str());
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_to_string);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, body);
  CURLcode rc = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, code);
  curl_easy_cleanup(curl);
  return rc;
}

bool is_dir(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

TEST(standin_service, serves_verified_https_and_is_reaped_when_destroyed) {
  pid_t pid = -1;
  {
    testing_support::standin_service service;
    pid = service.pid();
    ASSERT_GT(service.port(), 0);
    const std::string base = "https://127.0.0.1:" + std::to_string(service.port()) + "/";
    EXPECT_EQ(base, service.base_url());
    EXPECT_EQ(base + "echo", service.url("echo"));
    EXPECT_EQ(base + "echo", service.url("/echo"));
    EXPECT_TRUE(is_dir(service.data_dir()));

    long code = 0;
    std::string body;
    ASSERT_EQ(CURLE_OK, fetch(service.url("echo?a=1"), service.ca_file(), &code, &body));
    EXPECT_EQ(200, code);
    EXPECT_NE(std::string::npos, body.find("\"query\": \"a=1\"")) << body;

    body.clear();
    // An HTTP error status is still a completed transfer for curl here, so only the code shows the
    // 503.
    ASSERT_EQ(CURLE_OK, fetch(service.url("status/503"), service.ca_file(), &code, &body));
    EXPECT_EQ(503, code);

    // Without the test CA the certificate must be refused.
    body.clear();
    EXPECT_EQ(CURLE_PEER_FAILED_VERIFICATION,
              fetch(service.url("echo"), "/etc/ssl/certs/ca-certificates.crt", &code, &body));
  }
  int status = 0;
  errno = 0;
  // With WNOHANG a running child would give 0 and an unreaped one its pid. -1 with ECHILD means no
  // such child is left to collect.
  EXPECT_EQ(-1, waitpid(pid, &status, WNOHANG));
  EXPECT_EQ(ECHILD, errno);
}

TEST(standin_service, two_services_run_side_by_side) {
  testing_support::standin_service first;
  testing_support::standin_service second;
  EXPECT_NE(first.port(), second.port());
  EXPECT_NE(first.data_dir(), second.data_dir());
}

}  // namespace
