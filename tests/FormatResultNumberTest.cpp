/*
 * Compares the text of formatted results with two sources of truth: tables of written-out
 * expectations, and the slow string-based reference for random doubles and for doubles around
 * powers of ten. The tables share one helper. The random inputs come from generators with fixed
 * seeds, so a failure shows up again on the next run. The last test formats whole batches of lines
 * once for each build the processor can run; it switches the build for the process and sets the
 * processor's own again at the end.
 */
#include "io/ResultNumber.hpp"

#include "geoid/Dispatch.hpp"
#include "io/ResultFile.hpp"

#include "FormatReference.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace geoidcalc::detail {

namespace {

struct Case {
    double value;
    const char* expected;
};

// The trace names the row that failed. std::to_string prints six decimals, so a value like 1e-300
// shows as 0.000000 and only the expected text identifies it.
void ExpectFormats(const Case* cases, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::string("value ") + std::to_string(c.value) + " expected " + c.expected);
        EXPECT_EQ(FormatResultNumber(c.value).View(), c.expected);
    }
}

TEST(FormatResultNumber, FixedExamples)
{
    const Case cases[] = {
        {500.0, "500"},
        {0.0, "0"},
        {-0.0, "0"},
        {47.123456789, "47.1235"},
        {-0.000012345, "-1.2345e-005"},
        {12.5, "12.5"},
        {-29.0002, "-29.0002"},
        {-107.333333, "-107.333"},
        {0.0001234567, "0.000123457"},
        {0.0001, "0.0001"},
        {0.00009, "9e-005"},
        {0.0000999995, "9.99995e-005"},
        {123456.7, "123457"},
        {999999.0, "999999"},
        {999999.5, "1e+006"},
        {1000000.0, "1e+006"},
        {1234567.0, "1.23457e+006"},
        {643528.5, "643529"},
        {-643528.5, "-643529"},
        {503.0145, "503.015"},
        {0.9146725, "0.914673"},
        {0.1234565, "0.123457"},
        {1e-300, "1e-300"},
    };
    ExpectFormats(cases, std::size(cases));
}

// Values whose double lies just below a half-way point round up when their
// 17-digit form reaches it, and down one step further below.
TEST(FormatResultNumber, RoundsTwiceHalvesAwayFromZero)
{
    // Example: 1234565 is an exact half at six digits and goes up to 1.23457e+006. The double
    // below it is 1234564.9999999998 in 17 digits, still under the half, so it gives 1.23456e+006.
    const Case cases[] = {
        {0.1234565, "0.123457"},
        {std::nextafter(0.1234565, 0.0), "0.123456"},
        {503.0145, "503.015"},
        {std::nextafter(503.0145, 0.0), "503.014"},
        {-503.0145, "-503.015"},
        {999999.5, "1e+006"},
        {std::nextafter(999999.5, 0.0), "999999"},
        {1234565.0, "1.23457e+006"},
        {std::nextafter(1234565.0, 0.0), "1.23456e+006"},
        {2.5, "2.5"},
        {0.00000123456500000000001, "1.23457e-006"},
    };
    ExpectFormats(cases, std::size(cases));
}

// The layout is chosen from the exponent after rounding.
TEST(FormatResultNumber, LayoutFollowsRoundedExponent)
{
    // Example: 0.00009999995 has exponent -5, but its six digits round up to 1.00000 with exponent
    // -4, which is positional: 0.0001.
    const Case cases[] = {
        {0.00009999995, "0.0001"},
        {0.000099999949, "9.99999e-005"},
        {99999.96, "100000"},
        {99999.95, "99999.9"},  // 99999.949999999997: below the half
        {9.999995e10, "1e+011"},
        {100000.0, "100000"},
        {0.00001, "1e-005"},
        {1.0, "1"},
        {10.0, "10"},
        {0.5, "0.5"},
        {-1.5, "-1.5"},
        {1.000004, "1"},
        {1.000005, "1.00001"},
        {1e300, "1e+300"},
        {DBL_MAX, "1.79769e+308"},
        {-DBL_MAX, "-1.79769e+308"},
        {DBL_MIN, "2.22507e-308"},
        {4.9406564584124654e-324, "4.94066e-324"},
        {-327.68, "-327.68"},
        {327.66, "327.66"},
    };
    ExpectFormats(cases, std::size(cases));
}

TEST(FormatResultNumber, NonFiniteValues)
{
    // The reference looks for the exponent in a printed decimal expansion, which these values
    // lack, so their texts are written out here.
    EXPECT_EQ(FormatResultNumber(INFINITY).View(), "inf");
    EXPECT_EQ(FormatResultNumber(-INFINITY).View(), "-inf");
    EXPECT_EQ(FormatResultNumber(NAN).View(), "nan");
}

// Heights take an exact integer path, other magnitudes a general one: both
// must give the digits of the exact value rounded twice.
TEST(FormatResultNumber, AgreesWithExactReference)
{
#ifdef _WIN32
    GTEST_SKIP() << "the reference needs glibc's exact printf";
#endif
    std::mt19937_64 rng(2026);
    std::uniform_real_distribution<double> heights(-110.0, 90.0);
    std::uniform_int_distribution<int> exponents(-40, 40);
    for (int i = 0; i < 200000; ++i) {
        double v;
        switch (i % 4) {
        case 0:
            v = heights(rng);
            break;
        case 1:  // centimetre heights through the kernel end near such values
            // For a magnitude between 0.1 and 1 the added 5e-7 is a half in the sixth significant
            // digit: 0.123456 becomes 0.1234565.
            v = std::round(heights(rng) * 1e6) / 1e6 + 5e-7;
            break;
        case 2:
            v = std::ldexp(heights(rng), exponents(rng));
            break;
        default: {
            // Random bit patterns reach the whole exponent range, subnormals included. Infinities
            // and NaN are passed over because the reference cannot print them.
            const std::uint64_t bits = rng();
            std::memcpy(&v, &bits, sizeof v);
            if (!std::isfinite(v)) {
                continue;
            }
        }
        }
        ASSERT_EQ(FormatResultNumber(v).View(), test::ReferenceResultNumber(v)) << std::hexfloat << v;
    }
    // Where the decimal exponent changes: a few doubles on both sides of
    // each power of ten, and of the values that round up to one.
    for (int k = -7; k <= 8; ++k) {
        const double power = std::pow(10.0, k);
        // The second centre is where six-digit rounding reaches the power: for k = 6 it is about
        // 999999.5.
        for (double centre : {power, power * (1 - 5e-7), power * (1 - 5e-18)}) {
            double v = centre;
            for (int step = 0; step < 4; ++step) {
                v = std::nextafter(v, 0.0);
            }
            // Starting four doubles below the centre, the eight steps cover the offsets -4 to +3.
            for (int step = 0; step < 8; ++step, v = std::nextafter(v, INFINITY)) {
                ASSERT_EQ(FormatResultNumber(v).View(), test::ReferenceResultNumber(v)) << std::hexfloat << v;
                ASSERT_EQ(FormatResultNumber(-v).View(), test::ReferenceResultNumber(-v)) << std::hexfloat << v;
            }
        }
    }
}

// The program formats its lines a batch at a time, in the build of its
// processor: each build writes the reference's lines.
TEST(FormatResultLines, EachBuildWritesTheReferenceLines)
{
#ifdef _WIN32
    GTEST_SKIP() << "the reference needs glibc's exact printf";
#endif
    std::mt19937_64 rng(17);
    std::uniform_real_distribution<double> heights(-110.0, 90.0);
    std::vector<double> values;
    for (int i = 0; i < 4 * ResultLinesAtOnce; ++i) {
        values.push_back(i % 2 == 0 ? heights(rng) : std::round(heights(rng) * 1e6) / 1e6 + 5e-7);
    }
    // These begin a new batch, since the heights before them fill four batches exactly.
    for (const double v : {0.0, -0.0, 500.0, 1e-300, -123456.5, 9.999995, std::nan(""), HUGE_VAL}) {
        values.push_back(v);
    }
    for (const Build build : AllBuilds) {
        if (!ProcessorRuns(build)) {
            continue;
        }
        SCOPED_TRACE(BuildName(build));
        ChooseBuildForTesting(build);
        for (std::size_t at = 0; at < values.size(); at += ResultLinesAtOnce) {
            const int n = static_cast<int>(std::min<std::size_t>(ResultLinesAtOnce, values.size() - at));
            char lines[ResultLinesAtOnce][ResultLineCapacity];
            std::size_t sizes[ResultLinesAtOnce];
            FormatResultLines(values.data() + at, n, lines, sizes);
            for (int i = 0; i < n; ++i) {
                const double v = values[at + i];
                // A line is three spaces, the number and CR LF. Non-finite values take their text
                // from FormatResultNumber, as the reference has none for them.
                const std::string want =
                    "   " + (std::isfinite(v) ? test::ReferenceResultNumber(v) : std::string(FormatResultNumber(v).View())) +
                    "\r\n";
                ASSERT_EQ(std::string(lines[i], sizes[i]), want) << std::hexfloat << v;
            }
        }
    }
    // The chosen build outlives this test, so later tests in the process need the normal one back.
    ChooseBuildForTesting(ProcessorBuild());
}

}  // namespace

}  // namespace geoidcalc::detail
