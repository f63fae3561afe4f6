// The names of recovered databases: the kind's prefix, a number when the
// plain name is taken, and the source database's name. A server takes
// database names of at most 64 characters, and a source name near that
// length passes it once the prefix is added; such a name keeps its beginning,
// cut to fit, followed by "~" and eight hex digits of a hash of the whole
// source name, so that sources alike in their beginnings stay apart.
#pragma once

#include <string>

// The most characters of a database name.
inline constexpr std::size_t kDatabaseNameChars = 64;

// prefix + source for `number` 0, prefix + "<number>_" + source otherwise,
// shortened as above when longer than kDatabaseNameChars characters (UTF-8
// characters, never split); `shortened` is set then.
[[nodiscard]] std::string RecoveredDatabaseName(const std::string& prefix, int number,
                                                const std::string& source, bool& shortened);
