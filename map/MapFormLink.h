#pragma once

#include "map/MapArea.h"

#include <QObject>
#include <QPointer>

#include <array>

class QComboBox;
class QLineEdit;
class QTabWidget;
class QWidget;

namespace pf::map {

class MapWindow;

// The form's area controls.
struct AreaControls
{
    QTabWidget *modePages = nullptr;
    QWidget *cornersPage = nullptr;
    std::array<QLineEdit *, FieldCount> boxes{}; // in the order of Field
    QComboBox *direction = nullptr;
};

// Keeps the map window and the form's area boxes in step both ways while the window is shown:
// every change of a box, the direction or the mode redraws the map, and every edit on the map
// is written into the boxes. Boxes whose text the map cannot read as a number are marked.
class MapFormLink : public QObject
{
    Q_OBJECT

public:
    MapFormLink(const AreaControls &controls, MapWindow &window, QObject *parent = nullptr);
    ~MapFormLink() override;

    AreaTexts read() const;
    // Writes the boxes and the direction that differ from texts.
    void write(const AreaTexts &texts);
    // Whether a box carries the mark of text that is not a number.
    static bool isMarked(const QLineEdit &box);

private:
    void formChanged();
    void mark(const QList<Field> &invalid);

    AreaControls m_controls;
    QPointer<MapWindow> m_window;
    bool m_writing = false;
};

} // namespace pf::map
