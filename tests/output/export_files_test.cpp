// The export files read back by independent readers: Python's csv module,
// html.parser and xlrd.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>

#include "output/export_files.h"
#include "output_test_util.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "python_reader.h"

namespace output_test {
namespace {

using output::ExportFormat;
using output::ExportSpec;
using output::TableExport;

// Ties an export format to its trace label and to the Python module that reads it back. FindPython
// looks for an interpreter with that module, and an empty result skips the test.
struct FormatCase {
    ExportFormat format;
    const char* name;
    const char* module;
};
// GTEST_SKIP returns from the whole test, not just from one turn of the loop, so a missing module
// also ends the formats after it. With xlrd last, the CSV and HTML checks have already run when
// only xlrd is absent.
const FormatCase kFormats[] = {{ExportFormat::kCsv, "CSV", "csv"},
                               {ExportFormat::kHtml, "HTML", "html.parser"},
                               {ExportFormat::kXls, "XLS", "xlrd"}};

// Whatever the format, the result has the same shape: ok and error for the reading itself, rows
// with the header at index 0, and notes for facts that are not cells, such as a caption or a sheet
// name.
ReadBack ReadFile(const FormatCase& f, const std::string& python, const fs::path& path) {
    if (f.format == ExportFormat::kCsv) return ReadCsv(python, path.string());
    if (f.format == ExportFormat::kHtml) return ReadHtml(python, path.string());
    return ReadXls(python, path.string());
}

// Compares whole notes, never parts of them: "TAG b" is not satisfied by "TAG body", nor "BOLD 1
// 700" by "BOLD 11 700".
bool HasNote(const ReadBack& r, const std::string& note) {
    for (const auto& n : r.notes)
        if (n == note) return true;
    return false;
}

// Starting point for the tests, which then change single fields. With mode 1 the header comes from
// the given columns; the workbook test switches to mode 2 and passes none. The file is expected in
// a subfolder of the kind folder, not in the folder itself.
ExportSpec Spec(const fs::path& folder, ExportFormat format, std::vector<std::string> columns) {
    ExportSpec spec;
    spec.format = format;
    spec.mode = 1;
    spec.kind = kBinary;
    spec.kindFolder = folder;
    spec.databaseName = "shop";
    spec.tableName = "orders";
    spec.columnNames = std::move(columns);
    return spec;
}

// Values that break naive writers: each comes back exactly as it went in.
const std::vector<std::string> kAwkward = {
    "say \"hi\"", "a,b", "line\nbreak", "cr\rhere", "crlf\r\nend", "what?", "tab\there",
    "=1+1", "", "NULL", "\xE6\xBC\xA2\xE5\xAD\x97", "\xF0\x9F\x98\x80", "<Binary Data>",
    "a & b < c > d", "it's", std::string("zero\0byte", 9),
};

// Writes one header and one row per format and reads both back. Each format gets its own
// OutputEngine, so the failure count checked at the end belongs to that format alone.
TEST(ExportFiles, AwkwardValuesAndNamesRoundTripInEveryFormat) {
    for (const auto& f : kFormats) {
        SCOPED_TRACE(f.name);
        std::string why;
        const std::string python = FindPython(f.module, why);
        if (python.empty()) GTEST_SKIP() << why;
        OutputEngine t;
        std::vector<std::string> columns;
        for (std::size_t i = 0; i < kAwkward.size(); ++i) columns.push_back(platform::Format("c%zu", i));
        // Markup and a quote in the column names put the header through the same escaping as the
        // cells. Unescaped in HTML, this name would add to the count of bold tags checked below.
        columns[0] = "<b>y</b>";
        columns[1] = "q\"uote";
        ExportSpec spec = Spec(t.scratch / "out", f.format, columns);
        spec.tableName = "<script>x</script>";
        TableExport exporter(*t.engine);
        ASSERT_TRUE(exporter.Open(spec));
        ASSERT_TRUE(exporter.WriteRow(kAwkward));
        ASSERT_TRUE(exporter.Close());
        const fs::path path = exporter.FilePath(0);
        // The table name contains a slash, so a name used as it stands would add a folder level.
        // The grandparent being the kind folder shows that it did not.
        EXPECT_EQ(path.parent_path().parent_path(), spec.kindFolder);
        const ReadBack back = ReadFile(f, python, path);
        ASSERT_TRUE(back.ok) << back.error;
        ASSERT_EQ(back.rows.size(), 2u);

        // Copies, because what a reader returns differs from what was written in known ways per
        // format; the adjustments below go into the expectation, not into the data read.
        std::vector<std::string> header = columns, row = kAwkward;
        if (f.format == ExportFormat::kCsv) {
            // Every field is followed by a comma: readers see one more, empty.
            header.push_back("");
            row.push_back("");
            std::string raw;
            ASSERT_TRUE(platform::ReadWholeFile(path, raw));
            EXPECT_EQ(raw.substr(0, 3), "\xEF\xBB\xBF");
            // Closing quote, comma and CRLF together mark the end of a record. The CRLF inside the
            // awkward value has no quote and comma before it, so it cannot satisfy this check.
            EXPECT_NE(raw.find("\",\r\n"), std::string::npos);
        }
        if (f.format == ExportFormat::kHtml) {
            // The HTML export shows column names inside double quotes, so q"uote is expected back
            // as "q"uote".
            for (auto& name : header) name = "\"" + name + "\"";
            EXPECT_TRUE(HasNote(back, "BOM"));
            EXPECT_TRUE(HasNote(back, "TAIL"));
            EXPECT_TRUE(HasNote(back, "CAPTION " + Hex(spec.tableName)));
            // The table name is itself a script element. If the caption held it unescaped, the
            // parser would report the tag here instead of returning the name as text.
            EXPECT_FALSE(HasNote(back, "TAG script"));
            // The caption's own bold tag is the only one.
            EXPECT_EQ(std::count(back.notes.begin(), back.notes.end(), "TAG b"), 1);
        }
        if (f.format == ExportFormat::kXls) {
            EXPECT_TRUE(HasNote(back, "SHEETS 1 Sheet1"));
            EXPECT_TRUE(HasNote(back, "TEXT"));
            for (std::size_t c = 0; c < columns.size(); ++c) {
                EXPECT_TRUE(HasNote(back, platform::Format("BOLD %zu 700", c)));
                EXPECT_TRUE(HasNote(back, platform::Format("WIDTH %zu 5000", c)));
            }
            // An empty cell is no cell in the workbook: xlrd's row ends before it
            // only when it is last, which it is not here.
        }
        EXPECT_EQ(back.rows[0], header);
        EXPECT_EQ(back.rows[1], row);
        EXPECT_EQ(t.Failures(), 0);
    }
}

// A statement as logged, written to the files: UTF-8 kept; bytes that are
// not UTF-8 shown as Windows-1252 text, but a _binary literal's bytes kept as
// X'..' so that running the saved statement sets the same bytes.
TEST(ExportFiles, LoggedStatementsKeepTheBytesOfTheirBinaryLiterals) {
    struct Case {
        const char* what;
        std::string logged;
        std::string written;
    };
    const Case cases[] = {
        {"UTF-8", "update t set a = '\xE6\xBC\xA2 \\xff' where b = _binary'x'",
         "update t set a = '\xE6\xBC\xA2 \\xff' where b = _binary'x'"},
        {"binary", "update t set r = _binary'\xFE\xFF\x80' where id = 1",
         "update t set r = _binary X'FEFF80' where id = 1"},
        {"escapes and doubled quotes", "update t set r = _BINARY  '\xFF\\0\\'\\\\\\n\\%''z'",
         "update t set r = _BINARY  X'FF00275C0A5C25277A'"},
        {"double quotes, text beside", "update t set r = _binary\"\xFF\"\"\", s = 'caf\xE9'",
         "update t set r = _binary X'FF22', s = 'caf\xC3\xA9'"},
        {"not an introducer", "update t set my_binary = '\xE9' -- _binary '\xFF'\n",
         "update t set my_binary = '\xC3\xA9' -- _binary '\xC3\xBF'\n"},
        {"in a comment or an identifier", "update `_binary` set a = 1 /* _binary '\xFF' */ # '\xFF",
         "update `_binary` set a = 1 /* _binary '\xC3\xBF' */ # '\xC3\xBF"},
        {"unclosed", "update t set r = _binary'\xFF", "update t set r = _binary'\xC3\xBF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(output::StatementExportText(c.logged), c.written);
    }
}

// Checks the split into files of 5000 rows and that numbering, header and row count survive it.
TEST(ExportFiles, FilesHoldFiveThousandRowsEachWithTheirHeader) {
    for (const auto& f : kFormats) {
        SCOPED_TRACE(f.name);
        std::string why;
        const std::string python = FindPython(f.module, why);
        if (python.empty()) GTEST_SKIP() << why;
        // 12000 rows give files of 5000, 5000 and 2000. Exactly 5000 is the edge: the full file
        // must not be followed by a second one holding only a header.
        for (const int total : {12000, 5000}) {
            OutputEngine t;
            TableExport exporter(*t.engine);
            ASSERT_TRUE(exporter.Open(Spec(t.scratch / "out", f.format, {"n"})));
            for (int i = 0; i < total; ++i) ASSERT_TRUE(exporter.WriteRow({std::to_string(i)}));
            ASSERT_TRUE(exporter.Close());
            const std::vector<int> expected = total == 12000 ? std::vector<int>{5000, 5000, 2000}
                                                             : std::vector<int>{5000};
            // Runs on across the files rather than restarting, so a row lost or repeated at a file
            // boundary shifts the comparisons after it.
            int next = 0;
            for (std::size_t n = 0; n < expected.size(); ++n) {
                const ReadBack back = ReadFile(f, python, exporter.FilePath(static_cast<std::uint32_t>(n)));
                ASSERT_TRUE(back.ok) << back.error;
                ASSERT_EQ(back.rows.size(), static_cast<std::size_t>(expected[n]) + 1);
                EXPECT_EQ(back.rows[0][0], f.format == ExportFormat::kHtml ? "\"n\"" : "n");
                for (std::size_t r = 1; r < back.rows.size(); ++r)
                    ASSERT_EQ(back.rows[r][0], std::to_string(next++));
            }
            // FilePath gives a name for an index that was never written, here 3 for 12000 rows and
            // 1 for 5000, so the file's absence has to be checked on disk.
            EXPECT_FALSE(fs::exists(exporter.FilePath(static_cast<std::uint32_t>(expected.size()))));
            EXPECT_EQ(exporter.RowsWritten(), total);
        }
    }
}

// The blocks share one engine, so their failures add up. The block that loses data on purpose must
// stay last, after the check that the earlier ones logged none.
TEST(ExportFiles, WorkbooksAtTheFormatsEdges) {
    std::string why;
    const std::string python = FindPython("xlrd", why);
    if (python.empty()) GTEST_SKIP() << why;
    OutputEngine t;
    {
        // Header only: a stream far below the compound file's 4096-byte cut-off.
        ExportSpec spec = Spec(t.scratch / "out", ExportFormat::kXls, {});
        // No column names are given, so the five headings read back below come from the exporter.
        spec.mode = 2;
        TableExport exporter(*t.engine);
        ASSERT_TRUE(exporter.Open(spec));
        ASSERT_TRUE(exporter.Close());
        const ReadBack back = ReadXls(python, exporter.FilePath(0).string());
        ASSERT_TRUE(back.ok) << back.error;
        ASSERT_EQ(back.rows.size(), 1u);
        EXPECT_EQ(back.rows[0], (std::vector<std::string>{"Transaction Type", "Transaction Time",
                                                          "Transaction Name", "Table Name", "Query"}));
    }
    {
        // Over 7 MB: the FAT needs more sectors than the header can list, and
        // the string table runs over many continuation records.
        ExportSpec spec = Spec(t.scratch / "big", ExportFormat::kXls, {"a", "b"});
        TableExport exporter(*t.engine);
        ASSERT_TRUE(exporter.Open(spec));
        const std::string wide(800, 'w');
        // 5000 rows is the most one file takes, so everything stays in file 0. The row number
        // makes each string unique, which the index arithmetic below relies on.
        for (int i = 0; i < 5000; ++i)
            ASSERT_TRUE(exporter.WriteRow({std::to_string(i) + wide, "\xC3\xA9" + std::to_string(i)}));
        ASSERT_TRUE(exporter.Close());
        EXPECT_GT(fs::file_size(exporter.FilePath(0)), 7u * 1024 * 1024);
        const ReadBack back = ReadXls(python, exporter.FilePath(0).string());
        ASSERT_TRUE(back.ok) << back.error;
        ASSERT_EQ(back.rows.size(), 5001u);
        // Row 0 is the header, so row 4321 holds the value written for i = 4320.
        EXPECT_EQ(back.rows[4321][0], "4320" + wide);
        // The literal is split because a hex escape takes as many hex digits as follow: joined,
        // the 4999 would become part of \xA9.
        EXPECT_EQ(back.rows[5000][1], "\xC3\xA9" "4999");
        // The string index points at the strings it names: the header's two,
        // then two per row.
        const ReadBack index = ReadXlsStringIndex(python, exporter.FilePath(0).string());
        ASSERT_TRUE(index.ok) << index.error;
        int buckets = 0;
        for (const auto& note : index.notes) {
            unsigned first = 0, length = 0;
            if (std::sscanf(note.c_str(), "BUCKET %u %u", &first, &length) != 2) continue;
            ++buckets;
            // Strings 0 and 1 are the headers "a" and "b", of length 1; row r then owns strings 2r
            // + 2 and 2r + 3. String 8 gives row 3 and is even, so it is "3" plus 800 letters, 801
            // long. String 9 is also row 3 but odd: é and "3", length 2, since characters are
            // counted, not bytes. For the headers the unsigned subtraction wraps, but row is not
            // used then.
            const unsigned row = (first - 2) / 2;
            const std::size_t expected = first < 2 ? 1
                                         : first % 2 == 0 ? std::to_string(row).size() + wide.size()
                                                          : 1 + std::to_string(row).size();
            EXPECT_EQ(length, expected) << note;
        }
        // Without this, an index that yielded no BUCKET notes would pass the loop unchecked.
        EXPECT_GT(buckets, 100);
    }
    EXPECT_EQ(t.Failures(), 0);
    {
        // 300 columns and a cell of 40000 characters: the first 256 columns
        // and 32767 characters are written, and both losses are reported.
        std::vector<std::string> columns, values;
        for (int c = 0; c < 300; ++c) {
            columns.push_back("c" + std::to_string(c));
            values.push_back(std::to_string(c));
        }
        values[1] = std::string(40000, 'x');
        TableExport exporter(*t.engine);
        ASSERT_TRUE(exporter.Open(Spec(t.scratch / "edge", ExportFormat::kXls, columns)));
        ASSERT_TRUE(exporter.WriteRow(values));
        // Close is evaluated first, so the file is finished in either case. The line accepts a
        // false result or a recorded failure; the exact count is checked at the end.
        EXPECT_FALSE(exporter.Close() && t.Failures() == 0);
        const ReadBack back = ReadXls(python, exporter.FilePath(0).string());
        ASSERT_TRUE(back.ok) << back.error;
        ASSERT_EQ(back.rows.size(), 2u);
        EXPECT_EQ(back.rows[0].size(), 256u);
        EXPECT_EQ(back.rows[1][1], std::string(32767, 'x'));
        EXPECT_EQ(back.rows[1][255], "255");
        EXPECT_TRUE(t.Logged("past the workbook's 256 columns"));
        EXPECT_TRUE(t.Logged("cut to that length"));
        // One failure per kind of loss, not per cell: 44 columns are dropped from both the header
        // and the row, yet count once.
        EXPECT_EQ(t.Failures(), 2);
    }
}

// Database and table names come from the logs and may hold path parts. They must become single
// folder and file names that DecodeSafeName can turn back into the originals.
TEST(ExportFiles, NamesFromLogsStayInsideTheKindFolder) {
    OutputEngine t;
    ExportSpec spec = Spec(t.scratch / "out", ExportFormat::kCsv, {"a"});
    spec.databaseName = "../x";
    spec.tableName = "a/b";
    TableExport exporter(*t.engine);
    ASSERT_TRUE(exporter.Open(spec));
    ASSERT_TRUE(exporter.Close());
    const fs::path path = exporter.FilePath(0);
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(path.parent_path().parent_path(), spec.kindFolder);
    EXPECT_EQ(platform::DecodeSafeName(path.parent_path().filename().string()), "../x");
    const std::string file = path.filename().string();
    // The last six characters are "_0.csv": the file's index and extension, not part of the table
    // name.
    EXPECT_EQ(platform::DecodeSafeName(file.substr(0, file.size() - 6)), "a/b");
    // Statements of no table: fixed names in the kind folder itself.
    spec.other = true;
    TableExport other(*t.engine);
    spec.format = ExportFormat::kXls;
    // The database and table names are still set in the spec, but with other set they no longer
    // shape the path.
    ASSERT_TRUE(other.Open(spec));
    ASSERT_TRUE(other.Close());
    EXPECT_TRUE(fs::exists(spec.kindFolder / "OtherTransaction_0.xls"));
}

// A table name longer than a file name may be: 200 characters, two bytes each
// in UTF-8, or with bytes that the file name escapes. The file gets a
// shortened name of its own (two names alike in their first 200 bytes do not
// share one), the full name stays in the file, and the export succeeds.
TEST(ExportFiles, LongTableNamesGetShortenedFileNamesOfTheirOwn) {
    std::string cyrillic, slashes;
    for (int i = 0; i < 200; ++i) cyrillic += "\xD0\xB6";  // ж
    // Only 200 bytes, but 100 of them are slashes that must be escaped, and that pushes the file
    // name over the limit.
    for (int i = 0; i < 200; ++i) slashes += i % 2 ? "/" : "a";
    const std::string plain(200, 't');  // fits: left as it is
    for (const auto& f : kFormats) {
        SCOPED_TRACE(f.name);
        std::string why;
        const std::string python = FindPython(f.module, why);
        if (python.empty()) GTEST_SKIP() << why;
        OutputEngine t;
        std::vector<fs::path> files;
        // The first two names differ only in their last byte, so shortening by cutting alone would
        // give both the same file. All four go to one folder through one engine, which lets the
        // set below reveal a shared path.
        for (const std::string& name : {cyrillic, cyrillic + "x", slashes, plain}) {
            ExportSpec spec = Spec(t.scratch / "out", f.format, {"id", "name"});
            spec.tableName = name;
            TableExport exporter(*t.engine);
            ASSERT_TRUE(exporter.Open(spec)) << t.LogLines().back();
            ASSERT_TRUE(exporter.WriteRow({"1", "first"}));
            ASSERT_TRUE(exporter.Close());
            const fs::path path = exporter.FilePath(0);
            ASSERT_TRUE(fs::exists(path));
            // 255 bytes is the usual file system limit for one name, and it includes the index and
            // the extension.
            EXPECT_LE(path.filename().string().size(), 255u);
            EXPECT_EQ(path.parent_path().parent_path(), spec.kindFolder);
            files.push_back(path);
            const ReadBack back = ReadFile(f, python, path);
            ASSERT_TRUE(back.ok) << back.error;
            const bool shortened = name != plain;
            const std::string stem = path.stem().string();
            if (shortened) {
                // A shortened stem ends in "~", 16 more characters and "_0". Stepping back 2 and
                // then 17 from the end lands on the tilde.
                EXPECT_EQ(stem.substr(stem.size() - 2 - 17, 1), "~") << stem;
            } else {
                EXPECT_EQ(platform::DecodeSafeName(stem.substr(0, stem.size() - 2)), name);
            }
            std::vector<std::vector<std::string>> rows = back.rows;
            // Drops empty cells at the row ends, such as the field after the last comma in CSV, so
            // that one expectation serves the three formats.
            for (auto& row : rows)
                while (!row.empty() && row.back().empty()) row.pop_back();
            std::vector<std::vector<std::string>> expected;
            // CSV and XLS have no caption, so a first row carries the full name when the file name
            // cannot. HTML has it in the caption, checked below.
            if (shortened && f.format != ExportFormat::kHtml)
                expected.push_back({"Table", "shop." + name});
            expected.push_back({"id", "name"});
            if (f.format == ExportFormat::kHtml) expected.back() = {"\"id\"", "\"name\""};
            expected.push_back({"1", "first"});
            EXPECT_EQ(rows, expected);
            if (f.format == ExportFormat::kHtml) {
                EXPECT_TRUE(HasNote(back, "CAPTION " + Hex(name)));
            }
            // The notice must appear exactly for the shortened names. It is not a failure: the
            // count after the loop stays 0.
            EXPECT_EQ(t.Logged("were shortened: " + path.string()), shortened);
        }
        EXPECT_EQ(std::set<fs::path>(files.begin(), files.end()).size(), files.size());
        EXPECT_EQ(t.Failures(), 0);
    }
}

// Needs no Python, since nothing is read back: only return values, the log and the counters
// matter.
TEST(ExportFiles, FailuresAreLoggedCountedAndStopTheExport) {
    for (const auto& f : kFormats) {
        SCOPED_TRACE(f.name);
        {
            // The kind folder is a file: no folder, no file, nothing counted.
            OutputEngine t;
            // The temporary stream closes at the end of the statement, leaving a plain file where
            // the exporter needs a folder.
            std::ofstream(t.scratch / "blocked") << "x";
            TableExport exporter(*t.engine);
            EXPECT_FALSE(exporter.Open(Spec(t.scratch / "blocked", f.format, {"a"})));
            // After a failed Open, a further call is refused without being counted as a second
            // failure.
            EXPECT_FALSE(exporter.WriteRow({"1"}));
            EXPECT_EQ(exporter.RowsWritten(), 0);
            EXPECT_EQ(t.Failures(), 1);
            EXPECT_TRUE(t.Logged("Unable to create the export folder"));
        }
        {
            // The file is a link to a full device: the write fails at the latest
            // when the file is finished, and that is reported.
            OutputEngine t;
            ExportSpec spec = Spec(t.scratch / "out", f.format, {"a"});
            // A first export with the same spec finds the path the second will use, and creates
            // its folder.
            TableExport probe(*t.engine);
            ASSERT_TRUE(probe.Open(spec));
            ASSERT_TRUE(probe.Close());
            const fs::path path = probe.FilePath(0);
            // create_symlink fails if the name already exists, so the probe's file has to go
            // first.
            fs::remove(path);
            // /dev/full is a Linux device that opens normally but answers writes with "no space
            // left".
            fs::create_symlink("/dev/full", path);
            TableExport exporter(*t.engine);
            bool ok = exporter.Open(spec);
            // About 10 KB at most. Buffering decides whether a row already fails or only Close
            // does, so the loop stops at the first failure and either is accepted.
            for (int i = 0; ok && i < 100; ++i) ok = exporter.WriteRow({std::string(100, 'v')});
            // Close stands on the left so that it is called even when ok is already false.
            ok = exporter.Close() && ok;
            EXPECT_FALSE(ok);
            EXPECT_TRUE(exporter.Failed());
            // The failure is counted once, however many calls return false because of it.
            EXPECT_EQ(t.Failures(), 1);
        }
    }
}

}  // namespace
}  // namespace output_test
