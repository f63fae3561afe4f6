/*
 * Turns the logged changes of one table into numbered CSV, HTML or XLS files. An opener fills an
 * ExportSpec and puts a new TableExport into engine.output; WriteExportRow then hands it the
 * engine's current row, and a closer finishes the last file. CSV and HTML bytes gather in a buffer
 * that goes to disk in chunks, while an XLS file is built in memory and saved only when it is
 * finished. ExportRows builds the row values separately, and its column order has to match
 * TransactionHeader. The first failure ends an export until the next Open.
 */
#include "output/export_files.h"

#include <cctype>
#include <system_error>

#include "engine/app_state.h"
#include "engine/log_engine.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/xls.h"
#include "schema/table_info.h"

namespace fs = std::filesystem;

namespace output {
namespace {

// A threshold, not a limit: Put writes the buffer out once it holds at least this much, so a
// single long row can make a larger write.
constexpr std::size_t kWriteChunk = 256 * 1024;

// The most bytes of one file-name component the file systems take.
constexpr std::size_t kNameMax = 255;
// What a table's file name adds after the name: "_<n>" and the longest
// extension.
constexpr std::size_t kNumberAndExtension = 1 + 10 + 5;

// FNV-1a over the name as logged: a short mark that tells long names apart.
std::uint64_t NameHash(std::string_view name) {
    // The hash depends on nothing but the name's bytes, so FilePath gives the same shortened name
    // on every call. The multiplication wraps modulo 2^64, which is part of the algorithm.
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : name) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

// The file-name part of a name from a log (platform::SafeName), short enough
// that `reserve` more bytes still fit in one component. A longer one keeps its
// beginning, cut where no character or "@00xx" escape is split, followed by
// "~" and 16 hex digits of the whole name's hash, so that two long names with
// the same beginning still get files of their own. `shortened` is set then.
std::string FileNamePart(std::string_view name, std::size_t reserve, bool& shortened) {
    std::string safe = platform::SafeName(name);
    // For a table name 16 bytes are reserved ("_", ten digits, ".html"), so up to 239 bytes pass
    // unchanged. `shortened` is only ever set, never cleared, which lets a caller pass one flag
    // through several calls.
    if (safe.size() + reserve <= kNameMax) return safe;
    shortened = true;
    // The 17 is "~" plus 16 hex digits. With 16 bytes reserved, keep is 255 - 16 - 17 = 222, and
    // 222 + 17 + 16 gives 255 again. The name is longer than keep here, so safe[keep] below is in
    // range.
    std::size_t keep = kNameMax - reserve - 17;
    // Back to the start of a character, then off any escape it would split.
    while (keep > 0 && (static_cast<unsigned char>(safe[keep]) & 0xC0) == 0x80) --keep;
    const std::size_t escape = safe.rfind('@', keep);
    // An escape takes 5 bytes. With keep at 222, an '@' at 220 would lose its end, so the cut
    // moves to 220; an '@' at 217 ends exactly at the cut and stays.
    if (escape != std::string::npos && keep - escape < 5) keep = escape;
    safe.resize(keep);
    return safe + platform::Format("~%016llx", static_cast<unsigned long long>(NameHash(name)));
}

void AppendCsvField(std::string& out, std::string_view value) {
    out.push_back('"');
    for (char c : value) {
        // The extra quote goes in before the character itself, so a"b becomes "a""b". The comma
        // after the closing quote is written for the last field too, so each record ends with a
        // comma before its line break.
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out += "\",";
}

std::string HtmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Working byte by byte is fine for UTF-8, since the bytes of a multi-byte character are all
    // 0x80 or above and match none of these cases.
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

const char* const kHeaderCellStart = "<th valign=\"bottom\" bgcolor=\"#EEEEEE\" align=\"center\"><big>";
const char* const kHeaderCellEnd = "<br></big></th>";

// Builds everything up to the first data row as UTF-8; OpenFile converts the whole page start to
// UTF-16LE, which is the encoding the meta tag declares. The table is left open for WriteRow's
// rows and is ended by FinishFile.
std::string HtmlPrologue(const ExportSpec& spec) {
    std::string page =
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"><html><head><title>"
        "session</title>"
        "<meta http-equiv=\"content-type\" content=\"text/html; charset=UTF-16\"><meta "
        "name=\"author\" content=\"Tembrook\">"
        "</head><body bgcolor=\"#C0C0C0\" text=\"#000000\" link=\"#0000ee\" alink=\"#0000ee\" "
        "vlink=\"#551a8b\">"
        "<table width=\"95%\" border=\"1\" cellspacing=\"2\" cellpadding=\"2\" "
        "bgcolor=\"#ffffcc\" align=\"center\">"
        "<caption><big><big><b><u><font color=\"#000000\">";
    // Names from the log are escaped because they may hold markup characters; the fixed caption
    // and the labels of TransactionHeader go in as they are.
    page += spec.other ? " Other Transaction " : HtmlEscape(platform::DisplayText(spec.tableName));
    page += "</font><br></u></b></big></big><br></caption><tbody><tr>";
    if (spec.mode == 1) {
        for (const auto& name : spec.columnNames)
            page += std::string(kHeaderCellStart) + "\"" +
                    HtmlEscape(platform::DisplayText(name)) + "\"" + kHeaderCellEnd;
    } else {
        for (const auto& label : TransactionHeader(spec.kind, spec.other, true))
            page += std::string(kHeaderCellStart) + label + kHeaderCellEnd;
    }
    page += "</tr>";
    return page;
}

// The bytes a quoted literal stands for (`quoted` from its opening quote to
// its closing one), with the server's backslash escapes and doubled quotes.
std::string LiteralBytes(std::string_view quoted) {
    std::string bytes;
    const char quote = quoted.front();
    // Starts after the opening quote and stops before the closing one. The bound also keeps the
    // look-ahead quoted[++i] below inside the view, at worst on its last character.
    for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
        const char c = quoted[i];
        if (c == quote) {
            bytes.push_back(c);  // the first of a doubled quote
            ++i;
        } else if (c == '\\') {
            const char e = quoted[++i];
            switch (e) {
                case '0':
                    bytes.push_back('\0');
                    break;
                case 'b':
                    bytes.push_back('\b');
                    break;
                case 'n':
                    bytes.push_back('\n');
                    break;
                case 'r':
                    bytes.push_back('\r');
                    break;
                case 't':
                    bytes.push_back('\t');
                    break;
                case 'Z':
                    bytes.push_back('\x1a');
                    break;
                // \% and \_ keep their backslash, as the server does outside pattern matching, so
                // each yields two bytes.
                case '%':
                case '_':
                    bytes.push_back('\\');
                    bytes.push_back(e);
                    break;
                default:
                    bytes.push_back(e);
            }
        } else {
            bytes.push_back(c);
        }
    }
    return bytes;
}

// The length of the quoted literal or identifier starting at `start`, through
// its closing quote (to the end when it has none).
std::size_t QuotedLength(std::string_view text, std::size_t start) {
    const char quote = text[start];
    std::size_t i = start + 1;
    while (i < text.size()) {
        // A backslash escapes the next character in strings but is an ordinary character inside
        // backticks. The step of 2 may pass the end of the text; the loop then stops and the rest
        // of the text counts as the literal.
        if (text[i] == '\\' && quote != '`') {
            i += 2;
        } else if (text[i] == quote) {
            // A doubled quote is content, not the end: 'it''s' followed by more text gives a
            // length of 7.
            if (i + 1 < text.size() && text[i + 1] == quote) {
                i += 2;
            } else {
                return i + 1 - start;
            }
        } else {
            ++i;
        }
    }
    return text.size() - start;
}

// Tells whether the text written so far ends with the word _binary, in any letter case and with
// blanks after it allowed. StatementExportText uses it to decide whether the literal that follows
// is binary data.
bool EndsWithBinaryIntroducer(std::string_view done) {
    while (!done.empty() && (done.back() == ' ' || done.back() == '\t' || done.back() == '\r' ||
                             done.back() == '\n'))
        done.remove_suffix(1);
    constexpr std::string_view kIntroducer = "_binary";
    if (done.size() < kIntroducer.size()) return false;
    const std::string_view tail = done.substr(done.size() - kIntroducer.size());
    if (platform::CompareNoCase(std::string(tail), std::string(kIntroducer)) != 0) return false;
    if (done.size() == kIntroducer.size()) return true;
    const unsigned char before =
        static_cast<unsigned char>(done[done.size() - kIntroducer.size() - 1]);
    // The introducer must be a word of its own. In "col_binary" the character before it is 'l', so
    // it is part of a name and the answer is false; "(_binary" gives true. Bytes from 0x80 up
    // count as name characters too.
    return !(std::isalnum(before) || before == '_' || before == '$' || before >= 0x80);
}

}  // namespace

// The order and number of labels must match the rows that ExportRows pushes: four columns for redo
// and for statements of no table, five otherwise. Redo rows carry no time. The `html` flag changes
// only the label of the time column.
std::vector<std::string> TransactionHeader(int kind, bool other, bool html) {
    const std::string time = html ? "Time" : "Transaction Time";
    if (other) return {"Transaction Type", time, "Transaction Name", "Query"};
    if (kind == kRedo) return {"Transaction Type", "Transaction Name", "Table Name", "Query"};
    return {"Transaction Type", time, "Transaction Name", "Table Name", "Query"};
}

// CSV and HTML use `file` and `pending`, XLS uses `workbook`. The two cell counts add up over all
// files of one export and are reported once by Close.
struct TableExport::Impl {
    platform::WriteFile file;
    std::string pending;  // bytes not yet handed to the file
    platform::XlsWorkbook workbook;
    std::size_t cutCells = 0;
    std::size_t droppedCells = 0;
};

TableExport::TableExport(CLogEngine& engine) : engine_(engine), impl_(std::make_unique<Impl>()) {}

TableExport::~TableExport() {
    // Finishing a file can log to the engine, so the engine must outlive this object. A caller
    // that needs the result has to call Close itself, as it is dropped here.
    if (open_) (void)Close();
}

// Computed from spec_ alone, so it is meaningful only after Open has stored the spec, and it works
// for any file number whether or not that file exists.
fs::path TableExport::FilePath(std::uint32_t n) const {
    const char* extension = spec_.format == ExportFormat::kCsv    ? ".csv"
                            : spec_.format == ExportFormat::kHtml ? ".html"
                                                                  : ".xls";
    const std::string number = std::to_string(n);
    if (spec_.other) {
        const std::string base = spec_.format == ExportFormat::kXls ? "OtherTransaction_"
                                                                    : "Other Transaction_";
        return spec_.kindFolder / (base + number + extension);
    }
    bool shortened = false;
    return spec_.kindFolder / FileNamePart(spec_.databaseName, 0, shortened) /
           (FileNamePart(spec_.tableName, kNumberAndExtension, shortened) + "_" + number +
            extension);
}

bool TableExport::Fail(const std::string& line) {
    // Only the first failure of an export is logged. Callers build `line` from the file's
    // LastError() before this runs, which matters because the file object is replaced below. The
    // result is always false so that callers can return it directly.
    if (!failed_) engine_.LogFailure(line);
    failed_ = true;
    open_ = false;
    impl_->file = platform::WriteFile();
    impl_->pending.clear();
    impl_->workbook.Reset();
    return false;
}

bool TableExport::Drain() {
    if (impl_->pending.empty()) return true;
    if (!impl_->file.Write(impl_->pending))
        return Fail("Unable to write the export file \"" + FilePath(fileNumber_).string() +
                    "\": " + impl_->file.LastError());
    impl_->pending.clear();
    return true;
}

bool TableExport::Put(const std::string& bytes) {
    impl_->pending += bytes;
    // True may only mean that the bytes are buffered. A disk error can therefore show up on a
    // later row or when the file is finished.
    return impl_->pending.size() < kWriteChunk || Drain();
}

bool TableExport::Open(const ExportSpec& spec) {
    // Has to come before spec_ is replaced: closing finishes the old file under the path and
    // format of the old spec.
    if (open_) (void)Close();
    spec_ = spec;
    failed_ = false;
    fileNumber_ = 0;
    rowsInFile_ = 0;
    rowsWritten_ = 0;
    impl_->cutCells = 0;
    impl_->droppedCells = 0;
    titleRows_ = 0;
    // Uses the same reserves as FilePath, so the flag tells exactly whether the real paths are
    // shortened. It is settled once per export, which gives each of its files the same layout.
    if (!spec_.other) {
        bool shortened = false;
        (void)FileNamePart(spec_.databaseName, 0, shortened);
        (void)FileNamePart(spec_.tableName, kNumberAndExtension, shortened);
        if (shortened) {
            titleRows_ = 1;
            engine_.LogLine(
                "The file names of " + platform::DisplayText(spec_.databaseName) + "." +
                platform::DisplayText(spec_.tableName) +
                " are too long for the file system and were shortened: " + FilePath(0).string());
        }
    }
    return OpenFile();
}

bool TableExport::OpenFile() {
    // With an empty folder FilePath would give a relative path, and the files would land in the
    // current directory.
    if (spec_.kindFolder.empty()) return Fail("No folder was chosen for the saved files.");
    const fs::path path = FilePath(fileNumber_);
    std::error_code ec;
    // Folders that already exist are no error, so this can run for every file of the export.
    fs::create_directories(path.parent_path(), ec);
    if (ec)
        return Fail("Unable to create the export folder \"" + path.parent_path().string() +
                    "\": " + ec.message());
    rowsInFile_ = 0;
    // A file whose name had to be shortened names its table in full in a
    // first line of its own (an HTML page's caption names it already).
    const std::string fullName =
        platform::DisplayText(spec_.databaseName) + "." + platform::DisplayText(spec_.tableName);
    if (spec_.format == ExportFormat::kXls) {
        impl_->workbook.Reset();
        const std::vector<std::string> names =
            spec_.mode == 1 ? spec_.columnNames : TransactionHeader(spec_.kind, spec_.other, false);
        if (titleRows_ > 0) {
            impl_->workbook.SetHeaderCell(0, 0, "Table");
            impl_->workbook.SetHeaderCell(0, 1, fullName);
        }
        // The header sits in row 0, or in row 1 below the title line.
        for (std::size_t i = 0; i < names.size(); ++i)
            impl_->workbook.SetHeaderCell(titleRows_, static_cast<std::uint32_t>(i),
                                          platform::DisplayText(names[i]));
        // Nothing is on disk yet for XLS: the workbook is written by FinishFile, so a path that
        // can't be written is noticed only then.
        open_ = true;
        return true;
    }
    // An existing file of the same name is overwritten.
    if (!impl_->file.Open(path, platform::WriteFile::Mode::Truncate))
        return Fail("Unable to create the export file \"" + path.string() +
                    "\": " + impl_->file.LastError());
    // Set before the header is written, because Put may fail and Fail must have the last word on
    // open_.
    open_ = true;
    if (spec_.format == ExportFormat::kCsv) {
        // These three bytes are the UTF-8 byte-order mark, which has to be the first thing in the
        // file, ahead of any title line.
        std::string header = "\xEF\xBB\xBF";
        if (titleRows_ > 0) {
            AppendCsvField(header, "Table");
            AppendCsvField(header, fullName);
            header += "\r\n";
        }
        if (spec_.mode == 1) {
            for (const auto& name : spec_.columnNames) AppendCsvField(header, platform::DisplayText(name));
        } else {
            // The fixed labels hold no quote or comma and are written bare, unlike the logged
            // column names above.
            for (const auto& label : TransactionHeader(spec_.kind, spec_.other, false))
                header += label + ",";
        }
        header += "\r\n";
        return Put(header);
    }
    // The byte-order mark is added here once per file; later rows are converted without one.
    return Put(platform::WithUtf16Bom(platform::ToUtf16LE(HtmlPrologue(spec_))));
}

bool TableExport::FinishFile() {
    if (!open_) return false;
    const fs::path path = FilePath(fileNumber_);
    if (spec_.format == ExportFormat::kXls) {
        // The counts must be taken before the workbook is reset. They are also kept when the save
        // below fails, so Close can still report them.
        impl_->cutCells += impl_->workbook.CutCells();
        impl_->droppedCells += impl_->workbook.DroppedCells();
        std::string error;
        if (!impl_->workbook.Save(path, error))
            return Fail("Unable to save the workbook \"" + path.string() + "\": " + error);
        impl_->workbook.Reset();
        open_ = false;
        return true;
    }
    if (spec_.format == ExportFormat::kHtml && !Put(platform::ToUtf16LE("</table></body></html>")))
        return false;
    // The tail was only buffered by Put, so the buffer has to be emptied before the file is
    // flushed and closed.
    if (!Drain()) return false;
    if (!impl_->file.Flush() || !impl_->file.Close())
        return Fail("Unable to finish the export file \"" + path.string() +
                    "\": " + impl_->file.LastError());
    open_ = false;
    return true;
}

bool TableExport::WriteRow(const std::vector<std::string>& values) {
    if (!open_ || failed_) return false;
    // The switch waits for a row that needs it. Rows 1 to 5000 go to file 0 and row 5001 opens
    // file 1, so an export of exactly 5000 rows leaves no empty second file.
    if (rowsInFile_ >= kRowsPerFile) {
        if (!FinishFile()) return false;
        // FilePath uses this number, so it must go up after the old file is finished and before
        // the new one is opened. The engine's copy follows it.
        ++fileNumber_;
        engine_.output.m_exportFileNumber = fileNumber_;
        if (!OpenFile()) return false;
    }
    if (spec_.format == ExportFormat::kXls) {
        // Skips the header and the title line, if there is one: the first data row is row 1
        // without a title and row 2 with one.
        const auto row = static_cast<std::uint32_t>(rowsInFile_ + 1 + titleRows_);
        for (std::size_t k = 0; k < values.size(); ++k)
            impl_->workbook.SetText(row, static_cast<std::uint32_t>(k), values[k]);
    } else if (spec_.format == ExportFormat::kCsv) {
        std::string line;
        // Values are taken as ready text; only quoting or escaping is added here, and their number
        // is not checked against the header.
        for (const auto& v : values) AppendCsvField(line, v);
        line += "\r\n";
        if (!Put(line)) return false;
    } else {
        std::string row = "<tr>";
        for (const auto& v : values) row += "<td>" + HtmlEscape(v) + "</td>";
        row += "</tr>";
        if (!Put(platform::ToUtf16LE(row))) return false;
    }
    // Counted once the row is accepted, which for CSV and HTML may be before its bytes reach the
    // disk.
    ++rowsInFile_;
    ++rowsWritten_;
    return true;
}

bool TableExport::Close() {
    // With nothing open the answer repeats the state of the export: true if it was never opened or
    // closed well, false after a failure. This also keeps a second call from reporting the cell
    // counts again.
    if (!open_) return !failed_;
    const bool ok = FinishFile();
    const std::string what = spec_.other ? std::string("the other transactions")
                                         : platform::DisplayText(spec_.databaseName) + "." +
                                               platform::DisplayText(spec_.tableName);
    // Dropped and cut cells are logged as failures but do not change the result, which tells only
    // whether the file was finished.
    if (impl_->droppedCells > 0) {
        engine_.LogFailure(platform::Format(
            "%zu cell(s) of %s lie past the workbook's 256 columns and were not written.",
            impl_->droppedCells, what.c_str()));
    }
    if (impl_->cutCells > 0) {
        engine_.LogFailure(platform::Format(
            "%zu cell(s) of %s held more than 32767 characters and were cut to that length.",
            impl_->cutCells, what.c_str()));
    }
    return ok;
}

std::string StatementExportText(std::string_view statement) {
    // A statement that is valid UTF-8 is returned unchanged, _binary literals included. The
    // rewriting below is only for statements with other bytes in them.
    if (platform::IsValidUtf8(statement)) return std::string(statement);
    static const char* const kDigits = "0123456789ABCDEF";
    std::string out;
    out.reserve(statement.size() + 16);
    std::size_t i = 0;
    // Splits the statement into quoted pieces, comments and the text between them, and converts
    // each on its own. The characters it splits at are ASCII, so no UTF-8 character is cut in two.
    while (i < statement.size()) {
        const char c = statement[i];
        if (c == '\'' || c == '"' || c == '`') {
            const std::size_t n = QuotedLength(statement, i);
            const std::string_view quoted = statement.substr(i, n);
            // A lone quote at the end of the text has length 1 and would otherwise pass as its own
            // closing quote.
            const bool closed = n >= 2 && quoted.back() == c;
            // Only a string literal after _binary whose bytes are not UTF-8 becomes hex; a single
            // byte 0xFF there is written as X'FF'. Backtick names and other literals stay readable
            // text.
            if (c != '`' && closed && !platform::IsValidUtf8(quoted) &&
                EndsWithBinaryIntroducer(out)) {
                // "_binaryX'..'" would read as one name.
                if (out.back() != ' ' && out.back() != '\t' && out.back() != '\r' &&
                    out.back() != '\n')
                    out += ' ';
                out += "X'";
                for (unsigned char b : LiteralBytes(quoted)) {
                    out.push_back(kDigits[b >> 4]);
                    out.push_back(kDigits[b & 15]);
                }
                out += "'";
            } else {
                out += platform::DisplayText(quoted);
            }
            i += n;
            continue;
        }
        // Comments are kept as text; a quote in one starts no literal.
        std::size_t end = i;
        // "--" starts a comment only when a space follows. Without this branch an apostrophe in a
        // comment would be taken for the start of a literal and shift all quoting after it.
        if (c == '#' || (c == '-' && statement.substr(i, 3) == "-- ")) {
            end = statement.find('\n', i);
        } else if (c == '/' && statement.substr(i, 2) == "/*") {
            end = statement.find("*/", i + 2);
            if (end != std::string_view::npos) end += 2;
        } else {
            // Up to the next quote or comment.
            end = statement.find_first_of("'\"`#-/", i + 1);
        }
        // A comment without an end, or text with no further quote, runs to the end of the
        // statement.
        if (end == std::string_view::npos) end = statement.size();
        out += platform::DisplayText(statement.substr(i, end - i));
        i = end;
    }
    return out;
}

// Appends to `rows` without clearing it, and may add nothing at all. A mode other than 1 is
// treated as "Log Transaction" for a table's transactions.
void ExportRows(const OutputTable& table, const OutputTransaction& t, int mode, bool other,
                std::vector<std::vector<std::string>>& rows) {
    auto values = [](const OutputRow& row) {
        std::vector<std::string> out;
        out.reserve(row.cells.size());
        for (const auto& cell : row.cells) out.push_back(CellExportText(cell));
        return out;
    };
    // The statement's own text, made only for the rows that show it: a long
    // INSERT whose rows arrive in parts never has it copied once per part.
    auto statement = [&t] { return StatementExportText(t.statement); };
    if (other) {
        // These statements have no columns to list, so they give a row only in mode 2.
        if (mode == 2) rows.push_back({"Other", t.timeText, t.verb, statement()});
        return;
    }
    const std::string tableName = platform::DisplayText(table.tableName);
    auto transaction = [&](const std::string& type, const std::string& name, std::string query) {
        // Redo transactions are named in capitals, as their list shows them.
        if (table.kind == kRedo)
            rows.push_back({platform::MakeUpper(type), platform::MakeUpper(name), tableName, std::move(query)});
        else
            rows.push_back({type, t.timeText, name, tableName, std::move(query)});
    };
    if (mode == 1) {
        if (t.verb == "insert" || t.verb == "delete") {
            for (const auto& row : t.rows) rows.push_back(values(row));
        } else if (t.verb == "update") {
            for (std::size_t k = 0; k < t.rows.size(); ++k) {
                rows.push_back(values(t.rows[k]));
                // `before` is matched to `rows` by position and may be shorter. With two rows and
                // one earlier row the output is row 0, its earlier state, then row 1.
                if (k < t.before.size()) rows.push_back(values(t.before[k]));
            }
        }
        return;
    }
    // An ALTER TABLE is a transaction of its table: the statements after it
    // replay only on the columns it made.
    if (t.verb == "create" || t.verb == "delete" || t.verb == "alter") {
        transaction(t.verb, t.verb, statement());
    } else if (t.verb == "update") {
        transaction(t.verb, t.verb, statement());
        // An update that changed three rows gives four export rows: the statement, then one insert
        // for each earlier row.
        for (const auto& row : t.before) transaction("PREVIOUS VALUE", "insert", BuildRowInsert(table, row));
    } else if (t.verb == "insert") {
        // A row event keeps its own statement even when its rows are known; otherwise an insert of
        // three rows becomes three single-row inserts.
        if (t.rowEvent) {
            transaction("insert", "insert", statement());
        } else if (t.rows.empty()) {
            transaction("insert", "insert", statement());
        } else {
            for (const auto& row : t.rows) transaction("insert", "insert", BuildRowInsert(table, row));
        }
    }
}

// --- The exporters by format and log kind -----------------------------------

namespace {

bool OpenExport(CLogEngine& engine, ExportFormat format, int kind, const std::string& database,
                const std::string& table, const std::vector<std::string>& columns, int mode) {
    AppState& app = engine.m_app;
    ExportSpec spec;
    spec.format = format;
    spec.mode = mode;
    spec.kind = kind;
    // Only the general log can switch to the statements of no table, and the app's setting decides
    // it for the whole export.
    spec.other = kind == kGeneral && app.otherTransactionsMode != 0;
    spec.kindFolder = kind == kRedo     ? app.saveSettings.redoFolder
                      : kind == kBinary ? app.saveSettings.binaryFolder
                                        : app.saveSettings.generalFolder;
    spec.databaseName = database;
    spec.tableName = table;
    if (!spec.other) spec.columnNames = columns;
    engine.output.m_exportFileNumber = 0;
    // Replacing the pointer drops the engine's hold on an earlier export; if that was the last
    // one, its destructor finishes the file still open. A failed Open leaves the new object in
    // place, so later row and close calls return false.
    engine.output.m_export = std::make_shared<TableExport>(engine);
    return engine.output.m_export->Open(spec);
}

bool CloseExport(CLogEngine& engine) {
    // Having no export counts as a failure here. The object is kept after closing, so its row
    // count and state can still be read.
    if (!engine.output.m_export) return false;
    const bool ok = engine.output.m_export->Close();
    return ok;
}

// The names come out in the order of the table's columns, which becomes the order of the header
// cells. The pointers are followed unchecked, so the list must hold no null entry.
std::vector<std::string> BinlogColumnNames(const BinLogInfo& table) {
    std::vector<std::string> names;
    for (const BinColumnInfo* c : table.columns) names.push_back(c->name);
    return names;
}

}  // namespace

// The nine openers differ only in format and log kind; the binlog ones first collect the names
// from their column records.
bool OpenRedoCsvExport(CLogEngine& e, const TableInfo& t, int mode) {
    return OpenExport(e, ExportFormat::kCsv, kRedo, t.databaseName, t.tableName, t.columnNames, mode);
}
bool OpenBinlogCsvExport(CLogEngine& e, const BinLogInfo& t, int mode) {
    return OpenExport(e, ExportFormat::kCsv, kBinary, t.databaseName, t.tableName, BinlogColumnNames(t), mode);
}
bool OpenGeneralCsvExport(CLogEngine& e, const GeneralLogInfo& t, int mode) {
    return OpenExport(e, ExportFormat::kCsv, kGeneral, t.databaseName, t.tableName, t.columnNames, mode);
}
bool OpenRedoHtmlExport(CLogEngine& e, const TableInfo& t, int mode) {
    return OpenExport(e, ExportFormat::kHtml, kRedo, t.databaseName, t.tableName, t.columnNames, mode);
}
bool OpenBinlogHtmlExport(CLogEngine& e, const BinLogInfo& t, int mode) {
    return OpenExport(e, ExportFormat::kHtml, kBinary, t.databaseName, t.tableName, BinlogColumnNames(t), mode);
}
bool OpenGeneralHtmlExport(CLogEngine& e, const GeneralLogInfo& t, int mode) {
    return OpenExport(e, ExportFormat::kHtml, kGeneral, t.databaseName, t.tableName, t.columnNames, mode);
}
bool OpenRedoXlsExport(CLogEngine& e, const TableInfo& t, int mode) {
    return OpenExport(e, ExportFormat::kXls, kRedo, t.databaseName, t.tableName, t.columnNames, mode);
}
bool OpenBinlogXlsExport(CLogEngine& e, const BinLogInfo& t, int mode) {
    return OpenExport(e, ExportFormat::kXls, kBinary, t.databaseName, t.tableName, BinlogColumnNames(t), mode);
}
bool OpenGeneralXlsExport(CLogEngine& e, const GeneralLogInfo& t, int mode) {
    return OpenExport(e, ExportFormat::kXls, kGeneral, t.databaseName, t.tableName, t.columnNames, mode);
}
bool CloseRedoCsvExport(CLogEngine& e) { return CloseExport(e); }
bool CloseBinlogCsvExport(CLogEngine& e) { return CloseExport(e); }
bool CloseGeneralCsvExport(CLogEngine& e) { return CloseExport(e); }
bool CloseRedoHtmlExport(CLogEngine& e) { return CloseExport(e); }
bool CloseBinlogHtmlExport(CLogEngine& e) { return CloseExport(e); }
bool CloseGeneralHtmlExport(CLogEngine& e) { return CloseExport(e); }
// The table argument is not used: the save works from the spec stored when the export was opened.
bool SaveRedoXlsExport(CLogEngine& e, const TableInfo&) { return CloseExport(e); }
bool SaveBinlogXlsExport(CLogEngine& e, const BinLogInfo&) { return CloseExport(e); }
bool SaveGeneralXlsExport(CLogEngine& e, const GeneralLogInfo&) { return CloseExport(e); }

bool WriteExportRow(CLogEngine& engine) {
    if (!engine.output.m_export) return false;
    // The caller fills m_exportRow beforehand; it is passed on as it stands and not cleared here.
    return engine.output.m_export->WriteRow(engine.output.m_exportRow);
}

}  // namespace output
