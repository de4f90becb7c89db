// The window in the language of the locale: ctest starts this program twice, once under a
// Finnish locale (suite FinnishLocale) and once under the C locale (suite CLocale). Each suite
// reads the same controls; only the language of what they show differs, and what the program
// writes (the command line in the log, the settings file) is the same in both.
#include "tests/app/WindowFixture.h"

#include "map/MapView.h"
#include "map/MapWindow.h"
#include "map/TileLoader.h"
#include "texts/Language.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTimer>

using namespace pf::test;

namespace {

enum class Lang { English, Finnish };

// What a caption reads in each language.
struct Caption
{
    const char *control;
    int tab; // page index for a tab widget, -1 for the control's own caption
    const char *english;
    const char *finnish;
};

const Caption kCaptions[] = {
    {"pgPages", 0, "Tilepull", "Tilepull"},
    {"pgPages", 1, "Settings", "Asetukset"},
    {"pcCoordinateMode", 0, "Center Mode", "Keskipiste"},
    {"pcCoordinateMode", 1, "Corners Mode", "Nurkat"},
    {"gbMap", -1, "Map", "Kartta"},
    {"lblMapScale", -1, "Scale", "Mittakaava"},
    {"cbMapLayer", -1, "Layer", "Karttataso"},
    {"cbCachedonly", -1, "cachedonly", "vain välimuistista"},
    {"btnTilepull", -1, "Tilepull", "Hae kartta"},
    {"btnHelp", -1, "Help", "Ohje"},
    {"btnGrabURL", -1, "Get Params", "Hae sijainti"},
    {"btnMap", -1, "Map…", "Kartta…"},
    {"lblSiteUrlDesc", -1, "Click the link below to visit", "Avaa sivusto alla olevasta linkistä"},
};

// Accessible names, as Qt's accessibility interfaces hand them to screen readers.
const Caption kAccessibleNames[] = {
    {"memStdout", -1, "Log", "Loki"},
    {"btnActionsHelp", -1, "Help for the buttons", "Painikkeiden ohje"},
    {"edtCoord_bl_N", -1, "Coord bl N", "Lounais-N"},
};

struct SeenBox
{
    QString title;
    QString text;
    QStringList buttons;
};

class LanguageTest : public WindowTest
{
protected:
    QString expected(const Caption &caption, Lang lang) const
    {
        return QString::fromUtf8(lang == Lang::Finnish ? caption.finnish : caption.english);
    }

    QString shown(const Caption &caption) const
    {
        QWidget *widget = control<QWidget>(caption.control);
        if (caption.tab >= 0)
            return qobject_cast<QTabWidget *>(widget)->tabText(caption.tab);
        if (auto *button = qobject_cast<QAbstractButton *>(widget))
            return button->text();
        if (auto *label = qobject_cast<QLabel *>(widget))
            return label->text();
        if (auto *group = qobject_cast<QGroupBox *>(widget))
            return group->title();
        ADD_FAILURE() << "no caption on " << caption.control;
        return {};
    }

    // Answers the next message box with its first button; m_seen then tells what it showed.
    void answerNextMessageBox()
    {
        m_seen = SeenBox{};
        m_boxTimer.setInterval(10);
        QObject::connect(&m_boxTimer, &QTimer::timeout, &m_boxTimer, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            m_boxTimer.stop();
            m_seen.title = box->windowTitle();
            m_seen.text = box->text();
            for (QAbstractButton *button : box->buttons())
                m_seen.buttons << button->text();
            box->buttons().constFirst()->click();
        });
        m_boxTimer.start();
    }

    void expectWindowIn(Lang lang)
    {
        openWindow();
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Pullfront 2.8"));

        for (const Caption &caption : kCaptions)
            EXPECT_EQ(shown(caption), expected(caption, lang)) << caption.control;

        for (const Caption &caption : kAccessibleNames) {
            QAccessibleInterface *face =
                QAccessible::queryAccessibleInterface(control<QWidget>(caption.control));
            ASSERT_NE(face, nullptr) << caption.control;
            EXPECT_EQ(face->text(QAccessible::Name), expected(caption, lang)) << caption.control;
        }

        // The read-me text in the memo and the button bar's balloon.
        const QString readme = control<QPlainTextEdit>("memHelp")->toPlainText();
        EXPECT_TRUE(readme.startsWith(
            lang == Lang::Finnish ? QStringLiteral("Pullfront on graafinen käyttöliittymä")
                                  : QStringLiteral("Pullfront is a graphical user interface")))
            << readme.left(80).toStdString();
        EXPECT_EQ(readme.count(QLatin1Char('\n')), 19);

        // Service labels and scale texts are the same in every language.
        EXPECT_EQ(control<QComboBox>("cmbMapService")->currentText(),
                  QStringLiteral("kkp=Kansalaisen Karttapaikka"));
        EXPECT_GE(control<QComboBox>("cmbMapScale")->findText(QStringLiteral("1:16000")), 0);
    }

    // The map window's texts come from the map's own library. It is not shown, so it asks for no
    // tile.
    void expectMapWindowIn(Lang lang)
    {
        const bool fi = lang == Lang::Finnish;
        pf::map::MapWindow window(nullptr, dir() + "/tiles");
        EXPECT_EQ(window.windowTitle(), fi ? QStringLiteral("Kartta") : QStringLiteral("Map"));
        QAccessibleInterface *view = QAccessible::queryAccessibleInterface(&window.view());
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->text(QAccessible::Name),
                  fi ? QStringLiteral("Alueen kartta") : QStringLiteral("Map of the area"));
        EXPECT_EQ(window.areaNotice(),
                  fi ? QStringLiteral("Täytä koordinaatit, niin alue näkyy kartalla.")
                     : QStringLiteral("Fill in the coordinates to see the area on the map."));
        // The keys of the map, listed where the pointer shows them.
        const QString keys = window.view().toolTip();
        for (const QString &line : fi ? QStringList{"Ctrl+Vaihto+nuolinäppäimet: suurenna aluetta",
                                                    "Esc: takaisin lomakkeelle"}
                                      : QStringList{"Ctrl+Shift+arrow keys: make the area larger",
                                                    "Esc: back to the form"})
            EXPECT_TRUE(keys.contains(line)) << keys.toStdString();
        EXPECT_EQ(window.tiles().requestsUnderWay(), 0);
    }

    // The one error dialog, for real: a run asked for before the locations are set.
    void expectMessageBoxIn(Lang lang)
    {
        pf::Desktop::install(nullptr);
        answerNextMessageBox();
        control<QTabWidget>("pgPages")->setCurrentIndex(0);
        click("btnHelp");
        pf::Desktop::install(&desktop);
        const SeenBox box = m_seen;
        EXPECT_EQ(box.title,
                  lang == Lang::Finnish ? QStringLiteral("Virhe") : QStringLiteral("Error"));
        EXPECT_EQ(box.text,
                  lang == Lang::Finnish
                      ? QStringLiteral("Anna Python-tulkin ja tilepull-skriptin sijainnit "
                                       "Asetukset-sivulla.")
                      : QStringLiteral("Set the locations of the Python interpreter and the "
                                       "tilepull script on the Settings page."));
        EXPECT_EQ(box.buttons, QStringList{QStringLiteral("OK")});
    }

    // Qt's own file dialog speaks the language too (Qt's translations), around our filter names.
    void expectFileDialogIn(Lang lang)
    {
        click("btnBrowsePython");
        QFileDialog *dialog = form->openDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->nameFilters().value(0),
                  lang == Lang::Finnish ? QStringLiteral("Python-tulkki (python3 python)")
                                        : QStringLiteral("Python interpreter (python3 python)"));
        auto *typeLabel = dialog->findChild<QLabel *>(QStringLiteral("fileTypeLabel"));
        ASSERT_NE(typeLabel, nullptr);
        EXPECT_EQ(typeLabel->text(), lang == Lang::Finnish ? QStringLiteral("Tiedostotyyppi:")
                                                           : QStringLiteral("Files of type:"));
    }

    // The command line is composed from keys, never from captions: the same bytes in the log.
    // What a fetch writes: the log line, and Pullfront.ini after the window has closed.
    struct Written
    {
        QString log;
        QByteArray settings;
    };

    Written simulateFetchAndClose()
    {
        Written written;
        writeSettings(locationSettings());
        openWindow();
        auto *services = control<QComboBox>("cmbMapService");
        const int rka = services->findText(QStringLiteral("rka2013"), Qt::MatchStartsWith);
        EXPECT_GE(rka, 0);
        services->setCurrentIndex(rka);
        emit services->activated(rka);
        const std::pair<const char *, const char *> fields[] = {{"edtMapName", "Järvi"},
                                                                {"edtCoord_N", "6690000"},
                                                                {"edtCoord_E", "3360000"},
                                                                {"edtSize_x", "4"},
                                                                {"edtSize_y", "3"}};
        for (const auto &[edit, text] : fields)
            control<QLineEdit>(edit)->setText(QString::fromUtf8(text));
        auto *direction = control<QComboBox>("cmbMapDirection");
        direction->setCurrentIndex(direction->findText(QStringLiteral("N")));
        auto *scale = control<QComboBox>("cmbMapScale");
        scale->setCurrentIndex(scale->findText(QStringLiteral("1:25000")));
        control<QCheckBox>("cbMapLayer")->setChecked(true);
        auto *layers = control<QComboBox>("cmbMapLayer");
        layers->setCurrentIndex(
            layers->findText(QStringLiteral("ladut=Ladut ja talviretkeilyreitit")));
        control<QCheckBox>("cbSimulate")->setChecked(true);
        click("btnTilepull");
        written.log = control<QPlainTextEdit>("memStdout")->toPlainText();
        closeWindow();
        written.settings = readFile(dir() + "/Pullfront.ini");
        return written;
    }

    // The command line is composed from keys, never from captions.
    void expectCommandLine(const Written &written)
    {
        EXPECT_EQ(written.log, "\"" + python3() +
                                   "\" \"fake_tilepull.py\" --service rka2013 --direction N "
                                   "--layer ladut \"Järvi\" 6690000 3360000 4 3 1:25000");
        EXPECT_TRUE(written.settings.contains("service=rka2013")) << written.settings.toStdString();
    }

private:
    QTimer m_boxTimer;
    SeenBox m_seen;
};

TEST_F(LanguageTest, FinnishLocale)
{
    // The same fetch once in English (no translation installed yet) and once in Finnish writes
    // the same bytes.
    const Written english = simulateFetchAndClose();
    ASSERT_EQ(pf::installTranslations(*QCoreApplication::instance()), QStringLiteral("fi"));
    const Written finnish = simulateFetchAndClose();
    expectCommandLine(finnish);
    EXPECT_EQ(finnish.log, english.log);
    // The map panel's place holds the window's layout, whose width follows its texts' width.
    const auto withoutPanel = [](const QByteArray &settings) {
        QList<QByteArray> lines = settings.split('\n');
        lines.removeIf([](const QByteArray &line) { return line.startsWith("mapdock="); });
        return lines;
    };
    EXPECT_EQ(withoutPanel(finnish.settings), withoutPanel(english.settings));

    QFile::remove(dir() + "/Pullfront.ini"); // a first start: no locations yet
    expectWindowIn(Lang::Finnish);
    expectMapWindowIn(Lang::Finnish);
    expectMessageBoxIn(Lang::Finnish);
    expectFileDialogIn(Lang::Finnish);
}

TEST_F(LanguageTest, CLocale)
{
    ASSERT_EQ(pf::installTranslations(*QCoreApplication::instance()), QString());
    expectWindowIn(Lang::English);
    expectMapWindowIn(Lang::English);
    expectMessageBoxIn(Lang::English);
    expectFileDialogIn(Lang::English);
    closeWindow();
    expectCommandLine(simulateFetchAndClose());
}

} // namespace
