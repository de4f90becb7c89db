// The stored list splitter: any text splits, and items written back quoted split into
// themselves.
#include "catalog/Catalog.h"
#include "fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>

namespace {

QString joinQuoted(const QStringList &items)
{
    QStringList quoted;
    for (QString item : items)
        quoted.append(u'"' + item.replace(u'"', QStringLiteral("\"\"")) + u'"');
    return quoted.join(u',');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));

    const QStringList items = pf::catalog::splitListText(text);
    PF_FUZZ_CHECK(pf::catalog::splitListText(joinQuoted(items)) == items);
    // An item is never longer than the text it came from.
    for (const QString &item : items)
        PF_FUZZ_CHECK(item.size() <= text.size());

    // The key of an item is the part before its first "=".
    for (const QString &item : items) {
        const QString key = pf::catalog::itemKey(item);
        PF_FUZZ_CHECK(!key.contains(u'='));
        PF_FUZZ_CHECK(key.isEmpty() || item.startsWith(key + u'='));
    }

    const QStringList lines = text.split(u'\n');
    PF_FUZZ_CHECK(pf::catalog::splitListText(joinQuoted(lines)) == lines);
    return 0;
}
