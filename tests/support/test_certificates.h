#pragma once

#include <filesystem>

// A throwaway certificate authority and a server certificate for 127.0.0.1 and localhost that it
// signed, written as PEM files. Trusting ca_file makes the server trusted; nothing else does.
struct TestCertificates {
  std::filesystem::path ca_file;
  std::filesystem::path server_cert_file;
  std::filesystem::path server_key_file;
};

TestCertificates make_test_certificates(const std::filesystem::path& folder);
