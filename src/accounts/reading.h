// The tables of the master data read for a look-up: a table that cannot be
// opened or read is a failure with its cause in Italian, never an empty
// answer (an unreadable table is not "no such record").
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "company/context.h"
#include "dbf/engine.h"
#include "rt/codepage.h"
#include "rt/error.h"
#include "rt/result.h"
#include "tables/locking.h"

namespace ctb::accounts {

// An engine error met while reading `what`, as the failure it is.
inline Status readFailure(const std::string& what, const std::exception& e) {
    return Status::failed(Fail::Io, cp1252(what + " non si legge: " + failureText(e)));
}

// `table` of company `c` opened for reading, or why not after `what` names
// it (UTF-8, e.g. "l'archivio delle Causali Contabili"): Fail::Busy while
// another station holds it, else Fail::Io (a damaged table the engine
// throws for, without an error handler, among them).
inline Result<dbf::Area> openToRead(const company::Company& c, std::string_view table, const std::string& what,
                                    bool withIndex = true) {
    dbf::Area a;
    try {
        a = c.open(table, false, tables::RetryRule{}, withIndex);
    } catch (const std::exception& e) {
        return readFailure(what, e);
    }
    if (a.used()) return a;
    return tables::openFailed(cp1252(what + " "));
}

// `read` run on an area opened for reading (then closed): its answer, or why
// the table could not be opened or read.
template <class T, class Read>
Result<T> readArea(Result<dbf::Area> a, const std::string& what, Read read) {
    if (!a) return a.status();
    std::optional<T> out;
    Status failed;
    try {
        out = read(*a);
    } catch (const std::exception& e) {
        failed = readFailure(what, e);
    }
    a->close();
    if (!failed) return failed;
    return std::move(*out);
}
// The same on `table` of company `c`.
template <class T, class Read>
Result<T> readTable(const company::Company& c, std::string_view table, const std::string& what, Read read,
                    bool withIndex = true) {
    return readArea<T>(openToRead(c, table, what, withIndex), what, read);
}

}  // namespace ctb::accounts
