#include "platform/console/ConsoleWindow.h"

#include "platform/console/ConsoleView.h"
#include "platform/process/ProcessGroup.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QVBoxLayout>

#include <cstring>
#include <memory>
#include <utility>

namespace pf {

namespace {

// Longer lines are cut: a child that never prints a line feed must not grow the view without end.
constexpr qsizetype kMaxLineLength = 4096;

// The bytes a terminal sends for a key, or nothing for keys left to the view (scrolling).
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
QString displayed(QByteArrayView line)
{
    QString text = QString::fromUtf8(line);
    for (QChar &c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7f || u == 0x2028 || u == 0x2029)
            c = QLatin1Char(' ');
    }
    return text;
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

ConsoleWindow::ConsoleWindow(const QString &title)
    : QWidget(nullptr), m_view(new ConsoleView(kMaxLines, this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(title);
    m_view->setFont(fixedFont());
    m_view->setAccessibleName(tr("Console output"));
    m_view->installEventFilter(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    setFocusProxy(m_view);

    m_lines.setMaxLines(kMaxLines);
    m_lines.setMaxLineLength(kMaxLineLength);
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(kFlushIntervalMs);
    connect(&m_flushTimer, &QTimer::timeout, this, &ConsoleWindow::flush);

    const QSize cell = m_view->charSize();
    resize(cell.width() * 80 + 40, cell.height() * 25 + 20);
}

ConsoleWindow::~ConsoleWindow() = default;

ConsoleWindow *ConsoleWindow::open(ProcessRun *run, const QString &title)
{
    auto *console = new ConsoleWindow(title);
    console->attach(run);
    // Showing sends the first resize, which gives the terminal the window's size.
    console->show();
    return console;
}

void ConsoleWindow::attach(ProcessRun *run)
{
    connect(run, &ProcessRun::output, this,
            [this](const QByteArray &bytes) { appendOutput(bytes.constData(), bytes.size()); });
    connect(run, &ProcessRun::finished, this, &ConsoleWindow::runFinished);
    connect(this, &ConsoleWindow::input, run, &ProcessRun::writeInput);
    connect(this, &ConsoleWindow::terminalSizeChanged, run, &ProcessRun::setTerminalSize);
    // The console ends the run's group when it closes, also after the child itself has ended:
    // a grandchild may live on in it. The group is ended at the program's exit too.
    m_group = run->processId();
    ProcessGroup::keep(m_group);
}

void ConsoleWindow::runFinished(quint32 exitCode, int signal)
{
    // All output is in: an escape string still open was none, and its text is shown.
    m_filter.finish(m_lines);
    m_dirty = true;
    if (!ProcessGroup::hasLiveMembers(m_group)) {
        // Nothing of the run is left to end, and the group's number is free for reuse.
        ProcessGroup::release(m_group);
        m_group = 0;
    }
    if (exitCode == 0) {
        flush();
        close();
    } else if (signal != 0) {
        appendNote(tr("[Process ended by signal %1 (%2)]")
                       .arg(signal)
                       .arg(QString::fromLocal8Bit(::strsignal(signal))));
    } else {
        appendNote(tr("[Process ended with exit code %1]").arg(exitCode));
    }
}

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
    const qsizetype count = m_lines.completedCount();
    for (qsizetype i = qMax<qsizetype>(0, count - kMaxLines); i < count; ++i)
        m_view->appendLine(displayed(m_lines.completedLine(i)));
    m_view->setOpenLine(displayed(m_lines.openLine()));
    m_lines.discardCompleted();
    m_view->commit();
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
    return m_view->text();
}

QWidget *ConsoleWindow::view() const
{
    return m_view;
}

QSize ConsoleWindow::terminalSize() const
{
    const QSize cell = m_view->charSize();
    const QSize area = m_view->viewport()->size();
    return QSize(qMax(area.width() / cell.width(), 1), qMax(area.height() / cell.height(), 1));
}

void ConsoleWindow::closeEvent(QCloseEvent *event)
{
    emit closing();
    ProcessGroup::end(std::exchange(m_group, 0));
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
