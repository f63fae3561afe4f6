// Work state of the binary-log scan and row decoding, kept in the engine between
// the steps of one analysis.
#pragma once

struct BinlogWork {};
