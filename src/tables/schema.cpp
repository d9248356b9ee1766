/*
 * Builds the table catalogue once and serves it to the rest of the program. buildCatalogue fills a
 * vector of TableDef in creation and rebuild order, and allTables keeps it in a function-local
 * static. At static initialisation, kLayoutsKnown walks that catalogue and registers each table's
 * expected header with dbf::knowLayout, so an open can compare a file against its definition.
 * groupTables and findTable are linear searches over the same static vector. storedLength and
 * recordLength turn declared field sizes into the byte sizes those headers carry.
 */
#include "tables/schema.h"
#include "dbf/repair.h"
#include "rt/text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace ctb::tables {

namespace {

// Tags named by their owner: one name and key per order, no conditions.
std::vector<TagDef> named(std::initializer_list<std::pair<const char*, const char*>> tags) {
    // Order numbers start at 1 and follow the list, and no tag gets a condition:
    // named({{"CODCAU1","CODCAU"},{"DESCAU2","DESCAU"}}) gives orders 1 and 2 with those names and
    // keys.
    std::vector<TagDef> out;
    int n = 0;
    for (auto& [name, key] : tags) out.push_back({++n, name, key, ""});
    return out;
}

// Tags built by the generic index helper: "KEYTAG" + three-digit order.
std::vector<TagDef> keytags(std::initializer_list<const char*> keys) {
    std::vector<TagDef> out;
    int n = 0;
    for (const char* key : keys) {
        ++n;
        char name[16];
        // The order is zero-padded to three digits, so the third key of a list is tagged
        // "KEYTAG003" with order 3.
        std::snprintf(name, sizeof name, "KEYTAG%03d", n);
        out.push_back({n, name, key, ""});
    }
    return out;
}

// creating("Comuni") gives "Generazione Archivio Comuni in corso ...". FORNITO, CODIVA and PRGIVA
// pass their own wording instead.
std::string creating(const char* what) { return std::string("Generazione Archivio ") + what + " in corso ..."; }
std::string rebuilding(const char* what) { return std::string("Ricostruzione Indice ") + what + " in corso ..."; }

// The seventeen fields shared by customers and suppliers.
std::vector<FieldDef> partyFields(const char* code, const char* name, int pivaLen) {
    // The code field comes first as N 6 and the name second as C 50; the rest is shared. Only the
    // P.IVA width differs: the callers pass 16 for customers and 11 for suppliers. The list order
    // is the file order the header check relies on.
    return {{code, 'N', 6, 0},      {name, 'C', 50, 0},     {"DESAGG", 'C', 50, 0},
            {"VIA", 'C', 50, 0},    {"CITTA", 'C', 30, 0},  {"PROV", 'C', 2, 0},
            {"CAP", 'C', 5, 0},     {"PIVA", 'C', pivaLen, 0}, {"CODFISC", 'C', 16, 0},
            {"TELEFONO", 'C', 50, 0}, {"FAX", 'C', 50, 0},  {"CELL", 'C', 50, 0},
            {"EMAIL", 'C', 50, 0},  {"WEB", 'C', 50, 0},    {"DARE", 'N', 14, 2},
            {"AVERE", 'N', 14, 2},  {"SALDO", 'N', 14, 2}};
}

std::vector<TableDef> buildCatalogue() {
    // Program tables are pushed first, then company tables, and groupTables keeps this order. A
    // trailing true, given only for COMUNI and FORNITO, sets closeAllAfterRebuild; every other
    // table keeps the default false.
    std::vector<TableDef> t;

    // ---- program folder -------------------------------------------------
    t.push_back({"COMUNI", "CIT", Group::Program, creating("Comuni"), rebuilding("COMUNI"),
                 {{"CODICE", 'C', 4, 0}, {"COMUNE", 'C', 30, 0}, {"PROV", 'C', 2, 0},
                  {"CAP", 'C', 5, 0}, {"CODREG", 'C', 2, 0}, {"CODPRV", 'C', 3, 0},
                  {"CODCOM", 'C', 3, 0}},
                 named({{"CODCIT1", "CODICE"}, {"DESCIT2", "COMUNE"}, {"PROVIN3", "PROV"},
                        {"CODCAP4", "CAP"}, {"CODREG5", "CODREG"}, {"CODPRV6", "CODPRV"},
                        {"CODCOM7", "CODCOM"}}),
                 true});

    t.push_back({"AZIENDE", "AZI", Group::Program, creating("Aziende"), rebuilding("AZIENDE"),
                 {{"CODAZI", 'N', 6, 0},   {"DESAZI", 'C', 50, 0},  {"DESAGG", 'C', 50, 0},
                  {"VIA", 'C', 50, 0},     {"CITTA", 'C', 30, 0},   {"PROV", 'C', 2, 0},
                  {"CAP", 'C', 5, 0},      {"PIVA", 'C', 11, 0},    {"CODFISC", 'C', 16, 0},
                  {"TELEFONO", 'C', 50, 0}, {"FAX", 'C', 50, 0},    {"CELL", 'C', 50, 0},
                  {"EMAIL", 'C', 50, 0},   {"WEB", 'C', 50, 0},     {"GESIVA", 'C', 1, 0},
                  {"TIPCNT", 'C', 1, 0},   {"TIPLIQ", 'C', 1, 0},   {"TIPCOR", 'C', 1, 0},
                  {"IVANON", 'N', 14, 2},  {"IVAMIN", 'N', 14, 2},  {"PRORAT", 'C', 1, 0},
                  {"RATPER", 'N', 3, 0},   {"CONCLI", 'C', 6, 0},   {"CONFOR", 'C', 6, 0},
                  {"CONIVA", 'C', 6, 0},   {"CONIVV", 'C', 6, 0},   {"CONCOR", 'C', 6, 0},
                  {"CONRIT", 'C', 6, 0},   {"MASCAS", 'C', 3, 0},   {"MASBAN", 'C', 3, 0},
                  {"APERIS", 'C', 6, 0},   {"APECNT", 'C', 6, 0},   {"APECAU", 'N', 5, 0},
                  {"APEDCA", 'C', 40, 0},  {"CAUINC", 'N', 5, 0},   {"DESINC", 'C', 40, 0},
                  {"CONACL", 'C', 6, 0},   {"CONCCL", 'C', 6, 0},   {"CAUPAG", 'N', 5, 0},
                  {"DESPAG", 'C', 40, 0},  {"CONAFR", 'C', 6, 0},   {"CONCFR", 'C', 6, 0},
                  {"CRAG", 'C', 50, 0},    {"CNATOA", 'C', 50, 0},  {"CNATOIL", 'D', 8, 0},
                  {"CVIA", 'C', 50, 0},    {"CCITTA", 'C', 50, 0},  {"CPIVA", 'C', 11, 0},
                  {"CCF", 'C', 16, 0}},
                 named({{"CODAZI1", "CODAZI"}, {"DESAZI2", "DESAZI"}, {"VIACLI3", "VIA"},
                        {"CITCLI4", "CITTA"}, {"PRVCLI5", "PROV"}, {"CAPCLI6", "CAP"},
                        {"PIVACL7", "PIVA"}, {"CFCLIE8", "CODFISC"}, {"TELCLI9", "TELEFONO"},
                        {"FAXCL10", "FAX"}, {"CELCL11", "CELL"}, {"EMAIL12", "EMAIL"},
                        {"WEBCL13", "WEB"}})});

    // Built with keytags, so its tags are KEYTAG001 on DTOS(SCADENZA) and KEYTAG002 on DES1.
    t.push_back({"IMPEGNI", "AGIM", Group::Program, creating("Agenda Impegni"),
                 rebuilding("Agenda Impegni"),
                 {{"SCADENZA", 'D', 8, 0}, {"RIPETI", 'L', 1, 0}, {"DES1", 'C', 50, 0},
                  {"DES2", 'C', 50, 0}},
                 keytags({"DTOS(SCADENZA)", "DES1"})});

    // ---- company folder -------------------------------------------------
    t.push_back({"CLIENTI", "CLI", Group::Company, creating("Clienti"), rebuilding("CLIENTI"),
                 partyFields("CODCLI", "DESCLI", 16),
                 named({{"CODCLI1", "CODCLI"}, {"DESCLI2", "DESCLI"}, {"VIACLI3", "VIA"},
                        {"CITCLI4", "CITTA"}, {"PRVCLI5", "PROV"}, {"CAPCLI6", "CAP"},
                        {"PIVACL7", "PIVA"}, {"CFCLIE8", "CODFISC"}, {"TELCLI9", "TELEFONO"},
                        {"FAXCL10", "FAX"}, {"CELCL11", "CELL"}, {"EMAIL12", "EMAIL"},
                        {"WEBCL13", "WEB"}})});

    // Same shape as CLIENTI but with an 11-character PIVA, its own create text, and
    // closeAllAfterRebuild set.
    t.push_back({"FORNITO", "FOR", Group::Company,
                 "Generazione archivio Fornitori in corso ...", rebuilding("FORNITORI"),
                 partyFields("CODFOR", "DESFOR", 11),
                 named({{"CODFOR1", "CODFOR"}, {"DESFOR2", "DESFOR"}, {"VIAFOR3", "VIA"},
                        {"CITFOR4", "CITTA"}, {"PRVFOR5", "PROV"}, {"CAPFOR6", "CAP"},
                        {"PIVAFR7", "PIVA"}, {"CFFORE8", "CODFISC"}, {"TELFOR9", "TELEFONO"},
                        {"FAXFR10", "FAX"}, {"CELFR11", "CELL"}, {"EMALR12", "EMAIL"},
                        {"WEBFR13", "WEB"}}),
                 true});

    {
        // Held in a local so one tag can be given a condition before the definition is moved into
        // the catalogue.
        TableDef pia{"PIACON", "PIA", Group::Company, creating("Piano dei Conti"),
                      rebuilding("Piano dei Conti"),
                      {{"CONTOEXP", 'C', 8, 0}, {"CATBIL", 'C', 1, 0}, {"TIPCON", 'C', 1, 0},
                       {"CODCON", 'C', 6, 0},   {"DESCON", 'C', 40, 0}, {"DESGRU", 'C', 40, 0},
                       {"DARE", 'N', 14, 2},    {"AVERE", 'N', 14, 2},  {"IRPEF", 'N', 3, 0},
                       {"IRAP", 'N', 3, 0},     {"VENTILA", 'L', 1, 0}},
                      named({{"CODCON1", "CODCON"}, {"DESCON2", "DESCON"},
                             {"DESGRU3", "IIF(!Empty(DESCON),DESCON,DESGRU)"},
                             {"TIPCON4", "TIPCON-CODCON"}, {"DAREPI5", "DARE"},
                             {"AVEREP6", "AVERE"}, {"RICDES7", "DESCON"},
                             {"CNTEXP8", "CONTOEXP"}, {"VENTIL9", "VENTILA"}})};
        // Index 6 is the seventh tag, RICDES7 (order 7, key DESCON), which is limited to records
        // with TIPCON "1". Reordering the tag list above would put this condition on another tag.
        pia.tags[6].forExpr = "TIPCON=\"1\"";
        t.push_back(std::move(pia));
    }

    {
        // The field order here is the file order: CAUEXP, CODCAU, DESCAU, CNTDA1-10, CNTAV1-10,
        // REGNUM, REGTIP, COS1-5, RIC1-5, then IVADA, IVAAV, CFDA, CFAV. That makes 39 fields.
        std::vector<FieldDef> f{{"CAUEXP", 'C', 5, 0}, {"CODCAU", 'N', 5, 0}, {"DESCAU", 'C', 40, 0}};
        static const char* da[] = {"CNTDA1", "CNTDA2", "CNTDA3", "CNTDA4", "CNTDA5",
                                   "CNTDA6", "CNTDA7", "CNTDA8", "CNTDA9", "CNTDA10"};
        static const char* av[] = {"CNTAV1", "CNTAV2", "CNTAV3", "CNTAV4", "CNTAV5",
                                   "CNTAV6", "CNTAV7", "CNTAV8", "CNTAV9", "CNTAV10"};
        static const char* cos[] = {"COS1", "COS2", "COS3", "COS4", "COS5"};
        static const char* ric[] = {"RIC1", "RIC2", "RIC3", "RIC4", "RIC5"};
        for (auto n : da) f.push_back({n, 'C', 6, 0});
        for (auto n : av) f.push_back({n, 'C', 6, 0});
        f.push_back({"REGNUM", 'N', 2, 0});
        f.push_back({"REGTIP", 'C', 1, 0});
        for (auto n : cos) f.push_back({n, 'C', 6, 0});
        for (auto n : ric) f.push_back({n, 'C', 6, 0});
        for (auto n : {"IVADA", "IVAAV", "CFDA", "CFAV"}) f.push_back({n, 'C', 6, 0});
        t.push_back({"CAUCON", "CAU", Group::Company, creating("Causali Contabili"),
                     rebuilding("Causali Contabili"), std::move(f),
                     named({{"CODCAU1", "CODCAU"}, {"DESCAU2", "DESCAU"}})});
    }

    // The table's base name and its first field are both CODIVA; findTable matches only the table
    // name.
    t.push_back({"CODIVA", "IVA", Group::Company,
                 "Generazione archivio Codici I.V.A. in corso ...", rebuilding("Codici I.V.A."),
                 {{"CODIVA", 'N', 3, 0}, {"ALIQUOTA", 'N', 2, 0}, {"DESIVA", 'C', 50, 0},
                  {"INDEDU", 'N', 3, 0}, {"NOLIQ", 'L', 1, 0}, {"IVAEXP", 'C', 5, 0}},
                 named({{"CODIVA1", "CODIVA"}, {"DESIVA2", "DESIVA"}, {"ALIQUO3", "ALIQUOTA"},
                        {"IVAEXP4", "IVAEXP"}})});

    // A single tag whose key joins year, register number and type into one string, with the
    // numbers right-aligned by Str.
    t.push_back({"REGIVA", "REGIVA", Group::Company, creating("Registri I.V.A."),
                 rebuilding("Registri I.V.A."),
                 {{"REGANNO", 'N', 4, 0}, {"REGNUM", 'N', 2, 0}, {"REGTIP", 'C', 1, 0},
                  {"REGPROT", 'N', 6, 0}},
                 named({{"REGIVA1", "Str(REGANNO,4)-Str(REGNUM,2)-REGTIP"}})});

    {
        std::vector<FieldDef> f{{"PRGANNO", 'N', 4, 0}};
        // FieldDef holds a const char*, so the generated names must outlive the catalogue, and
        // this static vector keeps them. The empty() guard stops a second call from adding the 54
        // names again.
        static std::vector<std::string> names;   // stable storage for generated names
        if (names.empty()) {
            for (const char* n : {"CREINI", "ACCIVA", "TOTCRE", "TOTDEB", "TOTINT", "TOTCMP"})
                names.emplace_back(n);
            for (const char* p : {"CRE", "DEB", "INT", "CMP"})
                for (int i = 1; i <= 12; ++i) names.push_back(std::string(p) + std::to_string(i));
        }
        // Pointers are taken only after names is fully built, so no later push_back can move the
        // strings under them. Together with PRGANNO this gives 55 fields, all N 14,2 except the
        // year.
        for (auto& n : names) f.push_back({n.c_str(), 'N', 14, 2});
        t.push_back({"PRGIVA", "PRGIVA", Group::Company,
                     "Generazione Progressivi Registri I.V.A. in corso ...",
                     rebuilding("Progressivi I.V.A."), std::move(f),
                     named({{"PRGANN1", "PRGANNO"}})});
    }

    t.push_back({"CESPITI", "CES", Group::Company, creating("Cespiti"), rebuilding("Cespiti"),
                 {{"CODCES", 'N', 6, 0}, {"DESCES", 'C', 50, 0}, {"ANNO", 'N', 4, 0},
                  {"PERC1", 'N', 8, 2}, {"PERC2", 'N', 8, 2}, {"IMPACQ", 'N', 14, 2},
                  {"IMPVEN", 'N', 14, 2}, {"TOTDAM", 'N', 14, 2}, {"FDOAMM", 'N', 14, 2}},
                 named({{"CODCES1", "CODCES"}, {"DESCES2", "DESCES"}})});

    // APPUNTI is a memo, so this table gets the memo version byte in its known layout. Its nine
    // keys become KEYTAG001 to KEYTAG009, in this order.
    t.push_back({"PRINOTA", "PNOTA", Group::Company, creating("Prima Nota"),
                 rebuilding("Prima Nota"),
                 {{"IDREG", 'N', 2, 0},   {"PROTNUM", 'N', 6, 0}, {"PNTNUM", 'N', 6, 0},
                  {"PNTDEL", 'D', 10, 0}, {"CODCAU", 'N', 5, 0},  {"REGNUM", 'N', 2, 0},
                  {"REGTIP", 'C', 1, 0},  {"DOCDEL", 'D', 10, 0}, {"DOCNUM", 'C', 10, 0},
                  {"DOCTOT", 'N', 14, 2}, {"CLIFOR", 'N', 6, 0},  {"IMPORTO", 'N', 14, 2},
                  {"NOTE", 'C', 50, 0},   {"DCTIP", 'C', 1, 0},   {"DCNUM", 'C', 10, 0},
                  {"DCDEL", 'D', 8, 0},   {"DCCF", 'N', 6, 0},    {"APPUNTI", 'M', 10, 0}},
                 keytags({"DTOS(PNTDEL)-Str(PNTNUM,6)", "PNTNUM", "CODCAU", "CLIFOR", "IMPORTO",
                          "NOTE", "Str(CODCAU,5)-DTOS(DOCDEL)-DOCNUM", "IDREG", "PROTNUM"})});

    // Shares the PNOTA routine prefix with PRINOTA, and its tag names are KEYTAG001 to KEYTAG003
    // like the others built by keytags.
    t.push_back({"PRINOTA2", "PNOTA", Group::Company, creating("Prima Nota 2"),
                 rebuilding("Prima Nota 2"),
                 {{"PROGNUM", 'N', 6, 0}, {"PROTNUM", 'N', 6, 0}, {"PNTNUM", 'N', 6, 0},
                  {"PNTDEL", 'D', 10, 0}, {"CODCAU", 'N', 5, 0},  {"REGNUM", 'N', 2, 0},
                  {"REGTIP", 'C', 1, 0},  {"POS", 'C', 1, 0},     {"CONTO", 'C', 6, 0},
                  {"SEGNO", 'C', 1, 0},   {"CLIFOR", 'N', 6, 0},  {"IMPORTO", 'N', 14, 2},
                  {"DESCR", 'C', 40, 0},  {"CODIVA", 'N', 3, 0},  {"ALIIVA", 'N', 2, 0},
                  {"IMPOSTA", 'N', 14, 2}, {"INDEDU", 'N', 3, 0}, {"IVANON", 'N', 14, 2},
                  {"IVASOSP", 'L', 1, 0}, {"IVAINCA", 'D', 8, 0}},
                 // The third: one customer's or supplier's rows on its
                 // control account, in the second's sequence.
                 keytags({"DTOS(PNTDEL)-Str(PNTNUM,6)", "CONTO-DTOS(PNTDEL)-Str(PROTNUM,6)",
                          "CONTO+Str(CLIFOR,6)+DTOS(PNTDEL)+Str(PROTNUM,6)"})});
    return t;
}

}  // namespace

int storedLength(const FieldDef& f) {
    switch (f.type) {
    // A date is stored in 8 bytes unless declared 3 or 4: PNTDEL, declared 10, takes 8. Logicals
    // always take 1 and memos 10; every other type keeps its declared length.
    case 'D': return (f.len == 3 || f.len == 4) ? f.len : 8;
    case 'L': return 1;
    case 'M': return 10;
    default: return f.len;
    }
}

int TableDef::recordLength() const {
    // The count starts at 1 for the record's leading deletion-flag byte. For example, REGIVA gives
    // 1 + 4 + 2 + 1 + 6 = 14.
    int n = 1;
    for (auto& f : fields) n += storedLength(f);
    return n;
}

bool TableDef::hasMemo() const {
    return std::any_of(fields.begin(), fields.end(), [](auto& f) { return f.type == 'M'; });
}

std::span<const TableDef> allTables() {
    // Built on the first call, and the same vector is returned every time after. The spans and
    // pointers handed out by the functions below point into it for the rest of the run.
    static const std::vector<TableDef> catalogue = buildCatalogue();
    return catalogue;
}

namespace {
// Every table of the catalogue opens only with the header it is created
// with (dbf/repair.h): a record length, header length or field list that
// disagrees is damage named at the open, which no repair of the count
// touches.
const bool kLayoutsKnown = [] {
    // Runs while this file's statics are initialised, and its call to allTables builds the
    // catalogue if no caller has yet.
    for (const TableDef& t : allTables()) {
        dbf::KnownLayout k;
        // The version byte depends only on whether the table has a memo field: 0xF5 with one, 0x03
        // without.
        k.version = t.hasMemo() ? 0xF5 : 0x03;
        k.recLen = uint32_t(t.recordLength());
        // 32 bytes of file header, plus 32 per field descriptor, plus one terminator byte. For
        // REGIVA's four fields that is 32 + 128 + 1 = 161.
        k.headerLen = uint32_t(32 + 32 * t.fields.size() + 1);
        // Lengths are registered as stored, not as declared, so a date declared 10 is expected as
        // 8 in the file header.
        for (const FieldDef& f : t.fields) k.fields.push_back({f.name, f.type, storedLength(f), f.dec});
        dbf::knowLayout(t.file, std::move(k));
    }
    return true;
}();
}  // namespace

std::vector<const TableDef*> groupTables(Group g) {
    // Pointers into the static catalogue, in catalogue order. An unmatched group gives an empty
    // vector.
    std::vector<const TableDef*> out;
    for (auto& t : allTables())
        if (t.group == g) out.push_back(&t);
    return out;
}

const TableDef* findTable(std::string_view file) {
    // The whole name is compared, ignoring case, and the first match wins: "prinota" finds PRINOTA
    // and never PRINOTA2.
    for (auto& t : allTables())
        if (iequals(t.file, file)) return &t;
    return nullptr;
}

}  // namespace ctb::tables
