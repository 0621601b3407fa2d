/*
 * Compares the piano files built into the program with the same files in the source tree, before
 * and after their memory pages are released. Lookups need the full name with its folder, and an
 * unknown name gives an empty optional.
 */
#include "instruments/EmbeddedAssets.h"
#include "support/CaseName.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace halcyra::detail {
namespace {

std::vector<std::uint8_t> readFile(const std::string& path) {
    // A file that cannot be opened yields an empty vector, not an exception, which is why the
    // caller asserts that the result is not empty.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class EmbeddedAssetTest : public ::testing::TestWithParam<const char*> {};

TEST_P(EmbeddedAssetTest, CarriesTheFileAsItIsInTheSourceTreeAndKeepsItReadableOnceReleased) {
    const std::string name = std::string("piano/") + GetParam();
    const std::vector<std::uint8_t> onDisk = readFile(std::string(HALCYRA_SOURCE_DIR) + "/assets/" + name);
    ASSERT_FALSE(onDisk.empty());
    const auto carried = embeddedAsset(name);
    ASSERT_TRUE(carried.has_value());
    EXPECT_EQ(std::vector<std::uint8_t>(carried->begin(), carried->end()), onDisk);
    // Its memory given back once decoded, the file still reads the same.
    releaseResidentPages(*carried);
    // Reads through the same view as before, so releasing the pages must leave both its address
    // range and its contents valid.
    EXPECT_EQ(std::vector<std::uint8_t>(carried->begin(), carried->end()), onDisk);
}

INSTANTIATE_TEST_SUITE_P(Piano, EmbeddedAssetTest,
                         ::testing::Values("piano.xml", "C1.wav", "Fs1.wav", "C2.wav", "Fs2.wav", "C3.wav",
                                           "Fs3.wav", "C4.wav", "Fs4.wav", "C5.wav", "C6.wav", "C7.wav"),
    [](const auto& param) { return halcyra::test::caseName(std::string(param.param)); });

TEST(EmbeddedAssets, AnUnknownNameOrTheCreditsAreNotCarried) {
    EXPECT_FALSE(embeddedAsset("piano/C8.wav").has_value());
    // The recording is carried, but only under "piano/C4.wav".
    EXPECT_FALSE(embeddedAsset("C4.wav").has_value());
    EXPECT_FALSE(embeddedAsset("piano/CREDITS.md").has_value());
    EXPECT_FALSE(embeddedAsset("").has_value());
}

TEST(EmbeddedAssets, TextAssetsEndInAZeroByteBehindTheirBytes) {
    const auto xml = embeddedAsset("piano/piano.xml");
    ASSERT_TRUE(xml.has_value());
    // size() does not count the terminator, so this reads the byte just past the view; text can
    // therefore be handed on as a C string.
    EXPECT_EQ(*(xml->data() + xml->size()), 0);
}

} // namespace
} // namespace halcyra::detail
