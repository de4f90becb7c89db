// The map form: the service catalogue controls and the fetch command.
#include "app/PullfrontU.h"

#include "ui_PullfrontU.h"

#include "catalog/Catalog.h"
#include "invocation/FetchCommand.h"
#include "invocation/Locations.h"
#include "platform/core/PathStyle.h"
#include "platform/desktop/Desktop.h"

#include <QDir>
#include <QSignalBlocker>

namespace pf {
namespace {
// Replaces a drop-down's entries and selection in one go. A selected value of -1 leaves nothing
// chosen, and an empty list still gets a visible count of 1, because qMax keeps it from dropping
// to 0.
void fillList(QComboBox *list, const QStringList &items, int selected)
{
    list->clear();
    list->addItems(items);
    // Set after the entries are in: Qt may make the first entry current when items are added to an
    // empty box, which would defeat a -1.
    list->setCurrentIndex(selected);
    // Drop-downs show their whole list.
    list->setMaxVisibleItems(qMax(1, int(items.size())));
}
} // namespace
} // namespace pf

void TPullfrontForm::fillServiceList()
{
    pf::fillList(ui->cmbMapService, pf::catalog::serviceItems(), -1);
}

void TPullfrontForm::fillFetchLists()
{
    pf::fillList(ui->cmbMapDirection, pf::directionItems(), -1);
    ui->ccmbSaveTypes->setItems(pf::saveTypeItems());
    ui->ccmbSaveTypes->setMaxVisibleItems(int(pf::saveTypeItems().size()));
    {
        // Holds back the page-change signal until the inner block ends, so choosing the starting
        // page cannot set off a handler such as pcCoordinateModeChange, which moves the keyboard
        // focus.
        const QSignalBlocker fromCode(ui->pcCoordinateMode);
        ui->pcCoordinateMode->setCurrentWidget(ui->tbsCenterMode);
    }
    ui->udMapLayerAlpha->setBuddy(ui->edtMapLayerAlpha);
    ui->udMapLayerAlpha->setRange(0, 100);
}

// The key is worked out from the entry's displayed text, not its index, so the entries must keep
// the form that itemKey reads.
QString TPullfrontForm::selectedServiceKey() const
{
    return pf::catalog::itemKey(ui->cmbMapService->currentText());
}

QString TPullfrontForm::selectedLayerKey() const
{
    return pf::catalog::itemKey(ui->cmbMapLayer->currentText());
}

void TPullfrontForm::cmbMapServiceChange()
{
    // The current scale and layer texts go in before the lists are refilled below; once fillList
    // has cleared them, the user's earlier choices could no longer be read.
    const pf::catalog::ApplyResult result =
        pf::catalog::applyService(selectedServiceKey(), ui->cmbMapScale->currentText(),
                                  ui->cmbMapLayer->currentText(), ui->cbMapLayer->isChecked());
    pf::fillList(ui->cmbMapScale, result.scales, result.scaleIndex);
    pf::fillList(ui->cmbMapLayer, result.layers, result.layerIndex);
    ui->cmbMapLayer->setEnabled(result.cmbMapLayerEnabled);
    ui->cbMapLayer->setEnabled(result.cbMapLayerEnabled);
    ui->cbNoBg->setEnabled(result.cbNoBgEnabled);
    ui->cbMapLayerAlpha->setEnabled(result.cbMapLayerAlphaEnabled);
    ui->edtMapLayerAlpha->setEnabled(result.edtMapLayerAlphaEnabled);
    // Exactly one options page is brought forward for each case. There is no default, so a new
    // OptionsPage value needs its own case here, or the previous service's page stays up.
    switch (result.optionsPage) {
    case pf::catalog::OptionsPage::Kkp:
        ui->pcModuleOptions->setCurrentWidget(ui->tbsKKP);
        break;
    case pf::catalog::OptionsPage::Pti:
        ui->pcModuleOptions->setCurrentWidget(ui->tbsPTI);
        break;
    case pf::catalog::OptionsPage::NotAvailable:
        ui->pcModuleOptions->setCurrentWidget(ui->tbsNA);
        break;
    }
}

// Works from the tick alone and sets three of the controls that cmbMapServiceChange also sets, so
// a change to the enabling rules has to suit both.
void TPullfrontForm::cbMapLayerClick()
{
    const pf::catalog::LayerClickResult result =
        pf::catalog::layerClick(ui->cbMapLayer->isChecked());
    ui->cbMapLayerAlpha->setEnabled(result.cbMapLayerAlphaEnabled);
    ui->edtMapLayerAlpha->setEnabled(result.edtMapLayerAlphaEnabled);
    ui->cbNoBg->setEnabled(result.cbNoBgEnabled);
}

bool TPullfrontForm::pcModuleOptionsChanging()
{
    // The options page follows the service; the user never switches it.
    return false;
}

void TPullfrontForm::btnTilepullClick()
{
    // A plain snapshot of the controls: texts are copied as typed, with no checking here. Boxes on
    // hidden pages and disabled controls are copied too, since disabling a check box does not
    // untick it.
    pf::FetchForm form;
    // Tells which coordinates count, as both sets are always copied: with the centre page in front
    // this is false, yet coordBlN to coordTrE still carry the corner boxes' texts.
    form.cornersMode = ui->pcCoordinateMode->currentWidget() == ui->tbsCornersMode;
    form.serviceKey = selectedServiceKey();
    form.cachedOnly = ui->cbCachedonly->isChecked();
    form.cacheText = ui->edtCache->text();
    form.palette = ui->cbPalette->isChecked();
    form.directionText = ui->cmbMapDirection->currentText();
    form.nownow = ui->cbNownow->isChecked();
    form.startTime = ui->cbStartTime->isChecked();
    form.startTimeText = ui->edtStarttime_hhmm->text();
    form.save = ui->cbSave->isChecked();
    // Save types travel in two forms, the ticked entries in list order and the box's own text.
    form.checkedSaveTypesInListOrder = ui->ccmbSaveTypes->checkedInListOrder();
    form.saveTypesText = ui->ccmbSaveTypes->text();
    form.overlap = ui->cbOverlap->isChecked();
    form.overlapNx = ui->edtOverlapNx->text();
    form.overlapNy = ui->edtOverlapNy->text();
    form.overlapKm = ui->edtOverlapKM->text();
    form.layerChecked = ui->cbMapLayer->isChecked();
    form.layerKey = selectedLayerKey();
    form.layerAlphaChecked = ui->cbMapLayerAlpha->isChecked();
    form.alphaText = ui->edtMapLayerAlpha->text();
    form.noBg = ui->cbNoBg->isChecked();
    form.kkpOrto = ui->cbKKPOrto->isChecked();
    form.ktjraja = ui->cbKtjraja->isChecked();
    form.terrain = ui->cbTerrain->isChecked();
    form.ptiOrto = ui->cbPTIOrto->isChecked();
    form.mapName = ui->edtMapName->text();
    form.coordN = ui->edtCoord_N->text();
    form.coordE = ui->edtCoord_E->text();
    form.sizeX = ui->edtSize_x->text();
    form.sizeY = ui->edtSize_y->text();
    form.coordBlN = ui->edtCoord_bl_N->text();
    form.coordBlE = ui->edtCoord_bl_E->text();
    form.coordTrN = ui->edtCoord_tr_N->text();
    form.coordTrE = ui->edtCoord_tr_E->text();
    form.scaleText = ui->cmbMapScale->currentText();

    RunScript(pf::composeFetchArguments(form), false, &TPullfrontForm::prcRunCommandLineTerminate,
              ui->cbSimulate->isChecked());
}

// Runs when the script has ended. The open-map box is read at that moment, so ticking it during
// the run still counts.
void TPullfrontForm::prcRunCommandLineTerminate(pf::Process *Sender, quint32 ExitCode)
{
    Q_UNUSED(Sender);
    // A failed run keeps its console open with the exit code; its map file, if any, is stale.
    if (ExitCode != 0 || !ui->cbOpenMapFile->isChecked())
        return;
    const QString mapName = ui->edtMapName->text();
    const QString scriptLocation = GetScriptLocation();
    appendLog(pf::mapFilePath(mapName, scriptLocation, pf::nativePathStyle()));
    // A relative location is resolved against the program's current folder: "out/a.map" under
    // /home/u becomes /home/u/out/a.map, while an absolute one passes unchanged.
    pf::Desktop::instance().openFile(QDir::current().absoluteFilePath(
        pf::mapFileLocation(mapName, scriptLocation, pf::nativePathStyle())));
}

// Puts the cursor in the first coordinate box of the page now in front, ready for typing.
void TPullfrontForm::pcCoordinateModeChange()
{
    if (ui->pcCoordinateMode->currentWidget() == ui->tbsCenterMode)
        ui->edtCoord_N->setFocus(Qt::OtherFocusReason);
    else
        ui->edtCoord_bl_N->setFocus(Qt::OtherFocusReason);
}

void TPullfrontForm::btnCacheBrowseClick()
{
    const QString folder = pf::Desktop::instance().chooseFolder(
        this, tr("Select Cache Directory"), pf::dialogStartFolder(ui->edtCache->text()));
    // An empty result means no folder was chosen, and the box keeps its text.
    if (!folder.isEmpty())
        ui->edtCache->setText(folder);
}
