// The collection (customers) or payment (suppliers) dialog of a statement:
// the documents still open with their marks and amounts, the discount, the
// notes and the journal settings, and the button that posts the entries
// and rebuilds the statement.
// Routine codes: PAPE_INCA -> collectionDialog.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "ledger/incassi.h"
#include "ledger/ui/partite.h"

namespace ctb::ledger::ui {

// What the dialog works on while it is open (tests look at it).
struct CollectionDialog : CollectionState {
    bool posted = false;            // entries were written
    bool refreshed = false;         // the documents were read again after a refusal
    CounterpartRows after;          // posted: the counterpart's rows the statement is rebuilt from
};

// collectionDialog: false (with the message) when nothing is open, else true once
// the dialog has closed.
bool collectionDialog(StatementWindow& w);

// The dialog being shown (nullptr when none): tests drive it from the
// harness's hooks.
CollectionDialog* currentCollectionDialog();

}  // namespace ctb::ledger::ui
