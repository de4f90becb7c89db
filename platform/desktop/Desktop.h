#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QFileDialog;
class QWidget;

namespace pf {

// What the program asks of the desktop: modal messages, dialogs, opening files and addresses.
// Everything goes through the one installed instance so that tests can answer instead of a
// person (install a subclass with Desktop::install).
class Desktop
{
public:
    enum class YesNoAlways { Yes, No, Always, Dismissed };

    virtual ~Desktop() = default;

    // The one modal error dialog: caption "Error", error icon, one OK button. Both boxes show
    // their message as plain text, whatever markup it holds.
    virtual void showError(QWidget *parent, const QString &message);
    // The application's box for failures that escape a handler: caption = application title.
    virtual void showApplicationError(QWidget *parent, const QString &caption,
                                      const QString &message);
    // Runs a prepared file dialog; the chosen file, or empty on cancel. The dialog object
    // belongs to the caller so that its state carries over between uses.
    virtual QString runFileDialog(QFileDialog &dialog);
    // The folder browser; the chosen folder, or empty on cancel.
    virtual QString chooseFolder(QWidget *parent, const QString &title, const QString &startDir);
    // A modal message to read, information icon, one OK button; its text can be selected and
    // copied (it names folders and addresses to type elsewhere).
    virtual void showInformation(QWidget *parent, const QString &caption, const QString &message);
    // A short list to pick one item from; the index picked, or nothing on cancel.
    virtual std::optional<qsizetype> chooseItem(QWidget *parent, const QString &title,
                                                const QString &label, const QStringList &items);
    // A question to answer with Yes, No or Always (yes, and do not ask again). Esc, or closing
    // the box, answers none of them: Dismissed.
    virtual YesNoAlways askYesNoAlways(QWidget *parent, const QString &caption,
                                       const QString &question);
    // Opens a local file with the application the desktop associates with it.
    virtual bool openFile(const QString &path);
    // Opens an address in the default web browser. False when the desktop could not.
    virtual bool openUrl(const QString &address);

    static Desktop &instance();
    // Installs a replacement (tests); nullptr restores the real desktop. Not owned.
    static void install(Desktop *replacement);
};

// Where a file or folder dialog for a field opens: the field's value when it is an existing folder,
// else the folder of its value when that exists, else the home folder. Only an absolute value
// has a folder of its own: the current directory is the settings folder of a start from the menu,
// never where the user's files are.
QString dialogStartFolder(const QString &value);

// The application's title, the caption of the application error box. It is kept apart from Qt's
// application display name: the window system would add that to the title of every other window
// ("Error — Pullfront 2.8").
void setApplicationTitle(const QString &title);
QString applicationTitle();

// The text the application error box shows: a full stop is added unless the message already
// ends in a full stop or a character of lower code (blank, "!", ")" and the like).
QString withFinalFullStop(const QString &message);

} // namespace pf
