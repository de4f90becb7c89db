/*
 * Turns a tagged caption into a label that looks and behaves like a hyperlink. setCaption()
 * decides whether the label is a link and keeps the answer in m_isLink, which the look, the hover
 * test, the Enter key and the accessible interface all read. Mouse moves and leaving the label
 * feed setHot(), which has updateLook() redo font, colour and cursor when the state flips. A mouse
 * click, Enter and a screen reader's press all end in the clicked() signal.
 */
#include "platform/widgets/LinkLabel.h"

#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace pf {

namespace {
const QString kOpenTag = QStringLiteral("<link>");
const QString kCloseTag = QStringLiteral("</link>");

// A link named by its address, so that a screen reader says where it goes; the label's own
// accessible name ("Site link") becomes the description. Pressing it is a click.
class LinkLabelAccessible : public QAccessibleWidget
{
public:
    explicit LinkLabelAccessible(LinkLabel *label) : QAccessibleWidget(label, QAccessible::Link) {}

    LinkLabel *label() const { return static_cast<LinkLabel *>(widget()); }

    QAccessible::Role role() const override
    {
        // Worked out at each call, because setCaption() can turn the same label from a link into
        // plain text while this interface lives on.
        return label()->isLink() ? QAccessible::Link : QAccessible::StaticText;
    }

    QString text(QAccessible::Text t) const override
    {
        const bool link = label()->isLink();
        if (t == QAccessible::Name)
            return link ? label()->displayedText() : label()->accessibleName();
        if (t == QAccessible::Description)
            return link ? label()->accessibleName() : QString();
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (label()->isLink())
            names.prepend(pressAction());
        return names;
    }

    void doAction(const QString &action) override
    {
        if (action == pressAction() && label()->isLink())
            label()->activate();
        else
            QAccessibleWidget::doAction(action);
    }
};

// Qt asks the factories with an object's class name, namespace included, and goes on to its base
// classes while they return nullptr, so a subclass of LinkLabel gets this interface too.
QAccessibleInterface *linkLabelAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String("pf::LinkLabel") && object && object->isWidgetType())
        return new LinkLabelAccessible(static_cast<LinkLabel *>(object));
    return nullptr;
}
} // namespace

LinkLabel::LinkLabel(QWidget *parent) : QLabel(parent)
{
    // A static local runs the lambda once however many labels are made, so the factory is not
    // installed again with each of them.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(linkLabelAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    // The address is shown exactly as typed: "<", ">" and "&" are never markup.
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    // Without tracking, moves arrive only while a button is held down, and the hover colour would
    // not follow the pointer.
    setMouseTracking(true);
    updateLook();
}

void LinkLabel::setCaption(const QString &caption)
{
    m_caption = caption;
    const bool wrapped = caption.size() >= kOpenTag.size() + kCloseTag.size() &&
                         caption.startsWith(kOpenTag) && caption.endsWith(kCloseTag);
    // "<link>a.b</link>" has 16 characters; taking off 6 and 7 leaves the 3 of "a.b".
    const QString shown =
        wrapped ? caption.mid(kOpenTag.size(), caption.size() - kOpenTag.size() - kCloseTag.size())
                : caption;
    // The two tags with nothing between them leave no address to show, so they make no link.
    m_isLink = wrapped && !shown.isEmpty();
    setText(shown);
    // Only a link is a stop on the way round with Tab.
    setFocusPolicy(m_isLink ? Qt::StrongFocus : Qt::NoFocus);
    setHot(false);
    // Needed besides setHot(), which returns early when the label was not hot and would then leave
    // the old caption's look.
    updateLook();
    if (QAccessible::isActive()) {
        QAccessibleEvent renamed(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&renamed);
    }
}

QRect LinkLabel::textRect() const
{
    if (text().isEmpty())
        return {};
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    // Measured as one line, so a long address can come out wider than the label; the intersection
    // below cuts it to the area inside the margins.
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
    // The colours start from the parent's palette, since this label's own already holds the colour
    // that an earlier call put there.
    const QPalette base = parentWidget() ? parentWidget()->palette() : QPalette();
    QColor colour = base.color(QPalette::WindowText);
    if (m_isLink)
        colour = m_hot ? hotColor() : base.color(QPalette::Link);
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
    // The press must have begun on this label and the release must lie inside it, so dragging off
    // before letting go cancels the click.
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

void LinkLabel::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter on the number pad carries the keypad modifier, which is masked out; with Ctrl, Shift
    // or Alt the key goes to the base class.
    if (enter && m_isLink && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        activate();
        return;
    }
    QLabel::keyPressEvent(event);
}

void LinkLabel::paintEvent(QPaintEvent *event)
{
    QLabel::paintEvent(event);
    if (!hasFocus())
        return;
    // The style draws the frame only while the focus came from the keyboard, as on buttons.
    QStyleOptionFocusRect option;
    option.initFrom(this);
    // One pixel wider on either side than the text, then cut to the label, outside which nothing
    // would be painted.
    option.rect = textRect().adjusted(-1, 0, 1, 0).intersected(rect());
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}

void LinkLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    // The colours depend on the parent, hence the parent change. updateLook() itself sets font and
    // palette, so answering those change events here would call it from within itself.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::StyleChange)
        updateLook();
}

} // namespace pf
