// The console line rules for captured output: the fast assembler agrees with a byte-by-byte
// model of the rules, pieces of any size give the same lines as one piece, the bounds hold, and
// the escape filter agrees with its byte-by-byte model wherever the pieces break.
#include "fuzz/FuzzCheck.h"
#include "platform/console/EscapeFilter.h"
#include "platform/process/LineAssembler.h"
#include "tests/support/LineRulesModel.h"

#include <QByteArray>
#include <QList>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using pf::test::modelLines;

std::vector<qsizetype> pieceSizes(FuzzedDataProvider &provider, qsizetype total)
{
    std::vector<qsizetype> sizes;
    while (total > 0) {
        const qsizetype piece = qMin<qsizetype>(total, provider.ConsumeIntegralInRange<int>(1, 70));
        sizes.push_back(piece);
        total -= piece;
    }
    return sizes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider provider(data, size);
    const int maxLines = provider.ConsumeIntegralInRange<int>(0, 4);
    const int maxLineLength = provider.ConsumeIntegralInRange<int>(0, 40);
    const std::string streamBytes = provider.ConsumeRandomLengthString(8192);
    const QByteArray stream(streamBytes.data(), qsizetype(streamBytes.size()));
    // Whatever is left chooses where the pieces break.
    const std::vector<qsizetype> sizes = pieceSizes(provider, stream.size());

    pf::LineAssembler whole;
    whole.feed(stream);
    const QList<QByteArray> lines = whole.lines();
    PF_FUZZ_CHECK(lines == modelLines(stream));
    PF_FUZZ_CHECK(whole.completedCount() == stream.count('\n'));
    for (const QByteArray &line : lines)
        for (const char c : {'\n', '\r', '\t', '\b', '\0', '\a'})
            PF_FUZZ_CHECK(!line.contains(c));

    pf::LineAssembler pieces;
    pf::LineAssembler bounded;
    bounded.setMaxLines(maxLines);
    bounded.setMaxLineLength(maxLineLength);
    // Lines handed out halfway stay as they were while more output arrives.
    QList<QByteArray> halfway;
    QList<QByteArray> halfwayExpected;
    bool tookHalfway = false;
    qsizetype at = 0;
    for (const qsizetype piece : sizes) {
        pieces.feed(stream.constData() + at, piece);
        bounded.feed(stream.constData() + at, piece);
        at += piece;
        PF_FUZZ_CHECK(maxLines == 0 || bounded.completedCount() <= 2 * maxLines);
        if (!tookHalfway && at >= stream.size() / 2) {
            tookHalfway = true;
            halfway = pieces.lines();
            halfwayExpected = modelLines(stream.left(at));
        }
    }
    PF_FUZZ_CHECK(pieces.lines() == lines);
    PF_FUZZ_CHECK(halfway == halfwayExpected);

    // A bounded view shows the tail of the same lines, each cut to the longest line.
    const QList<QByteArray> tail = bounded.lines();
    PF_FUZZ_CHECK(tail.size() <= lines.size());
    const qsizetype skipped = lines.size() - tail.size();
    for (qsizetype i = 0; i < tail.size(); ++i) {
        const QByteArray &full = lines.at(skipped + i);
        const QByteArray expected = maxLineLength > 0 ? full.left(maxLineLength) : full;
        PF_FUZZ_CHECK(tail.at(i) == expected);
    }

    // Discarding completed lines leaves the open line to be written on.
    pf::LineAssembler discarding;
    at = 0;
    for (const qsizetype piece : sizes) {
        discarding.feed(stream.constData() + at, piece);
        at += piece;
        if (piece % 3 == 0)
            discarding.discardCompleted();
    }
    PF_FUZZ_CHECK(discarding.hasOpenLine() == whole.hasOpenLine());
    if (whole.hasOpenLine())
        PF_FUZZ_CHECK(discarding.openLine() == whole.openLine());

    pf::EscapeFilter wholeFilter;
    pf::LineAssembler filteredWhole;
    wholeFilter.feed(stream.constData(), stream.size(), filteredWhole);
    wholeFilter.finish(filteredWhole);
    pf::EscapeFilter pieceFilter;
    pf::LineAssembler filteredPieces;
    at = 0;
    for (const qsizetype piece : sizes) {
        pieceFilter.feed(stream.constData() + at, piece, filteredPieces);
        at += piece;
    }
    pieceFilter.finish(filteredPieces);
    PF_FUZZ_CHECK(filteredPieces.lines() == filteredWhole.lines());
    PF_FUZZ_CHECK(filteredWhole.lines() ==
                  modelLines(pf::test::modelFiltered(stream, pf::EscapeFilter::kMaxStringLength)));
    for (const QByteArray &line : filteredWhole.lines())
        PF_FUZZ_CHECK(!line.contains('\x1b'));
    return 0;
}
