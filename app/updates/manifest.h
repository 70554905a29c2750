#pragma once

// The update manifest: a JSON object naming the newest release and where its package is.
// Static form: "platforms" maps platform keys to {"url", "signature"}. Dynamic form: no
// "platforms", and the package's "url" and "signature" sit at the top level.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "updates/semver.h"

struct ReleasePackage {
  std::string url;
  std::string signature;  // base64 text of the package's minisign signature file

  bool operator==(const ReleasePackage&) const = default;
};

struct Manifest {
  SemVer version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  // Static form: the entries in the order the document lists them.
  std::optional<std::vector<std::pair<std::string, ReleasePackage>>> platforms;
  // Dynamic form: the one package the server picked.
  std::optional<ReleasePackage> package;
};

// Reads a manifest document; the error is the text the user sees after "Couldn't check for
// updates: " when no other endpoint gives a manifest.
std::expected<Manifest, std::string> parse_manifest(std::string_view body);

// The package for the first of `platform_keys` that the manifest holds (static form), or the
// manifest's own package (dynamic form).
std::expected<ReleasePackage, std::string> pick_package(
    const Manifest& manifest, const std::vector<std::string>& platform_keys);
