// What the value readers need to know of a column's character set: how many
// bytes its widest character takes (InnoDB keeps a CHAR column of a set whose
// characters can be wider than one byte as a variable-length field), and the
// name the system's converter knows it by, so stored text can be shown as
// UTF-8. Sets are named by MySQL's collation numbers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Bytes of the widest character of collation `id`'s character set; 1 for a
// collation this table does not know (the single-byte sets are the many).
[[nodiscard]] std::uint8_t CharacterSetMaxBytes(std::uint32_t id);

// Stored text of collation `id` as UTF-8: UTF-8 sets as they are when valid,
// latin1 as Windows-1252 (as the server reads it), the other sets through the
// system's converter. Bytes that do not convert are shown as
// platform::DisplayText shows them; nothing is dropped.
[[nodiscard]] std::string CharacterSetTextToUtf8(std::uint32_t id, std::string_view bytes);
