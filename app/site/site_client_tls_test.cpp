// The site client against an HTTPS fake site with throwaway certificates (OpenSSL-made, so not
// in the Windows test build, which checks certificate refusal in http_client_win_test.cpp).
#include <gtest/gtest.h>

#include "site/site_client.h"
#include "support/fake_site.h"
#include "support/temp_dir.h"
#include "support/test_certificates.h"

namespace {

TEST(SiteRequest, CertificatesAreVerified) {
  TempDir dir;
  const auto certificates = make_test_certificates(dir.path());
  FakeSite site(certificates);

  auto system_trust = make_http_client();
  const auto refused = site_request(*system_trust, Json{{"action", "hello"}}, site.origin(), "t");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().status, 0);
  EXPECT_EQ(refused.error().message,
            "Couldn't reach " + site.origin() + ": the site's certificate isn't trusted");

  // The same server is reached once its CA is trusted: the refusal above was the certificate.
  auto test_trust = make_http_client({.test_ca_bundle = certificates.ca_file});
  EXPECT_TRUE(site_request(*test_trust, Json{{"action", "hello"}}, site.origin(), "t"));
}

}  // namespace
