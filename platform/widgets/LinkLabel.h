#pragma once

#include <QColor>
#include <QLabel>
#include <QString>

namespace pf {

// A label whose caption is "<link>", an address and "</link>": it shows the address alone, as
// a hyperlink (link colour, underlined, hand pointer, another colour while the pointer is over
// it), and emits clicked() for a click anywhere on it, or for Enter while it has the keyboard
// focus. The address is plain text, never markup. A caption without the two tags around it is
// shown as plain, non-link text. Screen readers meet it as a link named by its address.
class LinkLabel : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(QString caption READ caption WRITE setCaption)

public:
    explicit LinkLabel(QWidget *parent = nullptr);

    void setCaption(const QString &caption);
    QString caption() const { return m_caption; }

    // What the label shows: the address between the tags, or the whole caption without them.
    QString displayedText() const { return text(); }
    bool isLink() const { return m_isLink; }
    // True while the pointer is over the link text.
    bool isHot() const { return m_hot; }

    QColor hotColor() const { return QColor(Qt::red); }

    // What a click does; also the press action of screen readers.
    void activate() { emit clicked(); }

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QRect textRect() const;
    void setHot(bool hot);
    void updateLook();

    QString m_caption;
    bool m_isLink = false;
    bool m_hot = false;
    bool m_pressed = false;
};

} // namespace pf
