// Speed of the expression compiler's evaluation: the keys of the benchmark
// table built for 1,000,000 records, as an index rebuild does.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "dbf/expr.h"

using namespace ctb;
using namespace ctb::dbf;

namespace {

// Record view over a fixed vector of values: field(idx) reads v[idx] by position, so v needs one
// value per field descriptor, deleted() is always false and recno() returns whatever the loop last
// stored in no.
class Rec : public RecordView {
public:
    std::vector<Value> v;
    uint32_t no = 0;
    Value field(int idx) const override { return v[static_cast<size_t>(idx)]; }
    bool deleted() const override { return false; }
    uint32_t recno() const override { return no; }
};

// Seconds on the steady clock since its epoch; only the difference between two calls is used.
double seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int main() {
    const std::vector<FieldDesc> fields = {{"CODICE", 'C', 6, 0},   {"DESCR", 'C', 30, 0}, {"DATA", 'D', 8, 0},
                                           {"IMPORTO", 'N', 12, 2}, {"FLAG", 'L', 1, 0},   {"NOTE", 'M', 10, 0}};
    const char* exprs[] = {"CODICE", "DTOS(DATA)+CODICE", "IMPORTO", "DTOS(DATA)-STR(IMPORTO,12,2)-CODICE",
                           "IIF(!EMPTY(DESCR),UPPER(DESCR),CODICE)", "FLAG .AND. IMPORTO > 0"};
    const int n = 1'000'000;
    // r.v holds the six values in the same order as fields, so the value at a field's position is
    // the one field(idx) returns.
    Rec r;
    r.v = {Value("000013"), Value("HOTEL VICTOR YANKEE VICTOR    "), Value(Date::fromYmd(2015, 3, 13)),
           Value::number(*Decimal::parse("4281287.78"), 12, 2), Value(true), Value(std::string())};
    std::printf("%-40s %12s %10s\n", "expression", "evals/s", "ns/eval");
    for (const char* text : exprs) {
        CompiledExpr e = compileExpr(text, fields);
        std::string key;
        size_t sink = 0;
        double t0 = seconds();
        for (int i = 0; i < n; ++i) {
            // The record number changes on each pass while the field values stay the same.
            r.no = static_cast<uint32_t>(i + 1);
            // Logical expressions are timed through evalBool; every other result type builds its
            // key string, as an index rebuild does.
            if (e.resultType() == ValueType::Logical) sink += e.evalBool(r);
            else {
                e.buildKey(r, key);
                // A byte of each result goes into sink, which the printf then tests, so each
                // evaluation's result is used.
                sink += static_cast<unsigned char>(key[0]);
            }
        }
        double dt = seconds() - t0;
        // For example, 0.5 s over 1,000,000 evaluations prints 2000000 evals/s and 500.0 ns/eval.
        std::printf("%-40s %12.0f %10.1f%s\n", text, n / dt, dt * 1e9 / n, sink == 42 ? " " : "");
    }
    return 0;
}
