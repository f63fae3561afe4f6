// What the table-definition readers and the undo-insert record search call of
// the redo log scanner: its handlers of accepted undo records and its readers
// of InnoDB dictionary records in the log. The scanner implements them and
// sets engine.schema.m_redoScanner; tests use fakes. All of them work at the
// engine's log cursor and leave it after what they read.
#pragma once

#include <string>

class CLogEngine;

class RedoScannerServices {
  public:
    virtual ~RedoScannerServices() = default;

    // Called with the cursor just after an accepted undo record type (11, 12
    // or 28; 14 for the delete mark), with m_undoRecordType,
    // m_undoRecordPosition and the record-start marks set. Returns true when
    // the handler has read up to a following byte 148 whose record is to be
    // dispatched too (the cursor just after it, the record-start marks at it):
    // the search then goes on with that record itself, in a loop, rather than
    // the handler calling back into it.
    virtual bool ScanUndoInsertUpdate(CLogEngine& engine) = 0;
    virtual bool ScanUndoDeleteMark(CLogEngine& engine) = 0;

    // Readers of dictionary records that follow a delete-mark undo record of
    // the dictionary (after its 4-byte value 1 or 0): they set
    // m_newDatabaseName, m_newTableName and (chain 1) m_newNameListed.
    virtual void ReadDictionaryRecordChain1(CLogEngine& engine) = 0;
    virtual void ReadDictionaryRecordChain0(CLogEngine& engine) = 0;
    // The 'db/table' name of a deleted dictionary row, from just after its
    // table-id byte 1; empty when the name's length is 0.
    virtual std::string ReadDictionaryTableName(CLogEngine& engine) = 0;
};
