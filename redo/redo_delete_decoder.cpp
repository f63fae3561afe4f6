// Delete marks: the deleted row is the image the walk carried for its key,
// as its insert and every later update left it.
#include "redo/redo_decoder_impl.h"

using namespace redo_decoder;

void redo_decoder::FillDeleteMark(CLogEngine& engine, const RecordStep& step,
                                  DecodedRedoRecord& out) {
    out.decoded = false;
    const RowImage& row = step.before;
    if (!row.Whole()) {
        out.reason = row.why.empty() ? std::string(kReasonNoEarlierInsert) : row.why;
        return;
    }
    std::vector<bool> known;
    ImageTexts(engine, row, out.values, out.storedBytes, out.nulls, out.offPage, known);
    out.imageFrom = row.from;
    out.reason.clear();
    out.decoded = true;
}
