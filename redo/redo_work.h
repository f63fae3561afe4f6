// Work state of the redo scanner and decoders, kept in the engine between the
// steps of one analysis.
#pragma once

struct RedoWork {};
