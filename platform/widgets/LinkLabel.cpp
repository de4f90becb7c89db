#include "platform/widgets/LinkLabel.h"

#include <QMouseEvent>
#include <QStyle>

namespace pf {

namespace {
const QString kOpenTag = QStringLiteral("<link>");
const QString kCloseTag = QStringLiteral("</link>");
} // namespace

LinkLabel::LinkLabel(QWidget *parent) : QLabel(parent)
{
    // The address is shown exactly as typed: "<", ">" and "&" are never markup.
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setMouseTracking(true);
    updateLook();
}

void LinkLabel::setCaption(const QString &caption)
{
    m_caption = caption;
    const bool wrapped = caption.size() >= kOpenTag.size() + kCloseTag.size() &&
                         caption.startsWith(kOpenTag) && caption.endsWith(kCloseTag);
    const QString shown =
        wrapped ? caption.mid(kOpenTag.size(), caption.size() - kOpenTag.size() - kCloseTag.size())
                : caption;
    m_isLink = wrapped && !shown.isEmpty();
    setText(shown);
    // Screen readers get the address itself, not the tags.
    setAccessibleDescription(shown);
    setHot(false);
    updateLook();
}

void LinkLabel::setHotColor(const QColor &color)
{
    m_hotColor = color;
    updateLook();
}

QRect LinkLabel::textRect() const
{
    if (text().isEmpty())
        return {};
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const QRect bounds =
        fontMetrics().boundingRect(area, int(alignment()) | Qt::TextSingleLine, text());
    return bounds.intersected(area);
}

void LinkLabel::setHot(bool hot)
{
    if (m_hot == hot)
        return;
    m_hot = hot;
    updateLook();
}

void LinkLabel::updateLook()
{
    QFont f = font();
    f.setUnderline(m_isLink);
    setFont(f);

    QPalette p = palette();
    const QPalette base = parentWidget() ? parentWidget()->palette() : QPalette();
    QColor colour = base.color(QPalette::WindowText);
    if (m_isLink)
        colour = m_hot ? m_hotColor : base.color(QPalette::Link);
    p.setColor(QPalette::WindowText, colour);
    setPalette(p);

    if (m_isLink && m_hot)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

void LinkLabel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_pressed = true;
    QLabel::mousePressEvent(event);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent *event)
{
    const bool click = m_pressed && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    if (event->button() == Qt::LeftButton)
        m_pressed = false;
    QLabel::mouseReleaseEvent(event);
    if (click)
        emit clicked();
}

void LinkLabel::mouseMoveEvent(QMouseEvent *event)
{
    setHot(m_isLink && textRect().contains(event->position().toPoint()));
    QLabel::mouseMoveEvent(event);
}

void LinkLabel::leaveEvent(QEvent *event)
{
    setHot(false);
    QLabel::leaveEvent(event);
}

void LinkLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::StyleChange)
        updateLook();
}

} // namespace pf
