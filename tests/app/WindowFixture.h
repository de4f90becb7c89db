#pragma once

#include "app/PullfrontU.h"
#include "platform/desktop/Desktop.h"
#include "platform/process/Process.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <utility>

namespace pf::test {

// Answers the desktop instead of a person and records what the program asked of it.
class FakeDesktop : public Desktop
{
public:
    QStringList errors;            // ShowError messages
    QStringList applicationErrors; // application error box messages
    QStringList applicationCaptions;
    QStringList openedFiles;
    QStringList openedUrls;
    QString nextFile;   // answer of the next file dialog; empty = cancel
    QString nextFolder; // answer of the next folder dialog; empty = cancel
    QString lastFolderTitle;
    QString lastFolderStart;
    bool urlOpens = true;
    std::optional<qsizetype> nextChoice; // answer of the next choice list; nothing = cancel
    QStringList offeredChoices;          // the items of the last choice list
    int choiceLists = 0;                 // how many choice lists were opened
    std::function<void()> whileChoosing; // runs once while the next choice list is open
    QStringList informations;            // messages to read, "caption: text"

    // Answer of the next Yes/No/Always question, and the questions asked.
    Desktop::YesNoAlways nextYesNoAlways = Desktop::YesNoAlways::No;
    QStringList questions;
    Desktop::YesNoAlways askYesNoAlways(QWidget *, const QString &,
                                        const QString &question) override
    {
        questions << question;
        return nextYesNoAlways;
    }

    std::optional<qsizetype> chooseItem(QWidget *, const QString &, const QString &,
                                        const QStringList &items) override
    {
        offeredChoices = items;
        ++choiceLists;
        if (const std::function<void()> during = std::exchange(whileChoosing, {}))
            during();
        return nextChoice;
    }

    void showError(QWidget *, const QString &message) override { errors << message; }
    void showInformation(QWidget *, const QString &caption, const QString &message) override
    {
        informations << caption + ": " + message;
    }
    void showApplicationError(QWidget *, const QString &caption, const QString &message) override
    {
        applicationCaptions << caption;
        applicationErrors << message;
    }
    QString lastFileDialogFolder;        // where the last file dialog opened
    QStringList lastFileDialogSelection; // and the file it had selected
    QString runFileDialog(QFileDialog &dialog) override
    {
        lastFileDialogFolder = dialog.directory().absolutePath();
        lastFileDialogSelection = dialog.selectedFiles();
        return nextFile;
    }
    QString chooseFolder(QWidget *, const QString &title, const QString &startDir) override
    {
        lastFolderTitle = title;
        lastFolderStart = startDir;
        return nextFolder;
    }
    bool openFile(const QString &path) override
    {
        openedFiles << path;
        return true;
    }
    bool openUrl(const QString &address) override
    {
        openedUrls << address;
        return urlOpens;
    }
};

// A window started in a fresh current directory with the fake desktop installed.
class WindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The window's accessibility switch is never to reach the desktop the tests run on: a
        // session bus that is not there.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/pullfront-test-session-bus");
        m_oldCwd = QDir::currentPath();
        QDir::setCurrent(m_dir.path());
        Desktop::install(&desktop);
    }

    void TearDown() override
    {
        closeWindow();
        Desktop::install(nullptr);
        QDir::setCurrent(m_oldCwd);
    }

    TPullfrontForm &openWindow()
    {
        form = std::make_unique<TPullfrontForm>();
        form->show();
        return *form;
    }

    void closeWindow()
    {
        if (form) {
            form->close();
            form.reset();
        }
    }

    // Writes Pullfront.ini in the current directory with the given lines.
    void writeSettings(const QByteArray &content) { writeFile(dir() + "/Pullfront.ini", content); }

    // Settings text pointing at python3 and the fake script.
    static QByteArray locationSettings()
    {
        return "[Settings]\npython=" + python3().toUtf8() + "\ntilepull=" + fakeScript().toUtf8() +
               "\n";
    }

    static QString python3() { return QStandardPaths::findExecutable("python3"); }

    template <class T> T *control(const char *name) const
    {
        T *widget = form->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    void click(const char *button)
    {
        QTest::mouseClick(control<QAbstractButton>(button), Qt::LeftButton);
    }

    QString dir() const { return m_dir.path(); }

    FakeDesktop desktop;
    std::unique_ptr<TPullfrontForm> form;

private:
    QTemporaryDir m_dir;
    QString m_oldCwd;
};

// A window that runs the fake script: its controls start cleared, and a run still going at the
// end of a test is waited for, so that no child outlives its test.
class ScriptWindowTest : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        clearFakeScriptControls();
    }
    void TearDown() override
    {
        if (form)
            waitUntil([&] { return !form->processComponent()->isBusy(); }, 20000);
        clearFakeScriptControls();
        WindowTest::TearDown();
    }

private:
    static void clearFakeScriptControls()
    {
        qunsetenv("FAKE_TILEPULL_SCRIPT");
        qunsetenv("FAKE_TILEPULL_RECORD");
    }
};

} // namespace pf::test
