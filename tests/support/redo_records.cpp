/*
 * Builds redo and undo record bytes from small parts. The number encoders each return their own
 * byte vector, Join strings these together, and the record builders nest the results: an undo
 * record from InsertUndo or ModifyUndo can be passed to UndoLogRecord, which puts the log header
 * in front.
 */
#include "redo_records.h"

// The leading bits of the first byte tell the length, from one to five bytes. For example, 300
// (0x12C) is not below 0x80 but is below 0x4000, so it becomes 0x81 0x2C.
Bytes Compressed(std::uint32_t n) {
    if (n < 0x80) return {static_cast<std::uint8_t>(n)};
    if (n < 0x4000)
        return {static_cast<std::uint8_t>(0x80 | (n >> 8)), static_cast<std::uint8_t>(n)};
    if (n < 0x200000)
        return {static_cast<std::uint8_t>(0xC0 | (n >> 16)), static_cast<std::uint8_t>(n >> 8),
                static_cast<std::uint8_t>(n)};
    if (n < 0x10000000)
        return {static_cast<std::uint8_t>(0xE0 | (n >> 24)), static_cast<std::uint8_t>(n >> 16),
                static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
    return Join({{0xF0}, BigEndian(n, 4)});
}

Bytes MuchCompressed(std::uint64_t n) {
    if ((n >> 32) == 0) return Compressed(static_cast<std::uint32_t>(n));
    // Compressed never starts a number with a byte above 0xF0, so 0xFF marks the two-part form
    // without ambiguity. 2^32 + 5 becomes 0xFF 0x01 0x05.
    return Join({{0xFF},
                 Compressed(static_cast<std::uint32_t>(n >> 32)),
                 Compressed(static_cast<std::uint32_t>(n))});
}

Bytes Compressed64(std::uint64_t n) {
    return Join({Compressed(static_cast<std::uint32_t>(n >> 32)), BigEndian(n, 4)});
}

Bytes BigEndian(std::uint64_t n, int width) {
    Bytes b(static_cast<std::size_t>(width));
    // Fills from the last byte backwards; bytes of n that do not fit in width are dropped.
    for (int i = width - 1; i >= 0; --i, n >>= 8)
        b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n);
    return b;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

Bytes UndoLogRecord(const Bytes& undo, std::uint8_t logType) {
    // The length field has two bytes, so undo must not exceed 65535 bytes.
    return Join({{logType, 0x00, 0x05}, BigEndian(undo.size(), 2), undo});
}

Bytes InsertUndo(std::uint64_t undoNumber, std::uint64_t tableId,
                 const std::vector<std::string>& keys, std::uint8_t type) {
    Bytes undo = Join({{type}, MuchCompressed(undoNumber), MuchCompressed(tableId)});
    // Each key is preceded by its length; an empty key adds a single zero byte.
    for (const std::string& k : keys)
        undo = Join({undo, Compressed(static_cast<std::uint32_t>(k.size())), Text(k)});
    return undo;
}

Bytes ModifyUndo(std::uint8_t type, std::uint64_t undoNumber, std::uint64_t tableId,
                 std::uint64_t trxId, const std::string& key, const Bytes& tail) {
    return Join({{type},
                 MuchCompressed(undoNumber),
                 MuchCompressed(tableId),
                 {0x00},
                 Compressed64(trxId),
                 Compressed64(0x0100000120010110ull),
                 Compressed(static_cast<std::uint32_t>(key.size())),
                 Text(key),
                 tail});
}
