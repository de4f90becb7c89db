#pragma once

#include "platform/console/EscapeFilter.h"
#include "platform/process/LineAssembler.h"
#include "platform/process/Process.h"

#include <QSize>
#include <QTimer>
#include <QWidget>

namespace pf {

class ConsoleView;

// The console window of a child that runs on a pseudo-terminal: a top-level window without a
// parent (it may outlive the main window) that attaches to a run, shows the child's output live
// with the console line rules, escape sequences dropped, and hands what the user types to the
// child. Closing it ends the run's process group, also when the child itself has already
// ended; so does the program's exit while it is open. It keeps the last kMaxLines lines and
// deletes itself when closed.
class ConsoleWindow : public QWidget
{
    Q_OBJECT
public:
    static constexpr qsizetype kMaxLines = 10000;

    explicit ConsoleWindow(const QString &title);
    ~ConsoleWindow() override;

    // A new console window attached to run, shown.
    static ConsoleWindow *open(ProcessRun *run, const QString &title);

    // Shows run's output and how it ended (closing the window when it ended well), sends typed
    // keys and the window's size to it, and ends its process group when the window closes.
    void attach(ProcessRun *run);

    // Output arrives in pieces of any size; the view is updated at most every kFlushIntervalMs.
    void appendOutput(const char *data, qsizetype size);
    // Shows all pending output now.
    void flush();
    // Adds a line of the program's own after the child's output (the way the child ended).
    void appendNote(const QString &text);

    // The shown text, lines separated by "\n" (pending output is flushed first).
    QString text();
    // The text area; it takes the keys that go to the child.
    QWidget *view() const;
    // Columns and rows of text that fit the view.
    QSize terminalSize() const;

signals:
    void input(const QByteArray &bytes);
    void closing();
    void terminalSizeChanged(QSize columnsRows);

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static constexpr int kFlushIntervalMs = 30;

    void runFinished(quint32 exitCode, int signal);

    ConsoleView *m_view;
    EscapeFilter m_filter;
    LineAssembler m_lines;
    QTimer m_flushTimer;
    bool m_dirty = false;
    qint64 m_group = 0; // the attached run's process group while something may live in it
};

} // namespace pf
