// The key-column choice: before a table's rows are decoded or written out, the
// engine flattens the table's columns into a list of column descriptors
// (tempColInfo) in the order the decoders and the output use them. For a redo
// table the columns that identify a row come first, with the key flag set,
// and the output takes them for the WHERE part of the statements it rebuilds.
#pragma once

class CLogEngine;

// Rebuilds engine.schema.m_redoColumns (key columns first: the primary key's
// parts in key order, else every part of the first unique key whose columns
// are all NOT NULL; then every other column in table order),
// m_varcharColumnCount and the current table's columnNames in the same
// order. Does nothing but empty the lists when there is no current table.
// Ends early, with the lists as far as built, when Stop is requested.
void ChooseKeyColumns(CLogEngine& engine);

// Rebuilds engine.schema.m_binlogColumnDescriptors from the current binary-log
// table's columns, in table order, with no key column.
void ChooseBinlogKeyColumns(CLogEngine& engine);
