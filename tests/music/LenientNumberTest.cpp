/*
 * Runs three text-to-number readers over tables that pair each text with the exact result it must
 * give. Two readers are lenient and take a number from the front of the text, while the third
 * accepts the whole text or nothing. Each table drives one parameterized test body, and caseName
 * builds the test's name from the text. Failure looks different per reader: an empty optional for
 * integers and strict decimals, NaN for lenient reals.
 */
#include "music/LenientNumber.h"
#include "support/CaseName.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

using namespace halcyra;

namespace {

struct IntegerCase {
    std::string text;
    // Empty when no digit follows the optional blanks and single sign, so a failed read differs
    // from a real 0.
    std::optional<long long> expected;
};

class LenientInteger : public testing::TestWithParam<IntegerCase> {};

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct RealCase {
    std::string text;
    double expected;
};

class LenientReal : public testing::TestWithParam<RealCase> {};

} // namespace

TEST_P(LenientInteger, ReadsASignAndLeadingDigits) {
    EXPECT_EQ(parseLenientInteger(GetParam().text), GetParam().expected) << '"' << GetParam().text << '"';
}

// 99999999999999999999 minus 5 * 2^64 is 7766279631452241919, which is below 2^63 and so stays
// positive. Digits must follow the one allowed sign at once, so "--1" and "- 1" fail.
INSTANTIATE_TEST_SUITE_P(
    Texts, LenientInteger,
    testing::Values(IntegerCase{"60", 60}, IntegerCase{"60x", 60}, IntegerCase{"-5", -5},
                    IntegerCase{"+7", 7}, IntegerCase{" \t\n42 ", 42}, IntegerCase{"007", 7},
                    IntegerCase{"1.9", 1}, IntegerCase{"-0", 0}, IntegerCase{"", std::nullopt},
                    IntegerCase{"   ", std::nullopt}, IntegerCase{"-", std::nullopt},
                    IntegerCase{"--1", std::nullopt}, IntegerCase{"+-1", std::nullopt},
                    IntegerCase{"x1", std::nullopt}, IntegerCase{"- 1", std::nullopt},
                    IntegerCase{"#4", std::nullopt},
                    IntegerCase{"9223372036854775807", 9223372036854775807LL},
                    // Longer numbers wrap around 2^64 instead of overflowing.
                    IntegerCase{"99999999999999999999", 7766279631452241919LL}),
    [](const auto& param) { return halcyra::test::caseName(param.param.text); });

TEST_P(LenientReal, ReadsTheLongestLeadingDecimalNumber) {
    const double value = parseLenientReal(GetParam().text);
    // NaN is unequal even to itself, so EXPECT_EQ would fail for a correct result.
    if (std::isnan(GetParam().expected)) {
        EXPECT_TRUE(std::isnan(value)) << '"' << GetParam().text << "\" gave " << value;
    } else {
        EXPECT_EQ(value, GetParam().expected) << '"' << GetParam().text << '"';
    }
}

// An exponent counts only when digits follow it: "7e+" gives 7 but "1e3x" gives 1000. Range is
// judged on the whole number, so "0.001e400" is 1e397 and becomes infinity, while "1e-999" shrinks
// to 0.
INSTANTIATE_TEST_SUITE_P(
    Texts, LenientReal,
    testing::Values(RealCase{"2.5", 2.5}, RealCase{"  -0.25dB", -0.25}, RealCase{"+4.5", 4.5},
                    RealCase{"12abc", 12}, RealCase{".5", 0.5}, RealCase{"5.", 5},
                    RealCase{"1e3x", 1000}, RealCase{"1E-2", 0.01}, RealCase{"2.5e+1", 25},
                    RealCase{"7e", 7}, RealCase{"7e+", 7}, RealCase{"7ex", 7}, RealCase{"1.2.3", 1.2},
                    RealCase{"0x10", 0}, RealCase{"1e999", kInf}, RealCase{"-1e999", -kInf},
                    RealCase{"0.001e400", kInf}, RealCase{"1e-999", 0}, RealCase{"0.25", 0.25},
                    RealCase{"", kNaN}, RealCase{"   ", kNaN}, RealCase{".", kNaN}, RealCase{"-", kNaN},
                    RealCase{"-.e1", kNaN}, RealCase{"e5", kNaN}, RealCase{"abc", kNaN},
                    RealCase{"inf", kNaN}, RealCase{"nan", kNaN}),
    [](const auto& param) { return halcyra::test::caseName(param.param.text); });

namespace {

struct DecimalCase {
    std::string text;
    std::optional<double> expected;
};

class StrictDecimal : public testing::TestWithParam<DecimalCase> {};

} // namespace

TEST_P(StrictDecimal, ReadsTheWholeTextOrNothing) {
    EXPECT_EQ(parseDecimal(GetParam().text), GetParam().expected) << '"' << GetParam().text << '"';
}

// A leading minus is accepted, but a plus or a blank is not. An incomplete exponent rejects the
// text instead of being dropped: "1e" gives nothing here, while the lenient reader takes 7 from
// "7e". Numbers beyond the double range also give nothing, not infinity.
INSTANTIATE_TEST_SUITE_P(
    Texts, StrictDecimal,
    testing::Values(DecimalCase{"2.5", 2.5}, DecimalCase{"-0.25", -0.25}, DecimalCase{".5", 0.5},
                    DecimalCase{"5.", 5.0}, DecimalCase{"1e3", 1000.0}, DecimalCase{"1E-2", 0.01},
                    DecimalCase{"2.5e+1", 25.0}, DecimalCase{"0.1", 0.1}, DecimalCase{"007", 7.0},
                    DecimalCase{"", std::nullopt}, DecimalCase{"-", std::nullopt}, DecimalCase{".", std::nullopt},
                    DecimalCase{"+1", std::nullopt}, DecimalCase{" 1", std::nullopt}, DecimalCase{"1 ", std::nullopt},
                    DecimalCase{"1e", std::nullopt}, DecimalCase{"1e+", std::nullopt}, DecimalCase{"1.2.3", std::nullopt},
                    DecimalCase{"2.5dB", std::nullopt}, DecimalCase{"0x10", std::nullopt},
                    DecimalCase{"inf", std::nullopt}, DecimalCase{"nan", std::nullopt},
                    DecimalCase{"1e999", std::nullopt}, DecimalCase{"-1e999", std::nullopt}),
    [](const auto& param) { return halcyra::test::caseName(param.param.text); });
