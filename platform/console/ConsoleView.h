#pragma once

#include <QAbstractScrollArea>
#include <QString>

#include <deque>

namespace pf {

// The text area of the console window: the last lines of output and the line still being
// written, drawn in a fixed-width font without wrapping. Only the visible rows are drawn, so a
// child that floods its console costs little more than keeping the lines.
class ConsoleView : public QAbstractScrollArea
{
public:
    ConsoleView(qsizetype maxLines, QWidget *parent);

    void appendLine(QString line);
    void setOpenLine(QString line);
    // Call after appending: updates the scroll range (following the end if it was shown) and
    // repaints.
    void commit();

    // All kept lines and the open line, separated by "\n".
    QString text() const;
    QSize charSize() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateRanges();
    void noteWidth(const QString &line);

    qsizetype m_maxLines;
    std::deque<QString> m_lines;
    QString m_open;
    qsizetype m_widestLine = 0;
};

} // namespace pf
