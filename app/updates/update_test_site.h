#pragma once

// Test helpers shared by the updater's tests: an HTTPS fake site trusted only through the test
// CA option, keys made by the real minisign tool, and a publisher that serves a manifest and a
// signed package.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/http_client.h"
#include "base/json.h"
#include "support/fake_site.h"
#include "support/minisign_tool.h"
#include "support/temp_dir.h"
#include "support/test_certificates.h"
#include "updates/signed_release.h"
#include "updates/update_platform.h"
#include "updates/updater.h"

inline const UpdatePlatform kLinuxPlatform{"linux", "x86_64", "unknown"};
inline const UpdatePlatform kWindowsPlatform{"windows", "x86_64", "nsis"};

// The bytes of a pretend Linux program.
inline std::string pretend_program(std::string_view tag) {
  return std::string(
             "\x7f"
             "ELF\x02\x01\x01",
             7) +
         std::string(tag) + std::string("\0\xff\x10", 3);
}

// Keys and certificates are made once per run; each test gets its own site and folder.
class UpdateSiteTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_shared = new TempDir();
    s_certificates = new TestCertificates(make_test_certificates(s_shared->path()));
    s_key = new MinisignKeyPair(make_minisign_key(s_shared->path(), "release"));
    s_other_key = new MinisignKeyPair(make_minisign_key(s_shared->path(), "other"));
  }
  static void TearDownTestSuite() {
    delete s_other_key;
    delete s_key;
    delete s_certificates;
    delete s_shared;
  }

  void SetUp() override {
    m_site = std::make_unique<FakeSite>(*s_certificates);
    m_http = make_http_client(HttpClientOptions{.test_ca_bundle = s_certificates->ca_file});
    m_site->set_handler([this](const RecordedRequest& request) {
      std::scoped_lock lock(m_routes_mutex);
      if (const auto hook = m_hooks.find(request.path); hook != m_hooks.end()) hook->second();
      const auto route = m_routes.find(request.path);
      return route == m_routes.end() ? FakeReply{404, "no such file", "text/plain"} : route->second;
    });
  }

  // The site goes first: its handler reads the routes below.
  void TearDown() override { m_site.reset(); }

  std::string url(std::string_view path) const { return m_site->origin() + std::string(path); }

  void serve(const std::string& path, FakeReply reply) {
    std::scoped_lock lock(m_routes_mutex);
    m_routes[path] = std::move(reply);
  }

  // Runs `hook` on the site's thread when `path` is requested, before it answers.
  void on_request(const std::string& path, std::function<void()> hook) {
    std::scoped_lock lock(m_routes_mutex);
    m_hooks[path] = std::move(hook);
  }

  // Signs `package` with `key` as release `version` for `platform_key`, as packaging/sign-release
  // does, and returns the signature text a manifest carries.
  std::string signature_of(std::string_view package, MinisignMode mode = MinisignMode::prehashed,
                           const MinisignKeyPair* key = nullptr, std::string_view version = "0.3.4",
                           std::string_view platform_key = "linux-x86_64") {
    const auto file = m_folder / ("package-" + std::to_string(m_signed++));
    write_test_file(file, package);
    return minisign_sign(key ? *key : *s_key, file, mode,
                         release_trusted_comment(version, platform_key));
  }

  // Runs packaging/sign-release over `packages` (platform key = file) as release `version`, with
  // `extra` arguments, writing latest.json into `out`; the script's exit status.
  int sign_release(const std::filesystem::path& out, std::string_view version,
                   const std::vector<std::string>& packages, std::vector<std::string> extra = {}) {
    const auto script = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() /
                        "packaging" / "sign-release";
    std::vector<std::string> arguments = {script.native(),
                                          "--secret-key",
                                          s_key->secret_key_file.native(),
                                          "--public-key",
                                          s_key->public_key_file.native(),
                                          "--version",
                                          std::string(version),
                                          "--base-url",
                                          url("/download/dezezaviv/"),
                                          "--out",
                                          out.native()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.insert(arguments.end(), packages.begin(), packages.end());
    return run_program(arguments);
  }

  // Serves `package` at /pkg and a static manifest naming it at /latest.json.
  void publish(const std::string& version, const std::string& package, const std::string& signature,
               const std::string& platform_key = "linux-x86_64") {
    serve("/pkg", FakeReply{200, package, "application/octet-stream"});
    Json manifest = Json::object();
    manifest["version"] = version;
    manifest["notes"] = "Test release";
    manifest["pub_date"] = "2024-05-01T12:00:00Z";
    manifest["platforms"][platform_key] = Json{{"signature", signature}, {"url", url("/pkg")}};
    serve("/latest.json", FakeReply{200, to_compact_json(manifest)});
  }

  UpdaterSettings updater_settings(std::vector<std::string> endpoints,
                                   const UpdatePlatform& platform = kLinuxPlatform) const {
    UpdaterSettings settings;
    settings.endpoints = std::move(endpoints);
    settings.public_key = s_key->public_key_text();
    settings.current_version = "0.3.3";
    settings.platform = platform;
    settings.user_agent = "DadideviViradoroz/0.3.3";
    settings.manifest_timeout = std::chrono::seconds(10);
    settings.download_timeout = std::chrono::seconds(10);
    return settings;
  }

  // An https origin where nothing listens.
  static std::string closed_origin() {
    FakeSite gone(*s_certificates);
    return gone.origin();
  }

  static inline TempDir* s_shared = nullptr;
  static inline TestCertificates* s_certificates = nullptr;
  static inline MinisignKeyPair* s_key = nullptr;
  static inline MinisignKeyPair* s_other_key = nullptr;

  TempDir m_folder;
  std::unique_ptr<FakeSite> m_site;
  std::unique_ptr<HttpClient> m_http;

 private:
  std::mutex m_routes_mutex;
  std::map<std::string, FakeReply> m_routes;
  std::map<std::string, std::function<void()>> m_hooks;
  int m_signed = 0;
};
