#include "host/dos/dos_names.h"

#include <gtest/gtest.h>

namespace {

using host::dos::matches_pattern;
using host::dos::name_entries;

TEST(DosNamesTest, ShortNamesAreRecognised) {
    const struct {
        const char* name;
        bool is_short;
    } cases[] = {
        {"A.VOC", true},
        {"a.voc", true},
        {"TESTFILE.VOC", true},
        {"README", true},
        {"X_1-$~.A!", true},
        {"TESTFILE1.VOC", false},
        {"A.VOCX", false},
        {"A.B.C", false},
        {".bashrc", false},
        {"NAME.", false},
        {"my take.voc", false},
        {"a+b.voc", false},
        {"\xc3\xa9t\xc3\xa9.voc", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(host::dos::is_short_name(c.name), c.is_short);
    }
}

TEST(DosNamesTest, LongNamesGetStableUniqueAliases) {
    // Given in an order other than byte order, which must not matter.
    const std::vector<std::string> names = {"Recording two.voc",
                                            "recording one.voc",
                                            "a.voc",
                                            "A.VOC",
                                            "RECORD~1.VOC",
                                            ".hidden",
                                            "archive.tar.gz",
                                            "x",
                                            "long name without extension"};
    const auto entries = name_entries(names);
    std::map<std::string, std::string> dos;
    for (const auto& e : entries) dos[e.host_name] = e.dos_name;
    EXPECT_EQ(dos["A.VOC"], "A.VOC");
    EXPECT_EQ(dos["a.voc"], "A~1.VOC");  // differs from A.VOC only in case
    EXPECT_EQ(dos["RECORD~1.VOC"], "RECORD~1.VOC");
    EXPECT_EQ(dos["Recording two.voc"], "RECORD~2.VOC");  // ~1 is a real name here
    EXPECT_EQ(dos["recording one.voc"], "RECORD~3.VOC");
    EXPECT_EQ(dos[".hidden"], "HIDDEN~1");
    EXPECT_EQ(dos["archive.tar.gz"], "ARCHIV~1.GZ");
    EXPECT_EQ(dos["x"], "X");
    EXPECT_EQ(dos["long name without extension"], "LONGNA~1");

    std::vector<std::string> reversed(names.rbegin(), names.rend());
    EXPECT_EQ(name_entries(reversed).size(), entries.size());
    for (const auto& e : name_entries(reversed)) EXPECT_EQ(dos[e.host_name], e.dos_name);
}

TEST(DosNamesTest, ManyAliasesOfOneStemStayWithinEightCharacters) {
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i) names.push_back("sample take " + std::to_string(100 + i) + ".voc");
    const auto entries = name_entries(names);
    std::set<std::string> seen;
    for (const auto& e : entries) {
        SCOPED_TRACE(e.host_name);
        EXPECT_TRUE(host::dos::is_short_name(e.dos_name)) << e.dos_name;
        EXPECT_TRUE(seen.insert(e.dos_name).second) << e.dos_name;
    }
    EXPECT_EQ(entries.back().dos_name, "SAMPL~12.VOC");
}

TEST(DosNamesTest, WildcardsMatchAsDosMatchesThem) {
    const struct {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.VOC", "TEST.VOC", true},
        {"*.voc", "TEST.VOC", true},
        {"*.VOC", "TEST.WAV", false},
        {"*.VOC", "VOC", false},
        {"*.*", "README", true},
        {"*.*", "TEST.VOC", true},
        {"*", "README", true},
        {"*", "TEST.VOC", false},
        {"T?ST.VOC", "TEST.VOC", true},
        {"T?ST.VOC", "TOAST.VOC", false},
        {"TEST?.VOC", "TEST.VOC", true},  // ? also matches no character
        {"T*.VOC", "TAKE1.VOC", true},
        {"T*X.VOC", "TAKE1.VOC", true},  // * ends the name part
        {"*.V*", "A.VOC", true},
        {"*.V?", "A.VOC", false},
        {"A.VOC", "A.VOC", true},
        {"A.VOC", "AB.VOC", false},
        {"*.*", "..", true},
        {"*.VOC", "..", false},
        {"????????.???", "ABCDEFGH.IJK", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " vs " + c.name);
        EXPECT_EQ(matches_pattern(c.pattern, c.name), c.match);
    }
}

}  // namespace

namespace {

TEST(DosNames, KeptAliasesStayWithTheirFiles) {
    // Given out while only the second name was there, the alias stays with it when a name
    // that sorts before it appears.
    const auto first = host::dos::name_entries({"recording two.voc"});
    ASSERT_EQ(first[0].dos_name, "RECORD~1.VOC");
    const std::map<std::string, std::string> kept = {{"recording two.voc", "RECORD~1.VOC"}};
    const auto later = host::dos::name_entries({"recording one.voc", "recording two.voc"}, kept);
    ASSERT_EQ(later.size(), 2u);
    EXPECT_EQ(later[0].host_name, "recording one.voc");
    EXPECT_EQ(later[0].dos_name, "RECORD~2.VOC");
    EXPECT_EQ(later[1].dos_name, "RECORD~1.VOC");
    // A real 8.3 name of that spelling that appears later does not take a kept alias from its
    // file; it gets an alias of its own, and no new alias repeats one given to a name that is
    // not listed at the moment.
    const auto real = host::dos::name_entries({"RECORD~1.VOC", "recording two.voc"}, kept);
    EXPECT_EQ(real[0].dos_name, "RECORD~2.VOC");
    EXPECT_EQ(real[1].dos_name, "RECORD~1.VOC");
    const auto away = host::dos::name_entries({"recording six.voc"}, kept);
    EXPECT_EQ(away[0].dos_name, "RECORD~2.VOC");
}

}  // namespace
