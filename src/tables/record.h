// One declaration per record layout: a table's record struct mapped to the
// table's fields once, as a list of field name <-> member.  Reading a record,
// writing it, and the check that its numbers fit their fields all come from
// that list, and the list is checked against the table catalogue
// (schema.h) when it is built: a name that is not a field of the table, a
// field mapped twice or a member whose type does not suit the field is a
// programming error (std::logic_error), never a silent 0 or "".
//
//   static const RecordLayout<RegisterRecord> layout("REGIVA", {
//       {"REGNUM", &RegisterRecord::REGNUM},
//       {"REGPROT", &RegisterRecord::REGPROT},
//       {"REGDES", &RegisterRecord::REGDES, "shown only: kept by the register dialog"},
//   });
//
// The third element marks a field the program reads but never writes, with
// the reason; write() leaves it alone.  Fields of the table that the struct
// does not hold are simply not mapped (unmapped() lists them).
#pragma once

#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "tables/schema.h"
#include "dbf/engine.h"
#include "rt/result.h"
#include "rt/date.h"
#include "rt/decimal.h"

namespace ctb::tables {

// The member kinds a mapped field can have, with the field types they suit:
// int <-> N without decimals, Decimal <-> N, std::string <-> C or M,
// Date <-> D, bool <-> L.
template <class R>
using MemberRef = std::variant<std::function<int&(R&)>, std::function<Decimal&(R&)>,
                               std::function<std::string&(R&)>, std::function<Date&(R&)>,
                               std::function<bool&(R&)>>;

template <class R>
struct FieldMap {
    const char* name;
    MemberRef<R> member;
    const char* readOnly = nullptr;   // read, never written: the reason

    // A data member: {"PNTNUM", &HeaderRecord::PNTNUM}.
    template <class T>
    FieldMap(const char* n, T R::*m, const char* why = nullptr)
        : name(n), member(std::function<T&(R&)>([m](R& r) -> T& { return r.*m; })), readOnly(why) {}
    // Any other place in the struct, by a function giving it:
    // {"CNTDA1", [](PostingReason& r) -> std::string& { return r.CNTDA[0]; }}.
    template <class F>
        requires std::is_invocable_v<F, R&>
    FieldMap(const char* n, F f, const char* why = nullptr)
        : name(n),
          member(std::function<std::remove_reference_t<std::invoke_result_t<F, R&>>&(R&)>(std::move(f))),
          readOnly(why) {}
};

namespace detail {
// Checks one mapped field against its catalogue entry; throws std::logic_error.
void checkMapped(const TableDef& t, std::string_view field, int kind, const FieldDef*& out);
// True when the number fits the numeric field (width and decimals).
bool fits(const FieldDef& f, const Decimal& v);
// The limit of a numeric field as a message says it: "N 6: al massimo
// 999999", "N 14,2: al minimo -9999999999.99" (the sign takes a digit).
std::string fieldLimit(const FieldDef& f, bool negative);
// Whether `v` fits the numeric field `f` of `table`: Fail::Invalid with "il
// valore 1000000 non entra nel campo PNTNUM di PRINOTA (N 6: al massimo
// 999999)" when not.
Status fieldFits(const FieldDef& f, const std::string& table, const Decimal& v);
}  // namespace detail

// Whether `v` fits the numeric field `field` of the catalogue's table
// `table`, said as RecordLayout::fits says it.
[[nodiscard]] Status numberFits(std::string_view table, std::string_view field, const Decimal& v);

template <class R>
class RecordLayout {
public:
    struct Field {
        const FieldDef* def;     // the catalogue's field
        MemberRef<R> member;
        const char* readOnly;    // nullptr: written
    };

    RecordLayout(std::string_view table, std::initializer_list<FieldMap<R>> fields)
        : RecordLayout(table, std::vector<FieldMap<R>>(fields)) {}
    RecordLayout(std::string_view table, const std::vector<FieldMap<R>>& fields) : table_(findTable(table)) {
        if (!table_) throw std::logic_error("record layout of an unknown table: " + std::string(table));
        for (const FieldMap<R>& m : fields) {
            const FieldDef* def = nullptr;
            detail::checkMapped(*table_, m.name, static_cast<int>(m.member.index()), def);
            for (const Field& f : fields_)
                if (f.def == def)
                    throw std::logic_error("record layout of " + table_->file + ": field " + m.name +
                                           " mapped twice");
            fields_.push_back({def, m.member, m.readOnly});
        }
    }

    const TableDef& table() const { return *table_; }
    const std::vector<Field>& fields() const { return fields_; }
    // Fields of the table the layout does not map.
    std::vector<std::string> unmapped() const {
        std::vector<std::string> out;
        for (const FieldDef& d : table_->fields) {
            bool found = false;
            for (const Field& f : fields_) found = found || f.def == &d;
            if (!found) out.emplace_back(d.name);
        }
        return out;
    }

    // Whether every number of the record fits its field: Fail::Invalid for
    // the first that does not, with an Italian message (UTF-8) naming the
    // field, its table and its limit.
    [[nodiscard]] Status fits(const R& r) const {
        R& rec = const_cast<R&>(r);   // the accessors only read here
        for (const Field& f : fields_) {
            Decimal v;
            if (auto* g = std::get_if<0>(&f.member)) v = Decimal((*g)(rec));
            else if (auto* g = std::get_if<1>(&f.member)) v = (*g)(rec);
            else continue;
            if (Status s = detail::fieldFits(*f.def, table_->file, v); !s) return s;
        }
        return Status::done();
    }

    // The layout on one open work area: field indexes looked up once.
    class Bound {
    public:
        Bound() = default;
        // False when the open table lacks a mapped field (an older or
        // foreign file); missing() names the first.
        bool ok() const { return missing_.empty(); }
        const std::string& missing() const { return missing_; }
        int index(std::string_view name) const {
            for (size_t i = 0; i < layout_->fields_.size(); ++i)
                if (name == layout_->fields_[i].def->name) return idx_[i];
            throw std::logic_error("record layout of " + layout_->table_->file + ": no field " +
                                   std::string(name));
        }

        // The current record (blank values at end of table).
        R read(const dbf::Area& a) const {
            R r{};
            for (size_t i = 0; i < idx_.size(); ++i) {
                if (idx_[i] < 0) continue;
                const Value v = a.get(idx_[i]);
                std::visit([&](auto& acc) { assign(acc(r), v); }, layout_->fields_[i].member);
            }
            return r;
        }

        // Writes the written fields of `r` into the current record (locked,
        // or just appended).  With `skipBlank` (a record just appended holds
        // blanks, zeros and empty dates already) blank values are not
        // written.  False when a field could not be written (error raised).
        [[nodiscard]] bool write(dbf::Area& a, const R& r, bool skipBlank = false) const {
            if (!layout_) return false;
            R& rec = const_cast<R&>(r);   // the accessors only read here
            bool ok = true;
            for (size_t i = 0; i < idx_.size(); ++i) {
                const Field& f = layout_->fields_[i];
                if (f.readOnly) continue;
                if (idx_[i] < 0) {
                    ok = false;
                    continue;
                }
                std::visit(
                    [&](auto& acc) {
                        const auto& v = acc(rec);
                        if (skipBlank && blank(v)) return;
                        ok = a.put(idx_[i], toValue(v)) && ok;
                    },
                    f.member);
            }
            return ok;
        }

        // Whether the current record holds what write() wrote from `r`
        // (texts compared without their trailing blanks).
        bool holds(const dbf::Area& a, const R& r) const {
            if (!layout_) return false;
            R& rec = const_cast<R&>(r);   // the accessors only read here
            for (size_t i = 0; i < idx_.size(); ++i) {
                const Field& f = layout_->fields_[i];
                if (f.readOnly) continue;
                if (idx_[i] < 0) return false;
                const Value v = a.get(idx_[i]);
                bool same = true;
                std::visit([&](auto& acc) { same = equal(acc(rec), v); }, f.member);
                if (!same) return false;
            }
            return true;
        }

    private:
        friend class RecordLayout;
        static bool equal(int m, const Value& v) { return v.isNumber() && v.asDecimal() == Decimal(m); }
        static bool equal(const Decimal& m, const Value& v) { return v.isNumber() && v.asDecimal() == m; }
        static bool equal(const std::string& m, const Value& v) {
            if (!v.isText()) return false;
            auto trimmed = [](std::string_view t) {
                while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.remove_suffix(1);
                return t;
            };
            return trimmed(m) == trimmed(v.asText());
        }
        static bool equal(Date m, const Value& v) { return v.isDate() && v.asDate() == m; }
        static bool equal(bool m, const Value& v) { return v.isLogical() && v.asBool() == m; }
        const RecordLayout* layout_ = nullptr;
        std::vector<int> idx_;
        std::string missing_;

        static void assign(int& m, const Value& v) {
            m = v.isNumber() ? static_cast<int>(v.asDecimal().toInt64()) : 0;
        }
        static void assign(Decimal& m, const Value& v) { m = v.isNumber() ? v.asDecimal() : Decimal(); }
        static void assign(std::string& m, const Value& v) { m = v.isText() ? v.asText() : std::string(); }
        static void assign(Date& m, const Value& v) { m = v.isDate() ? v.asDate() : Date(); }
        static void assign(bool& m, const Value& v) { m = v.isLogical() && v.asBool(); }
        static bool blank(int v) { return v == 0; }
        static bool blank(const Decimal& v) { return v.isZero(); }
        static bool blank(const std::string& v) { return v.find_first_not_of(' ') == std::string::npos; }
        static bool blank(Date v) { return v.empty(); }
        static bool blank(bool v) { return !v; }
        static Value toValue(int v) { return Value(static_cast<int64_t>(v)); }
        static Value toValue(const Decimal& v) { return Value(v); }
        static Value toValue(const std::string& v) { return Value(v); }
        static Value toValue(Date v) { return Value(v); }
        static Value toValue(bool v) { return Value(v); }
    };

    Bound bind(const dbf::Area& a) const {
        Bound b;
        b.layout_ = this;
        for (const Field& f : fields_) {
            const int i = a.fieldIndex(f.def->name);
            if (i < 0 && b.missing_.empty()) b.missing_ = f.def->name;
            b.idx_.push_back(i);
        }
        return b;
    }

private:
    const TableDef* table_;
    std::vector<Field> fields_;
};

}  // namespace ctb::tables
