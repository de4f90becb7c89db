// "Get Params" pressed in the real window: the browser is a Firefox session store made here
// (its lock names this very process, so it counts as running), the map page comes from a local
// server, and one press goes through a real headless Chromium.

#include "tests/app/WindowFixture.h"

#include "browser/MapCapture.h"
#include "tests/platform/net/LocalHttpServer.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QTabWidget>

#include <unistd.h>

using namespace pf::test;

namespace {

// A mozLz4 file whose LZ4 block holds the text as one run of literals.
QByteArray mozLz4Literals(const QByteArray &text)
{
    QByteArray file("mozLz40\0", 8);
    const quint32 size = quint32(text.size());
    for (int i = 0; i < 4; ++i)
        file.append(char((size >> (8 * i)) & 0xff));
    qsizetype rest = text.size();
    file.append(char((rest >= 15 ? 15 : rest) << 4));
    if (rest >= 15) {
        for (rest -= 15; rest >= 255; rest -= 255)
            file.append(char(255));
        file.append(char(rest));
    }
    return file + text;
}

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
        // The browsers are looked for under a home of our own.
        m_oldHome = qgetenv("HOME");
        m_oldXdg = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", QFile::encodeName(m_home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.path() + "/config"));
    }

    void TearDown() override
    {
        WindowTest::TearDown();
        qputenv("HOME", m_oldHome);
        if (m_oldXdg.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", m_oldXdg);
    }

    // Firefox shows the address in its one window and tab.
    void browserShows(const QString &address)
    {
        const QString root = m_home.path() + "/.mozilla/firefox";
        const QString profile = root + "/test.default";
        QDir().mkpath(profile + "/sessionstore-backups");
        writeFile(root + "/profiles.ini", "[Profile0]\nIsRelative=1\nPath=test.default\n");
        QFile::remove(profile + "/lock");
        ASSERT_EQ(::symlink(("127.0.0.1:+" + QByteArray::number(qint64(::getpid()))).constData(),
                            QFile::encodeName(profile + "/lock").constData()),
                  0);
        const QJsonObject entry{{"url", address}, {"title", "Kartta"}};
        const QJsonObject tab{{"entries", QJsonArray{entry}}, {"index", 1}};
        const QJsonObject window{{"tabs", QJsonArray{tab}}, {"selected", 1}};
        const QJsonObject session{{"windows", QJsonArray{window}}, {"selectedWindow", 1}};
        writeFile(profile + "/sessionstore-backups/recovery.jsonlz4",
                  mozLz4Literals(QJsonDocument(session).toJson(QJsonDocument::Compact)));
    }

    QString text(const char *edit) const { return control<QLineEdit>(edit)->text(); }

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

    LocalHttpServer server{[this](const QByteArray &head, LocalHttpServer::Connection &c) {
        const QByteArray page = head.startsWith("GET /plain ") ? QByteArray("<html></html>")
                                : head.startsWith("GET /nomatch ")
                                    ? mapPage("6672000", "3385000", "12345")
                                    : mapPage("6672000", "3385000", "40000");
        c.send(LocalHttpServer::response("HTTP/1.1 200 OK", page));
    }};

private:
    QTemporaryDir m_home;
    QByteArray m_oldHome;
    QByteArray m_oldXdg;
};

} // namespace

TEST_F(GetParams, CentreModeFillsTheCentreBoxesAndSelectsTheScale)
{
    browserShows(server.url("/map"));
    openWindow();
    fillAllBoxes();
    control<QLineEdit>("edtCoord_tr_E")->setFocus(); // centre mode ignores the last box
    click("btnGrabURL");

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
        click("btnGrabURL");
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
    click("btnGrabURL");
    EXPECT_EQ(boxTexts(), QStringList(6, "old"));
    EXPECT_EQ(control<QComboBox>("cmbMapScale")->currentText(), "1:40000");
}

TEST_F(GetParams, AScaleWithoutEntryLeavesNoSelection)
{
    browserShows(server.url("/nomatch"));
    openWindow();
    click("btnGrabURL");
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
        {"about:blank", "Unsupported address: about:blank"},
    };
    for (const Case &c : cases) {
        if (!c.address.isNull())
            browserShows(c.address);
        openWindow();
        fillAllBoxes();
        const QString scale = control<QComboBox>("cmbMapScale")->currentText();
        desktop.errors.clear();
        click("btnGrabURL");
        EXPECT_EQ(desktop.errors, QStringList{c.message});
        EXPECT_EQ(boxTexts(), QStringList(6, "old"));
        EXPECT_EQ(control<QComboBox>("cmbMapScale")->currentText(), scale);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        closeWindow();
    }
}

TEST_F(GetParams, PressWithARealChromium)
{
    const QString chromiumPath = QStringLiteral("/usr/bin/chromium");
    if (!QFile::exists(chromiumPath))
        GTEST_SKIP() << "chromium is not installed";
    const QString address = server.url("/map");
    const QString config = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    QProcess chromium;
    chromium.setProcessChannelMode(QProcess::MergedChannels);
    chromium.start(chromiumPath,
                   {"--headless", "--no-sandbox", "--disable-gpu", "--remote-debugging-port=0",
                    "--no-first-run", "--disable-background-networking",
                    "--disable-component-update", "--disable-sync",
                    "--user-data-dir=" + config + "/chromium", address});
    ASSERT_TRUE(chromium.waitForStarted(10000));
    const auto stop = qScopeGuard([&] {
        chromium.terminate();
        if (!chromium.waitForFinished(10000)) {
            chromium.kill();
            chromium.waitForFinished(10000);
        }
    });
    // The endpoint writes its port once it listens, and the page shows a moment later.
    ASSERT_TRUE(waitUntil(
        [&] {
            QFile list(config + "/chromium/DevToolsActivePort");
            return list.exists() && list.size() > 0;
        },
        30000));

    openWindow();
    bool done = false;
    for (int attempt = 0; attempt < 50 && !done; ++attempt) {
        desktop.errors.clear();
        click("btnGrabURL");
        done = desktop.errors.isEmpty();
        if (!done)
            QTest::qWait(200);
    }
    EXPECT_TRUE(done) << desktop.errors.join('\n').toStdString();
    EXPECT_EQ(text("edtCoord_N"), "6672000");
    EXPECT_EQ(text("edtCoord_E"), "3385000");
    EXPECT_EQ(control<QComboBox>("cmbMapScale")->currentText(), "1:40000");
}
