// Work state of the general-log scan, kept in the engine between the steps of
// one analysis.
#pragma once

struct GeneralWork {};
