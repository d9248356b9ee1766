#include "company/comuni.h"

#include "rt/globals.h"
#include "rt/text.h"

namespace ctb::company {

const RecordLayout<ComuneBuffer>& comuneLayout() {
    static const RecordLayout<ComuneBuffer> layout("COMUNI", {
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

std::string comuniFile() { return globals().text("PRG_DIR") + "COMUNI"; }

ComuneBuffer readComune(const dbf::Area& a) { return comuneLayout().bind(a).read(a); }

bool writeComune(dbf::Area& a, const ComuneBuffer& b) {
    auto bound = comuneLayout().bind(a);
    return bound.ok() && bound.write(a, b);
}

bool seekCity(dbf::Area& a, const std::string& text) {
    const std::string t = alltrim(text);
    (void)a.setOrder(2);
    (void)a.goTop();
    (void)a.seek(Value(t), true);   // a miss stops on the next name: wanted
    if (!a.eof() && !t.empty() && rtrim(a.get("COMUNE").asText()) == t) return true;
    if (a.eof()) (void)a.goBottom();
    return false;
}

}  // namespace ctb::company
