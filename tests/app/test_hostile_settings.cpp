// A damaged or foreign Pullfront.ini never stops the window from starting, and a save at close
// rewrites only the program's own keys.
#include "tests/app/WindowFixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QTabWidget>

using namespace pf::test;

namespace {

struct DamagedFile {
    const char *name;
    QByteArray content;
};

QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(1234);
    for (char &b : bytes)
        b = char(generator.bounded(256));
    return bytes;
}

class DamagedSettings : public WindowTest, public ::testing::WithParamInterface<DamagedFile>
{
};

TEST_P(DamagedSettings, StartUpShowsDefaultsAndCloseKeepsTheForeignBytes)
{
    const QString ini = dir() + "/Pullfront.ini";
    writeFile(ini, GetParam().content);
    openWindow();

    EXPECT_EQ(control<QTabWidget>("pgPages")->currentWidget()->objectName(), "tabSettings");
    EXPECT_EQ(control<QComboBox>("cmbMapService")->currentText(), "kkp=Kansalaisen Karttapaikka");
    EXPECT_EQ(control<QComboBox>("cmbMapDirection")->currentText(), "C");
    EXPECT_TRUE(desktop.applicationErrors.isEmpty());

    control<QLineEdit>("edtMapName")->setText("Nuuksio");
    closeWindow();
    EXPECT_TRUE(desktop.errors.isEmpty()) << desktop.errors.join('\n').toStdString();

    const QByteArray saved = readFile(ini);
    EXPECT_TRUE(saved.contains("map_name=Nuuksio"));
    // What was there before and is not one of our keys stays, byte for byte.
    const QByteArray head = GetParam().content.left(4096);
    if (!head.contains('=')) {
        EXPECT_TRUE(saved.contains(head));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedSettings,
    ::testing::Values(
        DamagedFile{"RandomBytes", randomBytes(64 * 1024).replace('=', 'x')},
        DamagedFile{"NulBytes", QByteArray("[Settings]\0python=/x\0\n[Defaults\0]\n", 35)},
        DamagedFile{"OneTenMegabyteLine", QByteArray(10 * 1024 * 1024, 'a')},
        DamagedFile{"NoFinalLineEnd", "[Defaults]\nmap_name=Old\ndirection=c"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(WindowTest, ADirectoryInPlaceOfTheFileStartsWithDefaultsAndCloseReportsOnce)
{
    ASSERT_TRUE(QDir(dir()).mkdir("Pullfront.ini"));
    openWindow();
    EXPECT_EQ(control<QComboBox>("cmbMapService")->currentText(), "kkp=Kansalaisen Karttapaikka");
    closeWindow();
    ASSERT_EQ(desktop.errors.size(), 1);
    EXPECT_EQ(desktop.errors.value(0), "Unable to write to " + dir() + "/Pullfront.ini");
    EXPECT_TRUE(QFileInfo(dir() + "/Pullfront.ini").isDir());
}

} // namespace
