// The DevTools target list: any answer gives a page or nothing, and the page found is the first
// target of type "page".
#include "fuzz/FuzzCheck.h"
#include "platform/browserlink/ChromiumServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray answer(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<pf::BrowserPage> page = pf::activePageOfTargetList(answer);
    if (!page)
        return 0;

    // An independent look at the same answer: the first "page" target carries that address.
    const QJsonDocument doc = QJsonDocument::fromJson(answer);
    PF_FUZZ_CHECK(doc.isArray());
    bool found = false;
    for (const QJsonValue &value : doc.array()) {
        const QJsonObject target = value.toObject();
        if (target.value(QLatin1String("type")).toString() == QLatin1String("page")) {
            PF_FUZZ_CHECK(target.value(QLatin1String("url")).toString() == page->url);
            PF_FUZZ_CHECK(target.value(QLatin1String("title")).toString() == page->title);
            found = true;
            break;
        }
    }
    PF_FUZZ_CHECK(found);
    return 0;
}
