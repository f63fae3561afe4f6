/*
 * Maps a collation number to its character set through one constant table of number ranges, and
 * turns stored bytes into UTF-8. The width lookup and the text conversion share that table, but
 * the conversion tests for latin1 first, because those numbers have no row in it. A set with a
 * converter name goes through iconv, and its opened handles, the only state kept between calls,
 * live in a cache per thread. A set without a name, and text that does not convert whole, end at
 * platform::DisplayText.
 */
#include "schema/character_sets.h"

#include <iconv.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "platform/text.h"

namespace {

struct CharacterSet {
    std::uint16_t first;  // collation numbers first..last belong to the set
    std::uint16_t last;
    std::uint8_t maxBytes;
    const char* converterName;  // nullptr: UTF-8, latin1 or no conversion
};

// MySQL's collation numbers, grouped by character set (each row one range).
constexpr CharacterSet kSets[] = {
    {1, 1, 2, "BIG5"},          {84, 84, 2, "BIG5"},        {2, 2, 1, "ISO-8859-2"},
    {9, 9, 1, "ISO-8859-2"},    {21, 21, 1, "ISO-8859-2"},  {27, 27, 1, "ISO-8859-2"},
    {77, 77, 1, "ISO-8859-2"},  {7, 7, 1, "KOI8-R"},        {74, 74, 1, "KOI8-R"},
    {12, 12, 3, "EUC-JP"},      {91, 91, 3, "EUC-JP"},      {13, 13, 2, "SHIFT_JIS"},
    {88, 88, 2, "SHIFT_JIS"},   {14, 14, 1, "CP1251"},      {23, 23, 1, "CP1251"},
    {50, 52, 1, "CP1251"},      {16, 16, 1, "ISO-8859-8"},  {71, 71, 1, "ISO-8859-8"},
    {19, 19, 2, "EUC-KR"},      {85, 85, 2, "EUC-KR"},      {22, 22, 1, "KOI8-U"},
    {75, 75, 1, "KOI8-U"},      {24, 24, 2, "GB2312"},      {86, 86, 2, "GB2312"},
    {25, 25, 1, "ISO-8859-7"},  {70, 70, 1, "ISO-8859-7"},  {26, 26, 1, "CP1250"},
    {34, 34, 1, "CP1250"},      {44, 44, 1, "CP1250"},      {66, 66, 1, "CP1250"},
    {99, 99, 1, "CP1250"},      {28, 28, 2, "GBK"},         {87, 87, 2, "GBK"},
    {29, 29, 1, "CP1257"},      {58, 59, 1, "CP1257"},      {30, 30, 1, "ISO-8859-9"},
    {78, 78, 1, "ISO-8859-9"},  {33, 33, 3, nullptr},       {76, 76, 3, nullptr},
    {83, 83, 3, nullptr},       {192, 215, 3, nullptr},     {223, 223, 3, nullptr},
    {35, 35, 2, "UCS-2BE"},     {90, 90, 2, "UCS-2BE"},     {128, 151, 2, "UCS-2BE"},
    {159, 159, 2, "UCS-2BE"},   {36, 36, 1, "CP866"},       {68, 68, 1, "CP866"},
    {4, 4, 1, "CP850"},         {80, 80, 1, "CP850"},       {41, 41, 1, "ISO-8859-13"},
    {20, 20, 1, "ISO-8859-13"}, {42, 42, 1, "ISO-8859-13"}, {79, 79, 1, "ISO-8859-13"},
    {45, 46, 4, nullptr},       {224, 247, 4, nullptr},     {255, 255, 4, nullptr},
    {54, 55, 4, "UTF-16BE"},    {101, 124, 4, "UTF-16BE"},  {56, 56, 4, "UTF-16LE"},
    {62, 62, 4, "UTF-16LE"},    {57, 57, 1, "CP1256"},      {67, 67, 1, "CP1256"},
    {60, 61, 4, "UTF-32BE"},    {160, 183, 4, "UTF-32BE"},  {95, 96, 2, "CP932"},
    {97, 98, 3, "EUC-JP-MS"},   {248, 250, 4, "GB18030"},   {11, 11, 1, nullptr},
    {65, 65, 1, nullptr},
};

// The rows are not sorted, so the search is linear; no two ranges overlap, so the first hit is the
// only one. Both ends count: 192 and 215 both find the row 192..215. A number in no row gives
// null.
const CharacterSet* Find(std::uint32_t id) {
    for (const CharacterSet& s : kSets)
        if (id >= s.first && id <= s.last) return &s;
    return nullptr;
}

// These numbers must stay out of kSets' ranges or be tested before them, as CharacterSetTextToUtf8
// does. Find returns null for them, which gives the right width of 1.
bool IsLatin1(std::uint32_t id) {
    return id == 5 || id == 8 || id == 15 || id == 31 || (id >= 47 && id <= 49) || id == 94;
}

// The converters a thread has opened, kept for its later values: a log of
// one table meets the same set for every row.
class Converters {
  public:
    // Runs when the thread ends, since Convert holds the cache in a thread_local object.
    ~Converters() {
        for (auto& [name, cd] : open_) iconv_close(cd);
    }
    // The converter from `from` to UTF-8, reset to its initial state; null
    // when the system has none.
    iconv_t Get(const char* from) {
        // Compares the text of the names, not their pointers, so the two BIG5 rows share one
        // handle.
        for (auto& [name, cd] : open_) {
            if (std::string_view(name) == from) {
                // A call without input puts the handle back in its initial state; an earlier
                // conversion that failed midway could otherwise affect this one.
                iconv(cd, nullptr, nullptr, nullptr, nullptr);
                return cd;
            }
        }
        iconv_t cd = iconv_open("UTF-8", from);
        // iconv_open reports failure as -1, not as null. The failure is not remembered, so the
        // next value of the set tries again.
        if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
        // Only the pointer is stored, so a name must outlive the thread's cache; the string
        // literals in kSets do.
        open_.emplace_back(from, cd);
        return cd;
    }

  private:
    std::vector<std::pair<const char*, iconv_t>> open_;
};

// Whole conversion or none: a set whose bytes do not all convert is shown by
// the general rule instead.
bool Convert(const char* from, std::string_view bytes, std::string& out) {
    thread_local Converters converters;
    iconv_t cd = converters.Get(from);
    if (cd == nullptr) return false;
    // iconv wants a pointer to non-const input, hence the copy.
    std::vector<char> input(bytes.begin(), bytes.end());
    // Four output bytes for each input byte, plus 16: 10 bytes of input get room for 56. Should
    // that not suffice, iconv fails and the value counts as not converted.
    std::string result(bytes.size() * 4 + 16, '\0');
    char* in = input.data();
    std::size_t inLeft = input.size();
    char* outPtr = result.data();
    std::size_t outLeft = result.size();
    const std::size_t done = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    // -1 covers an invalid sequence, a character cut off at the end and a full output buffer.
    // `out` is still untouched at this point.
    if (done == static_cast<std::size_t>(-1) || inLeft != 0) return false;
    // outLeft is the unused tail, so what remains is exactly the bytes written.
    result.resize(result.size() - outLeft);
    out = std::move(result);
    return true;
}

}  // namespace

std::uint8_t CharacterSetMaxBytes(std::uint32_t id) {
    const CharacterSet* s = Find(id);
    return s != nullptr ? s->maxBytes : 1;
}

std::string CharacterSetTextToUtf8(std::uint32_t id, std::string_view bytes) {
    if (IsLatin1(id)) return platform::Windows1252ToUtf8(bytes);
    const CharacterSet* s = Find(id);
    std::string out;
    if (s != nullptr && s->converterName != nullptr && Convert(s->converterName, bytes, out))
        return out;
    return platform::DisplayText(bytes);
}
