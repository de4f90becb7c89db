#pragma once

#include <QDockWidget>
#include <QRect>
#include <QSize>

#include <optional>

class QMainWindow;

namespace pf::map {

// The panel that holds the map in the main window: docked beside the form (the window grows to
// make room for it, so it covers nothing) or floating as a window of its own. Its side, size and
// floating state are kept as one text (savedState, restoreSaved).
class MapDock : public QDockWidget
{
    Q_OBJECT
    // The settings keep the panel as they keep an edit box: by this text.
    Q_PROPERTY(QString savedState READ savedState WRITE restoreSaved USER true)

public:
    // host: the main window part that it docks in, inside the window that grows.
    explicit MapDock(QMainWindow &host);

    // Shows the panel; docked, the window grows by the panel's size first.
    void open();
    // Hides the panel; docked, the window gives back what it grew by.
    void shut();

    QString savedState() const;
    // Side, size and floating state as savedState gave them; whether it is shown stays as it
    // is (the map button decides that).
    void restoreSaved(const QString &state);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void grow();
    void giveBack();

    QMainWindow &m_host;
    QSize m_dockedSize;
    bool m_sideChosen = false; // restored or placed once: the side is kept
    bool m_grown = false;
    QSize m_growth;
};

// Where a map panel of mapSize goes beside a window whose frame is `frame` on a screen whose
// free part is `available`, and the frame that the window grows to so that the form keeps its
// room. `area` keeps a side already chosen (a restored one); otherwise the map goes to the right
// where the screen has room for it, else below.
struct DockRoom
{
    Qt::DockWidgetArea area = Qt::RightDockWidgetArea;
    QRect frame;
    QSize growth; // what the window grew by
};
DockRoom roomForMap(const QRect &frame, const QRect &available, QSize mapSize,
                    std::optional<Qt::DockWidgetArea> area = std::nullopt);

// The narrowest and lowest map that is still of use, and the size it first has.
inline constexpr QSize SmallestMap(320, 240);
inline constexpr QSize FirstMap(480, 400);

} // namespace pf::map
