// The report commands every list print of the program uses: RPTBEGIN makes
// a report (always a TXReport) and puts it on a stack, RPTADDCOLUMN and
// RPTADDGROUP collect its columns and groups, RPTEND adds them in the order
// given and takes the report off the stack.  A report may be defined while
// another one is being defined.
#pragma once

#include <memory>

#include "report/report.h"
#include "report/xreport.h"

namespace ctb::report {

std::shared_ptr<TXReport> RPTBEGIN(const RptArgs& a = {});
// Null when no report is being defined.
std::shared_ptr<TRColumn> RPTADDCOLUMN(const ColArgs& a);
std::shared_ptr<TRGroup> RPTADDGROUP(const GroupArgs& a);
std::shared_ptr<TXReport> RPTEND();

}  // namespace ctb::report
