// Spreadsheet masks of display pictures and names of export files.
#include <gtest/gtest.h>

#include "report/xlsnames.h"

using namespace ctb::report;

// Only 'N' values get a numeric mask, with as many decimal zeros as the picture has 9s after its
// point. 'D' gives the day-first date mask. Character and logical values stay "General", even
// under a numeric picture.
TEST(XlsNames, MasksOfDisplayPictures) {
    struct Case {
        const char* picture;
        char type;
        const char* mask;
    } cases[] = {
        {"@E 999,999,999.99", 'N', "#,##0.00"},
        {"@E 999,999", 'N', "#,##0"},
        {"999.9 ", 'N', "#,##0.0"},
        {"@Z 9999.999", 'N', "#,##0.000"},
        {"@D", 'D', "dd/mm/yyyy"},
        {"@!", 'C', "General"},
        {"@E 999.99", 'C', "General"},
        {"", 'L', "General"},
    };
    // The picture goes into the failure message, so a failing case names itself.
    for (const auto& c : cases) EXPECT_EQ(CHANGEPICTURE(c.picture, c.type), c.mask) << c.picture;
}

TEST(XlsNames, FileNameOfAReport) {
    EXPECT_EQ(xlsFileName("Mastrino Contabile"), "MASTRINO_CONTABILE.XLS");
    // The name is trimmed, upper-cased and cut before " - ", and its inner spaces become
    // underscores.
    EXPECT_EQ(xlsFileName("  Registro IVA - Vendite 2024 "), "REGISTRO_IVA.XLS");
    EXPECT_EQ(xlsFileName("Saldi al 31/12: \"finali\""), "SALDI_AL_3112_FINALI.XLS");
    // Never outside the current folder, never a hidden file.
    EXPECT_EQ(xlsFileName("../..\\etc\\passwd"), "ETCPASSWD.XLS");
    EXPECT_EQ(xlsFileName(".nascosto"), "NASCOSTO.XLS");
}
