// The progress dialog of a running report: the report's name as caption,
// "Stampa pagina" (printer) or "Anteprima pagina" (preview) with the page
// being made, and one button, "ANNULLA" or "ANTEPRIMA", that stops the run
// (the preview then shows the pages made so far).  The dialog starts the
// report once it is shown and closes itself when the report is done.
#pragma once

#include <chrono>
#include <memory>

#include "report/report.h"

namespace ctb::core {
class TDialog;
class TSay;
class TButton;
}  // namespace ctb::core

namespace ctb::report {

class TReportDialog : public ReportProgress {
public:
    void Run(TReport& report, const std::function<void()>& play) override;
    void Page(TReport& report) override;
    void Row(TReport& report) override;

    std::shared_ptr<core::TDialog> oDlg;
    std::shared_ptr<core::TSay> oPage;
    std::shared_ptr<core::TButton> oCancel;

private:
    std::chrono::steady_clock::time_point lastPump_{};
};

// Every report without a progress of its own shows the dialog (on) or
// runs without one (off).
void UseReportDialog(bool on = true);

}  // namespace ctb::report
