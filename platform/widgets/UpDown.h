#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

class QToolButton;

namespace pf {

// Two arrow buttons that step the whole number shown in a buddy edit box, one at a time,
// within a range; the Up and Down keys step it too while the buddy or the up-down has focus.
// Stepping starts from the number the box shows. A number outside the range that code put
// into the box stays as it is until the user steps it: it is then first brought into the range
// and then stepped, so 150 in 0..100 goes to 100 on Up and to 99 on Down. No wrap-around and
// no thousands separator.
class UpDown : public QWidget
{
    Q_OBJECT

public:
    explicit UpDown(QWidget *parent = nullptr);

    void setBuddy(QLineEdit *buddy);
    QLineEdit *buddy() const { return m_buddy; }

    void setRange(int minimum, int maximum);
    int minimum() const { return m_minimum; }
    int maximum() const { return m_maximum; }

    // The position: the number the buddy shows, or the last position when it shows none.
    int value() const;
    // Sets the position, brought into range, and shows it in the buddy.
    void setValue(int value);
    // Steps by `steps` from the shown number, as a click on an arrow does.
    void stepBy(int steps);

    QToolButton *upButton() const { return m_up; }
    QToolButton *downButton() const { return m_down; }

    QSize sizeHint() const override;

signals:
    void valueChanged(int value);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool handleKey(QKeyEvent *event);
    void applyPosition(int value);

    QToolButton *m_up;
    QToolButton *m_down;
    QPointer<QLineEdit> m_buddy;
    int m_minimum = 0;
    int m_maximum = 100;
    int m_position = 0;
};

} // namespace pf
