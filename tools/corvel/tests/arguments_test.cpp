/*
 * Checks how text from the command line becomes typed parameter values, and how the same tables
 * are turned into help text. Two small tables stand in for a real effect's: one with numbers and a
 * switch, one with a region and a choice. Tests build an Arguments object from a table, set values
 * as text and read them back through the typed getters. Bad user input must throw runtime_error,
 * while a getter that does not fit the table must throw logic_error.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "effect.h"

namespace corvel::tool {
namespace {

// The offset spans the whole int range, so its limits test overflow. The minimum is written as
// -2147483647 - 1 because 2147483648 does not fit in an int, even with a minus sign before it.
const Param table[] = {
    int_param("radius", 8, 0, 1000, "blur radius"),
    int_param("offset", -3, -2147483647 - 1, 2147483647, "signed offset"),
    float_param("amount", 0.25f, -1.0f, 2.0f, "blend amount"),
    bool_param("inverse", false, "swap inside and outside"),
};

TEST(Arguments, DefaultsComeFromTheTable) {
    const Arguments args(table);
    EXPECT_EQ(args.integer("radius"), 8);
    EXPECT_EQ(args.integer("offset"), -3);
    EXPECT_EQ(args.real("amount"), 0.25f);
    EXPECT_FALSE(args.boolean("inverse"));
}

TEST(Arguments, AcceptsValuesWithinTheirLimits) {
    Arguments args(table);
    args.set("radius", "1000");
    args.set("offset", "-2147483648");
    args.set("amount", "-0.1");
    args.set("inverse", "true");
    EXPECT_EQ(args.integer("radius"), 1000);
    EXPECT_EQ(args.integer("offset"), -2147483647 - 1);
    // The comparison is exact: the text must parse to the very float that the literal -0.1f
    // denotes.
    EXPECT_EQ(args.real("amount"), -0.1f);
    EXPECT_TRUE(args.boolean("inverse"));
    // Setting a parameter a second time replaces its earlier value.
    args.set("offset", "2147483647");
    args.set("inverse", "0");
    EXPECT_EQ(args.integer("offset"), 2147483647);
    EXPECT_FALSE(args.boolean("inverse"));
}

TEST(Arguments, RejectsBadValuesNamingTheParameter) {
    // Each case pairs an input with the start of its message. Together they separate text that is
    // no number, numbers outside the table's limits, and numbers too large for the type, such as
    // 1e50 for a float; the last two are both reported as out of range.
    const struct {
        const char* name;
        const char* text;
        const char* message;
    } cases[] = {
        {"sigma", "2", "unknown parameter --sigma"},
        {"radius", "abc", "--radius: 'abc' is not an integer"},
        {"radius", "", "--radius: '' is not an integer"},
        {"radius", "2.5", "--radius: '2.5' is not an integer"},
        {"radius", " 2", "--radius: ' 2' is not an integer"},
        {"radius", "-1", "--radius: '-1' is out of range (0 to 1000)"},
        {"radius", "1001", "--radius: '1001' is out of range (0 to 1000)"},
        {"offset", "2147483648", "--offset: '2147483648' is out of range (-2147483648 to 2147483647)"},
        {"offset", "99999999999999999999999", "--offset: '99999999999999999999999' is out of range"},
        {"amount", "2.5", "--amount: '2.5' is out of range (-1 to 2)"},
        {"amount", "1e50", "--amount: '1e50' is out of range"},
        {"amount", "nan", "--amount: 'nan' is not a finite number"},
        {"amount", "0.5x", "--amount: '0.5x' is not a number"},
        {"inverse", "yes", "--inverse: 'yes' is not true or false"},
    };
    for (const auto& c : cases) {
        Arguments args(table);
        try {
            args.set(c.name, c.text);
            ADD_FAILURE() << c.name << " accepted '" << c.text << "'";
        } catch (const std::runtime_error& error) {
            // rfind with position 0 can match only at the start, so this is a prefix test. That is
            // why some cases can leave out the range that ends the message.
            EXPECT_EQ(std::string(error.what()).rfind(c.message, 0), 0u) << error.what();
        }
        // For the radius cases this shows that the value is checked before it is stored: after
        // "1001" the radius still reads 8.
        EXPECT_EQ(args.integer("radius"), 8) << "a rejected value must leave the defaults";
    }
}

TEST(Arguments, AskingForAnUndeclaredParameterIsAFaultOfTheEffect) {
    const Arguments args(table);
    // The first name is not in the table; the other two are, but with another type. Radius is an
    // integer and amount a float, so real and boolean must refuse them.
    EXPECT_THROW(args.integer("missing"), std::logic_error);
    EXPECT_THROW(args.real("radius"), std::logic_error);
    EXPECT_THROW(args.boolean("amount"), std::logic_error);
}

TEST(EffectHelp, ListsEveryParameterWithTypeDefaultAndRange) {
    // The apply function can be null because help is built from the descriptive fields and does
    // not run the effect.
    const Effect effect{.name = "sample", .summary = "a sample effect", .parameters = table, .apply = nullptr,
                        .acceptsYuv = false};
    const std::string help = effect_help(effect);
    for (const char* part : {"sample: a sample effect", "--radius INT", "blur radius (default 8, 0 to 1000)",
                             "--offset INT", "(default -3, -2147483648 to 2147483647)", "--amount FLOAT",
                             "blend amount (default 0.25, -1 to 2)", "--inverse BOOL", "(default false)"})
        EXPECT_NE(help.find(part), std::string::npos) << part << "\nmissing from\n" << help;
    EXPECT_EQ(help.find("--yuv"), std::string::npos) << "an RGB-only effect offers no --yuv";
}

constexpr std::string_view kShapes[] = {"box", "ellipse"};
const Param regionTable[] = {
    region_param("region", "the region"),
    choice_param("shape", kShapes, 1, "its shape"),
};

// The default 1 is an index into kShapes and means "ellipse"; setting "box" gives 0.
TEST(Arguments, RegionIsUnsetUntilGivenAndChoiceIsAnIndex) {
    Arguments args(regionTable);
    EXPECT_EQ(args.region("region"), std::nullopt);
    EXPECT_EQ(args.choice("shape"), 1);
    // Edges may be negative, reach the limits of int and even be reversed: here the bottom,
    // -2147483648, lies above the top, 2. Parsing keeps them as given.
    args.set("region", "-5,2,2147483647,-2147483648");
    args.set("shape", "box");
    EXPECT_EQ(args.region("region"), (Bounds{-5, 2, 2147483647, -2147483647 - 1}));
    EXPECT_EQ(args.choice("shape"), 0);
    EXPECT_THROW(args.choice("region"), std::logic_error);
}

TEST(Arguments, RejectsMalformedRegionsAndUnknownChoices) {
    // The regions have too few numbers, an empty field at either end, a space, letters, or
    // 2147483648, one more than an int holds. "Box" shows that choices are matched with their
    // case.
    const std::pair<const char*, const char*> cases[] = {
        {"region", "1,2,3"},      {"region", "1,2,3,4,"}, {"region", ",1,2,3"},
        {"region", "1, 2,3,4"},   {"region", "a,b,c,d"},  {"region", "0,0,0,2147483648"},
        {"region", ""},           {"shape", "circle"},    {"shape", "Box"},
    };
    for (auto [name, text] : cases) {
        // A fresh object for each case, so the unset region checked below cannot be the result of
        // an earlier one.
        Arguments args(regionTable);
        EXPECT_THROW(args.set(name, text), std::runtime_error) << name << " '" << text << "'";
        EXPECT_EQ(args.region("region"), std::nullopt);
    }
}

TEST(EffectHelp, ShowsRegionsAndChoicesByTheirForm) {
    const Effect effect{.name = "sample", .summary = "s", .parameters = regionTable, .apply = nullptr,
                        .acceptsYuv = false};
    const std::string help = effect_help(effect);
    for (const char* part : {"--region LEFT,TOP,RIGHT,BOTTOM", "(default: the whole frame)", "--shape box|ellipse",
                             "its shape (default ellipse)"})
        EXPECT_NE(help.find(part), std::string::npos) << part << "\nmissing from\n" << help;
}

}  // namespace
}  // namespace corvel::tool
