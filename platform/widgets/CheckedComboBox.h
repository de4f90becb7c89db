#pragma once

#include <QComboBox>
#include <QList>
#include <QStringList>

class QMenu;
class QAction;
class QStandardItemModel;

namespace pf {

// A drop-down list with a check box per entry. The closed box cannot be typed into; it shows
// the checked entries joined by single blanks in the order in which they were checked. A click
// on an entry toggles it and leaves the list open; the right-click menu of the list offers
// "&Select all" (all entries, in list order) and "&Deselect all".
class CheckedComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit CheckedComboBox(QWidget *parent = nullptr);

    // Replaces the entries; none is checked afterwards.
    void setItems(const QStringList &items);
    QStringList items() const;

    void setChecked(int index, bool checked);
    bool isChecked(int index) const;
    void toggle(int index);
    void selectAll();
    void deselectAll();

    QStringList checkedInOrder() const;
    QStringList checkedInListOrder() const;
    // What the closed box shows.
    QString text() const;

    // The list's right-click menu (for tests and for adding entries).
    QMenu *contextMenu() const { return m_menu; }
    QAction *selectAllAction() const { return m_selectAll; }
    QAction *deselectAllAction() const { return m_deselectAll; }

    void showPopup() override;

signals:
    void checkedChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onItemChanged(int row);
    void finishChange();

    QStandardItemModel *m_model;
    QMenu *m_menu;
    QAction *m_selectAll;
    QAction *m_deselectAll;
    // Rows of the checked entries in the order in which they were checked.
    QList<int> m_order;
    // The list row a left button went down on, -1 for none.
    int m_pressedRow = -1;
    bool m_bulkChange = false;
    bool m_listReady = false; // delegate and filters of the list set up
};

} // namespace pf
