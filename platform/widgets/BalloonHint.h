#pragma once

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

class QAbstractButton;
class QWidget;

namespace pf {

class BalloonWindow;

// Help balloons of one window: a text in a balloon whose stem points at the middle of the
// bottom edge of a control. No title, no icon, no time-out: a balloon stays until its close
// button is clicked, the next balloon replaces it or the window closes. It follows the window
// when it moves or resizes and hides while the window is minimised.
class BalloonHint : public QObject
{
    Q_OBJECT

public:
    explicit BalloonHint(QWidget *window);
    ~BalloonHint() override;

    // Closes the balloon that is open, if any, and opens one at the anchor.
    void showAt(QWidget *anchor, const QString &text);
    void hide();

    // Open: shown and not closed since, even while hidden with a minimised window.
    bool isOpen() const { return m_open; }
    // On screen now.
    bool isShowing() const;
    QWidget *anchor() const { return m_anchor; }
    QString text() const { return m_text; }
    // Global position of the stem's tip.
    QPoint stemTip() const { return m_tip; }

    QWidget *balloonWindow() const;
    QAbstractButton *closeButton() const;

signals:
    // The open balloon went away: closed by the user, replaced, or gone with the window.
    void closed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void close();
    void watchAnchor(QWidget *anchor);
    void unwatchAnchor();
    void syncVisibility();
    void reposition();

    QPointer<QWidget> m_window;
    QPointer<QWidget> m_anchor;
    QList<QPointer<QWidget>> m_watched;
    QPointer<BalloonWindow> m_balloon;
    QString m_text;
    QPoint m_tip;
    bool m_open = false;
};

} // namespace pf
