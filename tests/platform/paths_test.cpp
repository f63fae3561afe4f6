// Names from logs must never lead out of their folder, folder containment must
// go by whole components, and the program may only ever remove its own work
// folders.
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <random>
#include <string>

#include "scratch.h"

namespace {

namespace fs = std::filesystem;
using platform_test::ScopedEnv;
using platform_test::ScratchFolder;

// These tests exercise the path helpers from three sides: the encoding that turns arbitrary bytes
// into one file name and back, the joining and containment of paths, and the making and removing
// of work folders. Cases that depend on links or real files build them inside a ScratchFolder. The
// work folder tests share a fixture that points the XDG variables into such a folder, because the
// functions under test take their location from the environment and not from an argument.
void Touch(const fs::path& path) {
    std::ofstream(path) << "x";
}

// An escape is "@" followed by four lower-case hex digits of the byte, so "/" (0x2F) becomes
// "@002f". A dot is escaped only at the front: ".." gives "@002e." and "a.b." stays as it is. The
// empty name becomes a lone "@", which cannot clash with a real at sign because that turns into
// "@0040".
TEST(SafeNameTest, HostileNamesStayInsideTheirFolder) {
    struct Case {
        const char* name;
        // A std::string rather than a C string, so that the NUL case keeps all three of its bytes.
        std::string fromLog;
        const char* expected;
    };
    const Case cases[] = {
        {"plain", "orders", "orders"},
        {"dot inside", "a.b.", "a.b."},
        {"non-ASCII kept", "m\xC3\xBCller_\xE2\x82\xAC", "m\xC3\xBCller_\xE2\x82\xAC"},
        {"empty", "", "@"},
        {"dot", ".", "@002e"},
        {"dot dot", "..", "@002e."},
        {"hidden", ".profile", "@002eprofile"},
        {"climb", "../x", "@002e.@002fx"},
        {"slash", "a/b", "a@002fb"},
        {"absolute", "/etc/passwd", "@002fetc@002fpasswd"},
        {"backslashes", "\\..\\", "@005c..@005c"},
        {"NUL", std::string("a\0b", 3), "a@0000b"},
        {"controls", "t\tn\n\x7F", "t@0009n@000a@007f"},
        {"at sign", "@", "@0040"},
        {"looks escaped", "@002e", "@0040002e"},
    };
    ScratchFolder scratch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string safe = platform::SafeName(c.fromLog);
        EXPECT_EQ(safe, c.expected);
        EXPECT_EQ(platform::DecodeSafeName(safe), c.fromLog);

        // The file really lands directly in the folder.
        const fs::path path = platform::JoinPath(scratch.path(), safe);
        // Had a separator survived in the name, the parent would be a deeper folder or another one
        // altogether.
        EXPECT_EQ(path.parent_path(), scratch.path());
        Touch(path);
        EXPECT_TRUE(fs::is_regular_file(path));
    }
}

TEST(SafeNameTest, RandomBytesRoundTrip) {
    // The fixed seed gives the same names on every run, so a failure can be repeated.
    std::mt19937 rng(99);
    for (int i = 0; i < 2000; ++i) {
        // Lengths run from 0 to 11, so the empty name comes up too.
        std::string name(rng() % 12, '\0');
        for (char& c : name) {
            // Lean on the bytes that matter: '.', '/', '\\', '@', controls.
            const char special[] = {'.', '/', '\\', '@', '\0', '\n', '\x7F', 'a', '\xC3'};
            // About half the bytes come from the list above and the rest from the full byte range.
            // The array holds single chars without a terminator, so sizeof equals its number of
            // entries.
            c = rng() % 2 ? special[rng() % sizeof special] : static_cast<char>(rng() & 0xFF);
        }
        const std::string safe = platform::SafeName(name);
        SCOPED_TRACE(safe);
        ASSERT_FALSE(safe.empty());
        ASSERT_NE(safe[0], '.');
        for (const char c : safe) {
            // Where char is signed, 0xC3 would be negative and fail the comparison with 0x20,
            // although high bytes are allowed.
            const auto b = static_cast<unsigned char>(c);
            ASSERT_TRUE(b >= 0x20 && b != 0x7F && b != '/' && b != '\\');
        }
        ASSERT_EQ(platform::DecodeSafeName(safe), name);
    }
}

// Decoding accepts only the one spelling that encoding produces; otherwise two file names could
// stand for the same text. "@0041" is refused because "A" is never escaped, "@002E" because the
// hex digits are lower case, "@0100" because the value exceeds a byte, and "x@" because a bare "@"
// is valid only as the whole name.
TEST(SafeNameTest, DecodeRefusesWhatSafeNameCannotHaveMade) {
    for (const char* bad :
         {"", "a/b", ".x", "x@", "@00", "@002", "@00zz", "@002E", "@0100", "@0041", "a\\b", "@@"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(platform::DecodeSafeName(bad), std::nullopt);
    }
}

// The path operator "/" of the standard library drops its left side when the right one is
// absolute, so "/work" / "/etc/passwd" would give "/etc/passwd". JoinPath must keep the folder in
// front instead.
TEST(JoinPathTest, NameIsAlwaysRelative) {
    EXPECT_EQ(platform::JoinPath("/work", "tmp"), fs::path("/work/tmp"));
    EXPECT_EQ(platform::JoinPath("/work", "/etc/passwd"), fs::path("/work/etc/passwd"));
    EXPECT_EQ(platform::JoinPath("/work/", "Position_binary"), fs::path("/work/Position_binary"));
}

TEST(IsInsideFolderTest, WholeComponentsAfterResolvingLinks) {
    ScratchFolder scratch;
    const fs::path data = scratch / "var/lib/mysql";
    fs::create_directories(data);
    fs::create_directories(scratch / "var/lib/mysql2");
    fs::create_directory_symlink(data, scratch / "link-to-data");
    // The link lies inside the data folder but leads to its sibling, so a comparison of the
    // spelled paths alone would wrongly call "escape/x" contained.
    fs::create_directory_symlink(scratch / "var/lib/mysql2", data / "escape");

    struct Case {
        const char* name;
        fs::path path;
        bool inside;
    };
    // A plain prefix test would accept "mysql2/x" as inside "mysql", hence the sibling row. The
    // row for "tmp/a/b" needs resolving that copes with a missing tail, as none of those folders
    // exist.
    const Case cases[] = {
        {"file in it", data / "ibdata1", true},
        {"the folder itself", data, true},
        {"trailing separator", data.string() + "/", true},
        {"not yet existing depth", data / "tmp/a/b", true},
        {"sibling with longer name", scratch / "var/lib/mysql2/x", false},
        {"parent", scratch / "var/lib", false},
        {"climbing out", data / "../mysql2", false},
        {"climbing back in", scratch / "var/lib/mysql2/../mysql/x", true},
        {"through a link", scratch / "link-to-data/ib_logfile0", true},
        {"link inside pointing out", data / "escape/x", false},
        {"empty", fs::path(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::IsInsideFolder(c.path, data), c.inside);
    }
    // A trailing separator adds an empty last component to an fs::path, which must not count as
    // one more level to match.
    EXPECT_TRUE(platform::IsInsideFolder(data, data.string() + "/"));
}

class WorkFolderTest : public ::testing::Test {
  protected:
    // Must stay declared before the two variables, whose initial values are built from it.
    // Destruction runs the other way, so the environment is restored before the folder goes.
    ScratchFolder scratch_;
    ScopedEnv cache_{"XDG_CACHE_HOME", (scratch_ / "cache").c_str()};
    ScopedEnv config_{"XDG_CONFIG_HOME", (scratch_ / "config").c_str()};
};

TEST_F(WorkFolderTest, FoldersFollowTheXdgVariables) {
    EXPECT_EQ(platform::WorkFolder(), scratch_ / "cache/quandrel");
    EXPECT_EQ(platform::ConfigFolder(), scratch_ / "config/quandrel");

    // A relative value is not a valid XDG setting; the home folder's default applies.
    ScopedEnv home("HOME", scratch_.path().c_str());
    // Shadows the value set by the fixture. This object is destroyed first and puts the fixture's
    // value back, after which the fixture restores the outer one.
    ScopedEnv relative("XDG_CACHE_HOME", "relative/cache");
    ScopedEnv unset("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(platform::WorkFolder(), scratch_ / ".cache/quandrel");
    EXPECT_EQ(platform::ConfigFolder(), scratch_ / ".config/quandrel");
}

TEST_F(WorkFolderTest, EachAnalysisGetsAFreshPrivateFolder) {
    fs::path first, second;
    std::string error;
    ASSERT_TRUE(platform::MakeAnalysisWorkFolder(first, error)) << error;
    ASSERT_TRUE(platform::MakeAnalysisWorkFolder(second, error)) << error;
    EXPECT_NE(first, second);
    for (const fs::path& folder : {first, second}) {
        EXPECT_EQ(folder.parent_path(), platform::WorkFolder());
        EXPECT_TRUE(fs::is_directory(folder));
        EXPECT_TRUE(fs::is_empty(folder));
        struct stat st {};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        // The mask drops the file type bits that stat also reports, leaving the permissions:
        // everything for the owner, nothing for group and others.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }

    // Folders cannot be created under /proc even by root, so this failure does not depend on who
    // runs the tests.
    ScopedEnv nowhere("XDG_CACHE_HOME", "/proc/no-such-place");
    fs::path failed;
    EXPECT_FALSE(platform::MakeAnalysisWorkFolder(failed, error));
    EXPECT_TRUE(failed.empty());
    EXPECT_NE(error.find("/proc/no-such-place"), std::string::npos) << error;
}

TEST_F(WorkFolderTest, RemovesOnlyItsOwnWorkFolders) {
    fs::path work;
    std::string error;
    ASSERT_TRUE(platform::MakeAnalysisWorkFolder(work, error)) << error;

    // Something precious outside the cache, reachable through links from inside.
    const fs::path outside = scratch_ / "data";
    fs::create_directories(outside);
    Touch(outside / "ibdata1");
    fs::create_directory_symlink(outside, work / "tmp");
    // Lies directly in the work folder, where analysis folders lie as well, so its removal is
    // allowed and must take away the link alone.
    fs::create_directory_symlink(outside, platform::WorkFolder() / "analysis-link");

    // Several entries start inside the work folder but do not stay there. The work path is
    // scratch/cache/quandrel/<name>, so three steps up reach the scratch folder and
    // "../../../data" names the outside folder. The work folder itself is refused too, with or
    // without a trailing separator.
    const fs::path refused[] = {
        outside,
        platform::WorkFolder(),
        platform::WorkFolder().string() + "/",
        work / "..",
        work / "../../../data",
        scratch_.path(),
        "/",
        fs::path(),
    };
    for (const fs::path& path : refused) {
        SCOPED_TRACE(path.string());
        EXPECT_FALSE(platform::RemoveWorkFolder(path, error));
        EXPECT_NE(error.find("Refusing"), std::string::npos) << error;
    }

    ASSERT_TRUE(platform::RemoveWorkFolder(work, error)) << error;
    EXPECT_FALSE(fs::exists(work));
    ASSERT_TRUE(platform::RemoveWorkFolder(platform::WorkFolder() / "analysis-link", error))
        << error;
    // symlink_status looks at the link itself. A plain exists(path) follows it and would also
    // answer false for a link left dangling.
    EXPECT_FALSE(fs::exists(fs::symlink_status(platform::WorkFolder() / "analysis-link")));

    EXPECT_TRUE(fs::exists(outside / "ibdata1")) << "links were removed, never followed";
    EXPECT_TRUE(fs::is_directory(platform::WorkFolder()));
}

}  // namespace
