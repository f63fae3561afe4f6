// The program's settings, kept under registry-style key paths and value names
// ("SOFTWARE\WOW6432Node\Kelvoro\Quandrel", "CheckUpdate") in two INI files:
//
//  - Hive::LocalMachine: the installed defaults, read-only. The file is the one
//    set with SetMachineIniPath, else $QUANDREL_MACHINE_INI, else
//    <folder of the executable>/../share/quandrel/machine.ini.
//  - Hive::CurrentUser: the user's profile, readable and writable. The file is
//    the one set with SetUserIniPath, else $QUANDREL_USER_INI, else
//    <ConfigFolder()>/profile.ini.
//
// A key path becomes an INI section named by its components joined with "\";
// key paths and value names compare ignoring ASCII case, as the registry does.
// Values are byte strings (integers are stored as decimal text). In the file,
// "%", control bytes, "=" in names and blanks at either end are written as %XX,
// so any value, newlines and NUL bytes included, reads back as it was written.
//
// Every call reads the file afresh; a write rewrites the whole profile through
// a temporary file and a rename, so a reader never sees half a file. Comments
// in the profile are not kept. Calls are safe from any thread. A missing or
// unreadable file reads as empty: every value then has its default.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class Hive { LocalMachine, CurrentUser };

class Settings {
  public:
    Settings() = delete;

    // Pins a hive to a file; an empty path returns to the default location.
    static void SetMachineIniPath(const std::filesystem::path& path);
    static void SetUserIniPath(const std::filesystem::path& path);
    [[nodiscard]] static std::filesystem::path MachineIniPath();
    [[nodiscard]] static std::filesystem::path UserIniPath();

    // The value, or `fallback` when the key or the value is missing.
    [[nodiscard]] static std::string ReadString(Hive hive, std::string_view keyPath,
                                                std::string_view valueName,
                                                std::string_view fallback = {});
    // The value when it is a whole decimal number in range (blanks around it
    // allowed), else `fallback`.
    [[nodiscard]] static int ReadInt(Hive hive, std::string_view keyPath,
                                     std::string_view valueName, int fallback = 0);
    // True when the key holds a value or has a sub-key.
    [[nodiscard]] static bool KeyExists(Hive hive, std::string_view keyPath);
    // Names of the key's immediate sub-keys, sorted ignoring case.
    [[nodiscard]] static std::vector<std::string> EnumerateSubKeys(Hive hive,
                                                                   std::string_view keyPath);

    // Writes go to Hive::CurrentUser only; LocalMachine refuses them. On failure
    // the file is unchanged and `error` (when given) says why.
    [[nodiscard]] static bool WriteString(Hive hive, std::string_view keyPath,
                                          std::string_view valueName, std::string_view value,
                                          std::string* error = nullptr);
    [[nodiscard]] static bool WriteInt(Hive hive, std::string_view keyPath,
                                       std::string_view valueName, int value,
                                       std::string* error = nullptr);
    // Removes the value; a value that is not there needs nothing and succeeds.
    [[nodiscard]] static bool DeleteValue(Hive hive, std::string_view keyPath,
                                          std::string_view valueName, std::string* error = nullptr);
};

}  // namespace platform
