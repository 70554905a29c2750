/*
 * Checks how a version text turns into an interface number, how a launcher table splits into named
 * rows, and how a game folder's client version is looked up from the records around it. Small
 * helpers build the records as text, and the folder tests write them into a temporary install
 * first. Those tests ask for both the version text and the number, so the two answers are held in
 * step.
 */
#include "game/client_interface.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The columns of a real install's .build.info, trimmed of the long hex and host values.
constexpr std::string_view kBuildInfoHeader =
    "Branch!STRING:0|Active!DEC:1|Build Key!HEX:16|CDN Key!HEX:16|CDN Path!STRING:0|"
    "Tags!STRING:0|Armadillo!STRING:0|Last Activated!STRING:0|Version!STRING:0|"
    "KeyRing!HEX:16|Product!STRING:0";

// Gives one value for each column of kBuildInfoHeader, in the header's order. Armadillo, Last
// Activated and KeyRing stay empty but keep their bars; dropping a bar, or adding a column to the
// header alone, would put later values under the wrong names.
std::string build_info_row(std::string_view active, std::string_view version,
                           std::string_view product) {
  return "eu|" + std::string(active) +
         "|c91609c6|00a60ae4|tpr/wow|Windows x86_64 EU? acct-DEU? enUS speech?:Windows x86_64 "
         "EU? acct-DEU? enUS text?|||" +
         std::string(version) + "||" + std::string(product);
}

std::string flavor_info(std::string_view product) {
  return "Product Flavor!STRING:0\n" + std::string(product) + "\n";
}

TEST(InterfaceNumberOf, MajorMinorPatchOfTheVersion) {
  // The number is major * 10000 + minor * 100 + patch, so 12.1.5 gives 120000 + 100 + 5 = 120105,
  // and a fourth part is optional. Minor and patch have two digits each: 1.160.1 would come to
  // 26001, the same as 2.60.1.
  const std::vector<std::pair<std::string, std::optional<int>>> cases = {
      {"1.60.1.70450", 16001},
      {"12.1.5.64000", 120105},
      {"11.0.5.57212", 110005},
      {"4.4.0.54737", 40400},
      {"1.15.4.57134", 11504},
      {"5.5.0", 50500},
      {"1.60", std::nullopt},
      {"1.160.1.1", std::nullopt},  // a minor of 100 would run into the major
      {"1.6.100.1", std::nullopt},
      {"1.x.1.1", std::nullopt},
      {"1..1.1", std::nullopt},
      {"-1.6.1.1", std::nullopt},
      {" 1.6.1.1", std::nullopt},
      {"99999999999.1.1.1", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [version, number] : cases) {
    EXPECT_EQ(interface_number_of(version), number) << version;
  }
}

TEST(LauncherTableRows, ValuesByColumnNameWhateverTheLineEndsOrMark) {
  // Of the five lines below the header, only two hold a value for both columns. The mark before
  // the header must not become part of the name "Product", and the last row counts although no
  // line end follows it.
  const auto rows = launcher_table_rows(
      "\xEF\xBB\xBF"
      "Product!STRING:0|Version!STRING:0\r\n"
      "## seqn = 1\r\n"
      "\r\n"
      "wow|12.1.5.64000\r\n"
      "only one value\r\n"
      "wowf|1.60.1.70450");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (LauncherRow{{"Product", "wow"}, {"Version", "12.1.5.64000"}}));
  EXPECT_EQ(rows[1], (LauncherRow{{"Product", "wowf"}, {"Version", "1.60.1.70450"}}));
  EXPECT_TRUE(launcher_table_rows("").empty());
  EXPECT_TRUE(launcher_table_rows("Product!STRING:0\n").empty());
}

TEST(RecordedClientVersion, EachFlavourFolderGetsItsOwnProductsRow) {
  TempDir dir;
  const fs::path install = dir / "World of Warcraft";
  // The record lies in the install, one level above the flavour folders. The inactive wow_classic
  // row comes first, so taking the first product match would give 4.4.0.50000. "wow" also begins
  // the other product names, so names have to be compared whole.
  write_test_file(install / ".build.info",
                  std::string(kBuildInfoHeader) + "\n" +
                      build_info_row("1", "12.1.5.64000", "wow") + "\n" +
                      build_info_row("0", "4.4.0.50000", "wow_classic") + "\n" +
                      build_info_row("1", "5.5.3.62000", "wow_classic") + "\n" +
                      build_info_row("1", "1.15.8.63000", "wow_classic_era") + "\n" +
                      build_info_row("1", "1.60.1.70450", "wowf") + "\n");
  const std::vector<std::tuple<std::string, std::string, std::string, int>> flavours = {
      {"_retail_", "wow", "12.1.5.64000", 120105},
      {"_classic_", "wow_classic", "5.5.3.62000", 50503},  // the active row of two
      {"_classic_era_", "wow_classic_era", "1.15.8.63000", 11508},
      {"_forever_", "wowf", "1.60.1.70450", 16001},
  };
  for (const auto& [folder, product, version, number] : flavours) {
    write_test_file(install / folder / ".flavor.info", flavor_info(product));
    EXPECT_EQ(recorded_client_version(install / folder), version) << folder;
    EXPECT_EQ(client_interface(install / folder), number) << folder;
  }
}

TEST(RecordedClientVersion, NoneWhereTheRecordDoesNotSayWhichClient) {
  // Both rows are active, so the Active column can't decide between them.
  const std::string two_products = std::string(kBuildInfoHeader) + "\n" +
                                   build_info_row("1", "12.1.5.64000", "wow") + "\n" +
                                   build_info_row("1", "1.15.8.63000", "wow_classic_era") + "\n";
  struct Case {
    std::string name;
    // None leaves the file out, while an empty text writes an empty file.
    std::optional<std::string> build_info;
    std::optional<std::string> flavor;
  };
  // The last case puts 102400 line ends between a good header and a good row. Blank lines alone do
  // no harm to a table, so it is the size that rules this one out.
  const std::vector<Case> cases = {
      {"no .build.info", std::nullopt, flavor_info("wow")},
      {"two products, no .flavor.info", two_products, std::nullopt},
      {"a product the install does not hold", two_products, flavor_info("wowt")},
      {"an empty .flavor.info", two_products, ""},
      {"no Version column", "Product!STRING:0\nwow\n", flavor_info("wow")},
      {"an empty version", "Product!STRING:0|Version!STRING:0\nwow|\n", flavor_info("wow")},
      {"not text", "Product!STRING:0|Version!STRING:0\nwow|12.1.5\xFF\n", flavor_info("wow")},
      {"too large to be one", std::string(kBuildInfoHeader) + std::string(100 * 1024, '\n') +
                                  build_info_row("1", "12.1.5.64000", "wow"),
       flavor_info("wow")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path game = dir / "World of Warcraft" / "_retail_";
    fs::create_directories(game);
    if (c.build_info) write_test_file(dir / "World of Warcraft" / ".build.info", *c.build_info);
    if (c.flavor) write_test_file(game / ".flavor.info", *c.flavor);
    EXPECT_EQ(recorded_client_version(game), std::nullopt);
    EXPECT_EQ(client_interface(game), std::nullopt);
  }
}

// The record lies in the game folder itself here, not in its parent.
TEST(RecordedClientVersion, AnInstallHoldingTheGameItselfReadsItsOwnRecord) {
  TempDir dir;
  const fs::path game = dir / "World of Warcraft";
  // The only product, no .flavor.info, the file in another letter case as Wine may leave it.
  write_test_file(game / ".BUILD.INFO", std::string(kBuildInfoHeader) + "\n" +
                                            build_info_row("1", "1.60.1.70450", "wowf") + "\n");
  EXPECT_EQ(recorded_client_version(game), "1.60.1.70450");
  EXPECT_EQ(client_interface(game), 16001);
}

}  // namespace
