#include "support/minisign_tool.h"

#include <fcntl.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/wait.h>

#include <stdexcept>
#include <vector>

#include "support/temp_dir.h"

extern char** environ;

int run_program(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::string base64_encode(std::string_view bytes) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium failed to start");
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.find('\0'));
  return text;
}

std::string base64_decode(std::string_view text) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium failed to start");
  std::string bytes(text.size(), '\0');
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                        text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    throw std::runtime_error("not base64");
  }
  bytes.resize(length);
  return bytes;
}

std::string MinisignKeyPair::public_key_text() const {
  return base64_encode(read_test_file(public_key_file));
}

MinisignKeyPair make_minisign_key(const std::filesystem::path& folder, std::string_view name) {
  MinisignKeyPair key{folder / (std::string(name) + ".pub"), folder / (std::string(name) + ".key")};
  if (run_program({"minisign", "-G", "-W", "-f", "-p", key.public_key_file.native(), "-s",
                   key.secret_key_file.native()}) != 0) {
    throw std::runtime_error("minisign could not make a key (is the minisign tool installed?)");
  }
  return key;
}

std::string minisign_sign(const MinisignKeyPair& key, const std::filesystem::path& file,
                          MinisignMode mode, std::string_view trusted_comment) {
  const auto signature_file = std::filesystem::path(file.native() + ".minisig");
  std::vector<std::string> arguments = {
      "minisign", "-S",          "-s", key.secret_key_file.native(),
      "-m",       file.native(), "-x", signature_file.native()};
  if (mode == MinisignMode::legacy) arguments.push_back("-l");
  if (!trusted_comment.empty()) {
    arguments.push_back("-t");
    arguments.emplace_back(trusted_comment);
  }
  if (run_program(arguments) != 0) throw std::runtime_error("minisign could not sign");
  return base64_encode(read_test_file(signature_file));
}
