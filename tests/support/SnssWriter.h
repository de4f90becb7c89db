#pragma once

// Writes Chromium-family session files ("SNSS" command logs) command by command, so tests and
// fuzz seeds can say exactly what a browser would have written.

#include <QByteArray>
#include <QString>
#include <QtEndian>

namespace pf::test {

class SnssWriter
{
public:
    explicit SnssWriter(qint32 version = 1)
    {
        m_bytes = "SNSS";
        int32(m_bytes, version);
    }

    SnssWriter &tabWindow(qint32 window, qint32 tab) { return fixed(0, {window, tab}); }
    SnssWriter &tabIndex(qint32 tab, qint32 index) { return fixed(2, {tab, index}); }
    SnssWriter &prunedFromBack(qint32 tab, qint32 count) { return fixed(5, {tab, count}); }
    SnssWriter &prunedFromFront(qint32 tab, qint32 count) { return fixed(11, {tab, count}); }
    SnssWriter &navigation(qint32 tab, qint32 index, const QByteArray &url, const QString &title)
    {
        QByteArray pickle;
        int32(pickle, tab);
        int32(pickle, index);
        int32(pickle, qint32(url.size()));
        pickle += url;
        pad(pickle);
        int32(pickle, qint32(title.size()));
        for (const QChar c : title) {
            const char16_t u = qToLittleEndian(c.unicode());
            pickle.append(reinterpret_cast<const char *>(&u), 2);
        }
        pad(pickle);
        int32(pickle, 0); // the page state that follows, empty
        QByteArray payload;
        int32(payload, qint32(pickle.size()));
        return raw(6, payload + pickle);
    }
    SnssWriter &selectedNavigation(qint32 tab, qint32 index) { return fixed(7, {tab, index}); }
    SnssWriter &selectedTab(qint32 window, qint32 index) { return fixed(8, {window, index}); }
    SnssWriter &windowType(qint32 window, qint32 type) { return fixed(9, {window, type}); }
    SnssWriter &pruned(qint32 tab, qint32 index, qint32 count)
    {
        return fixed(24, {tab, index, count});
    }
    // Bounds and show state (2: minimised).
    SnssWriter &windowBounds(qint32 window, qint32 showState)
    {
        return fixed(14, {window, 0, 0, 800, 600, showState});
    }
    SnssWriter &tabClosed(qint32 tab) { return fixed(16, {tab, 0, 0, 0}); }
    SnssWriter &windowClosed(qint32 window) { return fixed(17, {window, 0, 0, 0}); }
    SnssWriter &activeWindow(qint32 window) { return fixed(20, {window}); }
    SnssWriter &lastActive(qint32 tab, qint64 time)
    {
        QByteArray payload;
        int32(payload, tab);
        int32(payload, 0); // the 64-bit time sits on an 8-byte bound
        const qint64 le = qToLittleEndian(time);
        payload.append(reinterpret_cast<const char *>(&le), 8);
        return raw(21, payload);
    }
    SnssWriter &raw(quint8 id, const QByteArray &payload)
    {
        const quint16 size = qToLittleEndian(quint16(payload.size() + 1));
        m_bytes.append(reinterpret_cast<const char *>(&size), 2);
        m_bytes.append(char(id));
        m_bytes += payload;
        return *this;
    }

    // A window with one tab showing one address.
    SnssWriter &window(qint32 window, qint32 tab, const QByteArray &url, const QString &title)
    {
        return windowType(window, 0)
            .tabWindow(window, tab)
            .tabIndex(tab, 0)
            .navigation(tab, 0, url, title)
            .selectedNavigation(tab, 0)
            .selectedTab(window, 0);
    }

    QByteArray bytes() const { return m_bytes; }

    // A crafted file whose cost grows with prunes times navigations where each prune rebuilds
    // the tab's list: one tab of `navigations` pages (https://p/0, https://p/1, ...), the page
    // `selected` chosen, then `prunes` prunes that each drop one page before it, in the middle
    // and at the front by turns. The page on screen stays https://p/<selected>.
    static QByteArray pruneBomb(qint32 navigations, qint32 prunes, qint32 selected)
    {
        SnssWriter w;
        w.windowType(1, 0).tabWindow(1, 1).tabIndex(1, 0).selectedTab(1, 0);
        for (qint32 i = 0; i < navigations; ++i)
            w.navigation(1, i, "https://p/" + QByteArray::number(i), QString());
        w.selectedNavigation(1, selected);
        for (qint32 i = 0; i < prunes; ++i) {
            if (i % 2)
                w.prunedFromFront(1, 1);
            else
                w.pruned(1, 1, 1);
        }
        return w.bytes();
    }

private:
    SnssWriter &fixed(quint8 id, std::initializer_list<qint32> values)
    {
        QByteArray payload;
        for (const qint32 v : values)
            int32(payload, v);
        return raw(id, payload);
    }
    static void int32(QByteArray &out, qint32 value)
    {
        const qint32 le = qToLittleEndian(value);
        out.append(reinterpret_cast<const char *>(&le), 4);
    }
    static void pad(QByteArray &out)
    {
        while (out.size() % 4)
            out.append('\0');
    }

    QByteArray m_bytes;
};

} // namespace pf::test
