// The MySQL 8 data dictionary, read straight from the data folder's mysql.ibd
// without a running server: the schemata, tables and columns tables are
// B-trees of compact-format records whose root pages depend on the server
// version. Each reader walks the leaf pages of its tree from the leftmost leaf
// along the next-page chain and reads the fields it needs at fixed places of
// each record.
//
// mysql.ibd is opened read-only and read page by page into a bounded buffer;
// a record's fields never reach outside its page. A leaf chain that loops, a
// page beyond the file or a record outside its page ends that reader's walk
// with a line in the log, keeping what was read; a record chain that comes
// back to a record of its page (or names records that overlap) ends that
// page's records with a line. A server version for which
// the root pages are not known is reported as unsupported and nothing is read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CLogEngine;

// The root pages of the three dictionary tables for a server version (the
// 4-byte number at offset 8 of mysql.ibd, major * 10000 + minor * 100 +
// patch), or for the version digits of performance_sche_3.sdi ("80002",
// "80003") when the number is none of those known. False when neither is.
bool Dictionary80RootPages(std::uint32_t serverVersion, const std::string& versionDigits,
                           std::uint16_t& schemata, std::uint16_t& tables, std::uint16_t& columns);

void ReadDictionary80Schemata(CLogEngine& engine);
void ReadDictionary80Tables(CLogEngine& engine);
void ReadDictionary80Columns(CLogEngine& engine);

// The origins (page offsets) of the leaf records of the tree rooted at
// `rootPage` of the file open in the engine's m_dictionaryFile, in chain
// order: the walk every dictionary reader makes.
std::vector<std::int64_t> Dictionary80LeafRecords(CLogEngine& engine, std::uint16_t rootPage);

// The ENUM or SET members of a dictionary column-type text such as
// "enum('a','b')": the texts between the separators, quotes kept.
std::vector<std::string> Dictionary80Members(const std::string& columnType);
