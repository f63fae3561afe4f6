// InnoDB's dictionary of tables in the system tablespace ibdata1 of MySQL 5.x
// (and MariaDB): the clustered index of SYS_TABLES, rooted at page 8, whose
// leaf records name every table ('db/table') with its table id. When a redo
// log names no table, the redo scan falls back on it: every user table listed
// becomes a TableInfo of the application's redo tables, with its definition
// loaded from its .frm file.
//
// ibdata1 is opened read-only. Pages are read whole into a bounded buffer;
// records are followed within their page only, a record chain that loops or
// leaves its page ends the page's walk, and child page numbers beyond the
// file are dropped, each with a line in the log.
#pragma once

#include <filesystem>

class CLogEngine;

// Reads SYS_TABLES from `ibdataPath`: appends a TableInfo (names decoded from
// the server's file-name form, table id as stored) per user table to the
// application's redo tables, loads each definition, and fills the engine's
// m_tableIds, m_compressedTableIds and m_compressedTableId. Tables of the
// database "mysql" and names without "/" are skipped.
void ReadIbdataDictionary(CLogEngine& engine, const std::filesystem::path& ibdataPath);

// Replaces m_ibdataChildPages by the child pages of the node-pointer records
// of the pages in m_ibdataLevelPages (one level of the index): each child once,
// and only when it lies on the level below its parent (a page that names
// itself or its own level is damage, reported with a line). ibdata1 must be
// open in the engine's m_dictionaryFile.
void WalkIbdataDictionaryPages(CLogEngine& engine);
