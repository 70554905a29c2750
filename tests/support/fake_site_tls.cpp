// The fake site's HTTPS form, kept apart because it needs OpenSSL, which the Windows test build
// does not have.
#include "support/fake_site.h"

FakeSite::FakeSite(const TestCertificates& certificates)
    : m_server(std::make_unique<httplib::SSLServer>(certificates.server_cert_file.c_str(),
                                                    certificates.server_key_file.c_str())),
      m_scheme("https") {
  start();
}
