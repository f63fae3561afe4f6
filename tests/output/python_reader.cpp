/*
 * Reads export files back by running small Python scripts in a child process and parsing what they
 * print. A caller first gets an interpreter from FindPython, then passes it to one of the Read
 * functions, which pair a script with the shared prelude. Cells cross the pipe as hex, so spaces,
 * line breaks and non-ASCII text in them cannot disturb the line format; Unhex restores the bytes.
 */
#include "python_reader.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

extern char** environ;

namespace output_test {
namespace {

// Returns the child's stdout and stderr as one text. The status stays -1 when the pipe or the
// spawn fails, which callers see as not exited normally. The parent must close its write end
// before reading, or read would never report the end of the output. Reading comes before waitpid
// because a child with much output would block on a full pipe.
std::string Run(const std::vector<std::string>& args, int& status) {
    int out[2];
    status = -1;
    if (::pipe(out) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // posix_spawn needs a null-terminated array; the pointers borrow from args, which outlives the
    // call. It does no search path lookup, so args[0] must be a path.
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    if (rc == 0) {
        char buffer[65536];
        ssize_t n;
        while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
        ::waitpid(pid, &status, 0);
    }
    ::close(out[0]);
    return text;
}

// An empty cell becomes a dot because Read splits fields on whitespace and would otherwise lose
// it. The surrogatepass handler lets lone surrogates be encoded instead of raising an error.
const char* const kCommon = R"(
import sys
def h(s):
    b = s.encode('utf-8', 'surrogatepass')
    return b.hex() if b else '.'
def row(cells):
    print('ROW ' + ' '.join(h(c) for c in cells))
)";

// The empty newline argument leaves line breaks inside quoted fields to the csv module, and
// utf-8-sig drops a leading byte order mark from the first cell.
const char* const kCsv = R"(
import csv
with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:
    for r in csv.reader(f):
        row(r)
)";

// Text is collected only while a cell or caption is open; None marks neither, so whitespace
// between tags is dropped. TAIL is printed when the document ends exactly with its closing tags.
const char* const kHtml = R"(
from html.parser import HTMLParser
data = open(sys.argv[1], 'rb').read()
if data[:2] == b'\xff\xfe':
    print('BOM')
text = data.decode('utf-16')
class P(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.rows = []; self.cell = None; self.caption = None
    def handle_starttag(self, tag, attrs):
        print('TAG ' + tag)
        if tag == 'tr': self.rows.append([])
        elif tag in ('td', 'th'): self.cell = ''
        elif tag == 'caption': self.caption = ''
    def handle_endtag(self, tag):
        if tag in ('td', 'th') and self.cell is not None:
            self.rows[-1].append(self.cell); self.cell = None
        elif tag == 'caption':
            print('CAPTION ' + h(self.caption)); self.caption = None
    def handle_data(self, d):
        if self.cell is not None: self.cell += d
        elif self.caption is not None: self.caption += d
p = P(); p.feed(text); p.close()
if text.endswith('</table></body></html>'):
    print('TAIL')
for r in p.rows:
    row(r)
)";

// Fonts and column widths are available only with formatting_info set. Weights come from the cells
// of row 0, and empty cells do not prevent the TEXT note.
const char* const kXls = R"(
import xlrd
book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
print('SHEETS %d %s' % (book.nsheets, book.sheet_names()[0]))
sh = book.sheet_by_index(0)
texts = all(sh.cell_type(r, c) in (xlrd.XL_CELL_TEXT, xlrd.XL_CELL_EMPTY) for r in range(sh.nrows) for c in range(sh.ncols))
if texts: print('TEXT')
if sh.nrows > 0:
    for c in range(sh.ncols):
        xf = book.xf_list[sh.cell_xf_index(0, c)]
        print('BOLD %d %d' % (c, book.font_list[xf.font_index].weight))
        if c in sh.colinfo_map: print('WIDTH %d %d' % (c, sh.colinfo_map[c].width))
for r in range(sh.nrows):
    row([sh.cell_value(r, c) for c in range(sh.row_len(r))])
)";

// Walks the records, each a two-byte id and a two-byte size before its body, up to the string
// index. Its body is a bucket size followed by 8-byte entries: with size 18 there are (18 - 2) / 8
// = 2 entries, and a bucket size of 8 makes them start at strings 0 and 8.
const char* const kExtSst = R"(
import struct
from xlrd import compdoc
doc = compdoc.CompDoc(open(sys.argv[1], 'rb').read(), logfile=open('/dev/null', 'w'))
wb = doc.get_named_stream('Workbook')
pos = 0
while pos + 4 <= len(wb):
    rid, size = struct.unpack('<HH', wb[pos:pos + 4])
    if rid == 0x00FF:
        body = wb[pos + 4:pos + 4 + size]
        dsst = struct.unpack('<H', body[:2])[0]
        print('DSST %d' % dsst)
        for k in range((size - 2) // 8):
            ib, cb = struct.unpack('<IH', body[2 + 8 * k:8 + 8 * k])
            cch = struct.unpack('<H', wb[ib:ib + 2])[0]
            print('BUCKET %d %d' % (k * dsst, cch))
        break
    pos += 4 + size
)";

// Turns "4142" into "AB"; a leftover single digit is ignored.
std::string Unhex(const std::string& hex) {
    if (hex == ".") return {};
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// With -c, Python puts the path in sys.argv[1]. Since stderr shares the pipe, a failed run's error
// text includes the traceback, while warnings from a successful run end up in the notes.
ReadBack Read(const std::string& python, const char* script, const std::string& path) {
    ReadBack result;
    int status = 0;
    const std::string text = Run({python, "-c", std::string(kCommon) + script, path}, status);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        result.error = text;
        return result;
    }
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // A row without cells still yields an empty entry in rows, distinct from a row with one
        // empty cell, which prints a dot.
        if (line.rfind("ROW", 0) == 0) {
            std::vector<std::string> cells;
            std::istringstream fields(line.substr(3));
            std::string field;
            while (fields >> field) cells.push_back(Unhex(field));
            result.rows.push_back(std::move(cells));
        } else {
            result.notes.push_back(line);
        }
    }
    result.ok = true;
    return result;
}

}  // namespace

std::string FindPythonWith(const std::string& module, std::string& why);

// Writes the same form as the scripts' h function, so expected values can be compared with notes
// such as CAPTION. The unsigned type keeps bytes from 0x80 up from giving a negative index.
std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out.empty() ? "." : out;
}

std::string FindPython(const std::string& module, std::string& why) {
    // One interpreter that reads all three kinds, found once per run; the
    // system's folders are tried before the search path's (wrappers there can
    // be slow to start and lack the modules).
    static const std::string found = [] {
        std::string none;
        return FindPythonWith("csv, html.parser, xlrd", none);
    }();
    // The fallback looks for the one requested module, and why is filled only if that search fails
    // too.
    if (!found.empty()) return found;
    return FindPythonWith(module, why);
}

std::string FindPythonWith(const std::string& module, std::string& why) {
    std::vector<std::string> candidates;
    std::string path = "/usr/bin:/usr/local/bin:/bin:";
    path += std::getenv("PATH") ? std::getenv("PATH") : "";
    std::stringstream folders(path);
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (folder.empty()) continue;
        for (const char* name : {"python3", "python3.11", "python3.12", "python3.13"}) {
            const auto p = std::filesystem::path(folder) / name;
            if (::access(p.c_str(), X_OK) == 0) candidates.push_back(p.string());
        }
    }
    // Importing the module is the real test; candidates run in folder order and the first to exit
    // with 0 wins.
    for (const auto& candidate : candidates) {
        int status = 0;
        (void)Run({candidate, "-c", "import " + module}, status);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return candidate;
    }
    why = "no python3 that can import " + module + " was found";
    return {};
}

ReadBack ReadCsv(const std::string& python, const std::string& path) { return Read(python, kCsv, path); }
ReadBack ReadHtml(const std::string& python, const std::string& path) { return Read(python, kHtml, path); }
ReadBack ReadXls(const std::string& python, const std::string& path) { return Read(python, kXls, path); }
ReadBack ReadXlsStringIndex(const std::string& python, const std::string& path) {
    return Read(python, kExtSst, path);
}

}  // namespace output_test
