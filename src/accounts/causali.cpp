/*
 * Reads and keeps the posting reasons of a company's CAUCON. A single reason is found by seeking
 * its code on tag 1; the whole table is loaded into the global list CAU_M as {code, description}
 * pairs sorted by code, and the folder it came from is remembered so that postingReasonText
 * answers from memory only for that same company and reads the table for any other. The register
 * half maps the 34 template accounts onto PostingReason through TemplateAccount, checks a reason
 * against the company's chart, blanks the VAT section before both the check and the write, and
 * refuses deletion while the journal uses the code. registerAccountsRoutines exposes the list and
 * the naming helpers to column expressions by routine code.
 */
#include "accounts/causali.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "accounts/chart.h"
#include "accounts/reading.h"
#include "accounts/regiva.h"
#include "tables/fields.h"
#include "tables/locking.h"
#include "tables/register.h"
#include "tables/textutil.h"
#include "dbf/coherent.h"
#include "rt/globals.h"
#include "rt/routines.h"

namespace ctb::accounts {

using namespace ctb::tables;

const RecordLayout<PostingReason>& postingReasonLayout() {
    using P = PostingReason;
    // The same note goes on every field of this layout.
    static const char* kKept = "kept by the posting-reason register dialog";
    // The layout is built on the first call only; if the builder throws, the static stays
    // uninitialised and the next call tries again.
    static const RecordLayout<P> layout("CAUCON", [] {
        std::vector<FieldMap<P>> m{{"CAUEXP", &P::CAUEXP, kKept}, {"CODCAU", &P::CODCAU, kKept},
                                   {"DESCAU", &P::DESCAU, kKept}, {"REGNUM", &P::REGNUM, kKept},
                                   {"REGTIP", &P::REGTIP, kKept}, {"IVADA", &P::IVADA, kKept},
                                   {"IVAAV", &P::IVAAV, kKept},   {"CFDA", &P::CFDA, kKept},
                                   {"CFAV", &P::CFAV, kKept}};
        // The numbered accounts: element i of the array is field <prefix>i+1
        // (the name as the catalogue holds it).
        auto each = [&](const std::string& prefix, auto member, size_t n) {
            // For prefix "CNTDA" and n 10 this wants CNTDA1 .. CNTDA10, mapped to elements 0 .. 9.
            for (size_t i = 0; i < n; ++i) {
                const std::string want = prefix + std::to_string(i + 1);
                // The name kept is the catalogue's own string rather than `want`, which dies at
                // the end of each iteration.
                const char* name = nullptr;
                for (const FieldDef& f : findTable("CAUCON")->fields)
                    if (want == f.name) name = f.name;
                // A field the catalogue lacks is a programming error, thrown out of the static
                // initialiser.
                if (!name) throw std::logic_error("record layout of CAUCON: no field " + want);
                // The accessor captures the member pointer and the index by value, so CNTDA3
                // always reaches CNTDA[2] of whichever record it is given.
                m.push_back({name, [member, i](P& p) -> std::string& { return (p.*member)[i]; }, kKept});
            }
        };
        // The counts 10, 10, 5 and 5 must match the array sizes declared in PostingReason.
        each("CNTDA", &P::CNTDA, 10);
        each("CNTAV", &P::CNTAV, 10);
        each("COS", &P::COS, 5);
        each("RIC", &P::RIC, 5);
        return m;
    }());
    return layout;
}

namespace {

// The posting reason `code` of an open CAUCON, by the code's tag.
std::optional<PostingReason> reasonIn(dbf::Area& a, int code) {
    std::optional<PostingReason> out;
    // After the seek, the code of the record read is compared again, so only a reason with exactly
    // that code is returned.
    if (a.setOrder(1) && a.seek(Value(code), false)) {
        PostingReason r = postingReasonLayout().bind(a).read(a);
        if (r.CODCAU == code) out = std::move(r);
    }
    return out;
}

// The table's name as it appears in readTable's messages.
constexpr const char* kReasons = "l'archivio delle Causali Contabili";

// The folder whose CAUCON the list CAU_M was loaded from (empty: none).
std::filesystem::path& listFolder() {
    // Empty means that no list is loaded, or that the last load failed.
    static std::filesystem::path folder;
    return folder;
}

// Appending "" adds a trailing separator and lexically_normal folds "." and ".." lexically, so
// "/co/a", "/co/a/" and "/co/./a" all give "/co/a/"; symbolic links are not resolved.
std::filesystem::path folderKey(const std::filesystem::path& p) { return (p / "").lexically_normal(); }

// The description of `code` in CAU_M; "" when not listed.
std::string listedText(int code) {
    // CAU_M is expected to be an array of [code, description] pairs; anything else answers "".
    Value m = globals().get("CAU_M");
    if (!m.isArray()) return {};
    for (const Value& pair : m.asArray()) {
        // Entries that are not pairs are skipped rather than ending the search.
        if (!pair.isArray() || pair.asArray().size() < 2) continue;
        const Value& c = pair.asArray()[0];
        // The comparison is made as a Decimal, so a stored 5.00 matches code 5; the first matching
        // pair wins.
        if (c.isNumber() && c.asDecimal() == Decimal(code)) {
            const Value& d = pair.asArray()[1];
            // A description that is not text answers "", as an absent code does.
            return d.isText() ? d.asText() : std::string();
        }
    }
    return {};
}

}  // namespace

Result<std::optional<PostingReason>> findPostingReason(const company::Company& c, int code) {
    // Code 0 answers "no such reason" without opening the table.
    if (code == 0) return std::optional<PostingReason>();
    // When the table cannot be opened or read, readTable's failure becomes this Result's status.
    return readTable<std::optional<PostingReason>>(c, "CAUCON", kReasons, [code](dbf::Area& a) { return reasonIn(a, code); });
}

Status loadReasonList(const company::Company& co) {
    const dbf::ReadView view;   // on a share the table taken once, in large pieces
    // Every record is read: in the order of the code tag, put in order here
    // rather than read through the index (every entry into a company loads
    // the list, and on a share the index's open and take are a dozen round
    // trips).  Equal codes stay in record order, as the tag keeps them.
    Result<Array> list = readTable<Array>(
        co, "CAUCON", "l'archivio delle Causali Contabili",
        [](dbf::Area& a) {
            const int code = a.fieldIndex("CODCAU"), descr = a.fieldIndex("DESCAU");
            struct Row {
                Decimal code;
                Value pair;
            };
            std::vector<Row> rows;
            for (a.goTop(); !a.eof(); a.skip()) {
                Value c = a.get(code);
                // A code that is not a number sorts under a default-constructed Decimal, while the
                // pair still keeps the original value.
                Decimal key = c.isNumber() ? c.asDecimal() : Decimal();
                rows.push_back({key, Value(Array{std::move(c), a.get(descr)})});
            }
            // Keys are compared as numbers, so codes 10, 2, 2 come out as 2, 2, 10 rather than in
            // text order.
            std::stable_sort(rows.begin(), rows.end(), [](const Row& x, const Row& y) { return x.code < y.code; });
            Array out;
            out.reserve(rows.size());
            for (Row& r : rows) out.push_back(std::move(r.pair));
            return out;
        },
        false);
    // CAU_M is replaced even when the load fails, with an empty array, so it never keeps an
    // earlier company's list after a failure.
    globals().set("CAU_M", Value(list ? std::move(*list) : Array{}));
    // The folder is recorded only on success; clearing it on failure makes reasonListOf false for
    // every company.
    listFolder() = list ? folderKey(co.folder()) : std::filesystem::path();
    return list ? Status::done() : list.status();
}

bool reasonListOf(const company::Company& co) {
    // The emptiness test comes first because folderKey of an empty folder is also empty and would
    // otherwise match the "no list" state.
    return !listFolder().empty() && listFolder() == folderKey(co.folder());
}

std::string postingReasonText(const company::Company& co, int code) {
    // For co's own list the answer comes from memory, with no file access; a code that the list
    // lacks answers "", even if the table has since gained it.
    if (reasonListOf(co)) return listedText(code);
    const Result<std::optional<PostingReason>> r = findPostingReason(co, code);
    // A failed read and an absent reason both give "".
    return r && *r ? (*r)->DESCAU : std::string();
}

namespace {
// A missing or non-numeric argument reads as 0.
int intArg(std::span<const Value> args, size_t i) {
    return i < args.size() && args[i].isNumber() ? static_cast<int>(args[i].asDecimal().toInt64()) : 0;
}
// A missing or non-text argument reads as "".
std::string textArg(std::span<const Value> args, size_t i) {
    return i < args.size() && args[i].isText() ? args[i].asText() : std::string();
}
}  // namespace

void registerAccountsRoutines() {
    registerRoutine("LOAD_CAUCON", [](std::span<const Value> a) {
        const std::string folder = textArg(a, 0);
        // Errors are returned as message text, never thrown; a non-empty answer means the load did
        // not happen.
        if (folder.empty()) return Value("l'elenco delle causali contabili richiede la cartella dell'azienda");
        // The company is built from the folder argument alone.
        const Status loaded = loadReasonList(company::Company(0, folder));
        return Value(loaded ? std::string() : loaded.message);
    });
    // CAU_DES reads only the list loaded last, whichever company it belongs to, and never opens a
    // table.
    registerRoutine("CAU_DES", [](std::span<const Value> a) { return Value(listedText(intArg(a, 0))); });
    registerRoutine("REGIVA_INF", [](std::span<const Value> a) {
        return Value(registerCaption(intArg(a, 0), textArg(a, 1)));
    });
    registerRoutine("PIA_CAT", [](std::span<const Value> a) { return Value(categoryName(textArg(a, 0))); });
    registerRoutine("PIA_LIV", [](std::span<const Value> a) { return Value(levelName(textArg(a, 0))); });
    registerRoutine("REGIVA_TIP", [](std::span<const Value> a) { return Value(registerTypeWord(textArg(a, 0))); });
}

}  // namespace ctb::accounts

// ---- the register of posting reasons ----------------------------------------------------

namespace ctb::accounts {

// Each entry of templateAccounts sets exactly one of member, list10 or list5; they are tried in
// that order, and index selects the array element.
std::string& TemplateAccount::of(PostingReason& r) const {
    if (member) return r.*member;
    if (list10) return (r.*list10)[index];
    return (r.*list5)[index];
}

const std::vector<TemplateAccount>& templateAccounts() {
    // Built once, in dialog order: 10 CNTDA, 10 CNTAV, 5 COS and 5 RIC entries followed by 4
    // single fields, 34 in all.
    static const std::vector<TemplateAccount> list = [] {
        std::vector<TemplateAccount> v;
        for (size_t i = 0; i < 10; ++i)
            v.push_back({"CNTDA" + std::to_string(i + 1), nullptr, &PostingReason::CNTDA, nullptr, i});
        for (size_t i = 0; i < 10; ++i)
            v.push_back({"CNTAV" + std::to_string(i + 1), nullptr, &PostingReason::CNTAV, nullptr, i});
        for (size_t i = 0; i < 5; ++i)
            v.push_back({"COS" + std::to_string(i + 1), nullptr, nullptr, &PostingReason::COS, i});
        for (size_t i = 0; i < 5; ++i)
            v.push_back({"RIC" + std::to_string(i + 1), nullptr, nullptr, &PostingReason::RIC, i});
        // The single fields leave both list pointers null and the index 0.
        v.push_back({"IVADA", &PostingReason::IVADA});
        v.push_back({"IVAAV", &PostingReason::IVAAV});
        v.push_back({"CFDA", &PostingReason::CFDA});
        v.push_back({"CFAV", &PostingReason::CFAV});
        return v;
    }();
    return list;
}

// rfind(…, 0) is a prefix test: CNTDA1 and CNTAV7 are outside the VAT section, while COS1, RIC2,
// IVADA and CFAV are inside it.
bool vatSectionField(const std::string& f) { return f.rfind("CNT", 0) != 0; }

void clearVatSection(PostingReason& r) {
    // Any positive register number keeps the record unchanged.
    if (r.REGNUM > 0) return;
    // A negative REGNUM is also brought to 0 here, so REGNUM -3 ends up as 0.
    r.REGNUM = 0;
    r.REGTIP = " ";
    for (const TemplateAccount& t : templateAccounts())
        if (vatSectionField(t.field)) t.of(r) = std::string(6, ' ');
}

// The register reaches all 34 accounts through templateAccounts rather than direct members, and
// none of its fields carries a note.
const RecordLayout<PostingReason>& postingReasonRegisterLayout() {
    using P = PostingReason;
    static const RecordLayout<P> layout("CAUCON", [] {
        std::vector<FieldMap<P>> m{{"CAUEXP", &P::CAUEXP}, {"CODCAU", &P::CODCAU}, {"DESCAU", &P::DESCAU},
                                   {"REGNUM", &P::REGNUM}, {"REGTIP", &P::REGTIP}};
        for (const TemplateAccount& t : templateAccounts()) {
            const char* name = nullptr;
            for (const FieldDef& f : findTable("CAUCON")->fields)
                if (t.field == f.name) name = f.name;
            // As with the reading layout, a field missing from the catalogue is thrown as a
            // logic_error from the static initialiser.
            if (!name) throw std::logic_error("record layout of CAUCON: no field " + t.field);
            // The lambda holds a copy of the TemplateAccount, so each mapping stands on its own.
            m.push_back({name, [t](P& p) -> std::string& { return t.of(p); }});
        }
        return m;
    }());
    return layout;
}

namespace {

Status postingReasonCheck(const company::Company& co, const PostingReason& in) {
    // The check works on a copy with the VAT section already cleared, as the write will store it:
    // with REGNUM 0, an unknown account typed in IVADA passes because it is blanked.
    PostingReason r = in;
    clearVatSection(r);
    // Checks run in order and the first one that fails is returned.
    if (r.CODCAU <= 0) return Status::failed(Fail::Invalid, "il codice deve essere maggiore di 0");
    if (isBlank(r.DESCAU)) return Status::failed(Fail::Invalid, "la descrizione \xE8 obbligatoria");
    if (r.REGNUM > 0) {
        // The type is trimmed, so "A " counts as "A".
        const std::string t = alltrim(r.REGTIP);
        if (t != "A" && t != "V" && t != "C") return Status::failed(Fail::Invalid, "il tipo di registro IVA deve essere A, V o C");
    }
    for (const TemplateAccount& t : templateAccounts()) {
        const std::string code = alltrim(t.of(r));
        if (code.empty()) continue;
        // Each non-blank account costs a separate read of PIACON through isPostable.
        const Result<bool> postable = isPostable(co, code);
        // A chart that cannot be read refuses the save with that cause, not with "no such
        // account".
        if (!postable) return postable.status();
        if (!*postable)
            return Status::failed(Fail::Invalid, "il conto " + code + " (" + t.field + ") non esiste o non \xE8 un conto movimentabile");
    }
    return Status::done();
}

// Whether the journal holds an entry of the posting reason; a journal that
// cannot be read fails (a reason in use is never deleted on a guess).
Result<bool> journalUsesPostingReason(const company::Company& co, int code) {
    return readTable<bool>(co, "PRINOTA", "l'archivio di Prima Nota", [code](dbf::Area& head) {
        const int ci = head.fieldIndex("CODCAU");
        // A journal without a CODCAU field counts as not using any reason.
        if (ci < 0) return false;
        // When tag 3 can be set, a seek on the code plus a check of the found record decide;
        // otherwise every record is scanned until the first match.
        if (head.setOrder(3)) return head.seek(Value(code), false) && fInt(head, ci) == code;
        bool used = false;
        for (head.goTop(); !used && !head.eof(); head.skip()) used = fInt(head, ci) == code;
        return used;
    });
}

}  // namespace

records::Register<PostingReason> postingReasonRegister(const company::Company& co) {
    records::RegisterDef def;
    def.table = "CAUCON";
    def.singular = "Causale Contabile";
    def.plural = "Causali Contabili";
    def.feminine = true;
    // This code spec must stay equal to the one postingReasonCodeFree passes to codeHolder.
    def.code = {records::CodeKind::Number, 1, "CODCAU"};
    def.columns = {
        {.field = "DESCAU", .heading = "Descrizione", .width = 40, .order = 2, .listWidth = 40, .pickerWidth = 300},
        {.field = "CODCAU", .heading = "Codice", .width = 9, .picture = "@E 999,999", .order = 1, .right = true,
         .listWidth = 10, .pickerWidth = 70},
        {.field = "REGTIP", .heading = "Tipo di Registro ", .width = 16, .listWidth = 16,
         .text = [](const dbf::Area& a) {
             const Value v = a.get("REGTIP");
             // Two leading spaces go in front of the word registerTypeWord gives for the trimmed
             // REGTIP.
             return "  " + registerTypeWord(alltrim(v.isText() ? v.asText() : std::string()));
         }},
        {.field = "REGNUM", .heading = "Registro IVA N.", .width = 15, .right = true, .listWidth = 14,
         .text = [](const dbf::Area& a) {
             const Value v = a.get("REGNUM");
             const long long n = v.isNumber() ? v.asDecimal().toInt64() : 0;
             // REGNUM 0 shows blank; 3 shows as "3" followed by three spaces.
             return n ? std::to_string(n) + "   " : std::string();
         }},
        {.field = "CAUEXP", .heading = "Causale Export", .width = 14, .listWidth = 14, .listLead = " "},
    };
    // The lambda captures co by value, so the check keeps its own copy of the company for as long
    // as the register exists.
    auto reg = tables::typedRegister<PostingReason>(postingReasonRegisterLayout(), std::move(def),
                                                     [co](const PostingReason& r) { return postingReasonCheck(co, r); });
    // The write also clears the VAT section, so the stored record is the one postingReasonCheck
    // validated; it fails when the layout cannot bind to the area.
    reg.write = [](dbf::Area& a, const PostingReason& in) {
        PostingReason r = in;
        clearVatSection(r);
        auto bound = postingReasonRegisterLayout().bind(a);
        return bound.ok() && bound.write(a, r);
    };
    reg.inUse = [co](const PostingReason& r) {
        // A code of 0 or less belongs to no saved reason, so nothing can use it.
        if (r.CODCAU <= 0) return Status::done();
        const Result<bool> used = journalUsesPostingReason(co, r.CODCAU);
        // A journal that cannot be read refuses the deletion with its cause.
        if (!used) return used.status();
        return *used ? Status::failed(Fail::Invalid, "la causale \xE8 usata da registrazioni di prima nota") : Status::done();
    };
    return reg;
}

bool postingReasonCodeFree(dbf::Area& a, int code) {
    if (code <= 0) return false;
    // A code is free only when codeHolder reports record 0, meaning no record holds the code.
    return records::codeHolder(a, {records::CodeKind::Number, 1, "CODCAU"}, Value(code), 0) == 0;
}

}  // namespace ctb::accounts
