// The Firefox session store: any file unpacks or is refused within its limit, a packed text
// unpacks to itself, any text is read as a session or refused, and a session made from the
// input (written by Qt's JSON writer) is read back page for page.
#include "fuzz/FuzzCheck.h"
#include "platform/browserlink/FirefoxSource.h"
#include "tests/support/MozLz4.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>

namespace {

// Builds a session of up to four windows from the input and checks the pages read from it.
void checkMadeSession(FuzzedDataProvider &in)
{
    QJsonArray windows;
    QList<pf::BrowserPage> expected;
    QList<int> expectedWindow;
    const int windowCount = in.ConsumeIntegralInRange(0, 4);
    for (int w = 0; w < windowCount; ++w) {
        QJsonArray tabs;
        const int tabCount = in.ConsumeIntegralInRange(0, 3);
        QList<QJsonArray> entriesOfTab;
        QList<int> indexOfTab;
        QList<qint64> lastOfTab;
        for (int t = 0; t < tabCount; ++t) {
            QJsonArray entries;
            const int entryCount = in.ConsumeIntegralInRange(0, 3);
            for (int e = 0; e < entryCount; ++e) {
                const std::string url = in.ConsumeRandomLengthString(40);
                const std::string title = in.ConsumeRandomLengthString(40);
                entries.append(QJsonObject{
                    {QStringLiteral("url"), QString::fromUtf8(url.data(), qsizetype(url.size()))},
                    {QStringLiteral("title"),
                     QString::fromUtf8(title.data(), qsizetype(title.size()))},
                    {QStringLiteral("ID"), in.ConsumeIntegral<int>()}});
            }
            const int index = in.ConsumeIntegralInRange(-1, 4);
            const qint64 last = in.ConsumeIntegralInRange<qint64>(0, qint64(1) << 50);
            tabs.append(QJsonObject{{QStringLiteral("entries"), entries},
                                    {QStringLiteral("index"), index},
                                    {QStringLiteral("lastAccessed"), double(last)}});
            entriesOfTab.append(entries);
            indexOfTab.append(index);
            lastOfTab.append(last);
        }
        const int selected = in.ConsumeIntegralInRange(-1, 4);
        const bool isPrivate = in.ConsumeBool();
        windows.append(QJsonObject{{QStringLiteral("tabs"), tabs},
                                   {QStringLiteral("selected"), selected},
                                   {QStringLiteral("isPrivate"), isPrivate}});
        if (isPrivate || selected < 1 || selected > tabCount)
            continue;
        const QJsonArray &entries = entriesOfTab.at(selected - 1);
        const int index = indexOfTab.at(selected - 1);
        if (index < 1 || index > entries.size())
            continue;
        pf::BrowserPage page;
        page.url = entries.at(index - 1).toObject().value(QLatin1String("url")).toString();
        page.title = entries.at(index - 1).toObject().value(QLatin1String("title")).toString();
        page.lastActive = lastOfTab.at(selected - 1);
        expected.append(page);
        expectedWindow.append(w);
    }
    const int selectedWindow = in.ConsumeIntegralInRange(0, 5);
    const QJsonObject session{{QStringLiteral("windows"), windows},
                              {QStringLiteral("selectedWindow"), selectedWindow}};
    const QByteArray text = QJsonDocument(session).toJson(
        in.ConsumeBool() ? QJsonDocument::Compact : QJsonDocument::Indented);

    const std::optional<QList<pf::BrowserPage>> pages = pf::pagesOfSession(text);
    PF_FUZZ_CHECK(pages.has_value());
    PF_FUZZ_CHECK(pages->size() == expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        PF_FUZZ_CHECK(pages->at(i).url == expected.at(i).url);
        PF_FUZZ_CHECK(pages->at(i).title == expected.at(i).title);
        PF_FUZZ_CHECK(pages->at(i).lastActive == expected.at(i).lastActive);
        PF_FUZZ_CHECK(pages->at(i).focused == (expectedWindow.at(i) == selectedWindow - 1));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));

    // The bytes as a session file, with a small limit so that size fields are tested against it.
    constexpr qint64 limit = 1 << 16;
    const std::optional<QByteArray> text = pf::decodeMozLz4(input, limit);
    if (text) {
        PF_FUZZ_CHECK(text->size() <= limit);
        const auto *sizeBytes = reinterpret_cast<const unsigned char *>(input.constData() + 8);
        const quint32 declared = quint32(sizeBytes[0]) | quint32(sizeBytes[1]) << 8 |
                                 quint32(sizeBytes[2]) << 16 | quint32(sizeBytes[3]) << 24;
        PF_FUZZ_CHECK(quint32(text->size()) == declared);
        (void)pf::pagesOfSession(*text);
    }

    // The bytes as the unpacked text.
    const QByteArray packed = pf::test::mozLz4(input);
    const std::optional<QByteArray> unpacked = pf::decodeMozLz4(packed, limit);
    PF_FUZZ_CHECK(unpacked && *unpacked == input);
    // One byte less than the text needs is refused.
    if (!input.isEmpty())
        PF_FUZZ_CHECK(!pf::decodeMozLz4(packed, input.size() - 1));
    // A cut block is refused, never read past.
    if (packed.size() > 12)
        PF_FUZZ_CHECK(!pf::decodeMozLz4(packed.left(packed.size() - 1), limit));

    // Any text: pages or nothing; a text that Qt's reader takes as an object with a list of
    // windows is never refused (Qt also skips a byte order mark, which Firefox never writes).
    const std::optional<QList<pf::BrowserPage>> pages = pf::pagesOfSession(input);
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(input, &error);
    if (error.error == QJsonParseError::NoError && doc.isObject() &&
        doc.object().value(QLatin1String("windows")).isArray() && !input.startsWith("\xef\xbb\xbf"))
        PF_FUZZ_CHECK(pages.has_value());

    FuzzedDataProvider provider(data, size);
    checkMadeSession(provider);
    return 0;
}
