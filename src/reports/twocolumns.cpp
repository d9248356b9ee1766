#include "reports/twocolumns.h"

#include <algorithm>

namespace ctb::reports {

namespace {

enum { kNormal = 0, kBold = 1, kHeader = 2 };

// Where the things of one column go.  A total's label ends 12 columns
// before its amount's right edge: room for an amount of hundreds of
// millions in the bold font.
struct Side {
    double code, text, amount;      // the account line
    double label, ruleFrom, ruleTo; // totals and result
};
constexpr Side kLeft{2, 9, 39, 27, 28, 39.7};
constexpr Side kRight{41, 48, 78, 66, 67, 78};
constexpr double kDividerFrom = 39.7, kDividerTo = 40.3;

bool isGroupCode(const std::string& code) { return code.size() >= 6 && code.compare(3, 3, "000") == 0; }

class Printer {
public:
    Printer(PageWriter& w, const TwoColumnPage& p) : w_(w), p_(p) {}

    void run() {
        double row = w_.start();
        w_.text(row, 40, p_.title, Align::Center, kBold);
        row += 1.5;
        w_.text(row, 40, p_.section, Align::Center, kBold);
        row += 1.5;
        top_ = row;
        w_.box(row, 2, row + 1.8, kDividerFrom);
        w_.box(row, kDividerTo, row + 1.8, 78);
        row += 0.5;
        w_.text(row, (2 + kDividerFrom) / 2, p_.left.heading, Align::Center, kBold);
        w_.text(row, (kDividerTo + 78) / 2, p_.right.heading, Align::Center, kBold);
        row += 1.8;
        rows_[0] = rows_[1] = row;

        const size_t nl = p_.left.lines.size(), nr = p_.right.lines.size();
        for (size_t i = 0; i < std::max(nl, nr); ++i) {
            if (i < nl) line(0, p_.left.lines[i]);
            if (i < nr) line(1, p_.right.lines[i]);
            breakTest();
        }

        total(0, p_.left.totalLabel, p_.left.total);
        total(1, p_.right.totalLabel, p_.right.total);
        breakTest();

        if (p_.outcome) {
            const int c = p_.outcome->left ? 0 : 1;
            const Side& s = c == 0 ? kLeft : kRight;
            rows_[c] += 1;
            w_.text(rows_[c], s.label, p_.outcome->label, Align::Right, kBold);
            w_.text(rows_[c], s.amount, vat::amountText(p_.outcome->amount), Align::Right, kBold);
            rows_[c] += 2;
            breakTest();
            total(c, "TOTALE A PAREGGIO", p_.outcome->even, false);
            breakTest();   // the closing line stays on the page
        }

        const double low = std::max(rows_[0], rows_[1]);
        divider(low);
        if (!p_.closing.empty()) w_.text(low + 1, 40, p_.closing, Align::Center, kBold);
    }

private:
    void line(int c, const AccountTotal& t) {
        if (t.amount.isZero()) return;
        const Side& s = c == 0 ? kLeft : kRight;
        const bool group = isGroupCode(t.code);
        if (group && !fresh_[c]) rows_[c] += 1;
        const int font = group ? kBold : kNormal;
        const std::string amount = vat::amountText(t.amount);
        w_.text(rows_[c], s.code, printedCode(t.code), Align::Left, font);
        // The description stops a column short of the amount (a grid
        // column holds at least one digit of the amount's font).
        w_.clippedText(rows_[c], s.text, t.text, s.amount - s.text - double(amount.size()) - 1, font);
        w_.text(rows_[c], s.amount, amount, Align::Right, font);
        rows_[c] += 1;
        fresh_[c] = false;
    }

    // Down a row (when `down`), a rule half a row above, the label and the amount in bold, down a row.
    void total(int c, const std::string& label, const Decimal& amount, bool down = true) {
        const Side& s = c == 0 ? kLeft : kRight;
        if (down) rows_[c] += 1;
        w_.rule(rows_[c] - 0.5, s.ruleFrom, s.ruleTo);
        w_.text(rows_[c], s.label, label, Align::Right, kBold);
        w_.text(rows_[c], s.amount, vat::amountText(amount), Align::Right, kBold);
        rows_[c] += 1;
        fresh_[c] = false;
    }

    void divider(double low) { w_.box(top_, kDividerFrom, low + 1, kDividerTo); }

    // BILA_PAG / BIRP_PAG.
    void breakTest() {
        const double low = std::max(rows_[0], rows_[1]);
        if (low + 2 <= 60) return;
        divider(low);
        rows_[0] = rows_[1] = w_.start();
        fresh_[0] = fresh_[1] = true;
    }

    PageWriter& w_;
    const TwoColumnPage& p_;
    double top_ = 0;
    double rows_[2] = {0, 0};
    bool fresh_[2] = {true, true};
};

}  // namespace

PageWriter::Triple twoColumnTriple(std::vector<std::string> company) {
    PageWriter::Triple t;
    t.header = [company = std::move(company)](PageWriter& w) {
        w.text(1, 77, "Pagina: " + vat::pageText(w.page, w.year), Align::Right, kHeader);
        ++w.page;
        double row = 0;
        for (const std::string& line : company) w.text(++row, 2, line, Align::Left, kHeader);
        return row + 2;
    };
    t.overflows = [](double row, double reserve) { return row + reserve + 2 > 60; };
    return t;
}

void printTwoColumns(PageWriter& w, const TwoColumnPage& page) { Printer(w, page).run(); }

}  // namespace ctb::reports
