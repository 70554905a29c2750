#include "updates/updater.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/hostile_replies.h"
#include "updates/rfc3339.h"
#include "updates/update_test_site.h"

namespace {

class UpdaterTest : public UpdateSiteTest {
 protected:
  // "no update", "update <version> <url> <signature>" or "error: <text>".
  std::string check(const UpdaterSettings& settings) {
    const auto updater = Updater::create(settings);
    if (!updater) return "refused: " + updater.error();
    const auto offer = updater->check(*m_http);
    if (!offer) return "error: " + offer.error();
    if (!*offer) return "no update";
    return "update " + (*offer)->version + " " + (*offer)->download_url + " " + (*offer)->signature;
  }
};

TEST_F(UpdaterTest, ManifestOutcomes) {
  const std::string pkg = url("/pkg");
  const auto entry = [&](const char* signature) {
    return fmt::format(R"({{"url":"{}","signature":"{}"}})", pkg, signature);
  };
  struct Case {
    const char* label;
    FakeReply reply;
    UpdatePlatform platform;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"204 without a body", {204, ""}, kLinuxPlatform, "no update"},
      {"v0.3.3 is the running version",
       {200,
        fmt::format(R"({{"version":"v0.3.3","platforms":{{"linux-x86_64":{}}}}})", entry("S"))},
       kLinuxPlatform,
       "no update"},
      {"an older version",
       {200, fmt::format(R"({{"version":"0.3.2","platforms":{{"linux-x86_64":{}}}}})", entry("S"))},
       kLinuxPlatform,
       "no update"},
      {"a pre-release of the running version",
       {200,
        fmt::format(R"({{"version":"0.3.3-rc.1","platforms":{{"linux-x86_64":{}}}}})", entry("S"))},
       kLinuxPlatform,
       "no update"},
      {"a pre-release of the next version",
       {200,
        fmt::format(R"({{"version":"0.3.4-rc.1","platforms":{{"linux-x86_64":{}}}}})", entry("S"))},
       kLinuxPlatform,
       "update 0.3.4-rc.1 " + pkg + " S"},
      {"both Windows keys: the installer kind first",
       {200,
        fmt::format(
            R"({{"version":"0.3.4","platforms":{{"windows-x86_64":{},"windows-x86_64-nsis":{}}}}})",
            entry("PLAIN"), entry("NSIS"))},
       kWindowsPlatform,
       "update 0.3.4 " + pkg + " NSIS"},
      {"only another system's key, newer",
       {200,
        fmt::format(R"({{"version":"0.3.4","platforms":{{"darwin-aarch64":{}}}}})", entry("S"))},
       kLinuxPlatform,
       "error: None of the fallback platforms `[\"linux-x86_64\"]` were found in the response "
       "`platforms` object"},
      {"only another system's key, same version",
       {200, fmt::format(R"({{"version":"0.3.3","platforms":{{"linux-x86_64-appimage":{}}}}})",
                         entry("S"))},
       kLinuxPlatform,
       "error: None of the fallback platforms `[\"linux-x86_64\"]` were found in the response "
       "`platforms` object"},
      {"Windows keys tried on Windows",
       {200, fmt::format(R"({{"version":"0.3.3","platforms":{{"linux-x86_64":{}}}}})", entry("S"))},
       kWindowsPlatform,
       "error: None of the fallback platforms `[\"windows-x86_64-nsis\", \"windows-x86_64\"]` were "
       "found in the response `platforms` object"},
      {"dynamic form",
       {200, fmt::format(R"({{"version":"0.3.4","url":"{}","signature":"DYN"}})", pkg)},
       kLinuxPlatform,
       "update 0.3.4 " + pkg + " DYN"},
      {"pub_date with month 13",
       {200,
        fmt::format(
            R"({{"version":"0.3.4","pub_date":"2024-13-01T00:00:00Z","url":"{}","signature":"S"}})",
            pkg)},
       kLinuxPlatform,
       "error: invalid value for `pub_date`: the 'month' component could not be parsed"},
      {"404 from the one endpoint",
       {404, "not here", "text/plain"},
       kLinuxPlatform,
       "error: Could not fetch a valid release JSON from the remote"},
      {"500 from the one endpoint",
       {500, R"({"version":"0.3.4"})"},
       kLinuxPlatform,
       "error: Could not fetch a valid release JSON from the remote"},
      {"200 with a web page",
       {200, "<html>maintenance</html>", "text/html"},
       kLinuxPlatform,
       "error: the release JSON is not valid JSON: "},
      {"200 without url",
       {200, R"({"version":"0.3.4","signature":"S"})"},
       kLinuxPlatform,
       "error: the `url` field was not set on the updater response"},
  };
  for (const auto& c : cases) {
    serve("/latest.json", c.reply);
    const std::string outcome = check(updater_settings({url("/latest.json")}, c.platform));
    if (c.expected.ends_with(": ")) {
      EXPECT_TRUE(outcome.starts_with(c.expected)) << c.label << ": " << outcome;
    } else {
      EXPECT_EQ(outcome, c.expected) << c.label;
    }
  }
}

TEST_F(UpdaterTest, ManifestRequestShapeAndPlaceholders) {
  serve("/linux/x86_64/0.3.3/unknown/latest.json", FakeReply{204, ""});
  EXPECT_EQ(check(updater_settings({url("/{{target}}/%7B%7Barch%7D%7D/{{current_version}}/"
                                        "{{bundle_type}}/latest.json")})),
            "no update");
  const auto requests = m_site->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/linux/x86_64/0.3.3/unknown/latest.json");
  EXPECT_EQ(requests[0].header_count("Accept"), 1u);
  EXPECT_EQ(requests[0].header("Accept"), "application/json");
  EXPECT_EQ(requests[0].header("User-Agent"), "DadideviViradoroz/0.3.3");
}

TEST_F(UpdaterTest, EndpointsAreTriedInOrderRememberingErrors) {
  const std::string closed = closed_origin() + "/latest.json";
  const std::string good =
      fmt::format(R"({{"version":"0.3.4","url":"{}","signature":"S"}})", url("/pkg"));
  serve("/good", FakeReply{200, good});
  serve("/bad", FakeReply{200, R"({"version":"0.3.4"})"});
  serve("/none", FakeReply{204, ""});
  serve("/error", FakeReply{500, good});

  EXPECT_EQ(check(updater_settings({url("/bad"), url("/good")})),
            "update 0.3.4 " + url("/pkg") + " S");
  EXPECT_EQ(check(updater_settings({url("/error"), url("/none"), url("/good")})), "no update");
  EXPECT_EQ(check(updater_settings({url("/error"), url("/missing")})),
            "error: Could not fetch a valid release JSON from the remote");
  // A non-2xx answer after a failure keeps the failure's text.
  EXPECT_EQ(check(updater_settings({url("/bad"), url("/missing")})),
            "error: the `url` field was not set on the updater response");
  const std::string unreachable = check(updater_settings({closed, url("/missing")}));
  EXPECT_TRUE(unreachable.starts_with("error: Couldn't reach " + closed + ": ")) << unreachable;
  // The last remembered error wins.
  EXPECT_EQ(check(updater_settings({closed, url("/bad")})),
            "error: the `url` field was not set on the updater response");
}

TEST_F(UpdaterTest, RefusesSettingsItCannotWorkWith) {
  const auto with = [&](auto change) {
    auto settings = updater_settings({"https://tolmarin.example/download/dezezaviv/latest.json"});
    change(settings);
    const auto updater = Updater::create(settings);
    return updater ? std::string("built") : updater.error();
  };
  EXPECT_EQ(with([](UpdaterSettings&) {}), "built");
  EXPECT_EQ(with([](UpdaterSettings& s) { s.endpoints = {"http://tolmarin.example/latest.json"}; }),
            kInsecureEndpoint);
  EXPECT_EQ(with([](UpdaterSettings& s) { s.endpoints.push_back("ftp://tolmarin.example/x"); }),
            kInsecureEndpoint);
  EXPECT_EQ(with([](UpdaterSettings& s) { s.endpoints.clear(); }),
            "No updater endpoint is configured");
  EXPECT_EQ(with([](UpdaterSettings& s) { s.endpoints = {"latest.json"}; }),
            "The configured updater endpoint is not a valid URL: latest.json");
  EXPECT_EQ(with([](UpdaterSettings& s) { s.public_key.clear(); }),
            "No updater public key is configured, so updates cannot be verified");
  EXPECT_EQ(with([](UpdaterSettings& s) {
              s.public_key = "RWSzoLAND/prPBOiZQFdE/7wZOdiBEbDZxUaAGeCOXR4kY18VbGKDL9U";
            }),
            "The updater public key is unusable: Invalid encoding in minisign data");
  EXPECT_EQ(with([](UpdaterSettings& s) { s.current_version = "0.3"; }),
            "The program's version is not a semantic version: unexpected end of input after minor "
            "version number");
}

TEST(EndpointOverride, ReadsTheVariable) {
  struct Case {
    std::optional<std::string> value;
    std::string expected;  // "configured", the URL, or the refusal
  };
  const std::vector<Case> cases = {
      {std::nullopt, "configured"},
      {"", "configured"},
      {"not a url", "configured"},
      {"/latest.json", "configured"},
      {std::string("https://h/\xff"), "configured"},
      // The URL parser leaves international domains unprocessed: such a value is not used.
      {"https://b\u00fccher.example/latest.json", "configured"},
      {"https://updates.example/{{target}}/latest.json?v={{current_version}}",
       "https://updates.example/%7B%7Btarget%7D%7D/latest.json?v={{current_version}}"},
      {" https://updates.example/latest.json\n", "https://updates.example/latest.json"},
      {"HTTPS://Updates.Example", "https://updates.example/"},
      {"http://updates.example/latest.json", std::string(kInsecureEndpoint)},
      {"localhost:8080/latest.json", std::string(kInsecureEndpoint)},
      {"file:///tmp/latest.json", std::string(kInsecureEndpoint)},
  };
  for (const auto& c : cases) {
    const auto result = endpoint_override(c.value);
    const std::string outcome = !result ? result.error() : *result ? **result : "configured";
    EXPECT_EQ(outcome, c.expected) << c.value.value_or("(unset)");
  }
}

TEST_F(UpdaterTest, DownloadVerifiesTheFileItLeaves) {
  const std::string package = pretend_program("download");
  const auto updater = Updater::create(updater_settings({url("/latest.json")}));
  ASSERT_TRUE(updater);
  const auto file = m_folder / "download";
  serve("/pkg", FakeReply{200, package, "application/octet-stream"});
  for (const auto mode : {MinisignMode::prehashed, MinisignMode::legacy}) {
    const auto downloaded =
        updater->download(*m_http, {"0.3.4", url("/pkg"), signature_of(package, mode)}, file);
    ASSERT_TRUE(downloaded) << downloaded.error();
    EXPECT_EQ(read_test_file(file), package);
  }
  const auto requests = m_site->requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().path, "/pkg");
  EXPECT_EQ(requests.back().header("Accept"), "application/octet-stream");

  // Every failure leaves no file behind.
  const auto failed = [&](const UpdateOffer& offer) {
    const auto downloaded = updater->download(*m_http, offer, file);
    EXPECT_FALSE(std::filesystem::exists(file)) << offer.download_url;
    return downloaded ? std::string("downloaded") : downloaded.error();
  };
  const std::string signature = signature_of(package);
  EXPECT_EQ(failed({"0.3.4", url("/nothing"), signature}),
            "Download request failed with status: 404 Not Found");
  serve("/teapot", FakeReply{418, package});
  EXPECT_EQ(failed({"0.3.4", url("/teapot"), signature}),
            "Download request failed with status: 418 I'm a teapot");
  EXPECT_EQ(failed({"0.3.4", closed_origin() + "/pkg", signature}),
            "Download request failed: no connection to the site");
  serve("/tampered", FakeReply{200, package + "x", "application/octet-stream"});
  EXPECT_EQ(failed({"0.3.4", url("/tampered"), signature}), kSignatureVerificationFailed);
}

TEST_F(UpdaterTest, APackageIsCappedAndNeverHeldWhole) {
  auto settings = updater_settings({url("/latest.json")});
  settings.download_timeout = std::chrono::seconds(1);
  const auto updater = Updater::create(settings);
  ASSERT_TRUE(updater);
  const auto file = m_folder / "download";
  const std::string signature = signature_of("anything");
  struct Case {
    const char* label;
    FakeReply reply;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"1 GiB announced", gigabyte_reply(),
       "Download request failed: the site's answer was larger than 256 MiB"},
      {"a slow drip past the limit", slow_drip_reply(),
       "Download request failed: the site didn't answer within 1 second"},
  };
  for (const auto& c : cases) {
    serve("/pkg", c.reply);
    const auto downloaded = updater->download(*m_http, {"0.3.4", url("/pkg"), signature}, file);
    ASSERT_FALSE(downloaded) << c.label;
    EXPECT_EQ(downloaded.error(), c.error) << c.label;
    EXPECT_FALSE(std::filesystem::exists(file)) << c.label;
  }
}

TEST_F(UpdaterTest, RedirectsAreFollowedToHttpsOnly) {
  const std::string package = pretend_program("moved");
  const std::string signature = signature_of(package);
  Json manifest = Json::object();
  manifest["version"] = "0.3.4";
  manifest["platforms"]["linux-x86_64"] = Json{{"signature", signature}, {"url", url("/pkg")}};
  serve("/moved/latest.json", FakeReply{200, to_compact_json(manifest)});
  serve("/latest.json", redirect_reply("/moved/latest.json", 301));
  serve("/pkg", redirect_reply(url("/hop1"), 302));
  serve("/hop1", redirect_reply("hop2", 307));
  serve("/hop2", FakeReply{200, package, "application/octet-stream"});
  const auto updater = Updater::create(updater_settings({url("/latest.json")}));
  ASSERT_TRUE(updater);
  const auto offer = updater->check(*m_http);
  ASSERT_TRUE(offer && *offer) << (offer ? "no update" : offer.error());
  const auto file = m_folder / "download";
  const auto downloaded = updater->download(*m_http, **offer, file);
  ASSERT_TRUE(downloaded) << downloaded.error();
  EXPECT_EQ(read_test_file(file), package);

  // Ten redirects are followed, the eleventh is not.
  for (int i = 0; i < 10; ++i) {
    serve(fmt::format("/chain{}", i), redirect_reply(url(fmt::format("/chain{}", i + 1))));
  }
  serve("/chain10", FakeReply{200, package, "application/octet-stream"});
  EXPECT_TRUE(updater->download(*m_http, {"0.3.4", url("/chain0"), signature}, file));
  serve("/chain10", redirect_reply(url("/chain11")));
  serve("/chain11", FakeReply{200, package, "application/octet-stream"});
  EXPECT_EQ(updater->download(*m_http, {"0.3.4", url("/chain0"), signature}, file).error(),
            "Download request failed: it redirected more than 10 times")
      << "the eleventh";

  const std::string plain = "http://" + url("/pkg").substr(std::string("https://").size());
  serve("/to-plain", redirect_reply(plain));
  EXPECT_EQ(updater->download(*m_http, {"0.3.4", url("/to-plain"), signature}, file).error(),
            "Download request failed: it redirected to " + plain + ", which isn't https");
  EXPECT_EQ(updater->download(*m_http, {"0.3.4", plain, signature}, file).error(),
            "Download request failed: the address " + plain + " isn't https");
  serve("/latest.json", redirect_reply(plain));
  EXPECT_EQ(updater->check(*m_http).error(),
            "Couldn't reach " + url("/latest.json") + ": it redirected to " + plain +
                ", which isn't https");
}

}  // namespace

namespace {

// The release script's output, served as it would be published, is what the updater accepts.
TEST_F(UpdaterTest, TheReleaseScriptsManifestAndSignaturesVerify) {
  for (const auto mode : {MinisignMode::prehashed, MinisignMode::legacy}) {
    SCOPED_TRACE(static_cast<int>(mode));
    const TempDir release;
    const std::string linux_package = pretend_program("released");
    write_test_file(release / "tolmarin-dezezaviv", linux_package);
    write_test_file(release / "tolmarin-dezezaviv-setup.exe", "MZ installer");
    std::vector<std::string> extra = {"--notes", "Fixes \"quotes\"\nand \\ more"};
    if (mode == MinisignMode::legacy) extra.push_back("--legacy");
    ASSERT_EQ(sign_release(release.path(), "0.3.4",
                           {"windows-x86_64-nsis=" + (release / "tolmarin-dezezaviv-setup.exe").native(),
                            "linux-x86_64=" + (release / "tolmarin-dezezaviv").native()},
                           extra),
              0);

    serve("/download/dezezaviv/latest.json",
          FakeReply{200, read_test_file(release / "latest.json")});
    serve("/download/dezezaviv/tolmarin-dezezaviv",
          FakeReply{200, linux_package, "application/octet-stream"});
    const auto updater =
        Updater::create(updater_settings({url("/download/dezezaviv/latest.json")}));
    ASSERT_TRUE(updater);
    const auto offer = updater->check(*m_http);
    ASSERT_TRUE(offer) << offer.error();
    ASSERT_TRUE(*offer);
    EXPECT_EQ((*offer)->version, "0.3.4");
    EXPECT_EQ((*offer)->download_url, url("/download/dezezaviv/tolmarin-dezezaviv"));
    const auto downloaded = updater->download(*m_http, **offer, m_folder / "download");
    ASSERT_TRUE(downloaded) << downloaded.error();
    EXPECT_EQ(read_test_file(m_folder / "download"), linux_package);

    const Json manifest = parse_json_or_null(read_test_file(release / "latest.json"));
    EXPECT_EQ(manifest.value("notes", ""), "Fixes \"quotes\"\nand \\ more");
    EXPECT_TRUE(check_rfc3339(manifest.value("pub_date", "")));
  }
  // Bad input is refused before anything is signed.
  const TempDir empty;
  EXPECT_EQ(sign_release(empty.path(), "v0.3.4", {"linux-x86_64=/nonexistent"}), 2);
  EXPECT_FALSE(std::filesystem::exists(empty / "latest.json"));
}

// A package signed by the release script is installed only as the version and system it was
// signed for: an old signed package offered under a new number, or another system's package
// offered for this one, is refused after its signature has verified.
TEST_F(UpdaterTest, ASignedPackageIsBoundToItsVersionAndSystem) {
  const TempDir release;
  const std::string old_package = pretend_program("0.3.3");
  write_test_file(release / "old", old_package);
  write_test_file(release / "setup.exe", "MZ installer");
  ASSERT_EQ(sign_release(release.path(), "0.3.3",
                         {"linux-x86_64=" + (release / "old").native(),
                          "windows-x86_64-nsis=" + (release / "setup.exe").native()}),
            0);
  const Json signed_manifest = parse_json_or_null(read_test_file(release / "latest.json"));
  const auto signature_for = [&](const char* key) {
    return signed_manifest["platforms"][key]["signature"].get<std::string>();
  };
  serve("/old", FakeReply{200, old_package, "application/octet-stream"});
  serve("/setup.exe", FakeReply{200, "MZ installer", "application/octet-stream"});

  struct Case {
    const char* label;
    UpdatePlatform platform;
    UpdateOffer offer;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {"the version it was signed as", kLinuxPlatform, {"0.3.3", url("/old"), signature_for("linux-x86_64")},
       "installed"},
      {"an old package under a new number", kLinuxPlatform,
       {"0.3.4", url("/old"), signature_for("linux-x86_64")},
       "The update's signature is for version 0.3.3 on linux-x86_64, not the offered version "
       "0.3.4 on linux-x86_64"},
      {"another system's package", kLinuxPlatform,
       {"0.3.3", url("/setup.exe"), signature_for("windows-x86_64-nsis")},
       "The update's signature is for version 0.3.3 on windows-x86_64-nsis, not the offered "
       "version 0.3.3 on linux-x86_64"},
      {"the Windows package on Windows", kWindowsPlatform,
       {"0.3.3", url("/setup.exe"), signature_for("windows-x86_64-nsis")}, "installed"},
      {"signed without naming a release", kLinuxPlatform,
       {"0.3.4", url("/old"),
        minisign_sign(*s_key, release / "old", MinisignMode::prehashed, "timestamp:1 file:old")},
       "The update's signature does not say which version and system it is for, so version "
       "0.3.4 was not installed"},
  };
  for (const auto& c : cases) {
    const auto updater = Updater::create(updater_settings({url("/latest.json")}, c.platform));
    ASSERT_TRUE(updater);
    const auto downloaded = updater->download(*m_http, c.offer, m_folder / "download");
    EXPECT_EQ(downloaded ? std::string("installed") : downloaded.error(), c.outcome) << c.label;
  }
}

}  // namespace
