// A register of the program built from its record layout: what a new
// register costs is its record struct, its RecordLayout, its RegisterDef
// (names, code rule, the one column list) and its dialog.
//
//   const records::Register<AgendaBuffer>& agendaRegister() {
//       static const auto reg = typedRegister(agendaLayout(), agendaDef(), checkAgenda);   // a Status
//       return reg;
//   }
//
// Reading and writing come from the layout; the code (when the definition
// has a code rule) is the member the layout maps to the code's field; the
// check refuses a number or a text that does not fit its field, then asks
// the register's own rule.
#pragma once

#include <functional>
#include <string>

#include "tables/record.h"
#include "records/register.h"
#include "rt/text.h"

namespace ctb::tables {

namespace detail {

inline Value memberValue(int v) { return Value(static_cast<int64_t>(v)); }
inline Value memberValue(const Decimal& v) { return Value(v); }
inline Value memberValue(const std::string& v) { return Value(v); }
inline Value memberValue(Date v) { return Value(v); }
inline Value memberValue(bool v) { return Value(v); }

inline void assignMember(int& m, const Value& v, const FieldDef&) {
    m = v.isNumber() ? static_cast<int>(v.asDecimal().toInt64()) : 0;
}
inline void assignMember(Decimal& m, const Value& v, const FieldDef&) { m = v.isNumber() ? v.asDecimal() : Decimal(); }
inline void assignMember(std::string& m, const Value& v, const FieldDef& f) {
    m = padTo(v.isText() ? v.asText() : std::string(), size_t(f.len));
}
inline void assignMember(Date& m, const Value& v, const FieldDef&) { m = v.isDate() ? v.asDate() : Date(); }
inline void assignMember(bool& m, const Value& v, const FieldDef&) { m = v.isLogical() && v.asBool(); }

// Whether every text of `r` fits its field (trailing blanks aside):
// Fail::Invalid for the first longer one, naming the text, the field and
// its width.
template <class R>
Status textsFit(const RecordLayout<R>& layout, const R& r) {
    R& rec = const_cast<R&>(r);   // the accessors only read here
    for (const auto& f : layout.fields()) {
        if (f.readOnly || f.def->type != 'C') continue;
        if (auto* g = std::get_if<2>(&f.member)) {
            const std::string t = rtrim((*g)(rec));
            if (t.size() > size_t(f.def->len))
                return Status::failed(Fail::Invalid, "il testo \"" + t + "\" non entra nel campo " + f.def->name +
                                                         " (" + std::to_string(f.def->len) + ")");
        }
    }
    return Status::done();
}

}  // namespace detail

// The register of R over the layout's table.  `rule` is the register's own
// check of the values (a required field ...): a refusal says why.
template <class R>
records::Register<R> typedRegister(const RecordLayout<R>& layout, records::RegisterDef def,
                                   std::function<Status(const R&)> rule = {}) {
    records::Register<R> reg;
    reg.def = std::move(def);
    reg.read = [&layout](const dbf::Area& a) { return layout.bind(a).read(a); };
    reg.write = [&layout](dbf::Area& a, const R& r) {
        auto bound = layout.bind(a);
        return bound.ok() && bound.write(a, r);
    };
    if (reg.def.code.kind != records::CodeKind::None) {
        const typename RecordLayout<R>::Field* codeField = nullptr;
        for (const auto& f : layout.fields())
            if (reg.def.code.field == f.def->name) codeField = &f;
        if (!codeField)
            throw std::logic_error("register of " + layout.table().file + ": the code field " + reg.def.code.field +
                                   " is not in its layout");
        const auto member = codeField->member;
        const FieldDef* def = codeField->def;
        reg.code = [member](const R& r) {
            R& rec = const_cast<R&>(r);   // read only
            return std::visit([&](auto& acc) { return detail::memberValue(acc(rec)); }, member);
        };
        reg.setCode = [member, def](R& r, const Value& v) {
            std::visit([&](auto& acc) { detail::assignMember(acc(r), v, *def); }, member);
        };
    }
    reg.check = [&layout, rule](const R& r) {
        if (Status fit = layout.fits(r); !fit) return fit;
        if (Status fit = detail::textsFit(layout, r); !fit) return fit;
        return rule ? rule(r) : Status::done();
    };
    return reg;
}

}  // namespace ctb::tables
