/*
 * Places, paints and tracks a speech-bubble window that belongs to one owner window. BalloonWindow
 * works out its own geometry and outline, while BalloonHint decides when it is open and where its
 * tip goes. Opening stores the text, installs event filters on the anchor and the controls around
 * it, then lets syncVisibility() position and show the balloon. Later moves, resizes and state
 * changes arrive through eventFilter(), which repositions, hides or closes it. Being open and
 * being visible are separate states: m_open can be true while the balloon is hidden.
 */
#include "platform/widgets/BalloonHint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QToolButton>
#include <QWidget>

#include <algorithm>

namespace pf {

namespace {
constexpr int kStemHeight = 14;
constexpr int kStemWidth = 16;
constexpr int kRadius = 8;
constexpr int kPadding = 8;
constexpr int kGap = 6;
// How far the stem sits from the balloon's left edge when the screen leaves room.
constexpr int kStemOffset = 28;

// CR LF is replaced before lone CR, otherwise each pair would become two line breaks. Only one
// trailing break is dropped: "a\r\n\r\n" becomes "a\n".
QString displayText(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}
} // namespace

// The balloon itself: a frameless tool-tip window shaped like a speech bubble.
class BalloonWindow : public QWidget
{
public:
    explicit BalloonWindow(QWidget *owner)
        : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint), m_label(new QLabel(this)),
          m_close(new QToolButton(this))
    {
        // Showing the balloon must not take activation or keyboard focus from the window the user
        // is working in.
        setAttribute(Qt::WA_ShowWithoutActivating);
        setFocusPolicy(Qt::NoFocus);
        setAccessibleName(QCoreApplication::translate("pf::BalloonHint", "Help balloon"));
        setForegroundRole(QPalette::ToolTipText);
        setBackgroundRole(QPalette::ToolTipBase);

        // Plain text keeps markup characters in the text literal.
        m_label->setTextFormat(Qt::PlainText);
        m_label->setForegroundRole(QPalette::ToolTipText);

        m_close->setText(QString(QChar(0x00D7)));
        m_close->setAutoRaise(true);
        m_close->setFocusPolicy(Qt::NoFocus);
        m_close->setToolTip(QCoreApplication::translate("pf::BalloonHint", "Close"));
        m_close->setAccessibleName(QCoreApplication::translate("pf::BalloonHint", "Close"));
        m_close->setFixedSize(18, 18);
    }

    QToolButton *closeButton() const { return m_close; }

    void setText(const QString &text)
    {
        m_label->setText(displayText(text));
        setAccessibleDescription(m_label->text());
        m_label->adjustSize();
    }

    // Lays the balloon out so that the stem's tip is at `tip` (global), below the tip when the
    // screen has room there, above it otherwise.
    void placeAt(const QPoint &tip, const QRect &screenArea)
    {
        // The size comes from the label's current text, so setText() has to run before placeAt().
        const QSize labelSize = m_label->sizeHint();
        const QSize closeSize = m_close->size();
        // A label 100 wide and 16 high gives a body of 8 + 100 + 6 + 18 + 8 = 140 by 8 + 18 + 8 =
        // 34.
        const int bodyWidth = kPadding + labelSize.width() + kGap + closeSize.width() + kPadding;
        const int bodyHeight =
            kPadding + std::max(labelSize.height(), closeSize.height()) + kPadding;

        // Below also wins when neither side has room. With a screen of rows 0 to 1079 and a body
        // 34 high, a tip at 1040 would need 1088 rows below, so the balloon goes above, starting
        // at 992.
        const bool below = tip.y() + kStemHeight + bodyHeight <= screenArea.bottom() + 1 ||
                           tip.y() - kStemHeight - bodyHeight < screenArea.top();

        int bodyLeft = tip.x() - kStemOffset;
        // The left limit is applied last, so a body wider than the screen keeps its left edge
        // visible.
        bodyLeft = std::min(bodyLeft, screenArea.right() + 1 - bodyWidth);
        bodyLeft = std::max(bodyLeft, screenArea.left());

        // The window spans the body and the stem, which may reach past the body's side when
        // the anchor sits at the very edge of the screen.
        const int left = std::min(bodyLeft, tip.x());
        const int right = std::max(bodyLeft + bodyWidth, tip.x() + 1);
        // Above the tip, the window reaches down to include the tip's own row.
        const int top = below ? tip.y() : tip.y() - kStemHeight - bodyHeight;
        setGeometry(left, top, right - left, kStemHeight + bodyHeight + (below ? 0 : 1));

        const QRect body(bodyLeft - left, below ? kStemHeight : 0, bodyWidth, bodyHeight);
        const int baseY = below ? body.top() : body.bottom() + 1;
        // Keeps the stem's foot clear of the rounded corners. Even a label of zero width gives a
        // body 40 wide and a range of 16 to 23, so the lower bound stays under the upper one.
        const int baseX = std::clamp(tip.x() - left, body.left() + kRadius + kStemWidth / 2,
                                     body.right() - kRadius - kStemWidth / 2);
        const QPointF tipLocal(tip.x() - left + 0.5, below ? 0.0 : height());

        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(body), kRadius, kRadius);
        QPainterPath stem;
        // The foot reaches one pixel into the body so that the union yields a single outline
        // without a seam.
        stem.moveTo(baseX - kStemWidth / 2.0, baseY + (below ? 1 : -1));
        stem.lineTo(tipLocal);
        stem.lineTo(baseX + kStemWidth / 2.0, baseY + (below ? 1 : -1));
        stem.closeSubpath();
        m_shape = bubble.united(stem).simplified();
        setMask(QRegion(m_shape.toFillPolygon().toPolygon()));

        m_label->move(body.left() + kPadding, body.top() + kPadding);
        m_label->resize(labelSize);
        m_close->move(body.right() + 1 - kPadding - closeSize.width() + 4, body.top() + 4);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The whole rectangle is filled first, so edge pixels inside the mask that antialiasing
        // covers only partly blend with the balloon's colour.
        painter.fillRect(rect(), palette().color(QPalette::ToolTipBase));
        painter.setPen(QPen(palette().color(QPalette::ToolTipText), 1));
        painter.setBrush(palette().color(QPalette::ToolTipBase));
        painter.drawPath(m_shape.translated(0.5, 0.5));
    }

private:
    QLabel *m_label;
    QToolButton *m_close;
    // Outline in window coordinates, set by placeAt() and drawn by paintEvent().
    QPainterPath m_shape;
};

BalloonHint::BalloonHint(QWidget *window)
    : QObject(window), m_window(window), m_balloon(new BalloonWindow(window))
{
    connect(m_balloon->closeButton(), &QToolButton::clicked, this, &BalloonHint::hide);
    if (window)
        window->installEventFilter(this);
}

// Destruction does not emit closed(). The balloon is also a child of the window, so m_balloon may
// already be null here, which delete accepts.
BalloonHint::~BalloonHint()
{
    unwatchAnchor();
    delete m_balloon;
}

QWidget *BalloonHint::balloonWindow() const
{
    return m_balloon;
}

QAbstractButton *BalloonHint::closeButton() const
{
    return m_balloon ? m_balloon->closeButton() : nullptr;
}

bool BalloonHint::isShowing() const
{
    return m_balloon && m_balloon->isVisible();
}

void BalloonHint::showAt(QWidget *anchor, const QString &text)
{
    // Runs before the null check, so a null anchor just closes the current balloon.
    close();
    if (!anchor || !m_balloon)
        return;
    m_text = text;
    m_balloon->setText(text);
    watchAnchor(anchor);
    m_open = true;
    syncVisibility();
}

void BalloonHint::hide()
{
    close();
}

void BalloonHint::close()
{
    // The state is cleared before the signal, so slots see a closed balloon, and closing again
    // emits nothing.
    const bool wasOpen = m_open;
    m_open = false;
    unwatchAnchor();
    if (m_balloon)
        m_balloon->hide();
    if (wasOpen)
        emit closed();
}

void BalloonHint::watchAnchor(QWidget *anchor)
{
    // The walk stops short of m_window, whose filter is installed for the hint's lifetime; listing
    // it in m_watched would make unwatchAnchor() remove it.
    m_anchor = anchor;
    // The tip must follow the anchor when it or any control around it moves in the window.
    for (QWidget *w = anchor; w && w != m_window; w = w->parentWidget()) {
        w->installEventFilter(this);
        m_watched.append(w);
        if (w->isWindow())
            break;
    }
}

void BalloonHint::unwatchAnchor()
{
    for (const QPointer<QWidget> &w : std::as_const(m_watched))
        if (w)
            w->removeEventFilter(this);
    m_watched.clear();
    m_anchor = nullptr;
}

void BalloonHint::syncVisibility()
{
    if (!m_balloon)
        return;
    // An open balloon with a null anchor means the anchor was destroyed, since m_anchor is a
    // QPointer.
    if (m_open && !m_anchor) {
        close();
        return;
    }
    const bool show = m_open && m_window && m_window->isVisible() && !m_window->isMinimized();
    if (show) {
        // Positioned before it is shown, so it does not appear at its old place first.
        reposition();
        m_balloon->show();
        m_balloon->raise();
    } else {
        m_balloon->hide();
    }
}

void BalloonHint::reposition()
{
    if (!m_anchor || !m_balloon)
        return;
    // For an anchor 80 by 24 this is the local point (40, 24), the row just under its last one.
    m_tip = m_anchor->mapToGlobal(QPoint(m_anchor->width() / 2, m_anchor->height()));
    const QScreen *screen = QGuiApplication::screenAt(m_tip);
    if (!screen)
        screen = m_anchor->screen();
    // Without any screen, a square reaching 4096 around the tip stands in for it.
    const QRect area =
        screen ? screen->availableGeometry() : QRect(m_tip - QPoint(4096, 4096), QSize(8192, 8192));
    m_balloon->placeAt(m_tip, area);
}

bool BalloonHint::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
        if (m_open && isShowing())
            reposition();
        break;
    case QEvent::WindowStateChange:
    case QEvent::Show:
        if (watched == m_window)
            syncVisibility();
        break;
    case QEvent::Hide:
        if (watched == m_window) {
            // Hidden by the program (closed) takes the balloon along; hidden by the desktop
            // (minimised) only hides it until the window shows again.
            if (event->spontaneous())
                syncVisibility();
            else
                close();
        }
        break;
    default:
        break;
    }
    // Events are only observed here; the base filter returns false, so the watched widgets still
    // receive them.
    return QObject::eventFilter(watched, event);
}

} // namespace pf
