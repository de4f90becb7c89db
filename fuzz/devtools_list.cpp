// The DevTools target list: any answer gives a list or nothing, and the list holds exactly the
// page targets with an id that are not the browser's own tools, in the order given.
#include "fuzz/FuzzCheck.h"
#include "platform/browserlink/ChromiumSource.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray answer(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<QList<pf::DevToolsTarget>> targets = pf::pageTargetsOfList(answer);

    // An independent look at the same answer.
    const QJsonDocument doc = QJsonDocument::fromJson(answer);
    PF_FUZZ_CHECK(targets.has_value() == doc.isArray());
    if (!targets)
        return 0;
    qsizetype next = 0;
    for (const QJsonValue &value : doc.array()) {
        const QJsonObject target = value.toObject();
        const QString id = target.value(QLatin1String("id")).toString();
        const QString url = target.value(QLatin1String("url")).toString();
        if (target.value(QLatin1String("type")).toString() != QLatin1String("page") ||
            id.isEmpty() || url.startsWith(QLatin1String("devtools:"), Qt::CaseInsensitive))
            continue;
        PF_FUZZ_CHECK(next < targets->size());
        PF_FUZZ_CHECK(targets->at(next).id == id);
        PF_FUZZ_CHECK(targets->at(next).url == url);
        PF_FUZZ_CHECK(targets->at(next).title == target.value(QLatin1String("title")).toString());
        ++next;
    }
    PF_FUZZ_CHECK(next == targets->size());
    return 0;
}
