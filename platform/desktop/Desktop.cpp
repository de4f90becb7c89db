#include "platform/desktop/Desktop.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>

namespace pf {

namespace {
Desktop g_realDesktop;
Desktop *g_current = &g_realDesktop;
QString g_applicationTitle;

// Every message box is built here. A message often carries text from outside (a server's
// status line, a path from the settings file, a page address): Qt would take text that looks
// like HTML as rich text and turn its links into live ones, so messages are always plain text.
// They can be selected, to be copied into a search or a report.
void showBox(QWidget *parent, QMessageBox::Icon icon, const QString &caption,
             const QString &message)
{
    QMessageBox box(icon, caption, message, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box.exec();
}

// Closes a box with no button clicked on Esc or on its close button.
class DismissFilter : public QObject
{
public:
    explicit DismissFilter(QDialog &box) : m_box(box) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != &m_box)
            return false;
        const bool escape = event->type() == QEvent::KeyPress &&
                            static_cast<QKeyEvent *>(event)->matches(QKeySequence::Cancel);
        if (!escape && event->type() != QEvent::Close)
            return false;
        event->accept();
        m_box.reject();
        return true;
    }

private:
    QDialog &m_box;
};
} // namespace

void Desktop::showError(QWidget *parent, const QString &message)
{
    showBox(parent, QMessageBox::Critical, QCoreApplication::translate("pf::Desktop", "Error"),
            message);
}

void Desktop::showApplicationError(QWidget *parent, const QString &caption, const QString &message)
{
    showBox(parent, QMessageBox::Critical, caption, message);
}

void Desktop::showInformation(QWidget *parent, const QString &caption, const QString &message)
{
    showBox(parent, QMessageBox::Information, caption, message);
}

QString Desktop::runFileDialog(QFileDialog &dialog)
{
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

QString Desktop::chooseFolder(QWidget *parent, const QString &title, const QString &startDir)
{
    return QFileDialog::getExistingDirectory(parent, title, startDir, QFileDialog::ShowDirsOnly);
}

std::optional<qsizetype> Desktop::chooseItem(QWidget *parent, const QString &title,
                                             const QString &label, const QStringList &items)
{
    // The answer is the row picked, never its text: two entries may read alike.
    QDialog dialog(parent);
    dialog.setWindowTitle(title);
    auto *caption = new QLabel(label, &dialog);
    caption->setTextFormat(Qt::PlainText);
    caption->setWordWrap(true);
    auto *list = new QListWidget(&dialog);
    list->setObjectName(QStringLiteral("lstChoices"));
    list->setAccessibleName(label);
    caption->setBuddy(list);
    // Entries are plain text, whatever they carry.
    list->addItems(items);
    if (!items.isEmpty())
        list->setCurrentRow(0);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(list, &QListWidget::itemActivated, &dialog, &QDialog::accept);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(caption);
    layout->addWidget(list);
    layout->addWidget(buttons);
    list->setFocus();
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const qsizetype row = list->currentRow();
    return row < 0 || row >= items.size() ? std::nullopt : std::optional<qsizetype>(row);
}

Desktop::YesNoAlways Desktop::askYesNoAlways(QWidget *parent, const QString &caption,
                                             const QString &question)
{
    QMessageBox box(QMessageBox::Question, caption, question, QMessageBox::Yes | QMessageBox::No,
                    parent);
    box.setTextFormat(Qt::PlainText);
    const QPushButton *always =
        box.addButton(QCoreApplication::translate("pf::Desktop", "Always"), QMessageBox::YesRole);
    box.setDefaultButton(QMessageBox::Yes);
    // The box would take No for Esc and for its close button; neither is an answer.
    DismissFilter dismiss(box);
    box.installEventFilter(&dismiss);
    box.exec();
    if (box.clickedButton() == always)
        return YesNoAlways::Always;
    if (box.clickedButton() == box.button(QMessageBox::Yes))
        return YesNoAlways::Yes;
    if (box.clickedButton() == box.button(QMessageBox::No))
        return YesNoAlways::No;
    return YesNoAlways::Dismissed;
}

bool Desktop::openFile(const QString &path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool Desktop::openUrl(const QString &address)
{
    return QDesktopServices::openUrl(QUrl(address, QUrl::TolerantMode));
}

Desktop &Desktop::instance()
{
    return *g_current;
}

void Desktop::install(Desktop *replacement)
{
    g_current = replacement ? replacement : &g_realDesktop;
}

QString dialogStartFolder(const QString &value)
{
    const QFileInfo info(value);
    if (!value.isEmpty() && info.isAbsolute()) {
        if (info.isDir())
            return info.absoluteFilePath();
        if (info.dir().exists())
            return info.absolutePath();
    }
    return QDir::homePath();
}

void setApplicationTitle(const QString &title)
{
    g_applicationTitle = title;
}

QString applicationTitle()
{
    return g_applicationTitle;
}

QString withFinalFullStop(const QString &message)
{
    if (!message.isEmpty() && message.back().unicode() <= u'.')
        return message;
    return message + QLatin1Char('.');
}

} // namespace pf
