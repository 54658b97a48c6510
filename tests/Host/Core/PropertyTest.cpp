/*
 * Checks the Property tree: deep copies, typed reads, child lookup and the printed form. Reads are
 * strict, so a wrong type, a value out of range or a missing child of a const node throws
 * PropertyException.
 */
#include <Core/Property.h>

#include <gtest/gtest.h>

using Orvane::Core::Property;
using Orvane::Core::PropertyException;

TEST(Property, CopyIsDeepAndIndependent) {
    Property root("root");
    root.SetChild("a", 1);
    root["b"].SetChild("c", std::string("text"));

    Property copy = root;
    copy["b"].SetChild("c", std::string("changed"));
    copy.SetChild("a", 2);
    copy.Add(Property("d", true));

    EXPECT_EQ(root["b"]["c"].GetString(), "text");
    EXPECT_EQ(root["a"].GetInt(), 1);
    EXPECT_FALSE(root.ChildExists("d"));
    EXPECT_NE(root, copy);
}

TEST(Property, TypedReadsConvertNumbersButNotStrings) {
    Property p("p");
    p.SetValue(3);
    EXPECT_TRUE(p.GetBool());
    EXPECT_EQ(p.GetInt64(), 3);
    EXPECT_DOUBLE_EQ(p.GetDouble(), 3.0);
    EXPECT_THROW(p.GetString(), PropertyException);

    p.SetValue("3");
    EXPECT_THROW(p.GetInt(), PropertyException);
    EXPECT_EQ(p.GetString(), "3");

    // 2^40 does not fit a 32-bit int, so GetInt must throw rather than cut it down.
    p.SetValue(std::int64_t{1} << 40);
    EXPECT_THROW(p.GetInt(), PropertyException);

    EXPECT_THROW(Property("empty").GetBool(), PropertyException);
}

TEST(Property, ChildAccess) {
    Property root("root");
    Property const& croot = root;
    EXPECT_THROW(croot["missing"], PropertyException);
    EXPECT_FALSE(root.ChildExists("missing"));
    root["made"];  // the non-const accessor creates
    EXPECT_TRUE(root.ChildExists("made"));

    root.Add(Property("dup", 1));
    root.Add(Property("dup", 2));
    EXPECT_EQ(root["dup"].GetInt(), 1);  // the first of that name
    // The three are "made" and both "dup" nodes: Add never replaces a child of the same name.
    EXPECT_EQ(root.Children().size(), 3u);

    Property sub("dup");
    sub.SetChild("x", 5);
    root.SetChild(sub);  // replaces the first "dup" whole
    EXPECT_FALSE(root["dup"].HasValue());
    EXPECT_EQ(root["dup"]["x"].GetInt(), 5);
    EXPECT_TRUE(root.RemoveChild("made"));
    EXPECT_FALSE(root.RemoveChild("made"));
}

TEST(Property, PrintsTheTree) {
    Property root("root");
    // Strings are printed in quotes, a node without a value as its bare name, and each level is
    // indented by two spaces.
    root.SetChild("name", "x");
    root["n"].SetChild("flag", false);
    EXPECT_EQ(root.ToString(), "root\n  name = \"x\"\n  n\n    flag = false\n");
}
