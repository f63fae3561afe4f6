// The binary-log tests' engine and independent reading, shared with these
// suites.
#include "../binlog/binlog_test_util.cpp"
#include "../binlog/event_builder.cpp"
