// "Get Params" pressed in the real window: the browser is a Firefox session store made here
// (its lock names this very process, so it counts as running), the map page comes from a local
// server, and one press goes through a real headless Chromium.

#include "tests/app/WindowFixture.h"

#include "browser/MapCapture.h"
#include "platform/browserlink/ChromiumSource.h"
#include "platform/browserlink/FirefoxSource.h"
#include "platform/browserlink/JsonRpcSocket.h"
#include "tests/platform/net/LocalHttpServer.h"
#include "tests/support/FakeBrowserSource.h"
#include "tests/support/MozLz4.h"
#include "tests/support/RealBrowsers.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>

#include <unistd.h>

using namespace pf::test;
using pf::test::BrowserProcess;

namespace {

QByteArray mapPage(const QByteArray &north, const QByteArray &east, const QByteArray &scale)
{
    return "<html><body><form>" + pf::kNorthMarker + north + "\">" + pf::kEastMarker + east +
           "\">" + pf::kScaleMarker + scale + "\"></form></body></html>";
}

class GetParams : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_TRUE(m_home.isValid());
        // The browsers, and the hosts of their extension, are looked for under a home of our own.
        for (const char *name : kEnvironment)
            m_oldEnvironment.append(qgetenv(name));
        qputenv("HOME", QFile::encodeName(m_home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.path() + "/config"));
        const QString runtime = m_home.path() + "/run";
        ASSERT_TRUE(QDir().mkpath(runtime));
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    }

    void TearDown() override
    {
        WindowTest::TearDown();
        for (qsizetype i = 0; i < m_oldEnvironment.size(); ++i) {
            if (m_oldEnvironment[i].isNull())
                qunsetenv(kEnvironment[i]);
            else
                qputenv(kEnvironment[i], m_oldEnvironment[i]);
        }
    }

    // Firefox shows the address in its one window and tab.
    void browserShows(const QString &address) { browserShowsWindows({address}); }

    // Firefox shows one address in each window; the last window is the selected one unless
    // another is given (0: none).
    void browserShowsWindows(const QStringList &addresses, int selected = -1)
    {
        const QString root = m_home.path() + "/.mozilla/firefox";
        const QString profile = root + "/test.default";
        QDir().mkpath(profile + "/sessionstore-backups");
        writeFile(root + "/profiles.ini", "[Profile0]\nIsRelative=1\nPath=test.default\n");
        QFile::remove(profile + "/lock");
        ASSERT_EQ(::symlink(("127.0.0.1:+" + QByteArray::number(qint64(::getpid()))).constData(),
                            QFile::encodeName(profile + "/lock").constData()),
                  0);
        QJsonArray windows;
        for (const QString &address : addresses) {
            const QJsonObject entry{{"url", address}, {"title", "Kartta"}};
            const QJsonObject tab{{"entries", QJsonArray{entry}}, {"index", 1}};
            windows.append(QJsonObject{{"tabs", QJsonArray{tab}}, {"selected", 1}});
        }
        const QJsonObject session{{"windows", windows},
                                  {"selectedWindow", selected < 0 ? windows.size() : selected}};
        writeFile(profile + "/sessionstore-backups/recovery.jsonlz4",
                  pf::test::mozLz4(QJsonDocument(session).toJson(QJsonDocument::Compact)));
    }

    QString text(const char *edit) const { return control<QLineEdit>(edit)->text(); }

    // The browsers of this machine (under our home); their saved records count as current at
    // once: the clock of the waits runs a minute ahead.
    static pf::BrowserSources fastSources()
    {
        pf::BrowserSources sources = pf::systemBrowserSources(pf::BrowserEnvironment::system());
        const auto ahead = [] { return QDateTime::currentDateTimeUtc().addSecs(60); };
        for (const auto &source : sources) {
            if (auto *firefox = qobject_cast<pf::FirefoxSource *>(source.get()))
                firefox->setClock(ahead);
            if (auto *chromium = qobject_cast<pf::ChromiumSource *>(source.get()))
                chromium->setClock(ahead);
        }
        return sources;
    }

    // Presses the button and waits for the press to end.
    void press()
    {
        form->setBrowserSources(&fastSources);
        click("btnGrabURL");
        EXPECT_TRUE(waitUntil([&] { return !form->isGettingParams(); }, 20000));
    }

    // Drags the data onto the window and drops it there; whether the window took the drag.
    bool dragAndDrop(const QMimeData &data)
    {
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form.get(), &enter);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form.get(), &drop);
        return enter.isAccepted();
    }

    void setCorners()
    {
        control<QTabWidget>("pcCoordinateMode")
            ->setCurrentWidget(control<QWidget>("tbsCornersMode"));
    }

    void fillAllBoxes()
    {
        for (const char *name : kBoxes)
            control<QLineEdit>(name)->setText("old");
    }

    QStringList boxTexts() const
    {
        QStringList texts;
        for (const char *name : kBoxes)
            texts << text(name);
        return texts;
    }

    static constexpr const char *kBoxes[] = {"edtCoord_N",    "edtCoord_E",    "edtCoord_bl_N",
                                             "edtCoord_bl_E", "edtCoord_tr_N", "edtCoord_tr_E"};

    LocalHttpServer server{[](const QByteArray &head, LocalHttpServer::Connection &c) {
        const QByteArray path = head.mid(4, head.indexOf(' ', 4) - 4);
        const QByteArray page = path == "/plain"           ? QByteArray("<html></html>")
                                : path == "/nomatch"       ? mapPage("6672000", "3385000", "12345")
                                : path.endsWith("/behind") ? mapPage("6699000", "3399000", "16000")
                                                           : mapPage("6672000", "3385000", "40000");
        c.send(LocalHttpServer::response("HTTP/1.1 200 OK", page));
    }};

private:
    QTemporaryDir m_home;
    static constexpr const char *kEnvironment[] = {"HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"};
    QList<QByteArray> m_oldEnvironment;
};

} // namespace

TEST_F(GetParams, CentreModeFillsTheCentreBoxesAndSelectsTheScale)
{
    browserShows(server.url("/map"));
    openWindow();
    fillAllBoxes();
    control<QLineEdit>("edtCoord_tr_E")->setFocus(); // centre mode ignores the last box
    press();

    EXPECT_TRUE(desktop.errors.isEmpty()) << desktop.errors.join('\n').toStdString();
    EXPECT_EQ(boxTexts(), QStringList({"6672000", "3385000", "old", "old", "old", "old"}));
    EXPECT_EQ(control<QComboBox>("cmbMapScale")->currentText(), "1:40000");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(GetParams, CornersModeFillsThePairOfTheLastEnteredBox)
{
    browserShows(server.url("/map"));
    openWindow();
    form->activateWindow();
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    setCorners();
    fillAllBoxes();

    struct Case
    {
        const char *focus; // nullptr: leave as the corners page left it (bottom left)
        QStringList boxes;
    };
    const QList<Case> cases = {
        {nullptr, {"old", "old", "6672000", "3385000", "old", "old"}},
        {"edtCoord_tr_E", {"old", "old", "old", "old", "6672000", "3385000"}},
        {"edtCoord_tr_N", {"old", "old", "old", "old", "6672000", "3385000"}},
        {"edtCoord_bl_E", {"old", "old", "6672000", "3385000", "old", "old"}},
    };
    for (const Case &c : cases) {
        fillAllBoxes();
        if (c.focus)
            control<QLineEdit>(c.focus)->setFocus();
        QApplication::processEvents();
        press();
        EXPECT_EQ(boxTexts(), c.boxes) << (c.focus ? c.focus : "corners page");
    }
    EXPECT_TRUE(desktop.errors.isEmpty()) << desktop.errors.join('\n').toStdString();
}

TEST_F(GetParams, CornersModeWithoutACornerBoxWritesNoBoxButStillTheScale)
{
    browserShows(server.url("/map"));
    openWindow();
    // Switched by code, so no box has received the focus yet.
    control<QTabWidget>("pcCoordinateMode")->blockSignals(true);
    setCorners();
    control<QTabWidget>("pcCoordinateMode")->blockSignals(false);
    fillAllBoxes();
    ASSERT_EQ(form->lastCoordEdit(), nullptr);
    press();
    EXPECT_EQ(boxTexts(), QStringList(6, "old"));
    EXPECT_EQ(control<QComboBox>("cmbMapScale")->currentText(), "1:40000");
}

TEST_F(GetParams, AScaleWithoutEntryLeavesNoSelection)
{
    browserShows(server.url("/nomatch"));
    openWindow();
    press();
    EXPECT_EQ(text("edtCoord_N"), "6672000");
    EXPECT_EQ(control<QComboBox>("cmbMapScale")->currentIndex(), -1);
}

TEST_F(GetParams, FailuresAreShownAndTouchNothing)
{
    struct Case
    {
        QString address; // empty: no browser at all
        QString message;
    };
    const QList<Case> cases = {
        {QString(), "Could not establish web browser link. Open your web browser and try again."},
        {server.url("/plain"), "Could not extract parameters from " + server.url("/plain")},
        {"about:blank", "The page on screen in Firefox is not a web page (about:blank)."},
    };
    for (const Case &c : cases) {
        if (!c.address.isNull())
            browserShows(c.address);
        openWindow();
        fillAllBoxes();
        const QString scale = control<QComboBox>("cmbMapScale")->currentText();
        desktop.errors.clear();
        press();
        EXPECT_EQ(desktop.errors, QStringList{c.message});
        EXPECT_EQ(boxTexts(), QStringList(6, "old"));
        EXPECT_EQ(control<QComboBox>("cmbMapScale")->currentText(), scale);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        closeWindow();
    }
}

TEST_F(GetParams, OfSeveralWindowsTheLastUsedIsReadElseTheUserPicks)
{
    // The selected window tells which one the user looked at last.
    browserShowsWindows({server.url("/map"), server.url("/nomatch")});
    openWindow();
    press();
    EXPECT_TRUE(desktop.offeredChoices.isEmpty());
    EXPECT_EQ(control<QComboBox>("cmbMapScale")->currentIndex(), -1); // /nomatch was read

    // Nothing tells: the user picks, and the log names the page.
    browserShowsWindows({server.url("/nomatch"), server.url("/map")}, 0);
    fillAllBoxes();
    desktop.nextChoice = 1;
    press();
    EXPECT_TRUE(desktop.errors.isEmpty()) << desktop.errors.join('\n').toStdString();
    ASSERT_EQ(desktop.offeredChoices.size(), 2);
    EXPECT_TRUE(desktop.offeredChoices[0].contains(server.url("/nomatch")));
    EXPECT_TRUE(desktop.offeredChoices[1].contains(server.url("/map")));
    EXPECT_TRUE(desktop.offeredChoices[1].contains("(Firefox, saved "));
    EXPECT_EQ(text("edtCoord_N"), "6672000");
    EXPECT_EQ(control<QComboBox>("cmbMapScale")->currentText(), "1:40000");
    const QString log = control<QPlainTextEdit>("memStdout")->toPlainText();
    EXPECT_TRUE(log.contains(QString::fromUtf8("Get Params: Kartta \xe2\x80\x94 ") +
                             server.url("/map") + " (Firefox, saved "))
        << log.toStdString();

    // Two windows that read alike (the same title, addresses alike as far as an entry shows):
    // the entries still differ, and the second picked fills in the second's values and is the
    // one the log names.
    const QString stem = server.url("/") + QString(150, 'x');
    browserShowsWindows({stem + "/map", stem + "/behind"}, 0);
    fillAllBoxes();
    desktop.nextChoice = 1;
    press();
    ASSERT_EQ(desktop.offeredChoices.size(), 2);
    EXPECT_NE(desktop.offeredChoices[0], desktop.offeredChoices[1]);
    EXPECT_EQ(text("edtCoord_N"), "6699000");
    const QString lastLine =
        control<QPlainTextEdit>("memStdout")->toPlainText().split('\n', Qt::SkipEmptyParts).last();
    EXPECT_TRUE(lastLine.contains(stem + "/behind")) << lastLine.toStdString();

    // Declining the choice changes nothing and says nothing.
    fillAllBoxes();
    desktop.nextChoice = std::nullopt;
    press();
    EXPECT_TRUE(desktop.errors.isEmpty());
    EXPECT_EQ(boxTexts(), QStringList(6, "old"));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(GetParams, ABrowsersNoticeIsLoggedAsThePressGoesOnToItsSavedRecord)
{
    // Firefox's live source cannot answer this time and says why; its saved record does.
    const QString notice = "Firefox answers from the next press, once you have switched to it.";
    browserShowsWindows({server.url("/map")});
    openWindow();
    form->setBrowserSources([notice] {
        pf::BrowserSources sources = fastSources();
        pf::SourceAnswer away;
        away.browser = "Firefox";
        away.notice = notice;
        sources.push_back(std::make_unique<FakeSource>("Firefox", away, 0));
        return sources;
    });
    click("btnGrabURL");
    ASSERT_TRUE(waitUntil([&] { return !form->isGettingParams(); }, 20000));
    EXPECT_TRUE(desktop.errors.isEmpty()) << desktop.errors.join('\n').toStdString();
    EXPECT_EQ(text("edtCoord_N"), "6672000");
    const QStringList log =
        control<QPlainTextEdit>("memStdout")->toPlainText().split('\n', Qt::SkipEmptyParts);
    // Said as it came, before the page read.
    const qsizetype said = log.indexOf("Get Params: " + notice);
    ASSERT_GE(said, 0) << log.join('\n').toStdString();
    ASSERT_EQ(said, log.size() - 2) << log.join('\n').toStdString();
    EXPECT_TRUE(log.constLast().contains(server.url("/map") + " (Firefox, saved "))
        << log.constLast().toStdString();
}

TEST_F(GetParams, APressWhileTheChoiceIsOpenCancelsItAndOpensNoSecondList)
{
    browserShowsWindows({server.url("/nomatch"), server.url("/map")}, 0);
    openWindow();
    fillAllBoxes();
    desktop.nextChoice = 1;
    desktop.whileChoosing = [&] {
        // Accessibility actions reach the button behind the open list: the first ends the
        // press, the second would start another, whose list would open by now.
        auto *button = control<QAbstractButton>("btnGrabURL");
        QMetaObject::invokeMethod(button, "click");
        QMetaObject::invokeMethod(button, "click");
        QTest::qWait(500);
    };
    press();
    EXPECT_EQ(desktop.choiceLists, 1);
    // The list's late answer belongs to no press: nothing is filled in, nothing logged.
    EXPECT_EQ(boxTexts(), QStringList(6, "old"));
    EXPECT_FALSE(control<QPlainTextEdit>("memStdout")->toPlainText().contains("Get Params:"));
    EXPECT_TRUE(desktop.errors.isEmpty()) << desktop.errors.join('\n').toStdString();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // Once the list has closed, a press runs as ever.
    press();
    EXPECT_EQ(desktop.choiceLists, 2);
    EXPECT_EQ(text("edtCoord_N"), "6672000");
}

TEST_F(GetParams, ThePressKeepsTheWindowAliveAndEscCancelsIt)
{
    LocalHttpServer stalled([](const QByteArray &, LocalHttpServer::Connection &c) {
        c.send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n<html>");
        while (c.pause(50)) {
        }
    });
    browserShows(stalled.url("/map"));
    openWindow();
    fillAllBoxes();
    int ticks = 0;
    bool busyCursor = false;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        ++ticks;
        busyCursor = busyCursor || (QApplication::overrideCursor() &&
                                    QApplication::overrideCursor()->shape() == Qt::BusyCursor);
        if (ticks == 20)
            QTest::keyClick(form.get(), Qt::Key_Escape);
    });
    tick.start(20);
    QElapsedTimer clock;
    clock.start();
    press();
    tick.stop();
    EXPECT_GE(ticks, 20); // the event loop turned all along
    EXPECT_TRUE(busyCursor);
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_TRUE(desktop.errors.isEmpty()) << desktop.errors.join('\n').toStdString();
    EXPECT_EQ(boxTexts(), QStringList(6, "old"));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(GetParams, PressWithARealChromium)
{
    if (const QString missing = pf::test::missingProgram(kChromium); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    const QString address = server.url("/map");
    const QString config = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    BrowserProcess chromium;
    ASSERT_TRUE(
        chromium.start(kChromium, chromiumArguments(config + "/chromium", true, {address})));
    // The endpoint writes its port once it listens, and the page shows a moment later.
    ASSERT_TRUE(waitUntil(
        [&] {
            QFile list(config + "/chromium/DevToolsActivePort");
            return list.exists() && list.size() > 0;
        },
        30000));

    // A second map in a tab behind the first, both loaded.
    const QList<QByteArray> port = readFile(config + "/chromium/DevToolsActivePort").split('\n');
    pf::JsonRpcSocket devtools;
    std::optional<bool> connected;
    devtools.open(QUrl("ws://127.0.0.1:" + QString::fromLatin1(port.value(0)) +
                       QString::fromLatin1(port.value(1))),
                  [&](bool ok) { connected = ok; });
    ASSERT_TRUE(waitUntil([&] { return connected.has_value(); }, 10000) && *connected);
    // Each command waited for.
    const auto call = [&](const QString &method, const QJsonObject &params) {
        std::optional<std::optional<QJsonObject>> reply;
        devtools.send(method, params, [&](const std::optional<QJsonObject> &r) { reply = r; });
        waitUntil([&] { return reply.has_value(); }, 10000);
        return reply.value_or(std::nullopt);
    };
    ASSERT_TRUE(
        call("Target.createTarget", {{"url", server.url("/behind")}, {"background", true}}));
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto targets = call("Target.getTargets", {});
            int loaded = 0;
            for (const QJsonValue &t :
                 targets ? targets->value("targetInfos").toArray() : QJsonArray())
                loaded += t["type"] == "page" && t["url"].toString().startsWith(server.url("/")) &&
                          !t["title"].toString().isEmpty();
            return loaded == 2;
        },
        30000));

    openWindow();
    press();
    EXPECT_TRUE(desktop.errors.isEmpty()) << desktop.errors.join('\n').toStdString();
    EXPECT_TRUE(desktop.offeredChoices.isEmpty())
        << desktop.offeredChoices.join('\n').toStdString();
    EXPECT_EQ(text("edtCoord_N"), "6672000");
    EXPECT_EQ(text("edtCoord_E"), "3385000");
    EXPECT_EQ(control<QComboBox>("cmbMapScale")->currentText(), "1:40000");
}

TEST_F(GetParams, ASecondPressCancelsTheFirstAndAnAddressCanBePastedOrDropped)
{
    LocalHttpServer stalled([](const QByteArray &, LocalHttpServer::Connection &c) {
        c.send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n<html>");
        while (c.pause(50)) {
        }
    });
    browserShows(stalled.url("/map"));
    openWindow();
    fillAllBoxes();
    auto *button = control<QAbstractButton>("btnGrabURL");
    form->setBrowserSources(&fastSources);
    control<QTabWidget>("pgPages")->setCurrentWidget(control<QWidget>("tabTilepull"));
    click("btnGrabURL");
    ASSERT_TRUE(form->isGettingParams());
    EXPECT_EQ(button->text(), "Cancel");
    // What the press waits for shows under the form, and the form keeps its size: no scroll bar.
    auto *status = control<QLabel>("lblGetParamsStatus");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_TRUE(status->isVisible());
    EXPECT_TRUE(status->text().contains("Esc cancels.")) << status->text().toStdString();
    EXPECT_FALSE(control<QScrollArea>("scrTilepull")->verticalScrollBar()->isVisible());
    // Any route to the button (here its accessibility press, as click()) ends the first press.
    QMetaObject::invokeMethod(button, "click");
    EXPECT_FALSE(form->isGettingParams());
    EXPECT_EQ(button->text(), "Get Params");
    EXPECT_EQ(control<QLabel>("lblGetParamsStatus")->text(), "Get Params cancelled.");
    EXPECT_TRUE(desktop.errors.isEmpty());

    // Pasted on the button: its menu entry, and Ctrl+V while it has the focus.
    QApplication::clipboard()->setText("  " + server.url("/map") + "\nrest");
    auto *paste = form->findChild<QAction *>("actPasteAddress");
    ASSERT_NE(paste, nullptr);
    EXPECT_TRUE(button->actions().contains(paste));
    EXPECT_EQ(paste->shortcut(), QKeySequence(QKeySequence::Paste));
    paste->trigger();
    EXPECT_TRUE(waitUntil([&] { return !form->isGettingParams(); }, 10000));
    EXPECT_EQ(text("edtCoord_N"), "6672000");
    EXPECT_TRUE(control<QPlainTextEdit>("memStdout")->toPlainText().contains(server.url("/map")));

    // Dropped: a link, as a browser's address bar gives it.
    fillAllBoxes();
    QMimeData data;
    data.setUrls({QUrl(server.url("/map"))});
    EXPECT_TRUE(dragAndDrop(data));
    EXPECT_TRUE(waitUntil([&] { return text("edtCoord_N") == "6672000"; }, 10000));
    EXPECT_TRUE(waitUntil([&] { return !form->isGettingParams(); }, 10000));

    // Text that is no web address is named, never fetched.
    QApplication::clipboard()->setText("file:///etc/passwd");
    paste->trigger();
    EXPECT_EQ(desktop.errors, QStringList{"Not a web address: file:///etc/passwd"});
    EXPECT_FALSE(form->isGettingParams());
}

// What a browser offers when a link or the site icon of its address bar is dragged out of it:
// Firefox its own text/x-moz-url (UTF-16, address and title on two lines) beside a URI list
// and plain text; Chromium a URI list, plain text and HTML. Each is read as that address.
TEST_F(GetParams, ALinkDroppedFromABrowserIsReadInEveryFormBrowsersOffer)
{
    openWindow();
    const QString url = server.url("/map");
    const QByteArray utf8 = url.toUtf8();
    const auto utf16 = [](const QString &text) {
        return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    };
    const QList<std::pair<const char *, QList<std::pair<QString, QByteArray>>>> cases = {
        {"Firefox link",
         {{"text/x-moz-url", utf16(url + "\nKartta")},
          {"text/uri-list", utf8 + "\r\n"},
          {"text/plain", utf8}}},
        {"Chromium link",
         {{"text/uri-list", utf8},
          {"text/plain", utf8},
          {"text/html", "<a href=\"" + utf8 + "\">Kartta</a>"}}},
        {"only Firefox's own form", {{"text/x-moz-url", utf16(url + "\nKartta")}}},
        {"URI list with a comment", {{"text/uri-list", "# from a browser\r\n" + utf8 + "\r\n"}}},
    };
    for (const auto &[what, formats] : cases) {
        SCOPED_TRACE(what);
        fillAllBoxes();
        QMimeData data;
        for (const auto &[format, bytes] : formats)
            data.setData(format, bytes);
        EXPECT_TRUE(dragAndDrop(data));
        EXPECT_TRUE(waitUntil([&] { return text("edtCoord_N") == "6672000"; }, 10000));
        EXPECT_TRUE(waitUntil([&] { return !form->isGettingParams(); }, 10000));
        EXPECT_TRUE(desktop.errors.isEmpty()) << desktop.errors.join('\n').toStdString();
    }
}
