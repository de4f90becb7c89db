/*
 * Carries the area's texts both ways between the form's controls and the map window. A change in a
 * control runs formChanged, which reads all the controls into one AreaTexts, hands it to the
 * window and marks the boxes that parseArea lists as invalid. An edit on the map arrives in write,
 * which fills the controls with m_writing set, so that their own signals are dropped, and then
 * runs formChanged once for the finished set.
 */
#include "map/MapFormLink.h"

#include "map/MapWindow.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>

namespace pf::map {

namespace {

const char *const MarkProperty = "pfNotANumber";

} // namespace

MapFormLink::MapFormLink(const AreaControls &controls, MapWindow &window, QObject *parent)
    : QObject(parent), m_controls(controls), m_window(&window)
{
    for (QLineEdit *box : m_controls.boxes)
        connect(box, &QLineEdit::textChanged, this, &MapFormLink::formChanged);
    connect(m_controls.direction, &QComboBox::currentIndexChanged, this, &MapFormLink::formChanged);
    connect(m_controls.modePages, &QTabWidget::currentChanged, this, &MapFormLink::formChanged);
    connect(&window, &MapWindow::shownChanged, this, &MapFormLink::formChanged);
    connect(&window, &MapWindow::areaEdited, this, &MapFormLink::write);
    // Texts that were in the boxes before these connections sent no signal here, so they are taken
    // over now.
    formChanged();
}

MapFormLink::~MapFormLink() = default;

AreaTexts MapFormLink::read() const
{
    AreaTexts texts;
    texts.mode = m_controls.modePages->currentWidget() == m_controls.cornersPage ? AreaMode::Corners
                                                                                 : AreaMode::Centre;
    for (int f = 0; f < FieldCount; ++f)
        texts.fields[size_t(f)] = m_controls.boxes[size_t(f)]->text();
    texts.direction = m_controls.direction->currentText();
    return texts;
}

void MapFormLink::write(const AreaTexts &texts)
{
    // setText and setCurrentIndex emit at once. Without this flag the map would be handed
    // half-written areas, such as a new north with the old east.
    m_writing = true;
    for (int f = 0; f < FieldCount; ++f) {
        QLineEdit *box = m_controls.boxes[size_t(f)];
        // Setting even an equal text would move the cursor to the end and clear the box's undo
        // history.
        if (box->text() != texts.fields[size_t(f)])
            box->setText(texts.fields[size_t(f)]);
    }
    if (m_controls.direction->currentText() != texts.direction) {
        // The match ignores case; a direction that is not in the list leaves the selection as it
        // was.
        const int index = m_controls.direction->findText(texts.direction, Qt::MatchFixedString);
        if (index >= 0)
            m_controls.direction->setCurrentIndex(index);
    }
    m_writing = false;
    formChanged();
}

void MapFormLink::formChanged()
{
    // m_window is a QPointer, so it turns null when the window is destroyed before this object.
    if (m_writing || !m_window)
        return;
    // A hidden map follows nothing and marks nothing; it reads the form when shown again.
    if (!m_window->isVisible()) {
        mark({});
        return;
    }
    const AreaTexts texts = read();
    m_window->setArea(texts);
    mark(parseArea(texts).invalid);
}

bool MapFormLink::isMarked(const QLineEdit &box)
{
    return box.property(MarkProperty).toBool();
}

void MapFormLink::mark(const QList<Field> &invalid)
{
    for (int f = 0; f < FieldCount; ++f) {
        QLineEdit *box = m_controls.boxes[size_t(f)];
        if (!box)
            continue;
        const bool marked = invalid.contains(Field(f));
        if (isMarked(*box) == marked)
            continue;
        box->setProperty(MarkProperty, marked);
        if (marked) {
            QPalette palette = box->palette();
            palette.setColor(QPalette::Base, QColor(255, 214, 214));
            palette.setColor(QPalette::Text, Qt::black);
            box->setPalette(palette);
            box->setAccessibleDescription(tr("Not a number: the map cannot show this value."));
        } else {
            // Back to the palette the box inherits.
            box->setPalette(QPalette());
            box->setAccessibleDescription(QString());
        }
    }
}

} // namespace pf::map
