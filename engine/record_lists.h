// The engine's record lists: results carried from one step of a job to the
// next (statement parses, interpreter output, binary-log row images, column
// definitions of the general-log path) and the per-record snapshots of the
// redo decoders' column flags. Nodes are appended at the tail and read from
// the head; a list's storage keeps every node in place while it grows, so a
// reference to the tail stays valid until the list is cleared.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "output/output_cell.h"

// Two text arrays: the parse or output of one interpreted statement.
struct BinlogStatementNode {
    std::vector<std::string> first;
    std::vector<std::string> second;
};
// One interpreted statement of a general-log table's walk that changed or
// added rows: its place in the list numbers it (a stored row names the
// INSERT that added it so). Its values are not copied here: the walk's rows
// and lists hold them, and a walk of a million statements would otherwise
// keep every statement's values to its end.
struct GeneralStatementNode {};
struct GeneralOutputNode {
    std::vector<std::string> first;
    std::vector<std::string> second;
};
struct BinlogOutputNode {
    std::vector<std::string> first;
    std::vector<std::string> second;
};
// One insert, update or delete row of a binary-log row event: the values as
// shown (first; third holds an update's before image) and the same values
// typed, as the exports and the live-server writer take them (an insert's or
// delete's row in afterCells / beforeCells respectively; both for an update).
struct RowImageNode {
    std::vector<std::string> first;
    std::vector<std::string> second;
    std::vector<std::string> third;
    std::vector<output::OutputCell> afterCells;
    std::vector<output::OutputCell> beforeCells;
};
// One column definition with its ENUM or SET members.
struct TableDefinitionNode {
    std::string databaseName;
    std::string tableName;
    std::string columnName;
    std::vector<std::string> members;
};
// The column flags of one decoded redo record: one byte per column, 1 where the
// record's null bitmap marks the column. Sized per table, not to a fixed width.
struct ValueChunkNode {
    std::vector<std::uint8_t> flags;
};

template <class Node>
class RecordList {
public:
    // Makes a new empty node at the tail and returns it for filling.
    Node& Append() { return nodes_.emplace_back(); }
    void Clear() { nodes_.clear(); }
    bool Empty() const { return nodes_.empty(); }
    std::size_t Size() const { return nodes_.size(); }
    Node* Head() { return nodes_.empty() ? nullptr : &nodes_.front(); }
    Node* Tail() { return nodes_.empty() ? nullptr : &nodes_.back(); }
    Node& operator[](std::size_t i) { return nodes_[i]; }
    const Node& operator[](std::size_t i) const { return nodes_[i]; }
    auto begin() { return nodes_.begin(); }
    auto end() { return nodes_.end(); }
    auto begin() const { return nodes_.begin(); }
    auto end() const { return nodes_.end(); }

private:
    std::deque<Node> nodes_;
};
