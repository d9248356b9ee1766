#include "dbf/helpers.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "dbf/locks.h"
#include "rt/clock.h"
#include "rt/codepage.h"
#include "rt/error.h"
#include "rt/globals.h"
#include "rt/prompt.h"
#include "rt/settings.h"
#include "rt/text.h"

namespace ctb::dbf {

namespace {

constexpr double kRetrySeconds = 5.0;
constexpr double kRetryPause = 0.1;

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::string aliasPrefix(std::string_view file) {
    size_t cut = file.find_last_of("\\/");
    std::string_view base = cut == std::string_view::npos ? file : file.substr(cut + 1);
    return upper(base.substr(0, std::min<size_t>(3, base.size())));
}

// openTableAlias with the choice of opening the production index.
std::string openWithRetry(std::string_view cFile, int nMode, bool withIndex) {
    int n = firstFreeArea();
    OpenOptions o;
    o.mode = nMode == 1 ? OpenMode::Exclusive : OpenMode::Shared;
    o.alias = aliasPrefix(cFile) + "_" + std::to_string(n);
    o.area = n;
    o.openIndex = withIndex;
    (void)open(cFile, o);   // the area stays under its alias; the network-error flag tells a refusal
    if (netErr()) {
        std::string text = "L'Archivio " + std::string(cFile) + " " + cp1252("\xC3\xA8") +
                           " occupato da un altro utente !";
        if (locks::askBusy(text, "Apertura Archivio")) {
            const double start = seconds();
            for (;;) {
                if (!netErr()) break;
                (void)open(cFile, o);
                if (seconds() - start > kRetrySeconds) break;
                sleepSeconds(kRetryPause);
            }
        }
    }
    return o.alias;
}

}  // namespace

std::string keyTagName(int order) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "KEYTAG%03d", order);
    return buf;
}

std::string openTableAlias(std::string_view cFile, int nMode) { return openWithRetry(cFile, nMode, true); }

bool lockCurrentRecord(std::string_view cAlias) {
    Area a = area(cAlias);
    if (!a.used() || a.eof()) return false;
    if (a.lock()) return true;
    std::string text = "Il Record " + cp1252("\xC3\xA8") + " occupato da un altro utente !";
    if (!locks::askBusy(text, "Modifica Record")) return false;
    // Waited for in the kernel rather than tried every tenth of a second: a
    // record another program locks again at once is still had.
    return a.lockWaiting(kRetrySeconds + kRetryPause);
}

int createTableIfMissing(std::string_view cFile, std::span<const FieldInfo> aStruct, std::string_view cDescr) {
    int made = 0;
    if (!exists(resolveFile(cFile, ".DBF"))) {
        waitOn("Generazione Archivio " + std::string(cDescr) + " in corso ...", programSettings().title);
        bool ok = createTable(cFile, aStruct);
        waitOff();
        if (ok) made = 1;
    }
    if (!exists(resolveFile(std::string(cFile) + ".CDX"))) ++made;
    return made;
}

long packAndReindex(std::string_view cFile, std::span<const IndexDef> aIdx, std::string_view cDescr,
              const Progress& progress) {
    // Exclusive use first: when it is refused nothing has been touched.  The
    // old index is not opened, so a damaged one can be rebuilt.
    std::string alias = openWithRetry(cFile, 1, false);
    Area a = area(alias);
    if (!a.used()) {
        a.close();
        return -1;
    }
    auto meter = [&](double v) {
        if (progress.meter) progress.meter(v);
    };
    if (progress.say) progress.say("Ricostruzione Indice " + std::string(cDescr) + " in corso ...");
    meter(0);
    std::vector<IndexDef> rows(aIdx.begin(), aIdx.end());
    const bool options = !rows.empty() && rows.front().option.has_value();
    std::stable_sort(rows.begin(), rows.end(), [](const IndexDef& x, const IndexDef& y) { return x.order < y.order; });
    std::vector<TagSpec> tags;
    for (const IndexDef& r : rows) {
        std::string opt = options && r.option ? alltrim(*r.option) : std::string();
        bool unique = upper(opt) == "UNIQUE";
        bool desc = upper(opt) == "DESCENDING";
        std::string cond = (unique || desc) ? std::string() : opt;
        tags.push_back({keyTagName(r.order), r.key, cond, unique, desc});
    }
    meter(100.0 / double(std::max<size_t>(rows.size(), 1)));
    // Pack and every tag in one replacement of the files: a crash leaves the
    // old table and index or the new ones.
    // A write refused (a full disk) leaves the old files and answers -1,
    // never an error thrown at the caller.
    bool rebuilt = false;
    try {
        rebuilt = a.rebuildIndex(tags, true);
    } catch (const std::exception&) {
    }
    if (!rebuilt) {
        a.close();
        return -1;
    }
    meter(100);
    long count = long(a.recCount());
    a.close();
    return count;
}

}  // namespace ctb::dbf
