#include "platform/widgets/CheckedComboBox.h"

#include <QAbstractItemView>
#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QStylePainter>
#include <QStyledItemDelegate>

namespace pf {

CheckedComboBox::CheckedComboBox(QWidget *parent)
    : QComboBox(parent), m_model(new QStandardItemModel(this)), m_menu(new QMenu(this)),
      m_selectAll(m_menu->addAction(tr("&Select all"))),
      m_deselectAll(m_menu->addAction(tr("&Deselect all")))
{
    setEditable(false);
    setModel(m_model);

    connect(m_selectAll, &QAction::triggered, this, &CheckedComboBox::selectAll);
    connect(m_deselectAll, &QAction::triggered, this, &CheckedComboBox::deselectAll);

    // Check boxes may also be toggled by the view itself (space key); the model is the truth.
    connect(m_model, &QStandardItemModel::itemChanged, this,
            [this](QStandardItem *item) { onItemChanged(item->row()); });
    finishChange();
}

void CheckedComboBox::showPopup()
{
    // The list and its frame are made when first asked for; making them for every box at
    // start-up costs more than the rest of the box. A list can only be used once it is open.
    if (!m_listReady) {
        m_listReady = true;
        // The menu-like delegate of some styles draws the current entry instead of check boxes.
        setItemDelegate(new QStyledItemDelegate(this));
        view()->viewport()->installEventFilter(this);
        view()->installEventFilter(this);
        view()->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(view(), &QWidget::customContextMenuRequested, this,
                [this](const QPoint &pos) { m_menu->popup(view()->viewport()->mapToGlobal(pos)); });
    }
    QComboBox::showPopup();
}

void CheckedComboBox::setItems(const QStringList &items)
{
    m_bulkChange = true;
    m_model->clear();
    for (const QString &text : items) {
        auto *item = new QStandardItem(text);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setData(Qt::Unchecked, Qt::CheckStateRole);
        m_model->appendRow(item);
    }
    m_order.clear();
    m_bulkChange = false;
    finishChange();
}

QStringList CheckedComboBox::items() const
{
    QStringList result;
    for (int row = 0; row < m_model->rowCount(); ++row)
        result.append(m_model->item(row)->text());
    return result;
}

void CheckedComboBox::setChecked(int index, bool checked)
{
    if (QStandardItem *item = m_model->item(index))
        item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

bool CheckedComboBox::isChecked(int index) const
{
    const QStandardItem *item = m_model->item(index);
    return item && item->checkState() == Qt::Checked;
}

void CheckedComboBox::toggle(int index)
{
    setChecked(index, !isChecked(index));
}

void CheckedComboBox::selectAll()
{
    m_bulkChange = true;
    m_order.clear();
    for (int row = 0; row < m_model->rowCount(); ++row) {
        m_model->item(row)->setCheckState(Qt::Checked);
        m_order.append(row);
    }
    m_bulkChange = false;
    finishChange();
}

void CheckedComboBox::deselectAll()
{
    m_bulkChange = true;
    for (int row = 0; row < m_model->rowCount(); ++row)
        m_model->item(row)->setCheckState(Qt::Unchecked);
    m_order.clear();
    m_bulkChange = false;
    finishChange();
}

QStringList CheckedComboBox::checkedInOrder() const
{
    QStringList result;
    for (int row : m_order)
        result.append(m_model->item(row)->text());
    return result;
}

QStringList CheckedComboBox::checkedInListOrder() const
{
    QStringList result;
    for (int row = 0; row < m_model->rowCount(); ++row)
        if (isChecked(row))
            result.append(m_model->item(row)->text());
    return result;
}

QString CheckedComboBox::text() const
{
    return checkedInOrder().join(QLatin1Char(' '));
}

void CheckedComboBox::onItemChanged(int row)
{
    if (m_bulkChange)
        return;
    const bool checked = isChecked(row);
    const bool listed = m_order.contains(row);
    if (checked == listed)
        return; // another role changed
    if (checked)
        m_order.append(row);
    else
        m_order.removeAll(row);
    finishChange();
}

void CheckedComboBox::finishChange()
{
    // The closed box's text is painted by hand; screen readers get it here.
    setAccessibleDescription(text());
    setToolTip(text());
    update();
    emit checkedChanged();
}

bool CheckedComboBox::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_listReady) {
        // Asking for the list here would make it.
    } else if (watched == view()->viewport()) {
        if (event->type() == QEvent::MouseButtonPress) {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::LeftButton)
                m_pressedRow = view()->indexAt(mouse->position().toPoint()).row();
        } else if (event->type() == QEvent::MouseButtonRelease) {
            // A click toggles the entry; swallowing the release keeps the list open. The
            // release of the click that opened the list (pressed on the closed box) is no
            // click on an entry.
            const auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::LeftButton) {
                const int row = view()->indexAt(mouse->position().toPoint()).row();
                if (row >= 0 && row == m_pressedRow)
                    toggle(row);
                m_pressedRow = -1;
            }
            return true;
        }
        if (event->type() == QEvent::MouseButtonDblClick)
            return true;
    } else if (watched == view() && event->type() == QEvent::KeyPress) {
        // Space toggles the current entry; Enter and Escape close the list as usual.
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Space || key->key() == Qt::Key_Select) {
            const QModelIndex index = view()->currentIndex();
            if (index.isValid())
                toggle(index.row());
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            hidePopup();
            return true;
        }
    }
    return QComboBox::eventFilter(watched, event);
}

void CheckedComboBox::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    option.currentText = text();
    option.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

} // namespace pf
