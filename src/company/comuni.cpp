/*
 * Gives the municipalities table COMUNI its record layout, its register and a lookup by name.
 * seekCity positions a table already open on an exact name or the next one after it; findCity
 * opens the table read-only on its own, seeks, reads the record through the layout and closes it
 * again. writeComune binds the layout first, so a table lacking a field is refused before anything
 * is written.
 */
#include "company/comuni.h"

#include "tables/register.h"
#include "rt/globals.h"
#include "rt/settings.h"
#include "rt/text.h"

namespace ctb::company {

const tables::RecordLayout<ComuneBuffer>& comuneLayout() {
    static const tables::RecordLayout<ComuneBuffer> layout("COMUNI", {
        {"CODICE", &ComuneBuffer::ACODICE},
        {"COMUNE", &ComuneBuffer::ACOMUNE},
        {"PROV", &ComuneBuffer::APROV},
        {"CAP", &ComuneBuffer::ACAP},
        {"CODREG", &ComuneBuffer::ACODREG},
        {"CODPRV", &ComuneBuffer::ACODPRV},
        {"CODCOM", &ComuneBuffer::ACODCOM},
    });
    return layout;
}

// The folder setting is joined to the name without adding a separator.
std::string comuniFile() { return programSettings().folder + "COMUNI"; }

records::Register<ComuneBuffer> comuniRegister() {
    records::RegisterDef def;
    def.table = comuniFile();
    def.singular = "Comune";
    def.plural = "Comuni";
    // The cadastral code is typed by the user; two municipalities never share one.
    def.code = {records::CodeKind::Text, 1, "CODICE"};
    def.columns = {
        {.field = "COMUNE", .heading = "Comune", .width = 35, .order = 2, .listWidth = 40, .pickerWidth = 300},
        {.field = "PROV", .heading = "Prov.", .width = 6, .order = 3, .listWidth = 8, .pickerWidth = 50},
        {.field = "CAP", .heading = "C.A.P.", .width = 7, .order = 4, .listWidth = 10, .pickerWidth = 55,
         .pickerHeading = "CAP", .listLead = " "},
        {.field = "CODICE", .heading = "Codice", .width = 7, .order = 1, .listWidth = 9, .pickerWidth = 50},
        {.field = "CODREG", .heading = "Cod.Reg.", .width = 7, .order = 5, .listWidth = 11},
        {.field = "CODPRV", .heading = "Cod.Prov.", .width = 7, .order = 6, .listWidth = 11},
        {.field = "CODCOM", .heading = "Cod.Com.", .width = 7, .order = 7, .listWidth = 11},
    };
    // No save-time check is passed here, unlike the parties' register.
    return tables::typedRegister<ComuneBuffer>(comuneLayout(), std::move(def));
}

ComuneBuffer readComune(const dbf::Area& a) { return comuneLayout().bind(a).read(a); }

Status writeComune(dbf::Area& a, const ComuneBuffer& b) {
    auto bound = comuneLayout().bind(a);
    // Binding fails when a layout field is absent; missing() names that field in the message.
    if (!bound.ok())
        return Status::failed(Fail::Failed, "Archivio " + a.fileName() + " senza il campo " + bound.missing() + ".");
    if (!bound.write(a, b)) return Status::failed(Fail::Io, "Scrittura del record non riuscita: " + a.fileName() + ".");
    return Status::done();
}

bool seekCity(dbf::Area& a, const std::string& text) {
    const std::string t = alltrim(text);
    (void)a.setOrder(2);   // a table without its index is sought in record order
    (void)a.goTop();       // an empty table: the seek finds nothing either
    (void)a.seek(Value(t), true);   // a miss stops on the next name: wanted
    // An empty text never counts as found, even when the record's name is blank.
    if (!a.eof() && !t.empty() && rtrim(a.get("COMUNE").asText()) == t) return true;
    if (a.eof()) (void)a.goBottom();   // an empty table stays at its end
    return false;
}

std::optional<ComuneBuffer> findCity(const std::string& name) {
    const std::string t = alltrim(name);
    if (t.empty()) return std::nullopt;
    dbf::OpenOptions opt;
    opt.readOnly = true;
    dbf::Area a = dbf::open(comuniFile(), opt);
    // A table that cannot be opened reads as not found, not as an error.
    if (!a) return std::nullopt;
    std::optional<ComuneBuffer> found;
    if (seekCity(a, t)) found = readComune(a);
    a.close();
    return found;
}

}  // namespace ctb::company
