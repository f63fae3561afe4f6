// The binary-log scan: walks every binary log of the analysis event by event
// and records each transaction of a table in that table's definition file
// (definition_file.h): CREATE TABLE statements, the INSERT, UPDATE and DELETE
// statements of statement-based logging, and every rows event of row-based
// logging, under the table its table id maps. The scan keeps positions, not
// rows: rows events are passed over by their size and decoded only when a
// table is opened (rows_decode.h).
//
// Each file is read with the format description it begins with (checksums,
// post-header lengths, server version). Events of kinds the analysis does not
// read are passed over and counted, and the log pane says how many of each. A
// file that ends inside an event ends its scan normally; damage (a bad header,
// a checksum that fails, an event that does not decode) is written to the log
// pane and counted, and the records before it stay.
//
// A file is read in blocks by a thread of its own, which also checks the
// event boundaries and checksums (event_blocks.h), while the calling thread
// records the events; that thread is ended before the file's scan returns.
// The records themselves are made and written by the definition files' own
// thread (definition_file.h), ended when the scan flushes them at its end.
#pragma once

#include <filesystem>
#include <vector>

class CLogEngine;

// `binaryLogPath` is the binary-log index, the folder that holds it, or one
// log file; the application's found binary-log files take precedence when the
// data-folder search listed them.
void ScanBinaryLogs(CLogEngine& engine, const std::filesystem::path& binaryLogPath);

// The logs a scan of `binaryLogPath` reads, in order.
std::vector<std::filesystem::path> BinaryLogFileList(CLogEngine& engine,
                                                     const std::filesystem::path& binaryLogPath);
