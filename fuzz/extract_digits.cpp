// ExtractDigitsAfter on any page and marker: the result is only digits and is exactly the run
// of digits after the first occurrence of the marker.
#include "browser/MapCapture.h"
#include "fuzz/FuzzCheck.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider provider(data, size);
    QByteArray marker;
    switch (provider.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
        marker = pf::kNorthMarker;
        break;
    case 1:
        marker = pf::kScaleMarker;
        break;
    default: {
        const std::string bytes = provider.ConsumeRandomLengthString(40);
        marker = QByteArray(bytes.data(), qsizetype(bytes.size()));
    }
    }
    const std::string pageBytes = provider.ConsumeRemainingBytesAsString();
    // A page of its own size on the heap, so reading past its end is caught.
    const QByteArray page(pageBytes.data(), qsizetype(pageBytes.size()));

    const QByteArray digits = ExtractDigitsAfter(page, marker);
    for (const char c : digits)
        PF_FUZZ_CHECK(isDigit(c));

    const qsizetype at = page.indexOf(marker);
    if (at < 0) {
        PF_FUZZ_CHECK(digits.isEmpty());
        return 0;
    }
    const qsizetype start = at + marker.size();
    PF_FUZZ_CHECK(page.mid(start, digits.size()) == digits);
    const qsizetype next = start + digits.size();
    PF_FUZZ_CHECK(next == page.size() || !isDigit(page.at(next)));
    return 0;
}
