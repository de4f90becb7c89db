// Firefox's session text read in one pass over the bytes, keeping only what it needs: the text, a
// bracket stack of one bit per level, and the pages it returns. Written by hand: Qt's JSON
// document takes four to sixteen times the text, and the streaming readers fall short. Measured
// on 64 MiB texts (a session of windows of tabs; nesting as deep as the text allows; "0,";
// "[],{},";
// "\"\","), as peak memory over the text and processor time against this scan's: RapidJSON's
// Reader 0 over the text (nesting cut at 1024 levels; 3.5x without the cut), 0.7-1.0x the time;
// nlohmann's sax_parse up to 2x over the text, 2-9.6x the time; simdjson's On-Demand up to 4x over
// the text, 1.1-10x the time. And all three refuse the whole text for one escaped lone surrogate
// ("\ud83d"), which JSON.stringify writes for a title cut inside a pair; here it stays one
// character of that title.
#include "platform/browserlink/FirefoxSource.h"

#include <charconv>
#include <vector>

namespace pf {

namespace {

// At most this many windows are read; nobody has more open, and each costs a page.
constexpr qsizetype kMaxWindows = 1000;

class Scanner
{
public:
    Scanner(const char *begin, const char *end) : m_p(begin), m_end(end) {}

    const char *position() const { return m_p; }
    void seek(const char *p) { m_p = p; }

    void skipBlanks()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r'))
            ++m_p;
    }
    bool peek(char c)
    {
        skipBlanks();
        return m_p < m_end && *m_p == c;
    }
    bool take(char c)
    {
        if (!peek(c))
            return false;
        ++m_p;
        return true;
    }

    // The raw bytes between the quotes, escapes checked but left as they are.
    bool string(QByteArrayView *raw)
    {
        if (!take('"'))
            return false;
        const char *start = m_p;
        while (m_p < m_end) {
            const unsigned char c = static_cast<unsigned char>(*m_p);
            if (c == '"') {
                if (raw)
                    *raw = QByteArrayView(start, m_p - start);
                ++m_p;
                return true;
            }
            if (c == '\\') {
                if (++m_p >= m_end)
                    return false;
                // Any other escaped character stands for itself, as Qt's reader has it.
                if (*m_p == 'u') {
                    for (int i = 1; i <= 4; ++i)
                        if (m_p + i >= m_end || !isxdigit(static_cast<unsigned char>(m_p[i])))
                            return false;
                    m_p += 4;
                }
            }
            ++m_p;
        }
        return false;
    }

    bool number(double *value)
    {
        skipBlanks();
        const char *start = m_p;
        if (m_p < m_end && *m_p == '-')
            ++m_p;
        if (m_p >= m_end || !isdigit(static_cast<unsigned char>(*m_p)))
            return false;
        if (*m_p == '0')
            ++m_p;
        else
            digits();
        if (m_p < m_end && *m_p == '.') {
            ++m_p;
            if (!digits())
                return false;
        }
        if (m_p < m_end && (*m_p == 'e' || *m_p == 'E')) {
            ++m_p;
            if (m_p < m_end && (*m_p == '+' || *m_p == '-'))
                ++m_p;
            if (!digits())
                return false;
        }
        if (value) {
            const std::from_chars_result r = std::from_chars(start, m_p, *value);
            if (r.ec != std::errc() && r.ec != std::errc::result_out_of_range)
                return false;
        }
        return true;
    }

    bool literal(const char *word)
    {
        skipBlanks();
        const QByteArrayView w(word);
        if (m_end - m_p < w.size() || QByteArrayView(m_p, w.size()) != w)
            return false;
        m_p += w.size();
        return true;
    }

    // Any value, without recursion: deep nesting costs one bit of stack per level (true: '{').
    bool skipValue()
    {
        std::vector<bool> open;
        do {
            skipBlanks();
            if (m_p >= m_end)
                return false;
            const char c = *m_p;
            if (c == '{' || c == '[') {
                ++m_p;
                open.push_back(c == '{');
                if (take(c == '{' ? '}' : ']')) {
                    open.pop_back();
                } else {
                    if (c == '{' && !(string(nullptr) && take(':')))
                        return false;
                    continue;
                }
            } else if (c == '"') {
                if (!string(nullptr))
                    return false;
            } else if (c == 't' || c == 'f' || c == 'n') {
                if (!literal("true") && !literal("false") && !literal("null"))
                    return false;
            } else if (!number(nullptr)) {
                return false;
            }
            // After a value: the next member, or the end of one or more containers.
            while (!open.empty()) {
                const char closing = open.back() ? '}' : ']';
                if (take(',')) {
                    if (open.back() && !(string(nullptr) && take(':')))
                        return false;
                    break;
                }
                if (!take(closing))
                    return false;
                open.pop_back();
            }
        } while (!open.empty());
        return true;
    }

    // Calls member(key) for each member of an object; member reads the value.
    template <class F> bool object(F member)
    {
        if (!take('{'))
            return false;
        if (take('}'))
            return true;
        do {
            QByteArrayView key;
            if (!string(&key) || !take(':') || !member(key))
                return false;
        } while (take(','));
        return take('}');
    }

    // Calls element(index) for each element of an array; element reads the value.
    template <class F> bool array(F element)
    {
        if (!take('['))
            return false;
        if (take(']'))
            return true;
        qsizetype i = 0;
        do {
            if (!element(i++))
                return false;
        } while (take(','));
        return take(']');
    }

    // A whole number counted from 1, or 0 for any other value (which is skipped).
    bool position(qsizetype *value)
    {
        *value = 0;
        skipBlanks();
        const char *start = m_p;
        double d = 0;
        if (number(&d)) {
            if (d >= 1 && d <= 1e15 && d == double(qint64(d)))
                *value = qsizetype(d);
            return true;
        }
        m_p = start;
        return skipValue();
    }

private:
    bool digits()
    {
        const char *start = m_p;
        while (m_p < m_end && isdigit(static_cast<unsigned char>(*m_p)))
            ++m_p;
        return m_p > start;
    }

    const char *m_p;
    const char *m_end;
};

// The text of a JSON string's raw bytes, escapes resolved.
QString decoded(QByteArrayView raw)
{
    if (!raw.contains('\\'))
        return QString::fromUtf8(raw);
    QByteArray utf8;
    QString text;
    const auto flush = [&] {
        text += QString::fromUtf8(utf8);
        utf8.clear();
    };
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\') {
            utf8.append(raw[i]);
            continue;
        }
        const char e = raw[++i];
        switch (e) {
        case 'b':
            utf8.append('\b');
            break;
        case 'f':
            utf8.append('\f');
            break;
        case 'n':
            utf8.append('\n');
            break;
        case 'r':
            utf8.append('\r');
            break;
        case 't':
            utf8.append('\t');
            break;
        case 'u': {
            flush();
            text.append(QChar(char16_t(raw.sliced(i + 1, 4).toUShort(nullptr, 16))));
            i += 4;
            break;
        }
        default:
            utf8.append(e);
            break;
        }
    }
    flush();
    return text;
}

// Reads the element at index `wanted` (from 0) of the array at the scanner with `read`, skipping
// the others. False when the array is shorter.
template <class F> bool nthElement(Scanner &scan, qsizetype wanted, F read)
{
    bool found = false;
    const bool ok = scan.array([&](qsizetype i) {
        if (i != wanted)
            return scan.skipValue();
        found = true;
        return read();
    });
    return ok && found;
}

} // namespace

std::optional<QList<BrowserPage>> pagesOfSession(const QByteArray &json)
{
    Scanner scan(json.constData(), json.constData() + json.size());
    QList<BrowserPage> pages;
    QList<qsizetype> pageWindows; // the window (from 0) of each page
    qsizetype selectedWindow = 0;
    bool hasWindows = false;

    // The selected tab's current entry, read from a second look at the tabs already checked.
    const auto readWindowPage = [&](const char *tabs, qsizetype selected, BrowserPage *page) {
        const char *resume = scan.position();
        const char *entries = nullptr;
        qsizetype index = 0;
        double lastAccessed = 0;
        scan.seek(tabs);
        const bool tabFound = nthElement(scan, selected - 1, [&] {
            if (!scan.peek('{'))
                return scan.skipValue();
            return scan.object([&](QByteArrayView key) {
                if (key == "entries" && scan.peek('[')) {
                    entries = scan.position();
                    return scan.skipValue();
                }
                if (key == "index")
                    return scan.position(&index);
                if (key == "lastAccessed" && !scan.peek('"') && scan.number(&lastAccessed))
                    return true;
                return scan.skipValue();
            });
        });
        bool found = false;
        if (tabFound && entries && index > 0) {
            QByteArrayView url, title;
            bool hasUrl = false;
            scan.seek(entries);
            const bool entryFound = nthElement(scan, index - 1, [&] {
                if (!scan.peek('{'))
                    return scan.skipValue();
                return scan.object([&](QByteArrayView key) {
                    if (key == "url" && scan.peek('"'))
                        return hasUrl = scan.string(&url);
                    if (key == "title" && scan.peek('"'))
                        return scan.string(&title);
                    return scan.skipValue();
                });
            });
            if (entryFound && hasUrl) {
                page->url = decoded(url);
                page->title = decoded(title);
                page->lastActive = qint64(lastAccessed);
                found = true;
            }
        }
        scan.seek(resume);
        return found;
    };

    const bool ok = scan.object([&](QByteArrayView key) {
        if (key == "selectedWindow")
            return scan.position(&selectedWindow);
        if (key != "windows" || !scan.peek('['))
            return scan.skipValue();
        hasWindows = true;
        return scan.array([&](qsizetype w) {
            if (!scan.peek('{') || w >= kMaxWindows)
                return scan.skipValue();
            const char *tabs = nullptr;
            qsizetype selected = 0;
            bool isPrivate = false;
            const bool windowOk = scan.object([&](QByteArrayView windowKey) {
                if (windowKey == "tabs" && scan.peek('[')) {
                    tabs = scan.position();
                    return scan.skipValue();
                }
                if (windowKey == "selected")
                    return scan.position(&selected);
                if (windowKey == "isPrivate") {
                    isPrivate = scan.literal("true");
                    return isPrivate || scan.skipValue();
                }
                return scan.skipValue();
            });
            if (!windowOk)
                return false;
            BrowserPage page;
            if (!isPrivate && tabs && selected > 0 && readWindowPage(tabs, selected, &page)) {
                page.browser = knownFirefox().name;
                pages.append(page);
                pageWindows.append(w);
            }
            return true;
        });
    });
    scan.skipBlanks();
    if (!ok || !hasWindows || scan.position() != json.constData() + json.size())
        return std::nullopt;
    for (qsizetype i = 0; i < pages.size(); ++i)
        pages[i].focused = pageWindows[i] == selectedWindow - 1;
    return pages;
}

} // namespace pf
