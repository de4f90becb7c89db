/*
 * Steps a whole number held in an edit box by two arrow buttons and the Up and Down keys. Buttons
 * and keys meet in stepBy(), which starts from the number that value() reads out of the box.
 * stepBy() and setValue() bring their result into the range and hand it to applyPosition(), which
 * stores, shows and announces it. Keys pressed in the buddy arrive through the event filter that
 * setBuddy() installs.
 */
#include "platform/widgets/UpDown.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>

#include <algorithm>
#include <optional>

namespace pf {

namespace {
// The whole number a box shows: optional sign and decimal digits only, so "1,000" or "0x10"
// are no numbers here.
std::optional<int> shownNumber(const QLineEdit *edit)
{
    if (!edit)
        return std::nullopt;
    const QString text = edit->text().trimmed();
    bool ok = false;
    // This also fails for an empty text and for a number too large for an int; value() then falls
    // back to the last position.
    const int value = text.toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}
} // namespace

UpDown::UpDown(QWidget *parent)
    : QWidget(parent), m_up(new QToolButton(this)), m_down(new QToolButton(this))
{
    setFocusPolicy(Qt::TabFocus);
    for (QToolButton *button : {m_up, m_down}) {
        // A click on an arrow leaves the keyboard focus where it was, so typing in the box can go
        // on.
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoRepeat(true);
    }
    m_up->setArrowType(Qt::UpArrow);
    m_down->setArrowType(Qt::DownArrow);
    m_up->setAccessibleName(tr("Up"));
    m_down->setAccessibleName(tr("Down"));
    connect(m_up, &QToolButton::clicked, this, [this] { stepBy(1); });
    connect(m_down, &QToolButton::clicked, this, [this] { stepBy(-1); });
}

void UpDown::setBuddy(QLineEdit *buddy)
{
    if (m_buddy)
        m_buddy->removeEventFilter(this);
    m_buddy = buddy;
    if (m_buddy)
        m_buddy->installEventFilter(this);
}

void UpDown::setRange(int minimum, int maximum)
{
    // Limits given the wrong way round are swapped, because std::clamp needs the lower one first.
    // Only the stored position moves: the box keeps its text and valueChanged() is not emitted.
    m_minimum = std::min(minimum, maximum);
    m_maximum = std::max(minimum, maximum);
    m_position = std::clamp(m_position, m_minimum, m_maximum);
}

int UpDown::value() const
{
    return shownNumber(m_buddy).value_or(m_position);
}

void UpDown::setValue(int value)
{
    applyPosition(std::clamp(value, m_minimum, m_maximum));
}

void UpDown::stepBy(int steps)
{
    const int start = std::clamp(value(), m_minimum, m_maximum);
    // Added in 64 bits: with the maximum at 2147483647, one step up from there would overflow an
    // int before the clamp could act.
    const qint64 target = qint64(start) + steps;
    applyPosition(int(std::clamp<qint64>(target, m_minimum, m_maximum)));
}

void UpDown::applyPosition(int value)
{
    const QString text = QString::number(value);
    // The box can differ although the position does not: "007" at position 7 is rewritten as "7"
    // and counts as a change.
    const bool changed = value != m_position || (m_buddy && m_buddy->text() != text);
    // Stored before setText(), so that slots run by the box's own change signal already find the
    // new position.
    m_position = value;
    if (m_buddy && m_buddy->text() != text)
        m_buddy->setText(text);
    setAccessibleDescription(text);
    if (changed)
        emit valueChanged(value);
}

bool UpDown::handleKey(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Up) {
        stepBy(1);
        return true;
    }
    if (event->key() == Qt::Key_Down) {
        stepBy(-1);
        return true;
    }
    return false;
}

void UpDown::keyPressEvent(QKeyEvent *event)
{
    if (!handleKey(event))
        QWidget::keyPressEvent(event);
}

bool UpDown::eventFilter(QObject *watched, QEvent *event)
{
    // The event type first: a buddy being destroyed still sends its last events here, and
    // comparing with m_buddy would then treat what is left of it as a QLineEdit.
    if (event->type() == QEvent::KeyPress && watched == m_buddy && isEnabled() &&
        handleKey(static_cast<QKeyEvent *>(event)))
        return true;
    return QWidget::eventFilter(watched, event);
}

QSize UpDown::sizeHint() const
{
    return {19, 24};
}

void UpDown::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The lower button gets the spare pixel of an odd height: 25 is split into 12 and 13.
    const int upHeight = height() / 2;
    m_up->setGeometry(0, 0, width(), upHeight);
    m_down->setGeometry(0, upHeight, width(), height() - upHeight);
}

} // namespace pf
