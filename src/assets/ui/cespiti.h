// The windows of the fixed-asset register (prefix "CES_"): the list window
// with its eighth button "Registro " (the fiscal register), the record
// dialog, the writer, search, list print, the asset lookup, and the fiscal
// register drawn on the printer's pages and previewed.
// Routine codes: CES_BRW -> assetsWindow, CES_GET -> assetDialog, CES_STA -> printAssetList, CES_SEL -> chooseAsset, CES_RGS -> printFiscalRegister.
#pragma once

#include <string>

#include "controls/get.h"
#include "registers/register.h"

namespace ctb::assets::ui {

// assetsWindow: the list window in code order; true.
bool assetsWindow();
// assetDialog: the record dialog in mode 1-4; a new asset is proposed the next
// code; false in modes 2-4 without a current record.
bool assetDialog(int nMode, const registers::DescPtr& d);
// printAssetList: the list print.
bool printAssetList(const registers::DescPtr& d, bool lPreview);
// chooseAsset: the asset lookup: fills the code and description fields given.
bool chooseAsset(controls::TGet* oCode = nullptr, controls::TGet* oName = nullptr);
// printFiscalRegister: the fiscal register of the current company's assets in the
// preview; false when no printer context could be made (nothing printed)
// or the table cannot be read.
bool printFiscalRegister();

// Enters CES_BRW, CES_GET, CES_REPL, CES_SRC, CES_STA, CES_SEL and CES_RGS
// in the routine table.
void registerAssetRoutines();

}  // namespace ctb::assets::ui
