/*
 * Pins down the output of core::Format for positional and named placeholders, field widths and
 * number specifiers, and of WriteIntToStream. Most checks compare a format string with its exact
 * text, so they also fix how malformed placeholders and rounding behave.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "Runtime/Utilities/CompositeFormat.h"

namespace
{
TEST(CompositeFormat, PositionalArgumentsOfEveryKind)
{
    EXPECT_EQ("Job.Worker 0", core::Format("{0}.{1} {2}", "Job", "Worker", 0));
    const core::string engine("engine");
    const std::string_view view("view");
    EXPECT_EQ("engine/view/18446744073709551615", core::Format("{0}/{1}/{2}", engine, view, UINT64_MAX));
    EXPECT_EQ("b a b", core::Format("{1} {0} {1}", "a", "b"));
    EXPECT_TRUE(core::Format("x").get_memory_label() == MemLabelId(kMemString));
}

TEST(CompositeFormat, BracesAndInvalidPlaceholders)
{
    struct Case { const char* format; const char* expected; };
    const Case cases[] = {
        { "{{0}}", "{0}" },
        { "a}b", "a}b" },
        { "{5}", "{5}" },
        { "{0", "{0" },
        { "x{missing}y", "x{missing}y" },
        { "{}", "{}" },
        { "{{", "{" },
        { "{0}}}", "A" },  // "}}" inside a placeholder is part of its content
    };
    // Two arguments are passed, which puts index 5 out of range. A placeholder that cannot be
    // resolved or is not closed is copied to the output as written instead of failing.
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, core::Format(c.format, "A", "B")) << c.format;
}

TEST(CompositeFormat, FieldWidth)
{
    // A positive width pads on the left and a negative one on the right, and a width that is too
    // small never cuts the text. The specifier is applied before the padding: 7 becomes "007",
    // then two blanks fill it to five.
    EXPECT_EQ("   42", core::Format("{0,5}", 42));
    EXPECT_EQ("42   |", core::Format("{0,-5}|", 42));
    EXPECT_EQ("42", core::Format("{0,1}", 42));
    EXPECT_EQ("  abc", core::Format("{0,5}", "abc"));
    EXPECT_EQ("  007", core::Format("{0,5:D3}", 7));
}

TEST(CompositeFormat, IntegerSpecifiers)
{
    struct Case { const char* format; int32_t value; const char* expected; };
    // The precision of D counts digits without the sign. Negative hex values use 32-bit two's
    // complement and are widened with zeros, so -2 in X10 gives 00FFFFFFFE. Rounding in E can
    // carry into a new digit: 999 is 9.99E+002, which at one decimal becomes 1.0E+003.
    const Case cases[] = {
        { "{0}", -42, "-42" },
        { "{0:D5}", -42, "-00042" },
        { "{0:d}", 42, "42" },
        { "x={0:X}", -1, "x=FFFFFFFF" },
        { "{0:X}", 255, "FF" },
        { "{0:x4}", 255, "00ff" },
        { "{0:X10}", -2, "00FFFFFFFE" },
        { "{0:F}", 7, "7.00" },
        { "{0:F0}", 7, "7" },
        { "{0:f3}", -7, "-7.000" },
        { "{0:E2}", 12345, "1.23E+004" },
        { "{0:E1}", 199, "2.0E+002" },
        { "{0:e0}", 5, "5e+000" },
        { "{0:E}", 5, "5.000000E+000" },
        { "{0:E1}", 999, "1.0E+003" },
        { "{0:E2}", -12345, "-1.23E+004" },
        { "{0:G2}", 1234, "1.23E+03" },
        { "{0:g2}", 1234, "1.23e+03" },
        { "{0:G}", 1234, "1234" },
        { "{0:N}", -1234, "-1234" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, core::Format(c.format, c.value)) << c.format << " " << c.value;

    EXPECT_EQ("ffffffffffffffff", core::Format("{0:x}", UINT64_MAX));
    EXPECT_EQ("000000ff", core::Format("{0:x8}", uint64_t(255)));
    EXPECT_EQ("18446744073709551615", core::Format("{0:G}", UINT64_MAX));
    EXPECT_EQ("1.8E+19", core::Format("{0:G1}", UINT64_MAX));
}

TEST(CompositeFormat, NamedArguments)
{
    // Names select the arguments, so their order does not matter, and the unnamed one takes no
    // part.
    EXPECT_EQ("3 of 7", core::Format("{count} of {total}", "ignored", core::FormatArg("total", 7), core::FormatArg("count", 3)));
    EXPECT_EQ("{coun}", core::Format("{coun}", core::FormatArg("count", 3)));
    EXPECT_EQ("[  003]", core::Format("[{n,5:D3}]", core::FormatArg("n", 3)));
}

TEST(CompositeFormat, WriteIntToStream)
{
    std::ostringstream stream;
    // Written as a subtraction because 2147483648 does not fit an int. This is the value whose
    // negation overflows, so it cannot be printed by simply flipping the sign.
    WriteIntToStream(stream, -2147483647 - 1);
    stream << ' ';
    WriteIntToStream(stream, 0);
    EXPECT_EQ("-2147483648 0", stream.str());
}
}
