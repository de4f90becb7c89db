#include "platform/process/ConsoleWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

namespace pf {

namespace {

// Longer lines are cut: a child that never prints a line feed must not grow the view without end.
constexpr qsizetype MaxLineLength = 16384;

// The bytes a terminal sends for a key, or nothing for keys left to the view (scrolling,
// copying with Ctrl+Shift+C).
QByteArray keyBytes(const QKeyEvent *event)
{
    const auto mods = event->modifiers();
    const int key = event->key();
    const bool ctrl = mods & Qt::ControlModifier;
    const bool shift = mods & Qt::ShiftModifier;
    if (ctrl && shift && key == Qt::Key_V) {
        const QString pasted = QApplication::clipboard()->text();
        return pasted.toUtf8().replace('\n', '\r');
    }
    if (ctrl && !shift && key >= Qt::Key_A && key <= Qt::Key_Z)
        return QByteArray(1, char(key - Qt::Key_A + 1)); // Ctrl+C gives \x03: the tty interrupts
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return QByteArrayLiteral("\r");
    case Qt::Key_Backspace:
        return QByteArrayLiteral("\x7f");
    case Qt::Key_Tab:
        return QByteArrayLiteral("\t");
    case Qt::Key_Escape:
        return QByteArrayLiteral("\x1b");
    case Qt::Key_Up:
        return QByteArrayLiteral("\x1b[A");
    case Qt::Key_Down:
        return QByteArrayLiteral("\x1b[B");
    case Qt::Key_Right:
        return QByteArrayLiteral("\x1b[C");
    case Qt::Key_Left:
        return QByteArrayLiteral("\x1b[D");
    default:
        break;
    }
    if (ctrl)
        return {};
    const QString text = event->text();
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return {};
    }
    return text.toUtf8();
}

// Control bytes that the line rules leave in a line have no glyph; they show as blanks.
void blankControls(QString &text)
{
    for (QChar &c : text) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != u'\n') || u == 0x7f || u == 0x2028 || u == 0x2029)
            c = QLatin1Char(' ');
    }
}

bool isMonospaced(const QFont &font)
{
    const QFontMetrics m(font);
    return m.horizontalAdvance(QLatin1Char('i')) == m.horizontalAdvance(QLatin1Char('M'));
}

// Some platform themes (the offscreen one among them) may answer the fixed-font query with a
// proportional font; then ask the font matcher for a monospace family.
QFont fixedFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (isMonospaced(font))
        return font;
    font.setFamily(QStringLiteral("monospace"));
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    return font;
}

} // namespace

ConsoleWindow::ConsoleWindow(const QString &title) : QWidget(nullptr), m_view(new QPlainTextEdit(this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(title);
    m_view->setReadOnly(true);
    m_view->setUndoRedoEnabled(false);
    m_view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_view->setFont(fixedFont());
    m_view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_view->setWordWrapMode(QTextOption::WrapAnywhere);
    // One block more than the kept lines: the last block is the line still being written.
    m_view->setMaximumBlockCount(int(MaxLines + 1));
    m_view->setAccessibleName(tr("Console output"));
    m_view->installEventFilter(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    setFocusProxy(m_view);

    m_lines.setMaxLines(MaxLines);
    m_lines.setMaxLineLength(MaxLineLength);
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(FlushIntervalMs);
    connect(&m_flushTimer, &QTimer::timeout, this, &ConsoleWindow::flush);

    const QFontMetrics metrics(m_view->font());
    resize(metrics.horizontalAdvance(QLatin1Char('M')) * 80 + 40, metrics.lineSpacing() * 25 + 20);
}

ConsoleWindow::~ConsoleWindow() = default;

void ConsoleWindow::appendOutput(const char *data, qsizetype size)
{
    if (size <= 0)
        return;
    m_filter.feed(data, size, m_lines);
    m_dirty = true;
    if (!m_flushTimer.isActive())
        m_flushTimer.start();
}

void ConsoleWindow::flush()
{
    m_flushTimer.stop();
    if (!m_dirty)
        return;
    m_dirty = false;

    // Completed lines plus the open line replace the view's last block, which showed the open
    // line as it was at the previous flush.
    const qsizetype count = m_lines.completedCount();
    const qsizetype first = qMax<qsizetype>(0, count - MaxLines);
    QByteArray bytes;
    for (qsizetype i = first; i < count; ++i) {
        bytes += m_lines.completedLine(i);
        bytes += '\n';
    }
    bytes += m_lines.openLine();
    m_lines.discardCompleted();
    QString text = QString::fromUtf8(bytes);
    blankControls(text);

    QScrollBar *bar = m_view->verticalScrollBar();
    const bool atBottom = bar->value() == bar->maximum();
    if (count > MaxLines) {
        m_view->setPlainText(text);
    } else {
        QTextCursor cursor(m_view->document());
        cursor.movePosition(QTextCursor::End);
        cursor.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
        cursor.insertText(text);
    }
    if (atBottom)
        bar->setValue(bar->maximum());
}

void ConsoleWindow::appendNote(const QString &text)
{
    if (m_lines.hasOpenLine())
        m_lines.feed("\n", 1);
    m_lines.feed(text.toUtf8());
    m_dirty = true;
    flush();
}

QString ConsoleWindow::text()
{
    flush();
    return m_view->toPlainText();
}

QSize ConsoleWindow::terminalSize() const
{
    const QFontMetrics metrics(m_view->font());
    const QSize area = m_view->viewport()->size();
    const int columns = area.width() / qMax(1, metrics.horizontalAdvance(QLatin1Char('M')));
    const int rows = area.height() / qMax(1, metrics.lineSpacing());
    return QSize(qMax(columns, 1), qMax(rows, 1));
}

void ConsoleWindow::closeEvent(QCloseEvent *event)
{
    emit closing();
    QWidget::closeEvent(event);
}

void ConsoleWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    emit terminalSizeChanged(terminalSize());
}

bool ConsoleWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view && event->type() == QEvent::KeyPress) {
        const QByteArray bytes = keyBytes(static_cast<QKeyEvent *>(event));
        if (!bytes.isEmpty()) {
            emit input(bytes);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace pf
