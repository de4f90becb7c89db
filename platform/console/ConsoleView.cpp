#include "platform/console/ConsoleView.h"

#include <QPainter>
#include <QScrollBar>

namespace pf {

namespace {
constexpr int Margin = 4;
}

ConsoleView::ConsoleView(qsizetype maxLines, QWidget *parent)
    : QAbstractScrollArea(parent), m_maxLines(maxLines)
{
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(true);
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Base));
    viewport()->setPalette(pal);
}

void ConsoleView::noteWidth(const QString &line)
{
    m_widestLine = qMax(m_widestLine, line.size());
}

void ConsoleView::appendLine(QString line)
{
    noteWidth(line);
    m_lines.push_back(std::move(line));
    while (qsizetype(m_lines.size()) > m_maxLines)
        m_lines.pop_front();
}

void ConsoleView::setOpenLine(QString line)
{
    noteWidth(line);
    m_open = std::move(line);
}

void ConsoleView::commit()
{
    QScrollBar *bar = verticalScrollBar();
    const bool atEnd = bar->value() == bar->maximum();
    updateRanges();
    if (atEnd)
        bar->setValue(bar->maximum());
    viewport()->update();
}

QString ConsoleView::text() const
{
    QString all;
    for (const QString &line : m_lines) {
        all += line;
        all += QLatin1Char('\n');
    }
    all += m_open;
    return all;
}

QSize ConsoleView::charSize() const
{
    const QFontMetrics metrics(font());
    return QSize(qMax(1, metrics.horizontalAdvance(QLatin1Char('M'))),
                 qMax(1, metrics.lineSpacing()));
}

void ConsoleView::updateRanges()
{
    const QSize cell = charSize();
    const QSize area = viewport()->size();
    const int rows = qMax(1, (area.height() - 2 * Margin) / cell.height());
    const qsizetype total = qsizetype(m_lines.size()) + 1;
    verticalScrollBar()->setRange(0, int(qMax<qsizetype>(0, total - rows)));
    verticalScrollBar()->setPageStep(rows);
    const qsizetype width = m_widestLine * cell.width() + 2 * Margin;
    horizontalScrollBar()->setRange(0, int(qMax<qsizetype>(0, width - area.width())));
    horizontalScrollBar()->setPageStep(area.width());
    horizontalScrollBar()->setSingleStep(cell.width());
}

void ConsoleView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    commit();
}

void ConsoleView::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Text));
    const QFontMetrics metrics(font());
    const QSize cell = charSize();
    const int x0 = Margin - horizontalScrollBar()->value();
    // With a fixed-width font, only the characters in view need to be drawn.
    const qsizetype firstChar = qMax(0, -x0 / cell.width() - 1);
    const qsizetype columns = viewport()->width() / cell.width() + 3;
    const qsizetype total = qsizetype(m_lines.size()) + 1;
    int y = Margin + metrics.ascent();
    for (qsizetype i = verticalScrollBar()->value(); i < total; ++i) {
        if (y - metrics.ascent() > viewport()->height())
            break;
        const QString &line = i < qsizetype(m_lines.size()) ? m_lines[size_t(i)] : m_open;
        if (firstChar < line.size())
            painter.drawText(x0 + int(firstChar) * cell.width(), y, line.mid(firstChar, columns));
        y += cell.height();
    }
}

} // namespace pf
