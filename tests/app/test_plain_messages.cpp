// Messages that carry text from outside the program (a server's status line, a path, an address
// from the settings file) are shown in real message boxes as plain text: markup in that text
// shows as the characters it is, and never becomes a heading or a live link.
#include "tests/app/WindowFixture.h"

#include "app/MenuStart.h"

#include "tests/platform/net/LocalHttpServer.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include <unistd.h>

using namespace pf::test;

namespace {

// No double slash: the markup also names folders, where it would be one.
const QString kMarkup = QStringLiteral("<h1>Head</h1><a href=\"https:outsider.invalid\">link</a>");

// The real message boxes; only opening files and addresses is answered here, so that no
// desktop program starts.
class RealBoxesDesktop : public pf::Desktop
{
public:
    bool openFile(const QString &) override { return true; }
    bool openUrl(const QString &) override { return false; }
};

// What a message box showed, read the way a person and a screen reader get it.
struct SeenBox
{
    int count = 0;
    QString title;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    Qt::TextFormat labelFormat = Qt::AutoText;
    // The label's text as a screen reader reads it: rich text would come without its tags.
    QString accessibleText;
    bool linksFollowed = true;
};

class PlainMessages : public ScriptWindowTest
{
protected:
    void SetUp() override
    {
        ScriptWindowTest::SetUp();
        pf::Desktop::install(&m_realBoxes);
        ASSERT_TRUE(m_home.isValid());
        m_oldHome = qgetenv("HOME");
        m_oldXdg = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", QFile::encodeName(m_home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.path() + "/config"));
        // Every box is answered as soon as it shows, after its state is read.
        m_boxTimer.setInterval(10);
        QObject::connect(&m_boxTimer, &QTimer::timeout, &m_boxTimer, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            ++m_seen.count;
            m_seen.title = box->windowTitle();
            m_seen.text = box->text();
            m_seen.format = box->textFormat();
            if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
                m_seen.labelFormat = label->textFormat();
                m_seen.linksFollowed = label->textInteractionFlags() &
                                       (Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
                if (QAccessibleInterface *face = QAccessible::queryAccessibleInterface(label))
                    m_seen.accessibleText = face->text(QAccessible::Name);
            }
            box->buttons().constFirst()->click();
        });
        m_boxTimer.start();
    }

    void TearDown() override
    {
        m_boxTimer.stop();
        ScriptWindowTest::TearDown();
        qputenv("HOME", m_oldHome);
        if (m_oldXdg.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", m_oldXdg);
    }

    // A current directory whose path carries the markup (its slashes make nested folders).
    QString enterMarkedFolder()
    {
        const QString folder = dir() + QLatin1Char('/') + kMarkup;
        EXPECT_TRUE(QDir().mkpath(folder));
        QDir::setCurrent(folder);
        return folder;
    }

    // The box showed the outside text as the characters it is.
    void expectPlain(const char *what)
    {
        SCOPED_TRACE(what);
        EXPECT_EQ(m_seen.count, 1);
        EXPECT_TRUE(m_seen.text.contains(kMarkup)) << m_seen.text.toStdString();
        EXPECT_EQ(m_seen.format, Qt::PlainText);
        EXPECT_EQ(m_seen.labelFormat, Qt::PlainText);
        EXPECT_TRUE(m_seen.accessibleText.contains(kMarkup)) << m_seen.accessibleText.toStdString();
        EXPECT_FALSE(m_seen.linksFollowed);
        m_seen = SeenBox{};
    }

    SeenBox m_seen;

private:
    RealBoxesDesktop m_realBoxes;
    QTimer m_boxTimer;
    QTemporaryDir m_home;
    QByteArray m_oldHome;
    QByteArray m_oldXdg;
};

TEST_F(PlainMessages, ServerStatusLineInTheGetParamsError)
{
    LocalHttpServer server([](const QByteArray &, LocalHttpServer::Connection &c) {
        c.send(LocalHttpServer::response("HTTP/1.1 500 " + kMarkup.toUtf8(), "<html></html>"));
    });
    // Handed over as a pasted address: a browser's saved tabs would first wait for a save
    // made after the press.
    TPullfrontForm &form = openWindow();
    QApplication::clipboard()->setText(server.url("/map"));
    auto *paste = form.findChild<QAction *>("actPasteAddress");
    ASSERT_NE(paste, nullptr);
    paste->trigger();
    ASSERT_TRUE(waitUntil([&] { return m_seen.count > 0; }));
    expectPlain("status line");
}

TEST_F(PlainMessages, AddressFromTheSettingsInTheSiteLinkError)
{
    writeSettings("[Settings]\nsiteurl=data:text/html," + kMarkup.toUtf8() + "\n");
    openWindow();
    QTest::mouseClick(control<QWidget>("JvLinkLabel"), Qt::LeftButton);
    expectPlain("data: address");
}

TEST_F(PlainMessages, PathsInTheSaveErrorAndInTheApplicationErrorBox)
{
    const QString folder = enterMarkedFolder();
    writeFile(folder + "/Pullfront.ini", locationSettings());

    // Help's output cannot be written: the application error box names the file.
    ASSERT_TRUE(QDir(folder).mkdir("Help.txt"));
    openWindow();
    click("btnHelp");
    ASSERT_TRUE(waitUntil([&] { return m_seen.count > 0; }, 20000));
    expectPlain("application error box");

    // The settings cannot be saved at close: the error dialog names the file.
    QFile::remove(folder + "/Pullfront.ini");
    ASSERT_TRUE(QDir(folder).mkdir("Pullfront.ini"));
    closeWindow();
    expectPlain("save at close");
}

// The box of a start from the menu that refuses its folder: each reason names what it refuses,
// and the names (paths, the system's message) show as they are.
TEST_F(PlainMessages, MenuRefusalNamesTheFolderAsPlainText)
{
    using Result = pf::OwnFolder::Result;
    const QString folder = "/home/u/" + kMarkup + "/pullfront";
    const QString link = "/home/u/" + kMarkup;
    const auto refused = [&](Result result, const QString &reason = QString()) {
        pf::MenuFolder menu;
        menu.path = QFile::encodeName(folder);
        menu.entered.result = result;
        menu.entered.link = QFile::encodeName(link);
        menu.entered.reason = reason;
        return menu;
    };
    struct Case
    {
        pf::MenuFolder menu;
        QStringList named;
    };
    const Case cases[] = {
        {pf::MenuFolder{}, {"HOME", "XDG_CONFIG_HOME"}},
        {refused(Result::ForeignLink), {folder, link, "another user"}},
        {refused(Result::LinkLoop), {folder, "too many symbolic links"}},
        {refused(Result::CannotMake, "Not a directory"), {folder, "Not a directory"}},
        {refused(Result::CannotEnter), {folder}},
        {refused(Result::NotOwn), {folder, "another user"}},
        {refused(Result::Writable), {folder, "other users can write"}},
    };
    for (const Case &c : cases) {
        EXPECT_FALSE(c.menu.isEntered());
        const QString text = pf::menuRefusalText(c.menu);
        for (const QString &name : c.named)
            EXPECT_TRUE(text.contains(name))
                << text.toStdString() << " lacks " << name.toStdString();
    }

    pf::showMenuRefusal(refused(Result::NotOwn));
    EXPECT_EQ(m_seen.title, "Pullfront");
    expectPlain("menu start");
}

} // namespace
