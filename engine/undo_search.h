// The undo-insert record search. During the second pass of a redo scan every
// data byte 148 may start a log record that carries an undo record (the
// server's single-record MLOG_UNDO_INSERT): the undo record names the table
// and the row that an insert, an update or a delete mark touched. These
// operations check that the header after the 148 looks like one of the system
// tablespace (space 0, a page, a 2-byte length), read the undo record type and
// hand the record to the redo scanner's handler for that type.
//
// They work on the engine's log cursor and its schema work state (the
// record-start marks, m_undoRecordType, m_undoRecordPosition). A run of
// consecutive 148 bytes restarts the search once per byte, in a loop: however
// long the run, the stack does not grow. Every read goes through the cursor,
// so the search ends at the end of the log.
#pragma once

#include <cstdint>

class CLogEngine;

// The cursor stands just after a 148. Checks the header; 1 when it fits (the
// cursor then stands before the undo record type), 0 when it does not. A 148
// met inside the header is taken as the start of a new record (the
// record-start marks move to it) and the search goes on after it.
int FindUndoInsertRecord(CLogEngine& engine);

// The cursor stands just after a 148 whose record-start marks are set: finds
// the header, reads the undo record type and hands the record to the redo
// scanner (engine.schema.m_redoScanner). Nothing is handed on without one.
void DispatchUndoRecord(CLogEngine& engine);

// The cursor stands on the first byte of a log record (the first record group
// of a block): dispatches an undo-insert record found there, after an 8-byte
// write record, after an undo-header reuse record, or later in the block.
void SeekUndoInsertRecord(CLogEngine& engine);

// The cursor stands just after a log record of type 24: looks for a 148 in
// the next 52 bytes.
void ScanAfterUndoHeaderReuse(CLogEngine& engine);

// Records the record-start marks at the cursor.
void RecordStartMarks(CLogEngine& engine);
