// Registry-style settings over INI files: values must come back exactly as
// written, keys and value names must match ignoring case, the installed
// defaults must stay untouched, and a failed write must leave the profile as
// it was.
#include "platform/settings.h"

#include <gtest/gtest.h>

#include <climits>
#include <thread>
#include <vector>

#include "platform/file.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;
using platform::Hive;
using platform::Settings;
using platform_test::ScopedEnv;
using platform_test::ScratchFolder;

// The tests drive the static Settings functions against two INI files in a scratch folder, one for
// each hive: the user's profile is written and read back, while the machine file is prepared by
// hand and must refuse changes. The fixture sets both paths before each test and clears them
// afterwards, because they belong to the process and would otherwise carry over into the next
// test. Some tests also look at the raw file text or the folder listing, since a duplicate section
// or a leftover file would not show in the values read.
constexpr const char* kListCtrls =
    "Software\\Local AppWizard-Generated Applications\\Quandrel\\ListCtrls";
constexpr const char* kProduct = "SOFTWARE\\WOW6432Node\\Kelvoro\\Quandrel";

class SettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Settings::SetUserIniPath(UserIni());
        Settings::SetMachineIniPath(MachineIni());
    }
    void TearDown() override {
        // An empty path withdraws the override, so that the location comes from the environment
        // again; LocationsFromTheEnvironment relies on the same effect.
        Settings::SetUserIniPath({});
        Settings::SetMachineIniPath({});
    }
    // The "config" folder does not exist at first, so the first write of a test has to create it
    // as well as the file.
    fs::path UserIni() const { return scratch_ / "config/profile.ini"; }
    fs::path MachineIni() const { return scratch_ / "machine.ini"; }
    std::string UserText() const {
        std::string text;
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and
        // compiles only in functions returning void.
        EXPECT_TRUE(platform::ReadWholeFile(UserIni(), text));
        return text;
    }

    ScratchFolder scratch_;
};

TEST_F(SettingsTest, ValuesRoundTripExactly) {
    struct Case {
        const char* name;
        std::string valueName;
        std::string value;
    };
    // Each special row would be misread if it were written to the file raw: a line feed would end
    // the entry, a name such as "a=b" would be cut at its own equals sign, and ";c" would turn
    // into a comment. "%41" has to come back as those three characters, not as the "A" that
    // percent decoding makes of it. The empty name is a valid entry of its own.
    const Case cases[] = {
        {"plain", "ApplicationLook", "215"},
        {"empty value", "Empty", ""},
        {"equals signs", "Connection", "DRIVER={x};OPTION=16427"},
        {"line breaks", "Multi", "line one\nline two\r\nthree\r"},
        {"edge blanks", "Padded", "  padded value  "},
        {"only blanks", "Blanks", "   "},
        {"percent", "Percent", "100% and %41 and %"},
        {"NUL and high bytes", "Binary", std::string("\0\x01\xFF\x7F", 4)},
        {"looks like a section", "Section", "[Other\\Key]"},
        {"looks like a comment", "Comment", "; not a comment"},
        {"UTF-8", "Name", "\xC3\xA9t\xC3\xA9"},
        {"backslashes", "Path", "C:\\Program Files\\Quandrel\\"},
        {"name with equals", "a=b", "x"},
        {"name like a section", "[x]", "y"},
        {"name like a comment", ";c", "z"},
        {"name with blanks", " spaced name ", "w"},
        {"default value", "", "unnamed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        ASSERT_TRUE(
            Settings::WriteString(Hive::CurrentUser, kListCtrls, c.valueName, c.value, &error))
            << error;
    }
    // Read back only after all writes, so each value survived the rewrites of the others.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Settings::ReadString(Hive::CurrentUser, kListCtrls, c.valueName, "missing"),
                  c.value);
    }
    EXPECT_EQ(Settings::ReadString(Hive::CurrentUser, kListCtrls, "Absent", "fallback"),
              "fallback");
    // A key that was never written gives the fallback just as a missing value does.
    EXPECT_EQ(Settings::ReadString(Hive::CurrentUser, "No\\Such\\Key", "Name", "fb"), "fb");
}

TEST_F(SettingsTest, KeysAndNamesMatchIgnoringCase) {
    ASSERT_TRUE(Settings::WriteString(Hive::CurrentUser, kListCtrls, "Col0", "first"));
    // The first spelling differs only in case. The second adds a leading, a doubled and a trailing
    // backslash, so empty components must be dropped before keys are compared.
    const char* spellings[] = {
        "SOFTWARE\\local appwizard-generated applications\\QUANDREL\\listctrls",
        "\\Software\\\\Local AppWizard-Generated Applications\\Quandrel\\ListCtrls\\",
    };
    for (const char* key : spellings) {
        SCOPED_TRACE(key);
        EXPECT_EQ(Settings::ReadString(Hive::CurrentUser, key, "COL0"), "first");
    }
    // Writing under another spelling replaces the value, it does not add a second one.
    ASSERT_TRUE(Settings::WriteString(Hive::CurrentUser, spellings[0], "cOL0", "second"));
    EXPECT_EQ(Settings::ReadString(Hive::CurrentUser, kListCtrls, "Col0"), "second");
    const std::string text = UserText();
    // The header in its first spelling is also the place of the last "[", so no second section was
    // appended for the other spelling.
    EXPECT_EQ(text.find("[Software\\"), text.rfind("[")) << text;
    // The last equals sign in the file is the one before the new value, so no older entry follows
    // it.
    EXPECT_EQ(text.find("=second"), text.rfind("=")) << text;
}

TEST_F(SettingsTest, Integers) {
    // INT_MIN has no positive counterpart in an int, so code that parses the digits first and
    // negates afterwards would overflow here.
    ASSERT_TRUE(Settings::WriteInt(Hive::CurrentUser, kListCtrls, "Min", INT_MIN));
    EXPECT_EQ(Settings::ReadInt(Hive::CurrentUser, kListCtrls, "Min", 1), INT_MIN);
    struct Case {
        const char* text;
        int expected;  // with a fallback of -1
    };
    // Unlike ParseInt, ReadInt wants the whole text to be a number: "12abc" gives the fallback,
    // not 12. Blanks around the number are allowed, and a value too large for an int also gives
    // the fallback instead of being clamped.
    const Case cases[] = {
        {"42", 42},    {" -7 ", -7}, {"+3", 3},    {"", -1},
        {"12abc", -1}, {"-", -1},    {"0x10", -1}, {"99999999999", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(Settings::WriteString(Hive::CurrentUser, kListCtrls, "Int", c.text));
        EXPECT_EQ(Settings::ReadInt(Hive::CurrentUser, kListCtrls, "Int", -1), c.expected);
    }
    EXPECT_EQ(Settings::ReadInt(Hive::CurrentUser, kListCtrls, "Absent", 215), 215);
}

TEST_F(SettingsTest, InstalledDefaultsAreReadOnlyAndForgiving) {
    // As a packager might write it: comments, blanks around "=", CRLF, a key
    // given twice, a lone "%".
    const std::string machine =
        "; installed by the package\r\n"
        "[SOFTWARE\\WOW6432Node\\Kelvoro\\Quandrel]\r\n"
        "Version = 2.0.0.2\r\n"
        "  CheckUpdate=1\r\n"
        "# another comment\r\n"
        "no equals sign here\r\n"
        "[software\\wow6432node\\kelvoro\\quandrel]\r\n"
        "ExeName=quandrel\r\n"
        "Discount=100%\r\n"
        "[SOFTWARE\\WOW6432Node\\Kelvoro\\Vantisco]\r\n"
        "Path=/opt/vantisco\r\n";
    ASSERT_TRUE(platform::WriteWholeFile(MachineIni(), machine));

    EXPECT_EQ(Settings::ReadString(Hive::LocalMachine, kProduct, "Version"), "2.0.0.2");
    EXPECT_EQ(Settings::ReadString(Hive::LocalMachine, kProduct, "CheckUpdate"), "1");
    // This entry stands under the second, lower-case header, so both sections must be merged into
    // one key.
    EXPECT_EQ(Settings::ReadString(Hive::LocalMachine, kProduct, "ExeName"), "quandrel");
    // No hex digits follow the percent sign, so it is kept as an ordinary character.
    EXPECT_EQ(Settings::ReadString(Hive::LocalMachine, kProduct, "Discount"), "100%");
    EXPECT_EQ(Settings::ReadString(Hive::CurrentUser, kProduct, "Version", "none"), "none")
        << "the hives are separate";

    std::string error;
    EXPECT_FALSE(Settings::WriteString(Hive::LocalMachine, kProduct, "CheckUpdate", "0", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(Settings::DeleteValue(Hive::LocalMachine, kProduct, "Version"));
    std::string after;
    ASSERT_TRUE(platform::ReadWholeFile(MachineIni(), after));
    // Compared byte for byte, so a refused write may not even tidy up the comments, the blanks or
    // the CRLF line ends.
    EXPECT_EQ(after, machine);

    // A machine file that does not exist acts like an empty one: reads give the fallback.
    Settings::SetMachineIniPath(scratch_ / "absent.ini");
    EXPECT_EQ(Settings::ReadString(Hive::LocalMachine, kProduct, "Version", "none"), "none");
}

TEST_F(SettingsTest, SubKeysAndKeyExistence) {
    // The first two keys share a parent that is spelled in two ways, and "A\B" is never given a
    // value of its own.
    for (const char* key : {"A\\B\\C", "a\\b\\D", "A\\E", "A", "Other"}) {
        ASSERT_TRUE(Settings::WriteString(Hive::CurrentUser, key, "v", "1"));
    }
    using V = std::vector<std::string>;
    // Only direct children are listed, each once and in the spelling first written: "A\B\C" and
    // "a\b\D" together yield a single "B". The parentheses keep the preprocessor from splitting
    // the macro argument at the comma.
    EXPECT_EQ(Settings::EnumerateSubKeys(Hive::CurrentUser, "a"), (V{"B", "E"}));
    EXPECT_EQ(Settings::EnumerateSubKeys(Hive::CurrentUser, "A\\b"), (V{"C", "D"}));
    // The empty key stands for the root of the hive, so this lists the topmost components.
    EXPECT_EQ(Settings::EnumerateSubKeys(Hive::CurrentUser, ""), (V{"A", "Other"}));
    EXPECT_EQ(Settings::EnumerateSubKeys(Hive::CurrentUser, "A\\E"), V{});
    EXPECT_EQ(Settings::EnumerateSubKeys(Hive::CurrentUser, "Oth"), V{}) << "whole components";

    // A key exists as soon as something lies below it, even if it holds no value itself.
    EXPECT_TRUE(Settings::KeyExists(Hive::CurrentUser, "a\\B"));
    EXPECT_TRUE(Settings::KeyExists(Hive::CurrentUser, "A\\B\\c"));
    EXPECT_FALSE(Settings::KeyExists(Hive::CurrentUser, "A\\B\\C\\D"));
    EXPECT_FALSE(Settings::KeyExists(Hive::CurrentUser, "A\\Bx"));
    EXPECT_FALSE(Settings::KeyExists(Hive::LocalMachine, "A"));
}

TEST_F(SettingsTest, DeleteValue) {
    ASSERT_TRUE(Settings::WriteString(Hive::CurrentUser, kListCtrls, "Keep", "k"));
    ASSERT_TRUE(Settings::WriteString(Hive::CurrentUser, kListCtrls, "Drop", "d"));
    ASSERT_TRUE(Settings::DeleteValue(Hive::CurrentUser, kListCtrls, "DROP"));
    EXPECT_EQ(Settings::ReadString(Hive::CurrentUser, kListCtrls, "Drop", "gone"), "gone");
    EXPECT_EQ(Settings::ReadString(Hive::CurrentUser, kListCtrls, "Keep"), "k");
    // The value is already gone by now. Deleting what is absent counts as success, and so does
    // naming an unknown key.
    EXPECT_TRUE(Settings::DeleteValue(Hive::CurrentUser, kListCtrls, "Drop"));
    EXPECT_TRUE(Settings::DeleteValue(Hive::CurrentUser, "No\\Key", "x"));
}

TEST_F(SettingsTest, FailedWritesLeaveNoTraceAndLoseNothing) {
    ASSERT_TRUE(Settings::WriteString(Hive::CurrentUser, kListCtrls, "A", "1"));
    ASSERT_TRUE(Settings::WriteString(Hive::CurrentUser, kListCtrls, "B", "2"));
    // Only the profile itself remains beside it: the temporary files were renamed.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(UserIni().parent_path())) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"profile.ini"});

    // A profile that cannot be read is not replaced by one holding a single value.
    Settings::SetUserIniPath(scratch_.path());
    std::string error;
    EXPECT_FALSE(Settings::WriteString(Hive::CurrentUser, kListCtrls, "C", "3", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(fs::is_directory(scratch_.path()));

    // A profile in a folder that cannot be made.
    Settings::SetUserIniPath("/proc/no-such-place/profile.ini");
    EXPECT_FALSE(Settings::WriteString(Hive::CurrentUser, kListCtrls, "C", "3", &error));
    EXPECT_NE(error.find("/proc/no-such-place/profile.ini"), std::string::npos) << error;
}

TEST_F(SettingsTest, LocationsFromTheEnvironment) {
    // Clears the paths set by the fixture, so that the environment decides from here on.
    Settings::SetUserIniPath({});
    Settings::SetMachineIniPath({});
    {
        // The inner block restores both variables before the guards below unset them.
        ScopedEnv user("QUANDREL_USER_INI", (scratch_ / "env-user.ini").c_str());
        ScopedEnv machine("QUANDREL_MACHINE_INI", (scratch_ / "env-machine.ini").c_str());
        EXPECT_EQ(Settings::UserIniPath(), scratch_ / "env-user.ini");
        EXPECT_EQ(Settings::MachineIniPath(), scratch_ / "env-machine.ini");
    }
    // Unset explicitly, because the environment of whoever runs the tests may define them.
    ScopedEnv user("QUANDREL_USER_INI", nullptr);
    ScopedEnv machine("QUANDREL_MACHINE_INI", nullptr);
    ScopedEnv config("XDG_CONFIG_HOME", (scratch_ / "xdg").c_str());
    EXPECT_EQ(Settings::UserIniPath(), scratch_ / "xdg/quandrel/profile.ini");
    EXPECT_EQ(Settings::MachineIniPath().filename(), "machine.ini");
    EXPECT_EQ(Settings::MachineIniPath().parent_path().filename(), "quandrel");
}

// Each write rewrites the whole profile, so two writers that read the same old text would each
// save a file without the other's value. The 4 threads write 20 distinct names each, and all 80
// must be there at the end.
TEST_F(SettingsTest, ConcurrentWritersLoseNoValue) {
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value, since the loop changes it while the threads are already running.
        writers.emplace_back([t] {
            for (int i = 0; i < 20; ++i) {
                (void)Settings::WriteInt(Hive::CurrentUser, kListCtrls,
                                         "T" + std::to_string(t) + "_" + std::to_string(i), i);
            }
        });
    }
    // Joining comes before the reads, so that every write is finished, and before the fixture
    // removes the paths the writers use.
    for (auto& w : writers) w.join();
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 20; ++i) {
            EXPECT_EQ(Settings::ReadInt(Hive::CurrentUser, kListCtrls,
                                        "T" + std::to_string(t) + "_" + std::to_string(i), -1),
                      i);
        }
    }
}

}  // namespace
