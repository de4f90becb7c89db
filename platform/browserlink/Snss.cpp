// Chromium's session files are a log of commands (a 16-bit size, an 8-bit id, the payload) after
// an "SNSS" header; no library reads them, so this replays the few commands that say what is on
// screen. Fixed payloads are C structs (32-bit ids and indexes, 64-bit times on 8-byte bounds);
// navigations are pickles (a 32-bit payload size, then 4-byte-aligned fields).
#include "platform/browserlink/Snss.h"

#include <QHash>
#include <QMap>
#include <QRandomGenerator>
#include <QtEndian>

#include <algorithm>
#include <vector>

namespace pf {

namespace {

enum Command : quint8 {
    kSetTabWindow = 0,
    kSetTabIndexInWindow = 2,
    kPrunedFromBack = 5,
    kUpdateTabNavigation = 6,
    kSetSelectedNavigationIndex = 7,
    kSetSelectedTabInIndex = 8,
    kSetWindowType = 9,
    kPrunedFromFront = 11,
    kSetWindowBounds3 = 14,
    kTabClosed = 16,
    kWindowClosed = 17,
    kSetActiveWindow = 20,
    kLastActiveTime = 21,
    kPruned = 24,
};

constexpr qint32 kVersionPlain = 1;
constexpr qint32 kVersionWithMarker = 3;
constexpr int kWindowTypeDevTools = 3;
constexpr int kShowStateMinimised = 2;
// Windows and tabs kept at most; nobody has more open.
constexpr qsizetype kMaxIds = 100000;
constexpr qint32 kMaxNavigationIndex = 1000000;

using Navigation = std::pair<QString, QString>; // url, title

// A tab's navigations by index. A prune drops a stretch and moves every later one down; on a
// plain map that costs the whole list per prune, so a crafted file of many prunes over a long
// list costs commands times pages. Here the list is a treap whose subtrees carry a pending shift
// of their indexes, so that each command costs the logarithm of the list.
class NavigationList
{
public:
    bool isEmpty() const { return m_root < 0; }

    void set(qint64 index, const Navigation &navigation)
    {
        auto [below, rest] = split(m_root, index);
        auto [at, above] = split(rest, index + 1);
        if (at >= 0) {
            m_nodes[size_t(at)].navigation = navigation;
        } else {
            at = int(m_nodes.size());
            m_nodes.push_back({index, 0, priority(), -1, -1, navigation});
        }
        m_root = merge(merge(below, at), above);
    }

    // Drops every index from `end` on.
    void keepBelow(qint64 end) { m_root = split(m_root, end).first; }

    // Drops the indexes from `from` to before `from + count`; the later ones move down by count.
    void remove(qint64 from, qint64 count)
    {
        auto [below, rest] = split(m_root, from);
        const int above = split(rest, from + count).second;
        if (above >= 0)
            m_nodes[size_t(above)].shift -= count;
        m_root = merge(below, above);
    }

    const Navigation *find(qint64 index)
    {
        for (int t = m_root; t >= 0;) {
            push(t);
            const Node &n = m_nodes[size_t(t)];
            if (n.index == index)
                return &n.navigation;
            t = index < n.index ? n.left : n.right;
        }
        return nullptr;
    }

    const Navigation *last()
    {
        int t = m_root;
        for (; t >= 0; t = m_nodes[size_t(t)].right) {
            push(t);
            if (m_nodes[size_t(t)].right < 0)
                return &m_nodes[size_t(t)].navigation;
        }
        return nullptr;
    }

private:
    struct Node
    {
        qint64 index;
        qint64 shift; // still to be added to the indexes of this subtree
        quint32 priority;
        int left;
        int right;
        Navigation navigation;
    };

    // Random to the file's writer, so no order of commands can unbalance the tree.
    quint32 priority()
    {
        if (m_seed == 0)
            m_seed = QRandomGenerator::global()->generate64() | 1;
        quint64 z = (m_seed += 0x9E3779B97F4A7C15ULL); // splitmix64
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return quint32((z ^ (z >> 31)) >> 32);
    }

    void push(int t)
    {
        Node &n = m_nodes[size_t(t)];
        if (n.shift == 0)
            return;
        n.index += n.shift;
        for (const int child : {n.left, n.right})
            if (child >= 0)
                m_nodes[size_t(child)].shift += n.shift;
        n.shift = 0;
    }

    // The indexes below `index`, and the rest.
    std::pair<int, int> split(int t, qint64 index)
    {
        if (t < 0)
            return {-1, -1};
        push(t);
        if (m_nodes[size_t(t)].index < index) {
            const auto [below, rest] = split(m_nodes[size_t(t)].right, index);
            m_nodes[size_t(t)].right = below;
            return {t, rest};
        }
        const auto [below, rest] = split(m_nodes[size_t(t)].left, index);
        m_nodes[size_t(t)].left = rest;
        return {below, t};
    }

    // Every index of a is below every index of b.
    int merge(int a, int b)
    {
        if (a < 0)
            return b;
        if (b < 0)
            return a;
        if (m_nodes[size_t(a)].priority > m_nodes[size_t(b)].priority) {
            push(a);
            const int right = merge(m_nodes[size_t(a)].right, b);
            m_nodes[size_t(a)].right = right;
            return a;
        }
        push(b);
        const int left = merge(a, m_nodes[size_t(b)].left);
        m_nodes[size_t(b)].left = left;
        return b;
    }

    // Dropped nodes stay until the file is read: they cost no more than the commands that made
    // them.
    std::vector<Node> m_nodes;
    int m_root = -1;
    quint64 m_seed = 0;
};

struct Tab
{
    qint32 window = -1;
    qint32 indexInWindow = 0;
    qint32 selectedNavigation = -1;
    qint64 lastActive = 0;
    NavigationList navigations;
};

struct Window
{
    qint32 selectedTab = 0;
    int type = 0;
    bool minimised = false;
};

class Payload
{
public:
    explicit Payload(QByteArrayView bytes) : m_bytes(bytes) {}
    bool int32At(qsizetype offset, qint32 *value) const
    {
        if (offset < 0 || offset + 4 > m_bytes.size())
            return false;
        *value = qFromLittleEndian<qint32>(m_bytes.data() + offset);
        return true;
    }
    bool int64At(qsizetype offset, qint64 *value) const
    {
        if (offset < 0 || offset + 8 > m_bytes.size())
            return false;
        *value = qFromLittleEndian<qint64>(m_bytes.data() + offset);
        return true;
    }
    QByteArrayView bytes() const { return m_bytes; }

private:
    QByteArrayView m_bytes;
};

// Reads a pickle's fields in order, each on a 4-byte bound.
class PickleReader
{
public:
    explicit PickleReader(QByteArrayView bytes)
    {
        quint32 size = 0;
        if (bytes.size() >= 4)
            size = qFromLittleEndian<quint32>(bytes.data());
        if (bytes.size() >= 4 && size <= quint32(bytes.size() - 4))
            m_data = bytes.sliced(4, size);
        else
            m_ok = false;
    }
    bool int32(qint32 *value)
    {
        if (!m_ok || m_pos + 4 > m_data.size())
            return m_ok = false;
        *value = qFromLittleEndian<qint32>(m_data.data() + m_pos);
        m_pos += 4;
        return true;
    }
    bool string(QString *value)
    {
        QByteArrayView raw;
        if (!bytes(1, &raw))
            return false;
        *value = QString::fromUtf8(raw);
        return true;
    }
    bool string16(QString *value)
    {
        QByteArrayView raw;
        if (!bytes(2, &raw))
            return false;
        QString text(raw.size() / 2, Qt::Uninitialized);
        for (qsizetype i = 0; i < text.size(); ++i)
            text[i] = QChar(qFromLittleEndian<char16_t>(raw.data() + 2 * i));
        *value = text;
        return true;
    }

private:
    bool bytes(qsizetype unit, QByteArrayView *raw)
    {
        qint32 length = 0;
        if (!int32(&length) || length < 0 || qint64(length) * unit > m_data.size() - m_pos)
            return m_ok = false;
        const qsizetype size = length * unit;
        *raw = m_data.sliced(m_pos, size);
        m_pos += (size + 3) & ~qsizetype(3);
        m_pos = std::min(m_pos, m_data.size());
        return true;
    }

    QByteArrayView m_data;
    qsizetype m_pos = 0;
    bool m_ok = true;
};

} // namespace

std::optional<QList<SnssWindowPage>> pagesOfSnss(const QByteArray &file)
{
    if (file.size() < 8 || !file.startsWith("SNSS"))
        return std::nullopt;
    const qint32 version = qFromLittleEndian<qint32>(file.constData() + 4);
    if (version != kVersionPlain && version != kVersionWithMarker)
        return std::nullopt;

    QHash<qint32, Tab> tabs;
    QHash<qint32, Window> windows;
    qint32 activeWindow = -1;
    const auto tab = [&](qint32 id) -> Tab * {
        if (!tabs.contains(id) && tabs.size() >= kMaxIds)
            return nullptr;
        return &tabs[id];
    };
    const auto window = [&](qint32 id) -> Window * {
        if (!windows.contains(id) && windows.size() >= kMaxIds)
            return nullptr;
        return &windows[id];
    };

    qsizetype pos = 8;
    while (pos + 2 <= file.size()) {
        const quint16 size = qFromLittleEndian<quint16>(file.constData() + pos);
        pos += 2;
        // A command cut short ends the log: the browser was writing it.
        if (size == 0 || pos + size > file.size())
            break;
        const quint8 id = quint8(file.at(pos));
        const Payload p(QByteArrayView(file.constData() + pos + 1, size - 1));
        pos += size;

        qint32 a = 0, b = 0, c = 0;
        switch (id) {
        case kSetTabWindow:
            if (p.int32At(0, &a) && p.int32At(4, &b) && window(a))
                if (Tab *t = tab(b))
                    t->window = a;
            break;
        case kSetTabIndexInWindow:
            if (p.int32At(0, &a) && p.int32At(4, &b))
                if (Tab *t = tab(a))
                    t->indexInWindow = b;
            break;
        case kUpdateTabNavigation: {
            PickleReader r(p.bytes());
            QString url, title;
            if (r.int32(&a) && r.int32(&b) && r.string(&url) && r.string16(&title) && b >= 0 &&
                b <= kMaxNavigationIndex)
                if (Tab *t = tab(a))
                    t->navigations.set(b, {url, title});
            break;
        }
        case kSetSelectedNavigationIndex:
            if (p.int32At(0, &a) && p.int32At(4, &b))
                if (Tab *t = tab(a))
                    t->selectedNavigation = b;
            break;
        case kSetSelectedTabInIndex:
            if (p.int32At(0, &a) && p.int32At(4, &b))
                if (Window *w = window(a))
                    w->selectedTab = b;
            break;
        case kSetWindowType:
            if (p.int32At(0, &a) && p.int32At(4, &b))
                if (Window *w = window(a))
                    w->type = b;
            break;
        case kSetWindowBounds3:
            if (p.int32At(0, &a) && p.int32At(20, &b))
                if (Window *w = window(a))
                    w->minimised = b == kShowStateMinimised;
            break;
        case kPrunedFromBack: // keeps the first `count`
            if (p.int32At(0, &a) && p.int32At(4, &b) && tabs.contains(a))
                tabs[a].navigations.keepBelow(b);
            break;
        case kPrunedFromFront: // drops the first `count`, the rest move down
        case kPruned:          // drops `count` from `index`, the later ones move down
            if (p.int32At(0, &a) && p.int32At(4, &b) && tabs.contains(a)) {
                qint32 from = 0, count = b;
                if (id == kPruned) {
                    from = b;
                    if (!p.int32At(8, &c))
                        break;
                    count = c;
                }
                if (count <= 0 || from < 0)
                    break;
                Tab &t = tabs[a];
                t.navigations.remove(from, count);
                if (qint64(t.selectedNavigation) >= qint64(from) + count)
                    t.selectedNavigation -= count;
                else if (t.selectedNavigation >= from)
                    t.selectedNavigation = from > 0 ? from - 1 : 0;
            }
            break;
        case kTabClosed:
            if (p.int32At(0, &a))
                tabs.remove(a);
            break;
        case kWindowClosed:
            if (p.int32At(0, &a))
                windows.remove(a);
            break;
        case kSetActiveWindow:
            if (p.int32At(0, &a))
                activeWindow = a;
            break;
        case kLastActiveTime: {
            qint64 time = 0;
            if (p.int32At(0, &a) && p.int64At(8, &time))
                if (Tab *t = tab(a))
                    t->lastActive = time;
            break;
        }
        default:
            break;
        }
    }

    // Each window's tabs in their order on the tab strip.
    QMap<qint32, QList<std::pair<qint32, Tab *>>> strips;
    for (auto it = tabs.begin(); it != tabs.end(); ++it)
        if (windows.contains(it->window))
            strips[it->window].append({it->indexInWindow, &it.value()});
    QList<SnssWindowPage> pages;
    for (auto it = strips.begin(); it != strips.end(); ++it) {
        const Window &w = windows[it.key()];
        if (w.type == kWindowTypeDevTools || it->isEmpty())
            continue;
        std::stable_sort(it->begin(), it->end(),
                         [](const auto &x, const auto &y) { return x.first < y.first; });
        Tab *t = it->at(std::clamp<qsizetype>(w.selectedTab, 0, it->size() - 1)).second;
        // As the browser restores it: the selected navigation, else the last one.
        const Navigation *nav = t->navigations.find(t->selectedNavigation);
        if (!nav)
            nav = t->navigations.last();
        if (!nav)
            continue;
        SnssWindowPage page;
        page.url = nav->first;
        page.title = nav->second;
        page.activeWindow = it.key() == activeWindow;
        page.minimised = w.minimised;
        page.lastActiveRaw = t->lastActive;
        pages.append(page);
    }
    return pages;
}

qint64 chromiumTimeToEpochMs(qint64 raw, qint64 nowEpochMs, qint64 nowMonotonicMs)
{
    // Microseconds between 1601-01-01 and 1970-01-01.
    constexpr qint64 kWindowsEpochDeltaUs = 11644473600LL * 1000000;
    if (raw <= 0)
        return 0;
    if (raw > kWindowsEpochDeltaUs)
        return (raw - kWindowsEpochDeltaUs) / 1000;
    const qint64 ms = nowEpochMs - (nowMonotonicMs - raw / 1000);
    return ms > 0 ? ms : 0;
}

} // namespace pf
